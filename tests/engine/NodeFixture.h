#pragma once
// A director stand-in for node and action tests: its own scheduler and action manager (ticked at
// the lowest priority, as the director does), installed for the test's duration.
#include <gtest/gtest.h>

#include <climits>

#include "engine/QNDirectorServices.h"
#include "engine/QNScheduler.h"
#include "engine/actions/QNActionManager.h"
#include "engine/support/matrixStack.h"

class TestDirector : public QNDirectorServices {
public:
    TestDirector() {
        _scheduler = Ref<QNScheduler>::adopt(new QNScheduler());
        _scheduler->init();
        _actionManager = Ref<QNActionManager>::adopt(new QNActionManager());
        _actionManager->init();
        _scheduler->scheduleUpdateForTarget(_actionManager.get(), INT_MIN, false);
    }
    QNScheduler* scheduler() override { return _scheduler; }
    QNActionManager* actionManager() override { return _actionManager; }
    CGSize winSize() override { return size; }
    CGPoint convertToGL(CGPoint p) override { return {p.x, size.height - p.y}; }
    CGPoint convertToUI(CGPoint p) override { return {p.x, size.height - p.y}; }

    CGSize size{480, 320};
    Ref<QNScheduler> _scheduler;
    Ref<QNActionManager> _actionManager;
};

class NodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        freeMatrixStacks();
        qnSetDirectorServices(&director);
    }
    void TearDown() override {
        pool.reset();
        director._scheduler->unscheduleAll();
        director._actionManager->removeAllActions();
        qnSetDirectorServices(nullptr);
        freeMatrixStacks();
    }
    void tick(float dt, int times = 1) {
        for (int i = 0; i < times; ++i) director._scheduler->update(dt);
    }
    TestDirector director;
    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
};
