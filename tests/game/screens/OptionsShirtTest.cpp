// The options screen and the shirt choice.
#include <box2d/box2d.h>

#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "game/match/CGTeam.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/OptionsLayer.h"
#include "game/screens/ShirtLayer.h"
#include "game/screens/ScreenTestSupport.h"

namespace {

using screentest::ScreenTest;

class OptionsTest : public ScreenTest {
protected:
    // Records where the options screen was opened from before the scene is built. The tests below
    // find the buttons differ by that origin: there is no reset from origin 1 and no back from
    // origin 2.
    OptionsLayer* openOptions(int origin) {
        optionsOrigin = origin;
        show(OptionsLayer::scene());
        return screen<OptionsLayer>();
    }
};

// keyBase picks where each kind of match keeps its settings: 0 for a season, 10 for a quick match
// and 20 for street. Street wins when both flags are set, so the case {1, 1} also gives 20.
TEST_F(OptionsTest, EachKindOfMatchKeepsItsOwnSettings) {
    struct Case {
        int quick, street, base;
    } cases[] = {{0, 0, 0}, {1, 0, 10}, {0, 1, 20}, {1, 1, 20}};
    for (const Case& c : cases) {
        quickMode = c.quick;
        streetMode = c.street;
        EXPECT_EQ(OptionsLayer::keyBase(), c.base);
    }
    // Season settings stored; the quick-match screen shows and changes only its own.
    MenuLayer::save(3, 1);
    MenuLayer::save(4, 1);
    MenuLayer::save(5, 2);
    quickMode = 1;
    streetMode = 0;
    OptionsLayer* options = openOptions(3);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(autoRun + matchDifficulty + gameLength, 0);  // a fresh quick match: manual, easy, 5 minutes
    // Tag 2 sets autoRun to 1, tag 5 sets difficulty 2 and tag 9 sets length 3. With keyBase 10
    // they land at keys 13, 14 and 15, while the season's keys 3, 4 and 5 keep 1, 1 and 2.
    for (int tag : {2, 5, 9}) options->buttonWithTag(tag)->activate();
    EXPECT_EQ(autoRun, 1);
    EXPECT_EQ(matchDifficulty, 2);
    EXPECT_EQ(gameLength, 3);
    EXPECT_EQ(store.onDisk(13), 1);
    EXPECT_EQ(store.onDisk(14), 2);
    EXPECT_EQ(store.onDisk(15), 3);
    EXPECT_EQ(store.onDisk(3), 1);
    EXPECT_EQ(store.onDisk(4), 1);
    EXPECT_EQ(store.onDisk(5), 2);
    // The chosen buttons are marked: glow and full opacity; the others half.
    EXPECT_EQ(options->buttonWithTag(5)->opacity(), 255);
    EXPECT_EQ(options->buttonWithTag(3)->opacity(), 128);
    EXPECT_EQ(options->buttonWithTag(4)->opacity(), 128);
    EXPECT_EQ(options->buttonWithTag(9)->opacity(), 255);
    EXPECT_EQ(options->buttonWithTag(6)->opacity(), 128);
    // A button's children are its three images, and the glow when it is chosen.
    for (int tag = 1; tag <= 9; ++tag)
        EXPECT_EQ(options->buttonWithTag(tag)->children()->count(), tag == 2 || tag == 5 || tag == 9 ? 4u : 3u) << tag;
}

TEST_F(OptionsTest, NextAndBackLeadByWhereTheScreenWasOpened) {
    for (const char* name : {"SeasonLayer1", "SeasonLayer2", "FastLayer1", "ShirtLayer"}) standIns.standIn(name);
    OptionsLayer* options = openOptions(1);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->buttonWithTag(11), nullptr);  // no reset outside a running season
    // From origin 1, the next button (tag 10) starts a season by writing round 1 to key 2 and asks
    // for SeasonLayer2, and back (tag 13) asks for SeasonLayer1.
    options->buttonWithTag(10)->activate();
    EXPECT_EQ(store.onDisk(2), 1);  // a new season starts at round 1
    EXPECT_EQ(standIns.requested("SeasonLayer2"), 1);
    options->buttonWithTag(13)->activate();
    EXPECT_EQ(standIns.requested("SeasonLayer1"), 1);

    // With a season at round 7 and the screen opened from origin 4 in street mode, next leaves key
    // 2 at 7 and asks for ShirtLayer, and back asks for FastLayer1.
    MenuLayer::save(2, 7);
    options = openOptions(4);
    streetMode = 1;
    options->buttonWithTag(10)->activate();
    EXPECT_EQ(store.onDisk(2), 7);
    EXPECT_EQ(standIns.requested("ShirtLayer"), 1);
    options->buttonWithTag(13)->activate();
    EXPECT_EQ(standIns.requested("FastLayer1"), 1);
}

TEST_F(OptionsTest, TheResetClearsThePointsAndStandingsButKeepsTheTeamAndSettings) {
    standIns.standIn("MenuLayer");
    // Fills keys 100 to 121 and 300 to 321, which the reset must bring to 0 along with the round
    // at key 2. Keys 1, 3, 4 and 5 must keep 9, 1, 2 and 3.
    for (int i = 0; i < 22; ++i) {
        MenuLayer::saveFast(100 + i, 3 * i);
        MenuLayer::saveFast(300 + i, i + 1);
        MenuLayer::saveFast(400 + i, i + 1);
    }
    MenuLayer::saveFast(1, 9);
    MenuLayer::saveFast(3, 1);
    MenuLayer::saveFast(4, 2);
    MenuLayer::save(5, 3);
    MenuLayer::save(2, 12);
    OptionsLayer* options = openOptions(2);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->buttonWithTag(13), nullptr);  // no way back inside a running season
    ASSERT_NE(options->buttonWithTag(11), nullptr);
    // The confirmation takes the reset's place in the focus, focused: keys confirm it.
    options->buttonWithTag(11)->activate();
    ASSERT_NE(options->buttonWithTag(12), nullptr);
    // Counts the navigation's items by the button each wraps. The confirmation must appear once
    // and the reset not at all, so the focus can never land on the replaced button.
    int confirmations = 0, resets = 0;
    for (const Ref<ButtonItem>& entry : ButtonNavigation::Instance()->items()) {
        confirmations += entry->item() == options->buttonWithTag(12);
        resets += entry->item() == options->buttonWithTag(11);
    }
    EXPECT_EQ(confirmations, 1);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(ButtonNavigation::Instance()->focused(), options->buttonWithTag(12));
    // Nothing leaves the screen until the focused confirmation is fired through the navigation;
    // tag 12 is never activated directly.
    EXPECT_EQ(standIns.requested("MenuLayer"), 0);
    ButtonNavigation::Instance()->fire();
    EXPECT_EQ(standIns.requested("MenuLayer"), 1);
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(store.onDisk(100 + i), 0);
        EXPECT_EQ(store.onDisk(300 + i), 0);
    }
    EXPECT_EQ(store.onDisk(2), 0);
    EXPECT_EQ(store.onDisk(1), 9);
    EXPECT_EQ(store.onDisk(3), 1);
    EXPECT_EQ(store.onDisk(4), 2);
    EXPECT_EQ(store.onDisk(5), 3);
}

class ShirtTest : public ScreenTest {
protected:
    ShirtLayer* openShirts(int a, int b) {
        team1 = a;
        team2 = b;
        show(ShirtLayer::scene());
        return screen<ShirtLayer>();
    }
    // Reads the colour of a figure's first body part, which the tests compare with a team's home
    // or away colours.
    static _qnColor3B shirt(const ShirtLayer* s, int figure) {
        return s->figure(figure)._part3d[CGRolm::kBody1]->color();
    }
};

TEST_F(ShirtTest, ClashingHomeShirtsOpenWithTeamTwoAway) {
    struct Case {
        int a, b;
        int away;
    } cases[] = {
        {17, 2, 1},   // Spain and Austria, both red
        {5, 5, 1},    // a team against itself
        {17, 13, 0},  // red against white
    };
    for (const Case& c : cases) {
        // Both away flags start at 1 so the test sees the screen set them. Team one always opens
        // at home, and team two goes away only when the home shirts clash. That same choice
        // decides whether tag 4 (away) or tag 3 (home) glows.
        team1Away = team2Away = 1;
        ShirtLayer* shirts = openShirts(c.a, c.b);
        ASSERT_NE(shirts, nullptr);
        EXPECT_EQ(team1Away, 0);
        EXPECT_EQ(team2Away, c.away) << teams[c.a].name << " v " << teams[c.b].name;
        frames(1);
        QNMenuItemSprite* glowing = shirts->buttonWithTag(c.away ? 4 : 3);
        EXPECT_EQ(glowing->children()->count(), 4u);  // its three images and the glow
        EXPECT_EQ(glowing->opacity(), 255);
        EXPECT_EQ(shirts->buttonWithTag(c.away ? 3 : 4)->opacity(), 128);
    }
}

TEST_F(ShirtTest, EveryPressRecoloursTheFiguresAtOnce) {
    ShirtLayer* shirts = openShirts(17, 13);
    ASSERT_NE(shirts, nullptr);
    const CGTeam& spain = teams[17];
    const CGTeam& japan = teams[13];
    const _qnColor3B spainHome{uint8_t(spain.homeR), uint8_t(spain.homeG), uint8_t(spain.homeB)};
    const _qnColor3B spainAway{uint8_t(spain.awayR), uint8_t(spain.awayG), uint8_t(spain.awayB)};
    const _qnColor3B japanAway{uint8_t(japan.awayR), uint8_t(japan.awayG), uint8_t(japan.awayB)};
    // Figures 0 and 1 wear team one's shirt and figures 2 and 3 wear team two's. Tags 1 and 2
    // choose home and away for team one, and tag 4 chooses away for team two. Each press recolours
    // the figures without a frame passing.
    EXPECT_EQ(shirt(shirts, 0), spainHome);
    shirts->buttonWithTag(2)->activate();
    EXPECT_EQ(team1Away, 1);
    EXPECT_EQ(shirt(shirts, 0), spainAway);
    EXPECT_EQ(shirt(shirts, 1), spainAway);
    shirts->buttonWithTag(4)->activate();
    EXPECT_EQ(shirt(shirts, 2), japanAway);
    EXPECT_EQ(shirt(shirts, 3), japanAway);
    shirts->buttonWithTag(1)->activate();
    EXPECT_EQ(shirt(shirts, 0), spainHome);
    // The figures stand in a world of the screen's own that nothing steps.
    ASSERT_NE(shirts->world(), nullptr);
    EXPECT_EQ(shirts->world()->GetGravity(), b2Vec2(0, -11));
    EXPECT_GT(shirts->world()->GetBodyCount(), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(shirts->figure(i).KI, i + 1);
        EXPECT_EQ(shirts->figure(i).team, i < 2 ? 1 : 2);
    }
    // Their life counters run one per frame from 0, 1, 2 and 3, so their idle poses are staggered.
    const int start = shirts->figure(0).life;
    frames(40);
    // With a start of s, figure 3 reads s + 3 + 40 = s + 43 after the 40 frames.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(shirts->figure(i).life, start + i + 40);
}

TEST_F(ShirtTest, BackAndStart) {
    for (const char* name : {"OptionsLayer", "SeasonLayer2", "LoadingLayer"}) standIns.standIn(name);
    ShirtLayer* shirts = openShirts(3, 4);
    ASSERT_NE(shirts, nullptr);
    // The same screen is pressed twice, so back reads quickMode when pressed. It goes to
    // SeasonLayer2 at first and to OptionsLayer once quickMode is 1.
    shirts->buttonWithTag(5)->activate();
    EXPECT_EQ(standIns.requested("SeasonLayer2"), 1);
    quickMode = 1;
    shirts->buttonWithTag(5)->activate();
    EXPECT_EQ(standIns.requested("OptionsLayer"), 1);
    shirts->buttonWithTag(6)->activate();
    EXPECT_EQ(standIns.requested("LoadingLayer"), 1);
    // Start (tag 6) is the navigation's first item.
    EXPECT_EQ(ScreenLayer::buttonTag(ButtonNavigation::Instance()->items()[0]->item()), 6);
}

}  // namespace
