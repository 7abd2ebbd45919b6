/*
 * Builds the team choice screen: background, six caption and skill bar pairs, back and next
 * buttons, and two flag strips with focus nodes for key navigation. Each frame, update moves both
 * strips and saves a newly centred team under a key offset by keyBase, then redraws the skill
 * bars. Touches drive whichever strip band their current height falls in. Controller Left and
 * Right go to flagStripKey first, then to the base screen.
 */
#include "game/screens/FastLayer1.h"

#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "framework/input/ButtonNavigation.h"
#include "game/match/CGOptions.h"
#include "game/match/CGTeam.h"
#include "game/screens/MenuLayer.h"

namespace {
// Default teams, as indices into teams.
constexpr int kSpain = 17;
constexpr int kJapan = 13;
}  // namespace

FastLayer1* FastLayer1::node() {
    auto* layer = new FastLayer1();
    return autoreleasedIf(layer, layer->init());
}

// Quick matches use keys 11, 12 and 16; street matches use 21, 22 and 26.
int FastLayer1::keyBase() const { return streetMode ? 10 : 0; }

bool FastLayer1::init() {
    if (!QNLayer::init()) return false;
    prepareScreen("Menu");
    const ScreenMetrics m = ScreenMetrics::current();
    addPicture(streetMode ? "Menu_Street_Fast1.jpg" : "MenuFast1.jpg", float(m.W / 2), float(m.H / 2), 0, 0);

    static const char* const kCaptions[3] = {"Goal:", "DEF:", "OFF:"};
    // k 0 to 2 fill the upper row at height 206 (team 1) and k 3 to 5 the lower row at 74 (team
    // 2), with columns 140 apart. For k = 4: j = 1, the caption is at dx + 180, the bar at dx +
    // 250 and the height is dy + 74. The last two label slots stay empty.
    for (int k = 0; k < 6; ++k) {
        const int j = k % 3;
        const int h = k < 3 ? 206 : 74;
        label[k] = addCaption(kCaptions[j], float(m.dx + 140 * j + 40), float(m.dy + h), k);
        bar[k] = addSkillBar(float(m.dx + 140 * j + 110), float(m.dy + h));
    }
    startMenuMusic();
    // Tags 1 and 5 are the ones onButton handles.
    item1 = button(1, "MenuButton_Back.png", 0, -130, 0.2f, 0);
    item5 = button(5, "MenuButton_Next.png", 0, -130, 0.2f, 1);
    addMenu({item1, item5}, 9);

    const int b = keyBase();
    // A team never chosen, and every first visit, start on Spain against Japan.
    team1 = MenuLayer::stored(b + 11) ? MenuLayer::load(b + 11) : kSpain;
    team2 = MenuLayer::stored(b + 12) ? MenuLayer::load(b + 12) : kJapan;
    // While key b + 16 loads 0, the defaults override even stored teams; saving 1 there keeps this
    // to a single time.
    if (MenuLayer::load(b + 16) == 0) {
        team1 = kSpain;
        team2 = kJapan;
        MenuLayer::saveFast(b + 16, 1);
    }
    // Team 1's strip sits at height 265, above team 2's at 132.
    buildFlagGrid(flags[0], this, 265, team1);
    buildFlagGrid(flags[1], this, 132, team2);
    // The strips already show their teams: what is stored matches them from the first visit on.
    team1 = flags[0].sel;
    team2 = flags[1].sel;
    MenuLayer::saveFast(b + 11, team1);
    MenuLayer::save(b + 12, team2);
    showSkills();

    scheduleUpdate();
    for (int i = 0; i < 2; ++i) stripFocus[i] = addFlagStripFocus(flags[i], this);
    focusButtons({{stripFocus[0], 36}, {stripFocus[1], 36}, {item5, 33}, {item1, 36}});
    // Each strip's mark room is the gap between neighbouring flags (flagStripMarkRoom).
    for (int i = 0; i < 2; ++i) ButtonNavigation::Instance()->setMarkRoom(stripFocus[i], flagStripMarkRoom(flags[i]));
    return true;
}

bool FastLayer1::onControllerKeyDown(int32_t key) {
    FlagScroller* const strips[2] = {&flags[0], &flags[1]};
    // flagStripKey only takes Left and Right while a strip's focus node is focused; every other
    // key, or an unfocused strip, falls to the base screen.
    return flagStripKey(key, stripFocus, strips, 2) || ScreenLayer::onControllerKeyDown(key);
}

// The strips move a fixed step per frame, so dt is not used.
void FastLayer1::update(float) {
    updateFlagGrid(flags[0]);
    updateFlagGrid(flags[1]);
    updateInfo();
}

void FastLayer1::updateInfo() {
    const int b = keyBase();
    // A team is saved only in the frame its selection changes, not every frame.
    if (team1 != flags[0].sel) {
        team1 = flags[0].sel;
        MenuLayer::save(b + 11, team1);
    }
    if (team2 != flags[1].sel) {
        team2 = flags[1].sel;
        MenuLayer::save(b + 12, team2);
    }
    showSkills();
}

void FastLayer1::showSkills() {
    const int chosen[2] = {team1, team2};
    for (int side = 0; side < 2; ++side) {
        // A team outside the table leaves that side's bars as they were.
        if (chosen[side] < 0 || chosen[side] >= kTeamCount) continue;
        const CGTeam& t = teams[chosen[side]];
        const int skills[3] = {t.goalie, t.defense, t.offense};
        // Bars 0 to 2 belong to team 1 and 3 to 5 to team 2, matching init's rows.
        for (int k = 0; k < 3; ++k) showSkillBar(bar[side * 3 + k], skills[k]);
    }
}

// Both bounds are exclusive and the bands do not overlap. With H = 320 and dy = 0, strip 0 covers
// 180 to 320 and strip 1 covers 40 to 180; a touch at exactly 180 reaches neither.
int FastLayer1::stripsAt(float y) const {
    const ScreenMetrics m = ScreenMetrics::current();
    int strips = 0;
    if (float(m.H - (m.dy + 140)) < y && y < float(m.H)) strips |= 1;
    if (float(m.H - (m.dy + 280)) < y && y < float(m.H - (m.dy + 140))) strips |= 2;
    return strips;
}

// A touch beginning in a band stops that strip and records its x as the finger's last position.
void FastLayer1::qnTouchesBegan(const QNTouchSet& touches, UIEvent*) {
    for (UITouch* touch : touches) {
        const CGPoint p = logicalTouchPoint(touch);
        const int strips = stripsAt(p.y);
        for (int i = 0; i < 2; ++i)
            if (strips & (1 << i)) flagTouchBegan(flags[i], p.x);
    }
}

// Moves are routed by the touch's present height, not by the band it began in.
void FastLayer1::qnTouchesMoved(const QNTouchSet& touches, UIEvent*) {
    for (UITouch* touch : touches) {
        const CGPoint p = logicalTouchPoint(touch);
        const int strips = stripsAt(p.y);
        for (int i = 0; i < 2; ++i)
            if (strips & (1 << i)) flagTouchMoved(flags[i], p.x);
    }
}

// Ending the touch clears the strip's finger, which lets moveStrip snap the strip to a flag again.
void FastLayer1::qnTouchesEnded(const QNTouchSet& touches, UIEvent*) {
    for (UITouch* touch : touches) {
        const int strips = stripsAt(logicalTouchPoint(touch).y);
        for (int i = 0; i < 2; ++i)
            if (strips & (1 << i)) flagTouchEnded(flags[i]);
    }
}

QNMenuItem* FastLayer1::backButton() const { return item1; }

void FastLayer1::onButton(int tag) {
    switch (tag) {
        case 1:
            changeScreen("MenuLayer");
            break;
        case 5:
            // The options screen learns where it was opened from: 4 for a street match, 3 for a
            // quick one.
            optionsOrigin = streetMode ? 4 : 3;
            changeScreen("OptionsLayer");
            break;
        default:
            break;
    }
}
