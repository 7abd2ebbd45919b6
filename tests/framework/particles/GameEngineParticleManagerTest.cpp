// The particle manager drops every finished effect in one tick and keeps the running ones.
#include <gtest/gtest.h>

#include "engine/base/QNNode.h"
#include "framework/particles/GameEngineParticleManager.h"

namespace {

// A node whose active() answer is fixed when it is made; make autoreleases it, so after the pool
// drains only the parent and the manager hold it.
class Effect : public QNNode, public GameEngineParticleEffect {
public:
    static Effect* make(bool active) {
        auto* e = new Effect();
        e->init();
        e->_active = active;
        e->autorelease();
        return e;
    }
    bool active() const override { return _active; }

private:
    bool _active = true;
};

// Two finished effects sit next to each other, so a single pass that skipped the neighbour of a
// removed entry would leave one behind.
TEST(GameEngineParticleManager, ATickDropsEveryFinishedEffect) {
    // Drains the autoreleased effects and node when the test ends.
    NSAutoreleasePool pool;
    auto* manager = new GameEngineParticleManager();
    QNNode* parent = QNNode::node();
    Effect* running = Effect::make(true);
    for (Effect* e : {Effect::make(false), running, Effect::make(false), Effect::make(false)}) {
        parent->addChild(e);
        manager->addParticleEffect(e);
    }
    manager->tick(0);
    ASSERT_EQ(manager->particleEffects().size(), 1u);
    EXPECT_EQ(manager->particleEffects()[0].get(), running);
    // The dropped effects are also taken off their parent, leaving only the running one.
    EXPECT_EQ(parent->children()->count(), 1u);
    manager->removeAll();
    EXPECT_TRUE(manager->particleEffects().empty());
    // removeAll detaches the running effect from its parent as well.
    EXPECT_EQ(parent->children()->count(), 0u);
    manager->release();
}

}  // namespace
