// A drawn match: the pitch, its dressing, figures and ball on the match layer of a phone.
#include <gtest/gtest.h>

#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "platform/display/DeviceProfile.h"
#include "tests/engine/fixtures/GLTestHelpers.h"
#include "tests/engine/fixtures/NodeFixture.h"
#include "tests/game/match/MatchTestSupport.h"

// Each test runs on the "phone" device profile at content scale 1 in a 480 x 320 window; SetUp
// saves the previous profile and scale, and TearDown puts them back.
class MatchDrawingTest : public matchtest::MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        savedProfile = platform::currentDeviceProfile().name;
        savedScale = globalContentScale;
        platform::setCurrentDeviceProfile("phone");
        globalContentScale = 1;
        director.install();
        ASSERT_TRUE(director.useWindow(CGSizeMake(480, 320)));
    }
    // The game goes first, then the layer it was set up on, then the director, and only then are
    // the saved profile and scale restored.
    void TearDown() override {
        game.reset();
        if (layer) layer->release();
        director.uninstall();
        platform::setCurrentDeviceProfile(savedProfile);
        globalContentScale = savedScale;
        MatchTest::TearDown();
    }
    // Can be called more than once in a test: it releases the previous layer and replaces the
    // game, and the retain keeps the new layer until the next call or TearDown.
    CGGame* drawnMatch() {
        if (layer) layer->release();
        layer = QNLayer::node();
        layer->retain();
        game = std::make_unique<CGGame>();
        game->reset();
        game->setupMatch(layer);
        return game.get();
    }

    std::string savedProfile;
    float savedScale = 1;
    TestDirector director;
    QNLayer* layer = nullptr;
};

TEST_F(MatchDrawingTest, ThePitchIsDressedByModeAndTheMatchDraws) {
    CGGame* g = drawnMatch();
    ASSERT_NE(g->batch, nullptr);
    ASSERT_NE(g->batch->texture(), nullptr);
    EXPECT_EQ(layer->children()->count(), 3u);  // two pitch halves and the batch
    for (QNSprite* s : g->spriteGoal) ASSERT_NE(s, nullptr);
    for (QNSprite* s : g->spriteFlag) EXPECT_NE(s, nullptr);
    EXPECT_EQ(g->spriteGoal[0]->textureRect().size.width, 70);
    // The second goal's x is 8 - 494 = -486.
    EXPECT_FLOAT_EQ(g->spriteGoal[1]->position().x, 8 - 494);
    EXPECT_NE(g->ball.anim[0], nullptr);

    for (int n = 0; n < 480; ++n) g->step();
    EXPECT_EQ(g->intro, 999);
    // The ball sprite sits at the projected ground point of its x and z, raised by its height y
    // plus 3.
    EXPECT_FLOAT_EQ(g->ball.anim[0]->position().y, projectPoint(g->ball.x, g->ball.z).y + g->ball.y + 3);
    REQUIRE_GL(480, 320);
    // Reading the counter before the visit means only the draws of this visit are counted.
    const uint32_t before = drawCallsThisFrame;
    layer->visit();
    EXPECT_GT(drawCallsThisFrame, before);
    // (240, 160) is the centre of the 480 x 320 window.
    const auto centre = gltest::pixelAt(240, 160);
    EXPECT_GT(int(centre[1]), 60);  // grass, not the black clear colour

    // Street mode is set before the second drawnMatch, so the new pitch has no flags, 80-wide
    // goals scaled 0.6 and 0.7, and the first goal at -306 - 24 + 10 = -320.
    streetMode = 1;
    g = drawnMatch();
    for (QNSprite* s : g->spriteFlag) EXPECT_EQ(s, nullptr);
    EXPECT_EQ(g->spriteGoal[0]->textureRect().size.width, 80);
    EXPECT_FLOAT_EQ(g->spriteGoal[0]->scaleX(), 0.6f);
    EXPECT_FLOAT_EQ(g->spriteGoal[1]->scaleX(), 0.7f);
    EXPECT_FLOAT_EQ(g->spriteGoal[0]->position().x, -306 - 24 + 10);
}
