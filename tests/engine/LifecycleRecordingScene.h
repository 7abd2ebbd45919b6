#pragma once
// A scene that writes "<name> enter", "<name> enterDone", "<name> exitStart", "<name> exit" and
// "<name> cleanup" into the test's event list as the director and transitions call it.
#include <string>
#include <vector>

#include "engine/QNScene.h"

class LifecycleRecordingScene : public QNScene {
public:
    // The list the running test collects into; nullptr records nothing.
    static inline std::vector<std::string>* events = nullptr;

    void onEnter() override {
        QNScene::onEnter();
        record("enter");
    }
    void onEnterTransitionDidFinish() override {
        QNScene::onEnterTransitionDidFinish();
        record("enterDone");
    }
    void onExitTransitionDidStart() override {
        QNScene::onExitTransitionDidStart();
        record("exitStart");
    }
    void onExit() override {
        QNScene::onExit();
        record("exit");
    }
    void cleanup() override {
        QNScene::cleanup();
        record("cleanup");
    }

protected:
    void record(const char* what) {
        if (events) events->push_back(_name + " " + what);
    }
    std::string _name;
};
