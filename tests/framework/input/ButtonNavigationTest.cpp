// Focus over on-screen buttons: order, wrapping, invisible buttons, the one-lap bound, the mark
// and pressing the focused button.
#include <gtest/gtest.h>

#include <functional>

#include "ControllerTestSupport.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/input/ButtonNavigation.h"

namespace {

class ButtonNavigationTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        navigation = new ButtonNavigation();
        navigation->init();
        // The buttons on a running screen: what is off the stage takes no focus.
        QNScene* scene = QNScene::node();
        QNLayer* screen = QNLayer::node();
        scene->addChild(screen);
        for (int i = 0; i < 4; ++i) {
            QNMenuItem* item = QNMenuItem::itemWithBlock([this, i](NSObject*) { pressed.push_back(i); });
            item->setContentSize(CGSizeMake(40, 20));
            screen->addChild(item);
            items.push_back(item);
        }
        run(scene);
    }
    void TearDown() override {
        navigation->release();
        ControllerFixture::TearDown();
    }
    int focused() const {
        for (size_t i = 0; i < items.size(); ++i)
            if (navigation->active() && navigation->active()->item() == items[i]) return static_cast<int>(i);
        return -1;
    }
    void addAll() {
        navigation->addItems({{items[0], 0}, {items[1], 0}, {items[2], 0}, {items[3], 0}, {nullptr, 0}});
    }

    ButtonNavigation* navigation = nullptr;
    std::vector<QNMenuItem*> items;
    std::vector<int> pressed;
};

TEST_F(ButtonNavigationTest, WrapsAndSkipsInvisibleButtons) {
    addAll();
    EXPECT_EQ(focused(), -1);  // without a controller nothing takes the focus by itself
    items[2]->setVisible(false);
    struct Step {
        bool forward;
        int want;
    } steps[] = {{true, 0}, {true, 1}, {true, 3}, {true, 0}, {false, 3}, {false, 1}, {false, 0}, {false, 3}};
    for (const Step& s : steps) {
        s.forward ? navigation->next() : navigation->prev();
        EXPECT_EQ(focused(), s.want);
    }
    navigation->focus(QNNode::node());  // never registered: the focus stays
    EXPECT_EQ(focused(), 3);
    navigation->fire();
    EXPECT_EQ(pressed, (std::vector<int>{3}));

    navigation->removeItem(items[3]);
    EXPECT_EQ(focused(), -1);
    navigation->prev();  // nothing focused: backwards starts at the last entry
    EXPECT_EQ(focused(), 1);
}

// With nothing shown (a screen hidden in its fade) the walk ends after one lap where it began, and
// the focus is pressed by nothing until a button shows again.
TEST_F(ButtonNavigationTest, AllInvisibleEndsAfterOneLap) {
    addAll();
    for (QNMenuItem* item : items) item->setVisible(false);
    navigation->next();  // nothing focused, all hidden: none takes the focus
    EXPECT_EQ(focused(), -1);
    for (QNMenuItem* item : items) item->setVisible(true);
    navigation->next();
    EXPECT_EQ(focused(), 0);
    for (QNMenuItem* item : items) item->setVisible(false);
    navigation->next();  // focused: comes back to the start
    EXPECT_EQ(focused(), 0);
    navigation->prev();
    EXPECT_EQ(focused(), 0);
    navigation->fire();
    EXPECT_TRUE(pressed.empty());
    EXPECT_EQ(navigation->focused(), nullptr);
    items[2]->setVisible(true);
    navigation->prev();
    EXPECT_EQ(focused(), 2);
}

TEST_F(ButtonNavigationTest, TheMarkFollowsTheFocusWhileAControllerIsConnected) {
    controller->setConnectedController(GameEngineGameController::kControllerGamepad);
    navigation->addItems({{items[0], kButtonAlignRight | kButtonAlignCenterY}, {items[1], kButtonAlignTop}, {nullptr, 0}});
    EXPECT_EQ(focused(), 0);  // the first takes the focus
    QNSprite* mark = navigation->activeItemSprite();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->parent(), items[0]);
    EXPECT_EQ(mark->zOrder(), 1000);
    // Beside the button, not over it: right of its right edge, at half its height.
    EXPECT_EQ(mark->position(), CGPointMake(42, 10));
    EXPECT_EQ(mark->anchorPoint(), CGPointMake(0, 0.5f));

    navigation->next();
    mark = navigation->activeItemSprite();
    EXPECT_EQ(mark->parent(), items[1]);
    EXPECT_EQ(mark->position(), CGPointMake(-2, 22));  // above, left of the left edge
    EXPECT_EQ(mark->anchorPoint(), CGPointMake(1, 0));
    EXPECT_EQ(items[0]->children() ? items[0]->children()->count() : 0u, 0u);

    // Without a controller the mark goes and none comes back.
    controller->setConnectedController(GameEngineGameController::kControllerNone);
    navigation->update();
    EXPECT_EQ(navigation->activeItemSprite(), nullptr);
    EXPECT_EQ(items[1]->children() ? items[1]->children()->count() : 0u, 0u);

    navigation->clean();
    EXPECT_TRUE(navigation->items().empty());
    EXPECT_EQ(navigation->active(), nullptr);
}

// Only what the player sees takes the focus: a button hidden, under a hidden parent, disabled or
// off the stage is passed over by the first focus, loses the focus it had, and is never pressed.
TEST_F(ButtonNavigationTest, OnlyShownButtonsAreFocusedAndPressed) {
    struct Case {
        const char* what;
        std::function<void(QNMenuItem*)> hide;
    } cases[] = {
        {"hidden", [](QNMenuItem* item) { item->setVisible(false); }},
        {"under a hidden parent", [](QNMenuItem* item) { item->parent()->setVisible(false); }},
        {"disabled", [](QNMenuItem* item) { item->setIsEnabled(false); }},
        {"off the stage", [](QNMenuItem* item) { item->parent()->removeFromParentAndCleanup(false); }},
    };
    controller->setConnectedController(GameEngineGameController::kControllerGamepad);
    QNScene* scene = director->runningScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        navigation->clean();
        pressed.clear();
        // Each button on a layer of its own, so a parent can go with it alone.
        for (QNMenuItem* item : items) {
            item->removeFromParentAndCleanup(false);
            item->setVisible(true);
            item->setIsEnabled(true);
            QNLayer* holder = QNLayer::node();
            holder->addChild(item);
            scene->addChild(holder);
        }
        c.hide(items[0]);
        addAll();
        EXPECT_EQ(focused(), 1) << "the first focus is the first button shown";
        ASSERT_NE(navigation->activeItemSprite(), nullptr);
        EXPECT_EQ(navigation->activeItemSprite()->parent(), items[1]);
        navigation->prev();
        EXPECT_EQ(focused(), 3) << "passed over going back";
        navigation->next();
        EXPECT_EQ(focused(), 1) << "passed over going on";
        navigation->focus(items[0]);  // refused: the focus stays
        navigation->fire();
        EXPECT_EQ(pressed, std::vector<int>{1});

        // The focused button goes: the focus moves to the first shown, and fire never reaches it.
        navigation->focus(items[2]);
        c.hide(items[2]);
        navigation->fire();
        navigation->update();
        EXPECT_EQ(focused(), 1);
        EXPECT_EQ(pressed, std::vector<int>{1});
        for (QNMenuItem* item : items) {
            if (item->parent() && item->parent()->parent() == scene) item->parent()->removeFromParentAndCleanup(false);
        }
    }
}

// Without a controller a key press (a keyboard's) shows the keyboard's mark from then on, on the
// first button when none is focused; the press itself moves or presses nothing. A controller's mark
// is its A button; the mark then follows the device of the last key: Return for the keyboard's.
// The navigation hears of each change from the controller service.
TEST_F(ButtonNavigationTest, TheMarkShowsTheKeyThatPressesOnTheDeviceLastUsed) {
    addAll();
    EXPECT_EQ(navigation->activeItemSprite(), nullptr);
    auto type = [this](platform::KeySource source) {
        controller->notifyKeyEvent(platform::kControllerKeyX, true, source);
        controller->notifyKeyEvent(platform::kControllerKeyX, false, source);
    };
    type(platform::KeySource::Keyboard);
    EXPECT_EQ(focused(), 0);
    EXPECT_TRUE(pressed.empty());
    QNSprite* mark = navigation->activeItemSprite();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->parent(), items[0]);
    QNTextureCache* textures = QNTextureCache::sharedTextureCache();
    QNTexture2D* const keyboards = textures->addImage("keyReturn.png");
    QNTexture2D* const controllers = textures->addImage("buttonA_iOS.png");
    EXPECT_EQ(mark->texture(), keyboards);
    navigation->next();
    EXPECT_EQ(navigation->activeItemSprite()->parent(), items[1]);

    controller->gameControllerDidConnect();
    EXPECT_EQ(navigation->activeItemSprite()->texture(), controllers);
    EXPECT_EQ(navigation->activeItemSprite()->parent(), items[1]);
    type(platform::KeySource::Keyboard);
    EXPECT_EQ(navigation->activeItemSprite()->texture(), keyboards);
    type(platform::KeySource::Controller);
    EXPECT_EQ(navigation->activeItemSprite()->texture(), controllers);
    controller->gameControllerDidDisconnect({});
    EXPECT_EQ(navigation->activeItemSprite()->texture(), keyboards);
}

}  // namespace
