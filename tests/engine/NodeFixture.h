#pragma once
// Node and action tests run on the shared director with a scheduler and action manager of their
// own (the action manager ticked at the lowest priority, as the director does), installed for the
// test's duration.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/QNDirector.h"
#include "engine/QNScheduler.h"
#include "engine/actions/QNActionManager.h"
#include "engine/support/matrixStack.h"
#include "support/GLTestContext.h"

inline void expectPoint(CGPoint p, float x, float y, const std::string& what) {
    EXPECT_NEAR(p.x, x, 1e-3) << what;
    EXPECT_NEAR(p.y, y, 1e-3) << what;
}

class TestDirector {
public:
    TestDirector() {
        _scheduler = Ref<QNScheduler>::adopt(new QNScheduler());
        _scheduler->init();
        _actionManager = Ref<QNActionManager>::adopt(new QNActionManager());
        _actionManager->init();
        _scheduler->scheduleUpdateForTarget(_actionManager.get(), INT_MIN, false);
    }
    void install() {
        QNDirector* d = QNDirector::sharedDirector();
        _savedScheduler = d->scheduler();
        _savedActionManager = d->actionManager();
        d->setScheduler(_scheduler);
        d->setActionManager(_actionManager);
    }
    // Gives the director a GL view of that size (a window of that size in points, 2D projection).
    bool useWindow(CGSize size) {
        if (!testsupport::ensureGLContext(int(size.width), int(size.height))) return false;
        QNDirector* d = QNDirector::sharedDirector();
        d->setView(QNGLView::viewWithFrame(CGRectMake(0, 0, size.width, size.height)));
        d->setProjection(QNDirectorProjectionOrthographic);
        return d->view() != nullptr;
    }
    void uninstall() {
        QNDirector* d = QNDirector::sharedDirector();
        d->setView(nullptr);
        d->setScheduler(_savedScheduler);
        d->setActionManager(_savedActionManager);
    }
    CGPoint convertToUI(CGPoint p) { return QNDirector::sharedDirector()->convertToUI(p); }

    Ref<QNScheduler> _scheduler;
    Ref<QNActionManager> _actionManager;
    Ref<QNScheduler> _savedScheduler;
    Ref<QNActionManager> _savedActionManager;
};

class NodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        freeMatrixStacks();
        director.install();
    }
    void TearDown() override {
        pool.reset();
        director._scheduler->unscheduleAll();
        director._actionManager->removeAllActions();
        director.uninstall();
        freeMatrixStacks();
    }
    // A running node of class T: actions step only on running nodes.
    template <class T = QNNode>
    T* runningNode() {
        T* n = T::node();
        n->onEnter();
        return n;
    }
    void tick(float dt, int times = 1) {
        for (int i = 0; i < times; ++i) director._scheduler->update(dt);
    }
    TestDirector director;
    std::unique_ptr<NSAutoreleasePool> pool = std::make_unique<NSAutoreleasePool>();
};
