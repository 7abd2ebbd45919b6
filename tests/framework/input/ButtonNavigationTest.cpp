// Focus over on-screen buttons: order, wrapping, invisible buttons, the one-lap bound, the mark
// and pressing the focused button.
#include <gtest/gtest.h>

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
        for (int i = 0; i < 4; ++i) {
            QNMenuItem* item = QNMenuItem::itemWithBlock([this, i](NSObject*) { pressed.push_back(i); });
            item->setContentSize(CGSizeMake(40, 20));
            items.push_back(item);
        }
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

TEST_F(ButtonNavigationTest, AllInvisibleEndsAfterOneLap) {
    addAll();
    for (QNMenuItem* item : items) item->setVisible(false);
    navigation->next();  // nothing focused: stops where it began
    EXPECT_EQ(focused(), 0);
    navigation->next();  // focused: comes back to the start
    EXPECT_EQ(focused(), 0);
    navigation->prev();
    EXPECT_EQ(focused(), 0);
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
    EXPECT_EQ(mark->position(), CGPointMake(40, 10));

    navigation->next();
    mark = navigation->activeItemSprite();
    EXPECT_EQ(mark->parent(), items[1]);
    EXPECT_EQ(mark->position(), CGPointMake(0, 20));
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

// Without a controller a key press (a keyboard's) shows the keyboard's mark from then on, on the
// first button when none is focused; the press itself moves or presses nothing. A controller's mark
// is its A button.
TEST_F(ButtonNavigationTest, AKeyPressShowsTheKeyboardsMarkUntilAControllerComes) {
    run(QNScene::node());  // keys reach nothing without a running scene
    addAll();
    EXPECT_EQ(navigation->activeItemSprite(), nullptr);
    ButtonNavigation* const shared = buttonNavigation;
    buttonNavigation = navigation;  // the service refreshes the shared navigation
    controller->notifyKeyEvent(platform::kControllerKeyB, true);
    controller->notifyKeyEvent(platform::kControllerKeyB, false);
    buttonNavigation = shared;
    EXPECT_EQ(focused(), 0);
    EXPECT_TRUE(pressed.empty());
    QNSprite* mark = navigation->activeItemSprite();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->parent(), items[0]);
    QNTextureCache* textures = QNTextureCache::sharedTextureCache();
    EXPECT_EQ(mark->texture(), textures->addImage("keyReturn.png"));
    navigation->next();
    EXPECT_EQ(navigation->activeItemSprite()->parent(), items[1]);

    controller->setConnectedController(GameEngineGameController::kControllerGamepad);
    navigation->update();
    EXPECT_EQ(navigation->activeItemSprite()->texture(), textures->addImage("buttonA_iOS.png"));
}

}  // namespace
