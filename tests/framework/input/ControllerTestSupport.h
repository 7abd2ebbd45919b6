/*
 * SetUp needs a 480 by 320 GL context, gives the shared director a view and an orthographic
 * projection, and installs a fresh GameEngineGameController as the global
 * gameEngineGameController. TearDown releases that controller, restores the saved controller and
 * input handler, and ends and releases the director. RecordingLayer instances write into the
 * fixture's log, so a test can read the order in which layers heard keys and connection changes.
 */
#pragma once
// Controller and navigation tests: the shared director runs a scene on a small GL view, and a
// controller service of the test's own stands in for the registry's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/gl/QNGLView.h"
#include "engine/layers/QNLayer.h"
#include "engine/support/matrixStack.h"
#include "framework/input/GameEngineControllerProtocols.h"
#include "framework/input/GameEngineGameController.h"
#include "platform/input/InputQueue.h"
#include "support/GLTestContext.h"

// A layer that writes what it hears into a shared list and answers keys as told.
class RecordingLayer : public QNLayer, public GameEngineControllerKeyDelegate, public GameEngineControllerConnectionDelegate {
public:
    // Autoreleased before return; the log must outlive the layer, since every entry is pushed
    // through the pointer.
    static RecordingLayer* make(const std::string& name, std::vector<std::string>* log, bool consumes) {
        auto* l = new RecordingLayer();
        l->init();
        l->_name = name;
        l->_log = log;
        l->_consumes = consumes;
        l->autorelease();
        return l;
    }
    bool onControllerKeyDown(int32_t key) override {
        _log->push_back(_name + " down " + std::to_string(key));
        // Returning true stops the key at this layer, which is why a consuming layer ends the
        // logged order in the key tests.
        return _consumes;
    }
    bool onControllerKeyUp(int32_t key) override {
        _log->push_back(_name + " up " + std::to_string(key));
        return _consumes;
    }
    void gameControllerConnectionChanged() override { _log->push_back(_name + " changed"); }

private:
    std::string _name;
    std::vector<std::string>* _log = nullptr;
    bool _consumes = false;
};

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::ensureGLContext(480, 320));
        // Freed before and after each test, so no stack carries over from another test's director.
        freeMatrixStacks();
        // Saved so TearDown can put both back, whatever this test's controller and events did to
        // them.
        savedHandler = platform::InputQueue::shared().controllerHandler();
        savedController = gameEngineGameController;
        director = QNDirector::sharedDirector();
        director->setView(QNGLView::viewWithFrame(CGRectMake(0, 0, 480, 320)));
        director->setProjection(QNDirectorProjectionOrthographic);
        controller = new GameEngineGameController();
        controller->init();
        gameEngineGameController = controller;
    }
    void TearDown() override {
        controller->release();
        gameEngineGameController = savedController;
        platform::InputQueue::shared().setControllerHandler(savedHandler);
        director->end();
        director->release();  // the next test gets a new director
        // Reset after the director ends, so objects autoreleased during the test go before the
        // matrix stacks are freed.
        pool.reset();
        freeMatrixStacks();
    }
    void run(QNScene* scene) { director->runWithScene(scene); }

    // Created with the fixture, before SetUp, so anything autoreleased in SetUp or the test lands
    // in it.
    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
    QNDirector* director = nullptr;
    GameEngineGameController* controller = nullptr;
    platform::ControllerHandler* savedHandler = nullptr;
    GameEngineGameController* savedController = nullptr;
    std::vector<std::string> log;
};
