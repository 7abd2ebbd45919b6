// The layout routines the match shares with the screens: sliding buttons and the screen layer set-up.
#include <gtest/gtest.h>

#include "engine/base/QNScene.h"
#include "engine/layers/QNLayer.h"
#include "engine/menus/QNMenu.h"
#include "engine/sprites/QNSprite.h"
#include "game/match/ScreenLayout.h"
#include "platform/display/DeviceProfile.h"
#include "tests/engine/fixtures/NodeFixture.h"
#include "tests/game/match/MatchSceneSupport.h"

namespace {

class ScreenLayoutTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        savedProfile = platform::currentDeviceProfile().name;
        savedScale = globalContentScale;
    }
    void TearDown() override {
        if (scene && scene->isRunning()) scene->onExit();
        scene = nullptr;
        platform::setCurrentDeviceProfile(savedProfile);
        globalContentScale = savedScale;
        NodeTest::TearDown();
    }
    // Sets the profile before `files.apply()` and the window size. It answers whether the director
    // took the window, which every caller asserts before building anything.
    bool useDevice(const std::string& profile, CGSize points, float scale) {
        platform::setCurrentDeviceProfile(profile);
        files.apply();
        globalContentScale = scale;
        return director.useWindow(points);
    }
    matchtest::DeviceFilesScope files;
    std::string savedProfile;
    float savedScale = 1;
    Ref<QNScene> scene;
};

// Keeps each sender in the order its item fires. The tests create it with `new` and end it with
// `release()` once every item has fired.
struct Receiver : NSObject {
    void pressed(NSObject* sender) { senders.push_back(sender); }
    std::vector<NSObject*> senders;
};

}  // namespace

// Start and end positions relative to the menu centre; the image is 120 x 40 points (240 x 80 in
// the tablet's double-size file).
TEST_F(ScreenLayoutTest, SlidingButtonsComeInFromTheirEdge) {
    // `side` picks the edge the button slides in from. `x` and `y` are the offsets passed to
    // `slidingMenuButton`. Only x is expected to change during the slide, so the end is checked
    // against `startY`.
    struct Case {
        const char* profile;
        CGSize window;
        int side, x, y;
        float startX, startY, endX;
    } cases[] = {
        {"phone", {480, 320}, 0, 0, 10, -360, 10, -180},  // ends half its width inside the left edge
        {"phone", {480, 320}, 1, 0, 10, 360, 10, 180},
        {"phone", {480, 320}, 2, 45, -83, -315, -83, -90},
        {"phone", {480, 320}, 3, 45, -83, 315, -83, 90},
        {"tall-phone", {568, 320}, 1, 0, 0, 404, 0, 224},
        {"tall-phone", {568, 320}, 2, 45, 0, -337, 0, -90},  // a margin of (568 - 480) / 4 = 22
        {"tablet", {1024, 768}, 0, 0, 172, -752, 344, -392},  // doubled
        {"tablet", {1024, 768}, 3, 45, -83, 646, -166, 180},  // a margin of 8
    };
    // A single receiver serves every case. Each item's `activate()` below adds one sender, so the
    // final count must equal the number of cases.
    Receiver* receiver = new Receiver();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " side " + std::to_string(c.side));
        ASSERT_TRUE(useDevice(c.profile, c.window, 1));
        QNMenuItemSprite* item = slidingMenuButton(7, receiver, qnMenuSelector(&Receiver::pressed),
                                                   "MenuButton_Resume.png", c.x, c.y, 0.3f, c.side);
        ASSERT_NE(item, nullptr);
        expectPoint(item->position(), c.startX, c.startY, "start");
        scene = QNScene::node();
        scene->addChild(QNMenu::menuWithItems({item}));
        scene->onEnter();
        // Three ticks of 0.5 s make 1.5 s, past the 1.0 s slide, so the end position is settled.
        tick(0.5f, 3);  // 1.0 s of slide, then a little more
        expectPoint(item->position(), c.endX, c.startY, "end");
        // The scene is exited and dropped inside the loop, so the next case starts with no running
        // scene. `TearDown` still exits one left running by a failed assertion.
        scene->onExit();
        scene = nullptr;
        item->activate();
    }
    EXPECT_EQ(receiver->senders.size(), std::size(cases));
    receiver->release();
}

TEST_F(ScreenLayoutTest, SlidingButtonImagesCarryTheTag) {
    ASSERT_TRUE(useDevice("phone", {480, 320}, 1));
    Receiver* receiver = new Receiver();
    QNMenuItemSprite* item = slidingMenuButton(4, receiver, qnMenuSelector(&Receiver::pressed), "HudButtonReplay.png",
                                               20, 140, 0, 1);
    ASSERT_NE(item, nullptr);
    auto* selected = dynamic_cast<QNSprite*>(item->selectedImage());
    auto* disabled = dynamic_cast<QNSprite*>(item->disabledImage());
    ASSERT_TRUE(selected && disabled);
    EXPECT_EQ(selected->color().r, 200);
    EXPECT_EQ(selected->color().b, 200);
    // The selected image is tinted with red and blue at 200, and the disabled one is drawn at
    // opacity 90.
    EXPECT_EQ(disabled->opacity(), 90);
    EXPECT_EQ(slidingMenuButtonTag(item), 4);
    // An object that is not a sliding button answers tag 0. A missing image file makes the builder
    // answer `nullptr` instead of an item.
    EXPECT_EQ(slidingMenuButtonTag(receiver), 0);
    EXPECT_EQ(slidingMenuButton(1, receiver, qnMenuSelector(&Receiver::pressed), "NoSuchImage.png", 0, 0, 0, 0),
              nullptr);
    receiver->release();
}

// Of the four cases, only a tablet at content scale 2 gets a layer scale of 2. Its position is
// half the 1024 x 768 window, (512, 384). Every other case keeps scale 1 at the origin.
TEST_F(ScreenLayoutTest, SceneLayersDoubleOnlyOnARetinaTablet) {
    struct Case {
        const char* profile;
        CGSize window;
        float scale;
        float layerScale;
        CGPoint position;
    } cases[] = {
        {"phone", {480, 320}, 1, 1, {0, 0}},
        {"retina-phone", {480, 320}, 2, 1, {0, 0}},
        {"tablet", {1024, 768}, 1, 1, {0, 0}},
        {"tablet", {1024, 768}, 2, 2, {512, 384}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " at " + std::to_string(c.scale));
        ASSERT_TRUE(useDevice(c.profile, c.window, c.scale));
        QNLayer* layer = QNLayer::node();
        // A new layer starts with touch off. Turning it on is `setupSceneLayer`'s work in every
        // profile.
        EXPECT_FALSE(layer->isTouchEnabled());
        setupSceneLayer(layer);
        EXPECT_TRUE(layer->isTouchEnabled());
        EXPECT_FLOAT_EQ(layer->scale(), c.layerScale);
        expectPoint(layer->position(), c.position.x, c.position.y, "position");
    }
}
