/*
 * Builds the season table from stored keys: the team from key 1, the round from key 2, the
 * settings from keys 3 to 5 and the points from keys 100 onward. seasonOrder sorts them into one
 * row of name, points and rank mark per team, and each team's standing is written under 400 plus
 * its index. Past the last round the right column shows the season's end, a trophy and an
 * achievement. Otherwise the round's other results are saved under 200 onward, and the opponent's
 * name, flag and skill bars are shown. Drags and Up and Down keys all scroll through updateInfo.
 */
#include "game/screens/SeasonLayer2.h"

#include <algorithm>
#include <cstdio>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "framework/input/ButtonNavigation.h"
#include "framework/online/GameEngineGameCenter.h"
#include "game/match/CGOptions.h"
#include "game/match/CGTeam.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/Season.h"
#include "platform/foundation/Log.h"
#include "platform/input/ControllerKeys.h"

namespace {
// Returns null when the label can't be made, so every caller checks the result before using it.
QNLabelBMFont* tableLabel(QNNode* parent, const std::string& text, CGPoint position, CGPoint anchor, float scale,
                          _qnColor3B colour) {
    QNLabelBMFont* l = QNLabelBMFont::labelWithString(text, "Impact.fnt");
    if (!l) return nullptr;
    l->setAnchorPoint(anchor);
    l->setScale(scale);
    l->setColor(colour);
    l->setPosition(position);
    parent->addChild(l, 2, 1);
    return l;
}

// Gives null outside the team table, and callers then add no flag.
const char* flagOf(int team) { return team >= 0 && team < kTeamCount ? teams[team].flag : nullptr; }

// The table's rows stand this far apart.
constexpr float kRowHeight = 11;
}  // namespace

SeasonLayer2* SeasonLayer2::node() {
    auto* layer = new SeasonLayer2();
    return autoreleasedIf(layer, layer->init());
}

QNMenuItemSprite* SeasonLayer2::buttonWithTag(int tag) const {
    return tag == 1 ? item1 : tag == 2 ? item2 : tag == 3 ? item3 : nullptr;
}

bool SeasonLayer2::init() {
    if (!QNLayer::init()) return false;
    prepareScreen("Menu");
    const ScreenMetrics m = ScreenMetrics::current();
    const float dx = float(m.dx), dy = float(m.dy);
    addPicture("MenuSeason2.jpg", float(m.W / 2), float(m.H / 2), 0, 0);
    startMenuMusic();

    team1 = MenuLayer::load(1);
    if (team1 < 0 || team1 >= kTeamCount) {
        // A damaged store must not send the match an index outside the team table.
        QNLog("SeasonLayer2: stored season team %d is not a team, using %s", team1, teams[0].name);
        team1 = 0;
    }
    autoRun = MenuLayer::load(3);
    matchDifficulty = MenuLayer::load(4);
    gameLength = MenuLayer::load(5);
    const int round = std::max(1, MenuLayer::load(2));

    // Order and standings; the standings shown now are kept for the marks after the next round.
    int points[kSeasonTeams];
    for (int i = 0; i < kSeasonTeams; ++i) points[i] = MenuLayer::load(100 + i);
    const SeasonOrder order = seasonOrder(points);
    int playerStanding = 0, playerRow = 0;
    const _qnColor3B white{255, 255, 255}, yellow{255, 255, 0};
    // Row r shows team order.team[r], and rows step down 11 points from dy + 270. Row 0 sits at
    // the band's top and row 16 at dy + 94, its bottom.
    for (int r = 0; r < kSeasonTeams; ++r) {
        const int t = order.team[r];
        const int s = order.standing[r];
        const float y = dy + 270 - kRowHeight * float(r);
        const _qnColor3B colour = t == team1 ? yellow : white;
        score[r] = tableLabel(this, std::to_string(points[t]), m.point(dx + 142, y), CGPointMake(0.5f, 0.5f), 0.75f,
                              colour);
        char text[64];
        std::snprintf(text, sizeof text, "%02d. %s", s, teams[t].name);
        label[r] = tableLabel(this, text, m.point(dx + 48, y), CGPointMake(0, 0.5f), 0.75f, colour);
        // The previous standing comes from key 300 plus the team, or is 1 in round 1, and a
        // smaller number is better. Previous 5 and now 3 gives RankUp; in round 1 only the leader
        // shows RankEqual and every other team shows RankDown.
        const int previous = round == 1 ? 1 : MenuLayer::load(300 + t);
        const char* mark = s == previous ? "RankEqual.png" : s < previous ? "RankUp.png" : "RankDown.png";
        if ((updown[r] = QNSprite::spriteWithFile(mark))) {
            updown[r]->setScale(0.75f);
            updown[r]->setPosition(m.point(dx + 40, y));
            addChild(updown[r], 2);
        }
        MenuLayer::saveFast(400 + t, s);
        // The standing picks the trophy at the season's end, and the row sets the first scroll. If
        // team1 is in no row, both stay 0.
        if (t == team1) {
            playerStanding = s;
            playerRow = r;
        }
    }

    // label[22] to label[27] form the right column: three lines at the top and three caption lines
    // level with the bars at 138, 123 and 108.
    const float infoY[6] = {270, 255, 240, 140, 125, 110};
    for (int i = 0; i < 6; ++i)
        label[22 + i] = tableLabel(this, " ", m.point(dx + 250, dy + infoY[i]), CGPointMake(0, 0.5f), 1,
                                   _qnColor3B{0, 0, 0});
    if (const char* flag = flagOf(team1))
        if (QNSprite* s = addPicture(flag, dx + 330, dy + 295)) s->setScale(0.5f);
    if ((arrow1 = addPicture("Arrow.png", dx + 100, dy + 281))) arrow1->setScale(0.75f);
    if ((arrow2 = addPicture("Arrow.png", dx + 100, dy + 81))) {
        arrow2->setScale(0.75f);
        arrow2->setFlipY(true);
    }
    bar[0] = nullptr;

    if (round > kSeasonRounds) {
        if (label[22]) label[22]->setString("Congratulations!");
        if (label[23]) label[23]->setString("Season completed!");
        if (label[24]) {
            label[24]->setString("Tip: reset season in options!");
            label[24]->setScale(0.7f);
        }
        // Standing 1 gets the large cup and 2 the middle one, both at 0.7. Any other standing, 0
        // included, gets the small cup at full size, and 3 or worse also gets a label such as
        // "5.Rank".
        const char* trophy = playerStanding == 1 ? "pokal_Large.png" : playerStanding == 2 ? "pokal_Mid.png"
                                                                                          : "pokal_Small.png";
        if (QNSprite* cup = addPicture(trophy, dx + 330, dy + 140, 8, 0))
            cup->setScale(playerStanding == 1 || playerStanding == 2 ? 0.7f : 1);
        if (playerStanding >= 3)
            if (QNLabelBMFont* rank = QNLabelBMFont::labelWithString(std::to_string(playerStanding) + ".Rank",
                                                                     "Impact.fnt")) {
                rank->setScale(0.5f);
                rank->setPosition(m.point(dx + 330, dy + 108));
                addChild(rank, 9, 0);
            }
        if (gameEngineGameCenter) gameEngineGameCenter->unlockAchievement(seasonEndAchievement(playerStanding));
    } else {
        int simulated[kSeasonTeams];
        // simulateRound returns the player's opponent and fills one result per team, each saved
        // under 200 plus its index.
        team2 = simulateRound(round, team1, simulated);
        for (int i = 0; i < kSeasonTeams; ++i) MenuLayer::saveFast(200 + i, simulated[i]);
        if (label[23]) label[23]->setString("Round: " + std::to_string(round) + " / 42");
        if (label[24] && team2 >= 0 && team2 < kTeamCount)
            label[24]->setString(std::string("Opponent: ") + teams[team2].name);
        if (const char* flag = flagOf(team2)) addPicture(flag, dx + 310, dy + 190);
        static const char* const kCaptions[3] = {"Goal:", "DEF:", "OFF:"};
        for (int k = 0; k < 3; ++k) {
            if (label[25 + k]) label[25 + k]->setString(kCaptions[k]);
            bar[k] = addSkillBar(dx + 340, dy + 138 - 15.0f * float(k), 0);
        }
    }
    MenuLayer::saveOnly();

    item1 = button(1, "MenuButton_Back.png", 0, -130, 0.4f, 0);
    item2 = button(2, "MenuButton_Options.png", 75, -130, 0.4f, 3);
    item3 = button(3, "MenuButton_Next.png", 0, -130, 0.4f, 1);
    addMenu({item1, item2, item3});
    // Besides the opponent's bars and the rows' first opacities, this scrolls toward a player
    // below row 15. The 55 is cut to the 54 that the limit allows, which lifts row 16 from dy + 94
    // to dy + 148.
    updateInfo(playerRow > 15 ? 55 : 0);
    if (round > kSeasonRounds && item3) item3->setVisible(false);
    touchPos = 0;
    // Must come after the rows exist, since the focus node is sized from their boxes, and before
    // focusButtons, which takes table.
    addTableFocus();
    // NEXT and OPTIONS stand close together: the marks go above NEXT and left of OPTIONS. The
    // table's mark stands right of its points.
    focusButtons({{item3, 18}, {item1, 36}, {item2, 33}, {table, 36}});
    return true;
}

// The span starts at dx + 40, so it is never empty, and it widens to cover every row part;
// vertically it covers the band from dy + 94 to dy + 270. If the node can't be made, table stays
// null and keys never treat the table as focused.
void SeasonLayer2::addTableFocus() {
    const ScreenMetrics m = ScreenMetrics::current();
    float left = m.scaled(float(m.dx + 40)), right = left;
    for (int r = 0; r < kSeasonTeams; ++r)
        for (QNNode* n : {static_cast<QNNode*>(label[r]), static_cast<QNNode*>(score[r]), static_cast<QNNode*>(updown[r])})
            if (n) {
                left = std::min(left, CGRectGetMinX(n->boundingBox()));
                right = std::max(right, CGRectGetMaxX(n->boundingBox()));
            }
    if (!(table = QNNode::node())) return;
    const float lower = m.scaled(float(m.dy + 94)), upper = m.scaled(float(m.dy + 270));
    table->setPosition(CGPointMake(left, lower));
    table->setContentSize(CGSizeMake(right - left, upper - lower));
    addChild(table);
}

// Down passes +11 and lifts the rows to show later teams, and Up passes -11. updateInfo clamps the
// move, so an unchanged label[0] height means the table is at its limit and the key goes on to
// ScreenLayer.
bool SeasonLayer2::onControllerKeyDown(int32_t key) {
    // On the table Up and Down scroll it a row while it can, as a drag would; then they go on.
    const bool upOrDown = key == platform::kControllerKeyUp || key == platform::kControllerKeyDown;
    if (upOrDown && table && label[0] && ButtonNavigation::Instance()->focused() == table) {
        const float before = label[0]->position().y;
        updateInfo(key == platform::kControllerKeyDown ? kRowHeight : -kRowHeight);
        if (label[0]->position().y != before) return true;
    }
    return ScreenLayer::onControllerKeyDown(key);
}

// Inside the band the opacity is 255. Outside it drops 35 per point beyond the edge, divided by 2
// on a doubled screen, and stops at 0. Without doubling, 3 points below gives 150 and 8 points
// below gives 0.
int SeasonLayer2::rowOpacity(float y) {
    const ScreenMetrics m = ScreenMetrics::current();
    const float lower = m.scaled(float(m.dy + 94)), upper = m.scaled(float(m.dy + 270));
    const float b = m.doubled ? 2 : 1;
    float opacity = 255;
    if (y < lower) opacity = 255 - 35 * (lower - y) / b;
    if (y > upper) opacity = 255 - 35 * (y - upper) / b;
    return int(std::max(0.0f, opacity));
}

// Bars are refreshed on every call, scroll or not. The clamp keeps label[0] between its starting
// height dy + 270 and 54 points above it: with label[0] 50 points up, a shift of 10 becomes 4.
void SeasonLayer2::updateInfo(float shift) {
    const ScreenMetrics m = ScreenMetrics::current();
    if (bar[0] && team2 >= 0 && team2 < kTeamCount) {
        const CGTeam& t = teams[team2];
        const int skills[3] = {t.goalie, t.defense, t.offense};
        for (int k = 0; k < 3; ++k)
            if (bar[k]) {
                showSkillBar(bar[k], skills[k]);
                bar[k]->setVisible(true);
            }
    }
    // Shifts are in logical points, like the touches that make them.
    float move = m.scaled(shift);
    if (label[0]) {
        const float low = m.scaled(float(m.dy + 270)), high = m.scaled(float(m.dy + 324));
        const float y0 = label[0]->position().y;
        if (y0 + move < low) move = low - y0;
        if (y0 + move > high) move = high - y0;
    }
    for (int r = 0; r < kSeasonTeams; ++r) {
        QNNode* parts[3] = {label[r], score[r], updown[r]};
        float y = 0;
        for (QNNode* n : parts)
            if (n) {
                y = n->position().y + move;
                n->setPosition(CGPointMake(n->position().x, y));
            }
        const uint8_t opacity = uint8_t(rowOpacity(y));
        if (label[r]) label[r]->setOpacity(opacity);
        if (score[r]) score[r]->setOpacity(opacity);
        if (updown[r]) updown[r]->setOpacity(opacity);
    }
    // An arrow shows once its end row has faded below 100, which is more than about 4.4 points
    // outside the band. The up arrow follows the first row and the down arrow follows label[21].
    if (arrow1 && label[0]) arrow1->setVisible(label[0]->opacity() < 100);
    if (arrow2 && label[21]) arrow2->setVisible(label[21]->opacity() < 100);
}

void SeasonLayer2::qnTouchesBegan(const QNTouchSet& touches, UIEvent*) {
    const ScreenMetrics m = ScreenMetrics::current();
    for (UITouch* touch : touches) {
        const CGPoint p = logicalTouchPoint(touch);
        if (p.x < float(m.W / 2)) touchPos = int(p.y);
    }
}

// Each move scrolls by the distance from the last kept height and then keeps the new one. A drag
// from 100 to 130 in two steps of 15 therefore scrolls 30 in all.
void SeasonLayer2::qnTouchesMoved(const QNTouchSet& touches, UIEvent*) {
    const ScreenMetrics m = ScreenMetrics::current();
    for (UITouch* touch : touches) {
        const CGPoint p = logicalTouchPoint(touch);
        if (p.x < float(m.W / 2)) {
            updateInfo(p.y - float(touchPos));
            touchPos = int(p.y);
        }
    }
}

QNMenuItem* SeasonLayer2::backButton() const { return item1; }

void SeasonLayer2::onButton(int tag) {
    switch (tag) {
        case 1:
            changeScreen("MenuLayer");
            break;
        case 2:
            optionsOrigin = 2;
            changeScreen("OptionsLayer");
            break;
        case 3:
            changeScreen("ShirtLayer");
            break;
        default:
            break;
    }
}
