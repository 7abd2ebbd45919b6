/*
 * Menu tests drive touches the way the platform delivers them. Each event goes from the input
 * queue to ForwardingView, then to the shared touch dispatcher, then to the menu. A swallowing
 * Catcher registered at priority 0 counts every touch the menu does not claim. stage() puts the
 * menu into a new scene and calls onEnter, which is what registers the menu for touches. TearDown
 * stops the view's events and exits the scene before removing the catcher. The fixture builds on
 * LabelTest so font items can create their labels. The tests cover selection while dragging,
 * single-touch tracking, hit areas, overlap order, leaving the stage, alignment layouts, font and
 * sprite items, and toggles.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/labels/LabelTestFixture.h"
#include "engine/base/QNScene.h"
#include "engine/input/QNTouchDispatcher.h"
#include "engine/labels/QNLabelTTF.h"
#include "engine/menus/QNMenu.h"
#include "platform/input/InputQueue.h"
#include "platform/input/UIView.h"

namespace {

// The window's view: hands the platform's touches to the engine's dispatcher.
class ForwardingView : public UIView {
public:
    // The frame matches the 480 x 320 window. Multiple touches are enabled so a second finger is
    // delivered while the first is down.
    ForwardingView() : UIView(CGRectMake(0, 0, 480, 320)) { setMultipleTouchEnabled(true); }
    void touchesBegan(const platform::TouchSet& t, UIEvent* e) override { d()->touchesBegan(t, e); }
    void touchesMoved(const platform::TouchSet& t, UIEvent* e) override { d()->touchesMoved(t, e); }
    void touchesEnded(const platform::TouchSet& t, UIEvent* e) override { d()->touchesEnded(t, e); }
    void touchesCancelled(const platform::TouchSet& t, UIEvent* e) override { d()->touchesCancelled(t, e); }

private:
    // Every forwarded phase goes to the one shared dispatcher.
    static QNTouchDispatcher* d() { return QNTouchDispatcher::sharedDispatcher(); }
};

// A handler below the menu: counts the touches that reach it.
class Catcher : public NSObject, public QNTouchOneByOneDelegate {
public:
    // Claims every touch it sees; the comma expression counts the touch first, then returns true.
    bool qnTouchBegan(UITouch*, UIEvent*) override { return ++began, true; }
    int began = 0;
};

class MenuTest : public LabelTest {
protected:
    void SetUp() override {
        LabelTest::SetUp();
        ASSERT_TRUE(director.useWindow(CGSizeMake(480, 320)));
        queue.setTouchView(view);
        // adopt takes over the reference that new returns, without adding another one.
        catcher = Ref<Catcher>::adopt(new Catcher());
        // A touch that reaches the catcher is swallowed there. began therefore counts only touches
        // the menu did not claim.
        QNTouchDispatcher::sharedDispatcher()->addTargetedDelegate(catcher, 0, true);
    }
    void TearDown() override {
        queue.forgetView(view);
        // The scene is exited first so the menu's handler is gone before the catcher is removed
        // and LabelTest tears down.
        if (scene && scene->isRunning()) scene->onExit();
        QNTouchDispatcher::sharedDispatcher()->removeDelegate(catcher);
        LabelTest::TearDown();
    }

    // An item of 100 x 40 points at a position relative to the window centre, noting activations.
    QNMenuItem* item(const std::string& name, CGPoint position) {
        // The block captures this and the name by value; activated records the names in the order
        // the items fire.
        QNMenuItem* i = QNMenuItem::itemWithBlock([this, name](NSObject*) { activated.push_back(name); });
        i->setContentSize(CGSizeMake(100, 40));
        i->setPosition(position);
        return i;
    }
    // Each call replaces scene, so the earlier scene's Ref is released. onEnter is needed for the
    // menu to register its touch handler.
    QNMenu* stage(const std::vector<QNMenuItem*>& items) {
        QNMenu* menu = QNMenu::menuWithItems(items);
        scene = QNScene::node();
        scene->addChild(menu);
        scene->onEnter();
        return menu;
    }
    // Window points, origin top left: the window centre is (240, 160).
    void send(platform::InputEvent::Type type, int64_t finger, float x, float y) {
        platform::InputEvent e;
        e.type = type;
        e.pointer = finger;
        e.location = CGPointMake(x, y);
        queue.push(e);
        // Events are dispatched at once, so each check can follow the call that caused it.
        queue.dispatchPending();
    }
    void down(int64_t f, float x, float y) { send(platform::InputEvent::Type::PointerDown, f, x, y); }
    void move(int64_t f, float x, float y) { send(platform::InputEvent::Type::PointerMove, f, x, y); }
    void up(int64_t f, float x, float y) { send(platform::InputEvent::Type::PointerUp, f, x, y); }

    platform::InputQueue queue;
    Ref<ForwardingView> view = Ref<ForwardingView>::adopt(new ForwardingView());
    Ref<Catcher> catcher;
    Ref<QNScene> scene;
    std::vector<std::string> activated;
};

}  // namespace

// The menu sits at the window centre. A at (0, 50) is at GL y 210, which is window y 320 - 210 =
// 110, and its 40-point height spans window y 90..130.
TEST_F(MenuTest, TheItemUnderTheFingerWhenItLiftsIsActivated) {
    // A sits 50 points above the centre (window y 110), B 50 below (window y 210).
    QNMenuItem* a = item("A", CGPointMake(0, 50));
    QNMenuItem* b = item("B", CGPointMake(0, -50));
    QNMenu* menu = stage({a, b});
    EXPECT_TRUE(CGPointEqualToPoint(menu->position(), CGPointMake(240, 160)));
    EXPECT_TRUE(CGSizeEqualToSize(menu->contentSize(), CGSizeMake(480, 320)));

    down(1, 240, 110);
    EXPECT_TRUE(a->isSelected());
    EXPECT_EQ(catcher->began, 0);  // claimed by the menu
    move(1, 240, 210);
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    // Window y 300 is below both items, so nothing is selected while the finger stays there.
    move(1, 240, 300);  // off every item
    EXPECT_FALSE(b->isSelected());
    move(1, 240, 212);
    // Activation happens on lift and only for the item selected at that moment, here B at window y
    // 212.
    up(1, 240, 212);
    EXPECT_FALSE(b->isSelected());
    EXPECT_EQ(activated, std::vector<std::string>{"B"});

    // Lifting off every item activates nothing; a cancelled touch neither.
    down(1, 240, 110);
    move(1, 10, 10);
    up(1, 10, 10);
    down(2, 240, 110);
    // The cancel event ends finger 2's tracked touch without activating A. The menu returns to the
    // waiting state.
    send(platform::InputEvent::Type::CancelTouches, 0, 0, 0);
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(activated, std::vector<std::string>{"B"});
    EXPECT_EQ(menu->state(), kQNMenuStateWaiting);
}

// While finger 1 is tracked, the menu does not claim finger 2. The touch goes on to the catcher,
// and B is never selected.
TEST_F(MenuTest, OnlyOneTouchIsTrackedAtATime) {
    QNMenuItem* a = item("A", CGPointMake(0, 50));
    QNMenuItem* b = item("B", CGPointMake(0, -50));
    stage({a, b});
    down(1, 240, 110);
    down(2, 240, 210);  // not claimed: it goes on to the handler below
    EXPECT_EQ(catcher->began, 1);
    EXPECT_FALSE(b->isSelected());
    up(2, 240, 210);
    up(1, 240, 110);
    EXPECT_EQ(activated, std::vector<std::string>{"A"});
}

TEST_F(MenuTest, TouchesThatFindNoLiveItemAreNotClaimed) {
    struct Case {
        const char* name;
        void (*arrange)(QNMenu* menu, QNMenuItem* a);
        bool claimed;
    };
    const Case cases[] = {
        {"on an item", [](QNMenu*, QNMenuItem*) {}, true},
        {"item hidden", [](QNMenu*, QNMenuItem* a) { a->setVisible(false); }, false},
        {"item disabled", [](QNMenu*, QNMenuItem* a) { a->setIsEnabled(false); }, false},
        {"menu hidden", [](QNMenu* m, QNMenuItem*) { m->setVisible(false); }, false},
        {"menu disabled", [](QNMenu* m, QNMenuItem*) { m->setEnabled(false); }, false},
        {"parent hidden", [](QNMenu* m, QNMenuItem*) { m->parent()->setVisible(false); }, false},
    };
    // Each case stages a new menu, changes it, then taps A. A claimed tap reaches A and not the
    // catcher; an unclaimed one does the reverse.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        activated.clear();
        catcher->began = 0;
        QNMenuItem* a = item("A", CGPointMake(0, 50));
        QNMenu* menu = stage({a});
        c.arrange(menu, a);
        down(1, 240, 110);
        up(1, 240, 110);
        EXPECT_EQ(catcher->began, c.claimed ? 0 : 1);
        EXPECT_EQ(activated.size(), c.claimed ? 1u : 0u);
        // Exits the scene so this menu unregisters before the next case stages its own.
        scene->onExit();
    }

    // Around the edges of the active area: the item spans window x 190..290 and y 90..130 (GL y
    // 190..230). Window points go through the inverse projection in float, so the cases stay a
    // little inside or outside the edges.
    QNMenuItem* a = item("A", CGPointMake(0, 50));
    stage({a});
    // A is centred at GL (240, 210), so it spans x 190..290 and GL y 190..230. Each pair sits a
    // quarter point inside and then a quarter point outside one edge.
    for (auto [x, y, claimed] : {std::tuple{190.25f, 110.f, true}, std::tuple{189.75f, 110.f, false},
                                 std::tuple{289.75f, 110.f, true}, std::tuple{290.25f, 110.f, false},
                                 std::tuple{240.f, 129.75f, true}, std::tuple{240.f, 130.25f, false},
                                 std::tuple{240.f, 90.25f, true}, std::tuple{240.f, 89.75f, false}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        catcher->began = 0;
        down(1, x, y);
        up(1, x, y);
        EXPECT_EQ(catcher->began, claimed ? 0 : 1);
    }
}

// Both items are 40 high at y 0. first spans x 190..290 and second 210..310, so the touch at 250
// lies in both; the earlier child wins.
TEST_F(MenuTest, OverlappingItemsGoToTheEarlierChild) {
    QNMenuItem* first = item("first", CGPointMake(0, 0));
    QNMenuItem* second = item("second", CGPointMake(20, 0));
    stage({first, second});
    down(1, 250, 160);
    up(1, 250, 160);
    EXPECT_EQ(activated, std::vector<std::string>{"first"});
}

TEST_F(MenuTest, LeavingTheStageUnselectsWithoutActivating) {
    QNMenuItem* a = item("A", CGPointMake(0, 50));
    QNMenu* menu = stage({a});
    down(1, 240, 110);
    ASSERT_TRUE(a->isSelected());
    // Exiting mid-touch clears the selection and the state, and the later lift activates nothing.
    scene->onExit();
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(menu->state(), kQNMenuStateWaiting);
    up(1, 240, 110);
    EXPECT_TRUE(activated.empty());
}

TEST_F(MenuTest, AlignmentPlacesItemsAroundTheCentre) {
    auto sized = [](float w, float h) {
        QNMenuItem* i = QNMenuItem::itemWithBlock(nullptr);
        i->setContentSize(CGSizeMake(w, h));
        return i;
    };
    auto positions = [](QNMenu* m) {
        std::vector<std::pair<float, float>> out;
        for (uint32_t i = 0; i < m->children()->count(); ++i) {
            auto* c = static_cast<QNNode*>(m->children()->objectAtIndex(i));
            out.emplace_back(c->position().x, c->position().y);
        }
        return out;
    };
    using P = std::vector<std::pair<float, float>>;

    // The heights and a gap of 5 total 40 + 5 + 60 = 105, so the top edge is at 52.5 and the first
    // centre at 52.5 - 20 = 32.5. The next item's top is 52.5 - 40 - 5 = 7.5, so its centre is 7.5
    // - 30 = -22.5.
    QNMenu* column = QNMenu::menuWithItems({sized(10, 40), sized(10, 60)});
    column->alignItemsVertically();
    EXPECT_EQ(positions(column), (P{{0, 32.5f}, {0, -22.5f}}));

    QNMenu* row = QNMenu::menuWithItems({sized(40, 10), sized(60, 10)});
    static_cast<QNNode*>(row->children()->objectAtIndex(1))->setScale(2);
    // The second item is scaled by 2, so its width counts as 120. The total 40 + 10 + 120 = 170
    // puts the left edge at -85, giving centres of -85 + 20 = -65 and -85 + 50 + 60 = 25.
    row->alignItemsHorizontallyWithPadding(10);  // widths 40 and 120: total 170
    EXPECT_EQ(positions(row), (P{{-65, 0}, {25, 0}}));

    // Two rows (2 + 1) across the 480-point window; heights 30 and 20.
    QNMenu* grid = QNMenu::menuWithItems({sized(10, 30), sized(10, 20), sized(10, 20)});
    // The row heights 30 and 20 plus a gap of 5 total 55, and the expected 12 shows half of that
    // is taken as 27. Row one's items sit at 27 - 15 = 12 and 27 - 10 = 17, and row two at 27 - 35
    // - 10 = -18. Across the width, a row of 2 places items at 480/3 and 2 * 480/3, minus 240,
    // giving -80 and 80.
    grid->alignItemsInColumns({2, 1});
    EXPECT_EQ(positions(grid), (P{{-80, 12}, {80, 17}, {0, -18}}));

    // Two columns (1 + 2); widths 30, 20, 40; heights 10 each.
    QNMenu* columns = QNMenu::menuWithItems({sized(30, 10), sized(20, 10), sized(40, 10)});
    // The column widths 30 and 40 plus 10 total 80, so the left edge is at -40 and the first
    // centre at -25. The second column centres at 15. Each column starts at half its height (10
    // gives 5, and 10 + 5 + 10 gives 12.5), and the next item sits 10 + 10 lower, at -7.5.
    columns->alignItemsInRows({1, 2});
    EXPECT_EQ(positions(columns), (P{{-25, 5}, {15, 12.5f}, {15, -7.5f}}));
}

TEST_F(MenuTest, LabelItemsZoomWhilePressedAndGreyWhenDisabled) {
    QNMenuItemFont* play = QNMenuItemFont::itemWithString("Play", [this](NSObject*) { activated.push_back("play"); });
    ASSERT_TRUE(play);
    // These defaults apply when no font is given.
    EXPECT_EQ(play->fontName(), "Marker Felt");
    EXPECT_EQ(play->fontSize(), 32u);
    QNNode* label = play->label();
    ASSERT_TRUE(label);
    EXPECT_TRUE(CGSizeEqualToSize(play->contentSize(), label->contentSize()));
    EXPECT_GT(play->contentSize().width, 0);

    QNScene* s = QNScene::node();
    s->addChild(play);
    s->onEnter();

    // An action shows its start state on its first step: 0.1 s takes three steps of 0.05 s.
    play->selected();
    tick(0.05f, 3);
    EXPECT_FLOAT_EQ(play->scale(), 1.2f);
    play->unselected();
    tick(0.05f, 2);
    EXPECT_LT(play->scale(), 1.2f);
    // Pressed again before the zoom back ends: the resting scale is still 1.
    play->selected();
    tick(0.05f, 3);
    EXPECT_FLOAT_EQ(play->scale(), 1.2f);
    // activate stops the zoom, sets the scale back to 1 and then runs the block.
    play->activate();
    EXPECT_FLOAT_EQ(play->scale(), 1.0f);
    EXPECT_EQ(play->numberOfRunningActions(), 0u);
    EXPECT_EQ(activated, std::vector<std::string>{"play"});

    auto* rgba = dynamic_cast<QNRGBAProtocol*>(label);
    ASSERT_TRUE(rgba);
    rgba->setColor({10, 200, 30});
    play->setIsEnabled(false);
    // Disabling shows grey (126, 126, 126) in place of the label's colour. Enabling again brings
    // back the colour set before.
    EXPECT_EQ(rgba->color(), (_qnColor3B{126, 126, 126}));
    play->activate();  // disabled: nothing
    play->selected();  // and no zoom
    EXPECT_EQ(play->numberOfRunningActions(), 0u);
    play->setIsEnabled(true);
    EXPECT_EQ(rgba->color(), (_qnColor3B{10, 200, 30}));
    EXPECT_EQ(activated.size(), 1u);

    // A new size makes a new label with the same text.
    play->setFontSize(16);
    // The old label is replaced, so pointers to it no longer name the item's label.
    EXPECT_NE(play->label(), label);
    EXPECT_EQ(dynamic_cast<QNLabelTTF*>(play->label())->string(), "Play");
    s->onExit();
}

TEST_F(MenuTest, SpriteItemsShowTheImageOfTheirState) {
    auto image = [] {
        QNNodeRGBA* n = QNNodeRGBA::node();
        n->setContentSize(CGSizeMake(50, 20));
        return n;
    };
    // The strings give the normal, selected and disabled images in order: '1' shown, '0' hidden,
    // '-' not supplied.
    struct Case {
        const char* name;
        bool withSelected, withDisabled;
        // normal, selected, disabled visible: pressed, then disabled
        const char* pressed;
        const char* disabled;
    };
    const Case cases[] = {
        {"all three", true, true, "010", "001"},
        {"normal only", false, false, "1--", "1--"},
        {"no disabled image", true, false, "01-", "10-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QNNode* normal = image();
        QNNode* selected = c.withSelected ? image() : nullptr;
        QNNode* disabled = c.withDisabled ? image() : nullptr;
        // Block() is an empty block, so activating the item calls nothing.
        QNMenuItemSprite* item = QNMenuItemSprite::itemWithNormalSprite(normal, selected, disabled, QNMenuItem::Block());
        ASSERT_TRUE(item);
        EXPECT_TRUE(CGSizeEqualToSize(item->contentSize(), CGSizeMake(50, 20)));
        // Reads visibility live, after each state change.
        auto shown = [&] {
            std::string s;
            for (QNNode* n : {normal, selected, disabled}) s += n ? (n->visible() ? '1' : '0') : '-';
            return s;
        };
        item->selected();
        EXPECT_EQ(shown(), c.pressed);
        item->unselected();
        item->setIsEnabled(false);
        EXPECT_EQ(shown(), c.disabled);
        item->setIsEnabled(true);
        // Back to enabled and unselected, the normal image shows in every case.
        EXPECT_EQ(shown()[0], '1');
    }
}

TEST_F(MenuTest, TogglesCycleThroughTheirItems) {
    std::vector<unsigned> seen;
    QNMenuItemToggle* toggle = QNMenuItemToggle::itemWithItems(
        {item("a", CGPointZero), item("b", CGPointZero), item("c", CGPointZero)},
        [&seen](NSObject* sender) { seen.push_back(static_cast<QNMenuItemToggle*>(sender)->selectedIndex()); });
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->selectedIndex(), 0u);
    EXPECT_EQ(toggle->currentItem(), toggle->subItems()[0].get());
    // Each sub-item is 100 x 40, so the shown item sits at its own centre (50, 20) inside the
    // toggle.
    EXPECT_TRUE(CGPointEqualToPoint(toggle->currentItem()->position(), CGPointMake(50, 20)));
    // Three activations go through 1 and 2 and wrap to 0. Only the current item stays a child.
    for (int i = 0; i < 3; ++i) toggle->activate();
    EXPECT_EQ(seen, (std::vector<unsigned>{1, 2, 0}));
    EXPECT_EQ(toggle->children()->count(), 1u);
    EXPECT_EQ(toggle->selectedItem(), toggle->subItems()[0].get());

    // Disabling the toggle disables every sub-item, and activation then neither advances nor calls
    // the block.
    toggle->setIsEnabled(false);
    EXPECT_FALSE(toggle->subItems()[2]->isEnabled());
    toggle->activate();
    EXPECT_EQ(seen.size(), 3u);

    testsupport::LogCapture log;
    // An empty item list gives no toggle and exactly one log line.
    EXPECT_EQ(QNMenuItemToggle::itemWithItems({}), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
}
