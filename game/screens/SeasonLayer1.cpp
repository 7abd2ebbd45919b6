/*
 * Shows the new-season team choice: a flag strip of the teams, the selected team's three skill
 * bars, Back to the main menu and Next to the options. update advances the strip every frame; it
 * also stores a changed selection under key 1 and redraws the bars. Touches within a band of
 * layout heights drive the strip. Controller keys go to the strip first and to the shared button
 * navigation otherwise.
 */
#include "game/screens/SeasonLayer1.h"

#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "framework/input/ButtonNavigation.h"
#include "game/match/CGOptions.h"
#include "game/match/CGTeam.h"
#include "game/screens/MenuLayer.h"

SeasonLayer1* SeasonLayer1::node() {
    auto* layer = new SeasonLayer1();
    return autoreleasedIf(layer, layer->init());
}

bool SeasonLayer1::init() {
    if (!QNLayer::init()) return false;
    prepareScreen("Menu");
    const ScreenMetrics m = ScreenMetrics::current();
    addPicture("MenuSeason1.jpg", float(m.W / 2), float(m.H / 2), 0, 0);
    item1 = button(1, "MenuButton_Back.png", 0, -130, 0.2f, 0);
    item4 = button(4, "MenuButton_Next.png", 0, -130, 0.2f, 1);
    addMenu({item1, item4});

    // No stored team yet: Australia.
    team1 = MenuLayer::stored(1) ? MenuLayer::load(1) : 1;
    buildFlagGrid(flags[0], this, 140, team1);

    static const char* const kCaptions[3] = {"Goal:", "DEF:", "OFF:"};
    for (int k = 0; k < 3; ++k) {
        // Columns start at dx + 40 and are 140 apart. Each bar sits 70 to the right of its
        // caption, at height dy + 80.
        label[k] = addCaption(kCaptions[k], float(m.dx + 140 * k + 40), float(m.dy + 80), k);
        bar[k] = addSkillBar(float(m.dx + 140 * k + 110), float(m.dy + 80));
    }
    // The strip already shows its team: what is stored matches it from the first visit on.
    team1 = flags[0].sel;
    MenuLayer::save(1, team1);
    showSkills();

    // After this, update runs every frame, keeping the strip moving and the stored team current.
    scheduleUpdate();
    stripFocus[0] = addFlagStripFocus(flags[0], this);
    focusButtons({{stripFocus[0], 36}, {item4, 33}, {item1, 36}});
    ButtonNavigation::Instance()->setMarkRoom(stripFocus[0], flagStripMarkRoom(flags[0]));
    return true;
}

bool SeasonLayer1::onControllerKeyDown(int32_t key) {
    FlagScroller* const strips[1] = {&flags[0]};
    // The strip gets the key first. Only when flagStripKey declines does the base handler move the
    // focus or press a button.
    return flagStripKey(key, stripFocus, strips, 1) || ScreenLayer::onControllerKeyDown(key);
}

void SeasonLayer1::update(float) {
    updateFlagGrid(flags[0]);
    updateInfo();
}

void SeasonLayer1::updateInfo() {
    // The team is saved only on change, since this runs every frame and save writes the store to
    // its file.
    if (team1 != flags[0].sel) {
        team1 = flags[0].sel;
        MenuLayer::save(1, team1);
    }
    showSkills();
}

void SeasonLayer1::showSkills() {
    // A selection outside the team table leaves the bars as they were.
    if (team1 < 0 || team1 >= kTeamCount) return;
    const CGTeam& t = teams[team1];
    const int skills[3] = {t.goalie, t.defense, t.offense};
    for (int k = 0; k < 3; ++k) showSkillBar(bar[k], skills[k]);
}

namespace {
// On a 480 x 320 screen, where dy = 0, the band is 20 < y < 320. On a tablet, 384 - (32 + 300) =
// 52 gives 52 < y < 384.
bool inSeasonBand(const ScreenMetrics& m, float y) { return float(m.H - (m.dy + 300)) < y && y < float(m.H); }
}  // namespace

void SeasonLayer1::qnTouchesBegan(const QNTouchSet& touches, UIEvent*) {
    const ScreenMetrics m = ScreenMetrics::current();
    for (UITouch* touch : touches) {
        const CGPoint p = logicalTouchPoint(touch);
        // Every touch inside the band is passed on, and each carries only its x to the strip.
        if (inSeasonBand(m, p.y)) flagTouchBegan(flags[0], p.x);
    }
}

void SeasonLayer1::qnTouchesMoved(const QNTouchSet& touches, UIEvent*) {
    const ScreenMetrics m = ScreenMetrics::current();
    for (UITouch* touch : touches) {
        const CGPoint p = logicalTouchPoint(touch);
        if (inSeasonBand(m, p.y)) flagTouchMoved(flags[0], p.x);
    }
}

void SeasonLayer1::qnTouchesEnded(const QNTouchSet& touches, UIEvent*) {
    const ScreenMetrics m = ScreenMetrics::current();
    for (UITouch* touch : touches)
        if (inSeasonBand(m, logicalTouchPoint(touch).y)) flagTouchEnded(flags[0]);
}

// A controller's back key presses the same Back button that leads to the main menu.
QNMenuItem* SeasonLayer1::backButton() const { return item1; }

void SeasonLayer1::onButton(int tag) {
    switch (tag) {
        case 1:
            changeScreen("MenuLayer");
            break;
        case 4:
            // Origin 1 makes the options' Back return here, and its Next store key 2 as 1 before
            // going on to the season table.
            optionsOrigin = 1;
            changeScreen("OptionsLayer");
            break;
        default:
            break;
    }
}
