// The help and training screen and the other-titles screen.
#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "framework/input/GameEngineGameController.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "game/screens/HelpLayer.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/OtherLayer.h"
#include "game/screens/ScreenTestSupport.h"
#include "support/TestSupport.h"

namespace {

using screentest::ScreenTest;

// Fixture for the help and other-titles screens: it swaps in its own ads object and, when asked,
// its own controller, and puts back both globals, the controller handler and the GL clear colour
// after each test.
class HelpOtherTest : public ScreenTest {
protected:
    // The globals and the clear colour are read before anything changes them; OtherLayer sets the
    // clear colour (checked below), so without the saved copy later tests would draw on that
    // background.
    void SetUp() override {
        ScreenTest::SetUp();
        savedController = gameEngineGameController;
        savedAds = gameEngineAds;
        ads = Ref<GameEngineAds>::adopt(new GameEngineAds());
        gameEngineAds = ads.get();
        GLfloat c[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, c);
        savedClear = {c[0], c[1], c[2], c[3]};
    }
    // The controller is released only if useController created one, and the handler restored is
    // the one useController read.
    void TearDown() override {
        ScreenTest::TearDown();
        if (controller) controller->release();
        gameEngineGameController = savedController;
        platform::InputQueue::shared().setControllerHandler(savedHandler);
        gameEngineAds = savedAds;
        glClearColor(savedClear[0], savedClear[1], savedClear[2], savedClear[3]);
    }
    // The handler is read before the new controller's init, so the restore puts back whatever was
    // installed before this controller existed.
    void useController(bool connected) {
        savedHandler = platform::InputQueue::shared().controllerHandler();
        controller = new GameEngineGameController();
        controller->init();
        controller->setConnectedController(connected ? GameEngineGameController::kControllerGamepad : 0);
        gameEngineGameController = controller;
    }
    // The screen and its layer are returned; nullptr if the running scene holds no HelpLayer.
    HelpLayer* openHelp() {
        trainingMode = 1;  // as the main menu leaves it
        show(HelpLayer::scene());
        return screen<HelpLayer>();
    }
    // A node whose children array was never created counts as having none.
    static int childrenOf(QNNode* node) { return node->children() ? int(node->children()->count()) : 0; }

    GameEngineGameController* controller = nullptr;
    GameEngineGameController* savedController = nullptr;
    platform::ControllerHandler* savedHandler = nullptr;
    GameEngineAds* savedAds = nullptr;
    // The fixture owns the ads object; gameEngineAds only points into it, so it stays valid until
    // TearDown puts the old pointer back.
    Ref<GameEngineAds> ads;
    std::array<GLfloat, 4> savedClear{};
};

// Key 33 stored as 0 means manual running: button 1 full opacity (255), button 2 dimmed (128), the
// glow a child of button 1.
TEST_F(HelpOtherTest, TheRunningModeSwitchesPictureGlowAndKey33AtOnce) {
    MenuLayer::save(33, 0);
    HelpLayer* help = openHelp();
    ASSERT_NE(help, nullptr);
    QNNode* manual = help->buttonWithTag(1);
    QNNode* automatic = help->buttonWithTag(2);
    ASSERT_NE(help->glow(), nullptr);
    EXPECT_EQ(help->glow()->parent(), manual);
    EXPECT_TRUE(help->helpPicture(1)->visible());
    EXPECT_FALSE(help->helpPicture(2)->visible());
    EXPECT_EQ(help->buttonWithTag(1)->opacity(), 255);
    EXPECT_EQ(help->buttonWithTag(2)->opacity(), 128);

    // One press must update the global, the stored key, both pictures, the glow's parent and the
    // opacities together.
    help->buttonWithTag(2)->activate();
    EXPECT_EQ(autoRun, 1);
    EXPECT_EQ(store.onDisk(33), 1);
    EXPECT_FALSE(help->helpPicture(1)->visible());
    EXPECT_TRUE(help->helpPicture(2)->visible());
    EXPECT_EQ(help->glow()->parent(), automatic);
    // zOrder -1 keeps the glow drawn behind the button it was moved under.
    EXPECT_EQ(help->glow()->zOrder(), -1);
    EXPECT_EQ(help->buttonWithTag(1)->opacity(), 128);
    EXPECT_EQ(help->buttonWithTag(2)->opacity(), 255);
    // Thirty frames after the move, the pulse action must still be running on the reparented glow.
    frames(30);
    EXPECT_NE(help->glow()->numberOfRunningActions(), 0u);  // still pulsing after the move

    // The next visit starts from the stored mode.
    show(HelpLayer::scene());
    // A fresh scene reads key 33 back, so it opens in automatic mode without any press.
    help = screen<HelpLayer>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(autoRun, 1);
    EXPECT_EQ(help->glow()->parent(), help->buttonWithTag(2));
    help->buttonWithTag(1)->activate();
    EXPECT_EQ(store.onDisk(33), 0);
    // Four buttons, tags 1 to 4, are navigable.
    EXPECT_EQ(ButtonNavigation::Instance()->items().size(), 4u);
}

// Each pass builds its own controller, first disconnected, then connected as a gamepad.
TEST_F(HelpOtherTest, ControllerImagesSitOnTheManualPictureOnlyWithAController) {
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected);
        useController(connected);
        HelpLayer* help = openHelp();
        ASSERT_NE(help, nullptr);
        QNSprite* manual = help->helpPicture(1);
        if (!connected) {
            EXPECT_EQ(childrenOf(manual), 0);
        } else {
            ASSERT_EQ(childrenOf(manual), 6);
            // Positions in the manual picture's own points, the same buttons the next test locates
            // by their key labels.
            const CGPoint at[6] = {{35, 14}, {35, 41}, {235, 41}, {235, 14}, {28, 100}, {227, 100}};
            for (int i = 0; i < 6; ++i) {
                auto* image = static_cast<QNSprite*>(manual->children()->objectAtIndex(uint32_t(i)));
                EXPECT_FLOAT_EQ(image->scale(), 0.5f);
                EXPECT_EQ(image->position(), at[i]) << i;
            }
            // Automatic running hides them with their picture.
            help->buttonWithTag(2)->activate();
            EXPECT_FALSE(manual->visible());
        }
        // Released and nulled here so the next pass starts fresh and TearDown does not release it
        // a second time.
        controller->release();
        controller = nullptr;
        gameEngineGameController = savedController;
        platform::InputQueue::shared().setControllerHandler(savedHandler);
    }
}

// Beside each button of the manual picture (the stick, and the two buttons of each column) stand the
// keys that do the same; they go with the picture when automatic running is chosen.
TEST_F(HelpOtherTest, TheManualPictureNamesTheKeysBesideItsButtons) {
    HelpLayer* help = openHelp();
    ASSERT_NE(help, nullptr);
    QNSprite* manual = help->helpPicture(1);
    ASSERT_TRUE(manual && manual->visible());
    std::vector<QNLabelBMFont*> labels;
    // Depth-first over the whole layer, so labels anywhere under it are collected, not only
    // children of the picture.
    std::function<void(QNNode*)> walk = [&](QNNode* node) {
        if (auto* l = dynamic_cast<QNLabelBMFont*>(node)) labels.push_back(l);
        if (QNArray* children = node->children())
            for (uint32_t i = 0; i < children->count(); ++i) walk(static_cast<QNNode*>(children->objectAtIndex(i)));
    };
    walk(help);
    // The buttons as the picture draws them (its own points), and the keys of each.
    struct Button {
        float x, y;
        const char* keys;
    } buttons[] = {
        {28, 100, "Arrow keys"},  {35, 41, "X or Return"},  {35, 14, "Z or Space"},    // attack: run, shoot, pass
        {228, 100, "Arrow keys"}, {235, 41, "Z or Space"}, {235, 14, "X or Return"},  // defence: run, press, tackle
    };
    // The picture is laid out 420 points wide; if its content is 210 wide, k is 0.5 and a node x
    // of 17.5 is picture point 35.
    const float k = manual->contentSize().width / 420;  // node points per picture point
    for (const Button& b : buttons) {
        SCOPED_TRACE(std::string(b.keys) + " at " + std::to_string(int(b.x)) + ", " + std::to_string(int(b.y)));
        QNLabelBMFont* beside = nullptr;
        for (QNLabelBMFont* l : labels) {
            if (l->string() != b.keys || !l->visible()) continue;
            // The label's box in the picture's points: on the button's row, right of it, in its column.
            const CGSize size = l->contentSize();
            // Both corners go through world space into the picture's space; min and max below keep
            // the box right even if a transform flips it.
            const CGPoint lo = manual->convertToNodeSpace(l->convertToWorldSpace(CGPointZero));
            const CGPoint hi = manual->convertToNodeSpace(l->convertToWorldSpace(CGPointMake(size.width, size.height)));
            const float left = std::min(lo.x, hi.x) / k, right = std::max(lo.x, hi.x) / k;
            const float bottom = std::min(lo.y, hi.y) / k, top = std::max(lo.y, hi.y) / k;
            // Example for {35, 41}: a box x 50 to 150, y 35 to 47 passes, since 35 < 52, 47 > 30,
            // 50 > 35 and 150 < 200, the left column's edge.
            if (bottom < b.y + 11 && top > b.y - 11 && left > b.x && right < (b.x < 200 ? 200 : 420)) beside = l;
        }
        EXPECT_NE(beside, nullptr);
    }
    help->buttonWithTag(2)->activate();  // automatic running: the manual picture and its keys go
    for (QNLabelBMFont* l : labels) {
        bool shown = true;
        // A label counts as shown only if it and every ancestor are visible, since hiding the
        // picture leaves the label's own flag set.
        for (QNNode* n = l; n; n = n->parent()) shown = shown && n->visible();
        if (l->string() == "Arrow keys" || l->string() == "X or Return" || l->string() == "Z or Space") {
            EXPECT_FALSE(shown) << l->string();
        }
    }
}

// Team, shirt and difficulty values differ from what Start sets, so each expectation shows that
// Start overwrote them.
TEST_F(HelpOtherTest, StartPlaysSpainAtHomeAgainstUSAOnTheEasiestLevel) {
    standIns.standIn("LoadingLayer");
    standIns.standIn("MenuLayer");
    // Left over from a quick match in away shirts on the hardest level.
    team1 = 3;
    team2 = 4;
    team1Away = 1;
    team2Away = 0;
    matchDifficulty = 2;
    gameLength = 3;
    HelpLayer* help = openHelp();
    ASSERT_NE(help, nullptr);
    // Tag 4 is Start: teams 17 and 21, home then away, level 0; gameLength keeps its 3.
    help->buttonWithTag(4)->activate();
    EXPECT_EQ(standIns.requested("LoadingLayer"), 1);
    EXPECT_EQ(team1, 17);
    EXPECT_EQ(team2, 21);
    EXPECT_EQ(team1Away, 0);
    EXPECT_EQ(team2Away, 1);
    EXPECT_EQ(matchDifficulty, 0);
    EXPECT_EQ(gameLength, 3);
    EXPECT_EQ(trainingMode, 1);
    help->buttonWithTag(3)->activate();
    EXPECT_EQ(standIns.requested("MenuLayer"), 1);
}

TEST_F(HelpOtherTest, OtherTitlesShowTheListOnAFadedMenuAndLeaveWithB) {
    standIns.standIn("MenuLayer");
    const Ref<GameEngineMoreGamesNode> entry = screentest::otherTitle();
    screentest::OtherTitlesScope titles({entry});

    show(OtherLayer::scene());
    OtherLayer* other = screen<OtherLayer>();
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->visible());
    EXPECT_EQ(other->layerName(), "LrMoreGames");
    EXPECT_TRUE(other->isTouchEnabled());
    ASSERT_EQ(other->nodeMoreGames().size(), 1u);
    EXPECT_EQ(entry->layer(), other->listLayer());
    // With one entry, its row sits at y 230 in the list layer.
    EXPECT_EQ(entry->yPos(), 230);
    EXPECT_TRUE(ads->forceHide());
    EXPECT_EQ(ads->location(), "Menu");
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // White with zero alpha; TearDown restores the colour SetUp read.
    EXPECT_EQ(std::vector<GLfloat>(clear, clear + 4), (std::vector<GLfloat>{1, 1, 1, 0}));
    QNSprite* background = nullptr;
    // The faded background is found as the sprite child at z -10.
    for (uint32_t i = 0; i < other->children()->count(); ++i)
        if (auto* s = dynamic_cast<QNSprite*>(other->children()->objectAtIndex(i)); s && s->zOrder() == -10) background = s;
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->opacity(), 90);

    // Keys that neither press, move nor go back are not taken; A presses the focused button (none
    // before a key); B leaves (Escape too: a keyboard test has it).
    for (int key : {3, 4}) EXPECT_FALSE(other->onControllerKeyDown(key));
    // Key 1 (A) is taken, yet with nothing focused before a move it opens no screen.
    EXPECT_TRUE(other->onControllerKeyDown(1));
    EXPECT_EQ(standIns.requested("MenuLayer"), 0);
    // Held so the scene outlives the layer's removal and its children can still be counted.
    const Ref<QNScene> scene(director->runningScene());
    EXPECT_TRUE(other->onControllerKeyDown(2));
    EXPECT_EQ(standIns.requested("MenuLayer"), 1);
    // Leaving detaches the entry from the list layer and lifts the forced ad hiding.
    EXPECT_EQ(entry->layer(), nullptr);
    EXPECT_FALSE(ads->forceHide());
    EXPECT_EQ(childrenOf(scene), 0);  // the layer left its scene
    // The transition to the menu appears only after one frame.
    frames(1);
    EXPECT_NE(transition(), nullptr);
}

}  // namespace
