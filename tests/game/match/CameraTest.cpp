// The match camera on a 480 x 320 phone, and sheet cuts on the phone, retina-phone and tablet.
#include <gtest/gtest.h>

#include <vector>

#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/textures/QNTexture2D.h"
#include "game/match/SpriteFromBatch.h"
#include "platform/display/DeviceProfile.h"
#include "tests/engine/fixtures/NodeFixture.h"
#include "tests/game/match/MatchTestSupport.h"

namespace {
// The device profile and content scale of a test, put back afterwards.
struct DeviceScope {
    // The saved profile name and scale are read in the initialiser list, before the body switches
    // profiles, so the destructor can restore the device that was in force before.
    explicit DeviceScope(const std::string& profile)
        : savedProfile(platform::currentDeviceProfile().name), savedScale(globalContentScale) {
        platform::setCurrentDeviceProfile(profile);
        // The scale comes from the profile just chosen, so globalContentScale matches the device
        // for as long as the scope lives.
        globalContentScale = platform::currentDeviceProfile().directorContentScale;
    }
    // Runs on every exit, including an ASSERT that returns early, so a failing test does not leave
    // later tests on its device.
    ~DeviceScope() {
        platform::setCurrentDeviceProfile(savedProfile);
        globalContentScale = savedScale;
    }
    std::string savedProfile;
    float savedScale;
};
}  // namespace

class CameraTest : public matchtest::MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        director.install();
        // A failed ASSERT in SetUp stops the test before any camera code runs against a missing
        // window.
        ASSERT_TRUE(director.useWindow(CGSizeMake(480, 320)));
        attachLayer();
    }
    void TearDown() override {
        if (layer) layer->release();
        director.uninstall();
        MatchTest::TearDown();
    }
    void attachLayer() {
        newMatch();
        // attachLayer can run again mid-test; the earlier layer's reference is dropped before the
        // fresh match gets a new layer.
        if (layer) layer->release();
        layer = QNLayer::node();
        // The fixture keeps its own reference, balanced by the release in TearDown or in the next
        // attachLayer.
        layer->retain();
        game->gameLayer = layer;
    }
    // The camera offset the layer shows: x to the right, y up, from the screen's centre.
    int camX() const { return int(240 - layer->position().x); }
    // Worked example: a layer at y 185 reads as camY 50, and a layer at x 90 reads as camX 150.
    int camY() const { return int(layer->position().y - 135); }
    void follow(float ballX, float ballZ, int frames) {
        game->ball.setPosition(ballX, 0, ballZ);
        // The camera is fed the ball's x scaled by 1.5 and truncated, so ballX 100 gives a target
        // of 150.
        for (int i = 0; i < frames; ++i) game->updateCamera(int(game->ball.x * 1.5f));
    }

    // Declared before director, so it is constructed first and destroyed last: the phone profile
    // is set before the window is made and restored only after teardown.
    DeviceScope device{"phone"};
    TestDirector director;
    QNLayer* layer = nullptr;
};

TEST_F(CameraTest, StaysInsideThePitch) {
    const struct {
        float x, z;
        int camX, camY;
    } corners[] = {{2000, -2000, 420, 125}, {-2000, 2000, -420, -75}, {2000, 2000, 420, -75}};
    for (const auto& c : corners) {
        follow(c.x, c.z, 400);
        EXPECT_EQ(camX(), c.camX) << c.x << "," << c.z;
        EXPECT_EQ(camY(), c.camY) << c.x << "," << c.z;
    }
    // Inside the limits the lagging camera settles within a sixteenth of its target.
    follow(100, 0, 400);
    EXPECT_GE(camX(), 150 - 16);
    EXPECT_LE(camX(), 150);
    EXPECT_GE(camY(), 50 - 8);
    EXPECT_LE(camY(), 50);
    // A fresh match and layer are built after streetMode is set, and the x limit there is 210
    // instead of 420.
    streetMode = 1;
    attachLayer();
    follow(2000, 0, 400);
    EXPECT_EQ(camX(), 210);
    follow(-2000, 0, 400);
    EXPECT_EQ(camX(), -210);
}

TEST_F(CameraTest, LooksAheadOnlyWhileSomebodyHoldsTheBall) {
    game->side = -1;
    game->hasBall_camx = 40;
    follow(0, 0, 50);
    EXPECT_EQ(game->hasBall_camx, 40);

    game->hasBall = 9;  // team 1, deep in its own half in the first half
    follow(-100, 0, 10);
    // Worked numbers: from 40, ten frames of holding raise the look-ahead by 3 a frame to 70; a
    // hundred more stop at 150.
    EXPECT_EQ(game->hasBall_camx, 70);
    follow(-100, 0, 100);
    EXPECT_EQ(game->hasBall_camx, 150);
    follow(0, 0, 200);
    EXPECT_EQ(game->hasBall_camx, 3);
}

TEST_F(CameraTest, ZoomsOutForASetPieceAndBackInAbout100Frames) {
    layer->setScale(1);
    game->kickoff = 1;
    int frames = 0;
    // The 1000-frame cap ends the loop even if the scale never crosses 0.8.
    while (layer->scale() > 0.8f && frames < 1000) {
        game->updateCamera(0);
        ++frames;
    }
    EXPECT_NEAR(frames, 100, 1);
    game->kickoff = 0;
    frames = 0;
    while (layer->scale() < 1.0f && frames < 1000) {
        game->updateCamera(0);
        ++frames;
    }
    EXPECT_NEAR(frames, 100, 1);
}

// The same cut shows the same part of the sheet on every device: tablets at content scale 1 load
// the double-size sheet and the rectangle is doubled there.
TEST(SpriteFromBatch, CutsTheSamePieceOfTheSheetOnEveryDevice) {
    testsupport::ensureGLContext();
    // The pool catches any autoreleased sprites and batch nodes made in the loop.
    NSAutoreleasePool pool;
    struct Result {
        std::string profile;
        _qnV3F_C4B_T2F_Quad quad;
        CGRect rect;
    };
    std::vector<Result> results;
    for (const char* profile : {"phone", "retina-phone", "tablet", "retina-tablet"}) {
        DeviceScope device(profile);
        const bool hd = std::string(profile) != "phone";
        const unsigned w = hd ? 1024 : 512, h = hd ? 512 : 256;
        std::vector<uint8_t> pixels(size_t(w) * h * 4, 0);
        auto* texture = new QNTexture2D();
        ASSERT_TRUE(texture->initWithData(pixels.data(), kQNTexture2DPixelFormat_RGBA8888, w, h,
                                          CGSizeMake(float(w), float(h))));
        QNSpriteBatchNode* batch = QNSpriteBatchNode::batchNodeWithTexture(texture);
        texture->release();
        QNSprite* flag = spriteFromBatch(batch, 130, 0, 16, 30);
        ASSERT_NE(flag, nullptr);
        QNSprite* head = spriteFromBatch(batch, 0, 0, 12, 12);
        setTextureRectScaled(head, 487, 188, 12, 12);
        results.push_back({profile, flag->quad(), flag->textureRect()});
        results.push_back({profile, head->quad(), head->textureRect()});
        // Only a high-definition sheet at content scale 1 has its rectangle doubled.
        const bool doubled = hd && globalContentScale == 1.0f;
        EXPECT_EQ(layoutDoubled(), std::string(profile).find("tablet") != std::string::npos);
        EXPECT_EQ(flag->textureRect().origin.x, doubled ? 260 : 130) << profile;
        EXPECT_EQ(flag->textureRect().size.height, doubled ? 60 : 30) << profile;
        // A zero-width cut is accepted and leaves the rectangle zero wide.
        setTextureRectScaled(head, 10, 10, 0, 12);
        EXPECT_EQ(head->textureRect().size.width, 0) << profile;
    }
    // Even entries are flags and odd ones heads, so i % 2 picks the phone's matching entry; for
    // example, i = 5 compares the tablet's head with results[1].
    for (size_t i = 2; i < results.size(); ++i) {
        const _qnV3F_C4B_T2F_Quad& a = results[i % 2].quad;
        const _qnV3F_C4B_T2F_Quad& b = results[i].quad;
        EXPECT_FLOAT_EQ(a.tl.texCoords.u, b.tl.texCoords.u) << results[i].profile;
        EXPECT_FLOAT_EQ(a.tl.texCoords.v, b.tl.texCoords.v) << results[i].profile;
        EXPECT_FLOAT_EQ(a.br.texCoords.u, b.br.texCoords.u) << results[i].profile;
        EXPECT_FLOAT_EQ(a.br.texCoords.v, b.br.texCoords.v) << results[i].profile;
    }
}
