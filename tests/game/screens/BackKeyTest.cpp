// The back key goes to the running scene's first child only when that is a layer that takes it.
#include <gtest/gtest.h>

#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/gl/QNGLView.h"
#include "engine/layers/QNLayer.h"
#include "engine/support/matrixStack.h"
#include "game/screens/GameEngine.h"
#include "support/GLTestContext.h"

namespace {

// A layer that takes the back key: it counts each press and returns true, so the engine reports
// the key as handled.
class BackLayer : public QNLayer, public GameEngineBackKeyDelegate {
public:
    static BackLayer* node() {
        auto* l = new BackLayer();
        l->init();
        l->autorelease();
        return l;
    }
    bool onBackKey() override {
        ++presses;
        return true;
    }
    int presses = 0;
};

// The same delegate on a plain node rather than a layer; as the scene's first child the engine
// must pass it by.
class BackNode : public QNNode, public GameEngineBackKeyDelegate {
public:
    bool onBackKey() override {
        ++presses;
        return true;
    }
    int presses = 0;
};

TEST(GameEngine, BackKeyReachesAFirstLayerThatTakesIt) {
    ASSERT_TRUE(testsupport::ensureGLContext(480, 320));
    freeMatrixStacks();
    {
        NSAutoreleasePool pool;
        auto* engine = new GameEngine();
        engine->init();
        EXPECT_FALSE(engine->onBackKey());  // no running scene

        QNDirector* director = QNDirector::sharedDirector();
        director->setView(QNGLView::viewWithFrame(CGRectMake(0, 0, 480, 320)));
        QNScene* scene = QNScene::node();
        director->runWithScene(scene);
        EXPECT_FALSE(engine->onBackKey());  // no children

        auto* node = new BackNode();
        node->init();
        scene->addChild(node);
        EXPECT_FALSE(engine->onBackKey());  // not a layer
        // Removed, so the layer added next becomes the scene's first child; the test's own
        // reference from new keeps the node alive for the check below.
        scene->removeChild(node, true);

        BackLayer* layer = BackLayer::node();
        scene->addChild(layer);
        // A second layer that takes no back key, placed after the delegate, so only the first
        // child is asked.
        scene->addChild(QNLayer::node());
        EXPECT_TRUE(engine->onBackKey());
        EXPECT_EQ(layer->presses, 1);
        // The node still shows no press after it was removed, so it was never asked.
        EXPECT_EQ(node->presses, 0);
        node->release();

        director->end();
        director->release();
        engine->release();
    }
    freeMatrixStacks();
}

}  // namespace
