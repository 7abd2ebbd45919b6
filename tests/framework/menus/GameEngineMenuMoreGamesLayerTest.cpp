// The more-games layer, stepped frame by frame with scripted list entries: layout on phones and
// tablets, drag, flick and both clamps, taps against drags, the back corner, keys and the wheel.
#include <gtest/gtest.h>

#include "MenuTestSupport.h"
#include "engine/fixtures/GLTestHelpers.h"
#include "framework/menus/GameEngineMenuMoreGamesLayer.h"
#include "framework/menus/GameEngineScene.h"
#include "framework/online/GameEngineAds.h"
#include "framework/online/GameEngineMoreGamesManager.h"

using namespace menutest;

namespace {

// An entry that writes what it is asked into a shared list.
class ScriptedEntry : public GameEngineMoreGamesNode {
public:
    ScriptedEntry(std::string name, std::vector<std::string>* log, bool takesTaps = false, bool joins = true)
        : _name(std::move(name)), _log(log), _takesTaps(takesTaps), _joins(joins) {
        setEnabled(true);
    }
    bool addToLayer(QNLayer* layer) override {
        _log->push_back(_name + " add");
        _layer = layer;
        return _joins;
    }
    void removeFromLayer() override {
        _log->push_back(_name + " remove");
        _layer = nullptr;
    }
    bool handleTouch(CGPoint p) override {
        _log->push_back(_name + " tap " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
        return _takesTaps;
    }

protected:
    ~ScriptedEntry() override = default;

private:
    std::string _name;
    std::vector<std::string>* _log;
    bool _takesTaps, _joins;
};

// An entry that shows a white block across its row.
class BlockEntry : public GameEngineMoreGamesNode {
public:
    BlockEntry() { setEnabled(true); }
    bool addToLayer(QNLayer* layer) override {
        _layer = layer;
        _block = QNSprite::spriteWithFile("block.png");
        layer->addChild(_block.get());
        return true;
    }
    void removeFromLayer() override {
        _block->removeFromParentAndCleanup(true);
        _layer = nullptr;
    }
    void setYPosition(int y) override {
        GameEngineMoreGamesNode::setYPosition(y);
        _block->setPosition(CGPointMake(240, float(y)));
    }

protected:
    ~BlockEntry() override = default;

private:
    Ref<QNSprite> _block;
};

class MoreGamesTest : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        manager = GameEngineMoreGamesManager::Instance();
        savedNodes = manager->gameNodes();
        savedAds = gameEngineAds;
        ads = Ref<GameEngineAds>::adopt(new GameEngineAds());
        gameEngineAds = ads.get();
        writeImage("buttonGameEngineBack.png", 60, 30);
        writeImage("buttonMorvanta.png", 200, 40);
        writeMenu("menu", menuFile({{layer("LrMoreGames", {}), layer("LrMenu", {})}}));
        GameEngineScene::registerLayerClass("LrMoreGames", []() -> GameEngineMenuLayer* { return new GameEngineMenuMoreGamesLayer(); });
        GameEngineScene::registerLayerClass("LrMenu", []() -> GameEngineMenuLayer* { return new GameEngineMenuLayer(); });
        GameEngineScene::registerLayerClass("LrShop", []() -> GameEngineMenuLayer* { return new GameEngineMenuLayer(); });
    }
    void TearDown() override {
        for (const char* name : {"LrMoreGames", "LrMenu", "LrShop"}) GameEngineScene::registerLayerClass(name, nullptr);
        manager->setGameNodes(savedNodes);
        gameEngineAds = savedAds;
        ads = nullptr;
        more = nullptr;
        MenuFixture::TearDown();
    }
    // n entries "e0".."e<n-1>" in the list; takes: the entry that takes taps (-1: none).
    void entries(int n, int takes = -1) {
        std::vector<Ref<GameEngineMoreGamesNode>> list;
        for (int i = 0; i < n; ++i)
            list.push_back(Ref<GameEngineMoreGamesNode>::adopt(new ScriptedEntry("e" + std::to_string(i), &log, i == takes)));
        manager->setGameNodes(list);
    }
    GameEngineMenuMoreGamesLayer* shown() {
        more = makeLayer<GameEngineMenuMoreGamesLayer>("menu", "LrMoreGames");
        more->show();
        log.clear();
        return more.get();
    }
    // The rows' y as the entries were last told.
    std::vector<int> rows() const {
        std::vector<int> ys;
        for (const auto& n : more->nodeMoreGames()) ys.push_back(n->yPos());
        return ys;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) more->update(1.0f / 60);
    }

    GameEngineMoreGamesManager* manager = nullptr;
    std::vector<Ref<GameEngineMoreGamesNode>> savedNodes;
    GameEngineAds* savedAds = nullptr;
    Ref<GameEngineAds> ads;
    Ref<GameEngineMenuMoreGamesLayer> more;
};

// A plain entry the base class stands for: it joins only with a store link.
TEST(MoreGamesEntry, JoinsALayerOnlyWithAStoreLink) {
    auto entry = Ref<GameEngineMoreGamesNode>::adopt(new GameEngineMoreGamesNode());
    EXPECT_FALSE(entry->addToLayer(nullptr));
    entry->setITunesPath("https://example.invalid/app");
    EXPECT_TRUE(entry->addToLayer(nullptr));
    entry->setYPosition(12);
    EXPECT_EQ(entry->yPos(), 12);
    EXPECT_FALSE(entry->handleTouch(CGPointZero));
}

}  // namespace

TEST_F(MoreGamesTest, RowsAndHeaderOnPhonesAndTablets) {
    struct Case {
        const char* profile;
        float sf;
        std::vector<int> rows;  // at offset 0, then at 50
        CGPoint header, back;
    };
    const Case cases[] = {
        {"phone", 1, {230, 90, -50}, {240, 312}, {450, 7}},
        {"tall-phone", 1, {230, 90, -50}, {284, 312}, {532.5f, 7}},
        {"tablet", 2, {588, 308, 28}, {512, 752}, {960, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        useDevice(c.profile);
        std::vector<Ref<GameEngineMoreGamesNode>> list;
        for (const char* name : {"a", "b", "c"})
            list.push_back(Ref<GameEngineMoreGamesNode>::adopt(new ScriptedEntry(name, &log)));
        list.insert(list.begin() + 1, Ref<GameEngineMoreGamesNode>::adopt(new ScriptedEntry("refuses", &log, false, false)));
        auto* off = new ScriptedEntry("off", &log);
        off->setEnabled(false);
        list.push_back(Ref<GameEngineMoreGamesNode>::adopt(off));
        manager->setGameNodes(list);
        log.clear();

        more = makeLayer<GameEngineMenuMoreGamesLayer>("menu", "LrMoreGames");
        EXPECT_FALSE(more->visible());
        EXPECT_FLOAT_EQ(more->scaleFactor(), c.sf);
        ASSERT_NE(more->spriteBack(), nullptr);
        expectPoint(more->spriteBack()->position(), c.back.x, c.back.y, "back");
        EXPECT_EQ(more->layerBackground()->opacity(), 0);
        more->show();
        more->show();  // already shown: nothing
        EXPECT_TRUE(more->visible());
        EXPECT_TRUE(ads->forceHide());
        EXPECT_EQ(log, (std::vector<std::string>{"a add", "refuses add", "b add", "c add"}));
        EXPECT_EQ(rows(), c.rows);
        expectPoint(more->spriteHeader()->position(), c.header.x, c.header.y, "header");

        more->setScrollOffset(50);
        more->relayout();
        EXPECT_EQ(rows(), (std::vector<int>{c.rows[0] + 50, c.rows[1] + 50, c.rows[2] + 50}));
        expectPoint(more->spriteHeader()->position(), c.header.x, c.header.y + 50, "header scrolled");

        log.clear();
        more->hide();
        EXPECT_EQ(log, (std::vector<std::string>{"a remove", "b remove", "c remove"}));
        EXPECT_TRUE(more->nodeMoreGames().empty());
        EXPECT_FALSE(ads->forceHide());
        EXPECT_FALSE(more->visible());
    }
}

// The rows are drawn in the list's region only, which lies above the back button: one scrolled
// under the button is cut at the region's edge, within any clip already on, which stays.
TEST_F(MoreGamesTest, RowsAreDrawnOnlyAboveTheBackButton) {
    writeImage("block.png", 460, 130);
    std::vector<Ref<GameEngineMoreGamesNode>> list;
    for (int i = 0; i < 10; ++i) list.push_back(Ref<GameEngineMoreGamesNode>::adopt(new BlockEntry()));
    manager->setGameNodes(list);
    shown();
    const CGRect region = more->listRegion();
    EXPECT_FALSE(CGRectIntersectsRect(region, more->spriteBack()->boundingBox()));
    EXPECT_EQ(region.size.width, 480);
    EXPECT_EQ(CGRectGetMaxY(region), 320);
    more->spriteBack()->setVisible(false);  // what shows in its corner is the list's
    const std::array<uint8_t, 4> white{255, 255, 255, 255}, black{0, 0, 0, 255};
    // Rows at 230, 90 and -50, 130 points high: the third lies under the back button.
    for (bool outerClip : {false, true}) {
        SCOPED_TRACE(outerClip);
        REQUIRE_GL(480, 320);
        if (outerClip) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, 300, 320);
        }
        more->visit();
        EXPECT_EQ(gltest::pixelAt(240, 10), black);
        EXPECT_EQ(gltest::pixelAt(460, 10), black);
        EXPECT_EQ(gltest::pixelAt(240, 30), white);
        EXPECT_EQ(gltest::pixelAt(310, 30), outerClip ? black : white);
        EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), outerClip);
        if (outerClip) {
            GLint box[4];
            glGetIntegerv(GL_SCISSOR_BOX, box);
            EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{0, 0, 300, 320}));
            glDisable(GL_SCISSOR_TEST);
        }
    }
    more->hide();
}

TEST_F(MoreGamesTest, AFlickShrinksEveryFrameAndStopsBelowATenth) {
    entries(10);
    shown();
    more->qnDown(CGPointMake(100, 100));
    more->qnMove(CGPointMake(100, 110));
    frames(1);
    EXPECT_EQ(more->scrollOffset(), 10);  // the finger one to one
    more->qnMove(CGPointMake(100, 130));
    frames(1);
    EXPECT_EQ(more->scrollOffset(), 30);
    // Released 25 points further on: faster than the last frame's 20, so the flick starts at 25.
    more->qnUp(CGPointMake(100, 155));
    EXPECT_TRUE(log.empty());  // a drag reaches no entry
    float advance = 25;
    int offset = 30;
    for (int frame = 1; frame <= 31; ++frame) {
        SCOPED_TRACE(frame);
        frames(1);
        advance = float(double(advance) / 1.2);
        if (frame < 31) {
            EXPECT_FLOAT_EQ(more->touchAdvance(), advance);
            offset = int(float(offset) + advance);
        } else {
            EXPECT_EQ(more->touchAdvance(), 0.0f);  // 25 / 1.2^31 is below 0.1
        }
        EXPECT_EQ(more->scrollOffset(), offset);
    }
    EXPECT_GT(offset, 130);
    frames(5);
    EXPECT_EQ(more->scrollOffset(), offset);

    // A slower release than the last frame keeps the last frame's speed; downwards alike.
    more->qnDown(CGPointMake(100, 100));
    more->qnMove(CGPointMake(100, 60));
    frames(1);
    more->qnUp(CGPointMake(100, 50));
    const int before = more->scrollOffset();
    frames(1);
    EXPECT_FLOAT_EQ(more->touchAdvance(), float(-40.0 / 1.2));
    EXPECT_EQ(more->scrollOffset(), int(float(before) + float(-40.0 / 1.2)));
}

TEST_F(MoreGamesTest, TheOffsetStaysBetweenTheTopAndTheLastRow) {
    struct Case {
        const char* profile;
        int entries, most;
    };
    const Case cases[] = {
        {"phone", 10, 140 * 10 - 320 + 40},
        {"tablet", 10, 280 * 10 - 768 + 160},  // the margin is 40 sf sf
        {"phone", 2, 0},                       // fewer rows than fill the screen
        {"phone", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.entries));
        useDevice(c.profile);
        entries(c.entries);
        shown();
        // Dragged and then flicked past either end: it stops there.
        more->qnDown(CGPointMake(100, 100));
        more->qnMove(CGPointMake(100, 5000));
        frames(1);
        EXPECT_EQ(more->scrollOffset(), c.most);
        more->qnUp(CGPointMake(100, 5100));
        frames(3);
        EXPECT_NE(more->touchAdvance(), 0.0f);
        EXPECT_EQ(more->scrollOffset(), c.most);
        more->qnDown(CGPointMake(100, 0));
        more->qnMove(CGPointMake(100, -5000));
        frames(1);
        EXPECT_EQ(more->scrollOffset(), 0);
        more->qnUp(CGPointMake(100, -5100));
        frames(3);
        EXPECT_NE(more->touchAdvance(), 0.0f);
        EXPECT_EQ(more->scrollOffset(), 0);
        more->hide();
    }
}

TEST_F(MoreGamesTest, TapsReachTheEntriesAtReleaseOnlyWhenTheFingerStayedWithinThreePoints) {
    struct Case {
        CGPoint up;
        bool tap;
    };
    const Case cases[] = {
        {{100, 103}, true}, {{103, 100}, true}, {{102, 102}, true},
        {{100, 104}, false}, {{103, 103}, false}, {{96, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.up.x) + "," + std::to_string(c.up.y));
        entries(3, 1);
        shown();
        EXPECT_TRUE(more->qnDown(CGPointMake(100, 100)));
        more->qnMove(c.up);
        EXPECT_TRUE(log.empty());
        more->qnUp(c.up);
        const std::string at = std::to_string(int(c.up.x)) + "," + std::to_string(int(c.up.y));
        if (c.tap)
            EXPECT_EQ(log, (std::vector<std::string>{"e0 tap " + at, "e1 tap " + at}));  // e1 takes it
        else
            EXPECT_TRUE(log.empty());
        more->hide();
    }
    // A hidden more takes no touch.
    EXPECT_FALSE(more->qnDown(CGPointMake(100, 100)));
}

// The strip under the list's region (beside the back corner) shows no row: 36 taps there, 12 across
// it at each of three scroll positions, reach no entry; a tap in the region still does.
TEST_F(MoreGamesTest, ATapReachesTheEntriesOnlyInTheListsRegion) {
    for (const char* profile : {"phone", "tablet"}) {
        SCOPED_TRACE(profile);
        useDevice(profile);
        entries(8);
        shown();
        const float sf = more->scaleFactor();
        const float strip = more->listRegion().origin.y / sf;  // in touch points
        ASSERT_GT(strip, 4);
        const float wide = device->logicalScreenSize().width / sf - 70;  // the back corner's left edge
        for (int offset : {0, 300, 100000}) {
            more->setScrollOffset(offset);
            frames(1);
            for (int i = 0; i < 12; ++i) {
                const CGPoint p = CGPointMake(wide * float(i) / 12, strip / 2);
                EXPECT_TRUE(more->qnDown(p));
                more->qnUp(p);
            }
            EXPECT_TRUE(log.empty()) << "offset " << offset << ": " << log.front();
            log.clear();
        }
        more->qnDown(CGPointMake(100, strip + 2));
        more->qnUp(CGPointMake(100, strip + 2));
        EXPECT_EQ(log.size(), 8u);
        more->hide();
    }
}

TEST_F(MoreGamesTest, TheBackCornerKeysAndTheBackKeyLeaveForTheOwningScenesMenu) {
    entries(2, 0);
    struct Case {
        const char* profile;
        std::string how;
        bool back;
    };
    const Case cases[] = {
        {"phone", "touch 411,39", true},  {"phone", "touch 410,20", false}, {"phone", "touch 450,40", false},
        {"tablet", "touch 443,10", true}, {"tablet", "touch 440,10", false}, {"phone", "key 2", true},
        {"phone", "key 9", true},         {"phone", "key 1", false},         {"phone", "backkey", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.how);
        useDevice(c.profile);
        Ref<GameEngineScene> scene = Ref<GameEngineScene>::adopt(new GameEngineScene());
        scene->initFromDict("menu", "Scene0");
        auto* owned = static_cast<GameEngineMenuMoreGamesLayer*>(scene->showLayerWithName("LrMoreGames"));
        ASSERT_NE(owned, nullptr);
        log.clear();
        bool taken = false;
        if (c.how.rfind("touch ", 0) == 0) {
            const int x = std::stoi(c.how.substr(6)), y = std::stoi(c.how.substr(c.how.find(',') + 1));
            taken = owned->qnDown(CGPointMake(float(x), float(y)));
            owned->qnUp(CGPointMake(float(x), float(y)));
        } else if (c.how == "backkey") {
            taken = owned->onBackKey();
        } else {
            taken = owned->onControllerKeyDown(std::stoi(c.how.substr(4)));
        }
        EXPECT_EQ(scene->isLayerShown("LrMenu"), c.back);
        EXPECT_EQ(scene->isLayerShown("LrMoreGames"), !c.back);
        EXPECT_EQ(ads->forceHide(), !c.back);
        if (c.back) {
            EXPECT_TRUE(taken);
            EXPECT_EQ(log, (std::vector<std::string>{"e0 remove", "e1 remove"}));  // at touch down, no tap
            EXPECT_FALSE(owned->onControllerKeyDown(2));  // hidden now
            EXPECT_FALSE(owned->onBackKey());
        } else if (c.how.rfind("touch ", 0) == 0) {
            EXPECT_TRUE(taken);  // every touch on the shown more is taken
            // In the list's region the tap went to the first entry, which took it; under it, to none.
            const int y = std::stoi(c.how.substr(c.how.find(',') + 1));
            EXPECT_EQ(log.size(), float(y) * owned->scaleFactor() >= owned->listRegion().origin.y ? 1u : 0u);
        } else {
            EXPECT_TRUE(taken);  // A presses the focused button, of which there is none before a key
            EXPECT_TRUE(log.empty());
        }
    }

    // A named way back is used once; without a scene nothing happens.
    useDevice("phone");
    Ref<GameEngineScene> scene = Ref<GameEngineScene>::adopt(new GameEngineScene());
    scene->initFromDict("menu", "Scene0");
    auto* owned = static_cast<GameEngineMenuMoreGamesLayer*>(scene->showLayerWithName("LrMoreGames"));
    owned->setBackNavigationLayer("LrShop");
    owned->back();
    EXPECT_TRUE(scene->isLayerShown("LrShop"));
    EXPECT_FALSE(scene->isLayerShown("LrMenu"));
    EXPECT_EQ(owned->backNavigationLayer(), "");
    Ref<GameEngineMenuMoreGamesLayer> alone = makeLayer<GameEngineMenuMoreGamesLayer>("menu", "LrMoreGames");
    alone->show();
    alone->back();
    EXPECT_TRUE(alone->visible());
    EXPECT_FALSE(ads->forceHide());
    alone->hide();
}

TEST_F(MoreGamesTest, AWheelStepScrollsHalfItsDeltaOnTheNextFrame) {
    entries(10);
    shown();
    more->setScrollOffset(100);
    more->qnWheel(40);  // away from the user: towards the top
    frames(1);
    EXPECT_EQ(more->scrollOffset(), 80);
    more->qnWheel(-60);
    frames(2);
    EXPECT_EQ(more->scrollOffset(), 110);
    EXPECT_EQ(more->touchAdvance(), 0.0f);
    EXPECT_TRUE(log.empty());
}
