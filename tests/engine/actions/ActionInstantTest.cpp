/*
 * Tests the instant actions: calls to a target's member function with no argument, with the node,
 * with node and data, or with a fixed object, block calls, visibility, flips and place. Listener
 * records each call it gets, SubListener checks member pointers inherited from a base class, and
 * FlipNode stores the flip flags it is given. The tests show that runAction alone calls nothing;
 * the call happens in the next manager tick.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/QNNode.h"
#include "engine/actions/QNActionInstant.h"
#include "engine/actions/QNActionInterval.h"
#include "engine/fixtures/NodeFixture.h"

namespace {
class InstantTest : public NodeTest {};

// Counts pings and keeps every node and data pointer it is called with, in call order.
class Listener : public NSObject {
public:
    void ping() { ++pings; }
    void withNode(NSObject* node) { nodes.push_back(node); }
    void withData(NSObject* node, void* data) {
        nodes.push_back(node);
        datas.push_back(data);
    }
    int pings = 0;
    std::vector<NSObject*> nodes;
    std::vector<void*> datas;
};

class SubListener : public Listener {};

class FlipNode : public QNNode, public QNFlipProtocol {
public:
    // Returns an autoreleased node, so the caller does not release it.
    static FlipNode* make() {
        auto* n = new FlipNode();
        n->init();
        return autoreleased(n);
    }
    void setFlipX(bool f) override { flipX = f; }
    void setFlipY(bool f) override { flipY = f; }
    bool flipX = false, flipY = false;
};
}  // namespace

TEST_F(InstantTest, CallsHappenInTheActionStep) {
    // adopt takes over the reference that new created.
    Ref<Listener> l = Ref<Listener>::adopt(new Listener());
    QNNode* n = runningNode();
    n->runAction(QNCallFunc::actionWithTarget(l.get(), &Listener::ping));
    // Adding the action does not call it; the first tick does.
    EXPECT_EQ(l->pings, 0);
    tick(0.1f);
    EXPECT_EQ(l->pings, 1);
    EXPECT_EQ(n->numberOfRunningActions(), 0u);

    // After a half-second move, once, with the moving node, in the step where the move ends.
    n->runAction(QNSequence::actions(
        {QNMoveBy::actionWithDuration(0.5f, {10, 0}), QNCallFuncN::actionWithTarget(l.get(), &Listener::withNode)}));
    tick(0.1f);
    tick(0.25f);
    EXPECT_TRUE(l->nodes.empty());
    tick(0.25f);
    // The first tick starts the move, and 0.25 + 0.25 s ends it; the call then runs in that same
    // tick, with the moving node and the move already at 10.
    EXPECT_EQ(l->nodes, std::vector<NSObject*>{n});
    EXPECT_EQ(n->position().x, 10);
    tick(0.25f);
    // The finished sequence is gone, so a further tick calls nothing again.
    EXPECT_EQ(l->nodes.size(), 1u);

    int data = 7;
    n->runAction(QNCallFuncND::actionWithTarget(l.get(), &Listener::withData, &data));
    tick(0.1f);
    // The data pointer reaches the callee unchanged.
    EXPECT_EQ(l->datas, std::vector<void*>{&data});
    EXPECT_EQ(l->nodes.back(), n);

    // A method inherited by the callee's class.
    Ref<SubListener> sub = Ref<SubListener>::adopt(new SubListener());
    n->runAction(QNCallFunc::actionWithTarget(sub.get(), &Listener::ping));
    tick(0.1f);
    EXPECT_EQ(sub->pings, 1);
}

TEST_F(InstantTest, CallActionsKeepTheirCalleesAndCopiesCallTheSame) {
    Listener* l = new Listener();
    QNCallFunc* call = QNCallFunc::actionWithTarget(l, &Listener::ping);
    l->release();  // the action keeps it alive
    QNNode* n = runningNode();
    // The reverse of a call action makes the same call.
    n->runAction(call->reverse());
    tick(0.1f);
    EXPECT_EQ(l->pings, 1);

    NSObject* object = QNNode::node();
    std::vector<NSObject*> got;
    QNCallBlockO* block = QNCallBlockO::actionWithBlock([&got](NSObject* o) { got.push_back(o); }, object);
    QNCallBlockO* copy = block->copy();
    n->runAction(block);
    n->runAction(copy);
    // The manager still runs the copy after this release.
    copy->release();
    tick(0.1f);
    // The block and its copy each pass the same fixed object, and both run in one tick.
    EXPECT_EQ(got, (std::vector<NSObject*>{object, object}));

    QNCallFuncO* withObject = QNCallFuncO::actionWithTarget(l, &Listener::withNode, object);
    QNCallFuncO* objectCopy = withObject->copy();
    n->runAction(objectCopy);
    objectCopy->release();
    tick(0.1f);
    EXPECT_EQ(l->nodes, std::vector<NSObject*>{object});
}

TEST_F(InstantTest, CallbackStoppingItsOwnNode) {
    QNNode* n = runningNode();
    int calls = 0;
    n->runAction(QNCallBlockN::actionWithBlock([&calls](NSObject* node) {
        ++calls;
        // This stops every action on the node, including the move queued after the callback.
        static_cast<QNNode*>(node)->stopAllActions();
    }));
    n->runAction(QNMoveBy::actionWithDuration(1, {1, 0}));
    tick(0.1f);
    tick(0.1f);
    // The stopped move never runs, and the callback runs only once.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(n->numberOfRunningActions(), 0u);
}

TEST_F(InstantTest, VisibilityFlipAndPlace) {
    QNNode* n = runningNode();
    n->runAction(QNToggleVisibility::action());
    n->runAction(QNToggleVisibility::action());
    tick(0.1f);
    // Two toggles in the same tick cancel out.
    EXPECT_TRUE(n->visible());
    n->runAction(QNHide::action());
    tick(0.1f);
    EXPECT_FALSE(n->visible());
    // Hide reversed shows the node, and the check below shows Show reversed is a Hide.
    n->runAction(QNHide::action()->reverse());
    tick(0.1f);
    EXPECT_TRUE(n->visible());
    EXPECT_NE(dynamic_cast<QNHide*>(QNShow::action()->reverse()), nullptr);

    FlipNode* f = FlipNode::make();
    f->onEnter();
    f->runAction(QNFlipX::actionWithFlipX(true));
    // FlipY(true) reversed sets the flag to false.
    f->runAction(QNFlipY::actionWithFlipY(true)->reverse());
    tick(0.1f);
    EXPECT_TRUE(f->flipX);
    EXPECT_FALSE(f->flipY);
    f->runAction(QNFlipX::actionWithFlipX(true)->reverse());
    tick(0.1f);
    EXPECT_FALSE(f->flipX);
    f->onExit();

    // Place reversed still places the node at (3, 4).
    n->runAction(QNPlace::actionWithPosition({3, 4})->reverse());
    tick(0.1f);
    EXPECT_EQ(n->position().x, 3);
    EXPECT_EQ(n->position().y, 4);
}
