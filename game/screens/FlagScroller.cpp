/*
 * Lays out horizontal strips of team flags 90 units apart. pos is the strip's offset, speed its
 * motion per frame, and last the finger's last x, with 0 meaning no finger. Each frame
 * updateFlagGrid moves the strip, lays it out and decays its speed. Layout makes the flag nearest
 * the centre sel, fades the others by distance and puts the glow behind the chosen one. Finger
 * motion sets speed, and controller keys jump straight to a neighbouring team through flagStep.
 */
#include "game/screens/FlagScroller.h"

#include <cstdlib>

#include "engine/actions/QNActionInterval.h"
#include "engine/base/QNDirector.h"
#include "engine/labels/QNLabelBMFont.h"
#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSprite.h"
#include "framework/input/ButtonNavigation.h"
#include "game/match/CGTeam.h"
#include "game/screens/ScreenFlow.h"
#include "platform/input/ControllerKeys.h"

void buildFlagGrid(FlagScroller& strip, QNLayer* parent, int ypos, int team) {
    strip.TILE = 90;
    strip.ypos = ypos;
    strip.pos = strip.last = strip.speed = strip.sel = 0;
    // pos = 45 - 90 * team centres that team: layout x is W/2 + pos + 90j - 45. For team 3, pos =
    // -225 and flag 3 lands at -225 + 270 - 45 = 0 from the centre.
    if (team >= 0 && team < kTeamCount) strip.pos = 45 - 90 * team;
    strip.cnt = kTeamCount;
    const ScreenMetrics m = ScreenMetrics::current();
    for (int j = 0; j < kTeamCount; ++j) {
        strip.flag[j] = QNSprite::spriteWithFile(teams[j].flag);
        strip.name[j] = nullptr;
        // A flag that cannot be read stays null, and layout skips it.
        if (!strip.flag[j]) continue;
        strip.flag[j]->setScale(0.75f);
        parent->addChild(strip.flag[j]);
        if ((strip.name[j] = QNLabelBMFont::labelWithString(teams[j].name, "Impact.fnt"))) {
            strip.name[j]->setColor(_qnColor3B{0, 0, 0});
            // As the flag's child, the name moves with it and is faded with it.
            strip.name[j]->setPosition(m.point(37, -22));
            strip.flag[j]->addChild(strip.name[j]);
        }
    }
    if ((strip.glow = QNSprite::spriteWithFile("MenuButton_Glow.png"))) {
        strip.glow->setAnchorPoint(CGPointMake(0.21f, 0.45f));
        strip.glow->setScaleX(1.2f);
        strip.glow->setScaleY(1.2f);
        auto* pulse = static_cast<QNActionInterval*>(
            QNSequence::actions({QNFadeTo::actionWithDuration(0.35f, 50), QNFadeTo::actionWithDuration(0.35f, 255)}));
        strip.glow->runAction(QNRepeatForever::actionWithAction(pulse));
        // The glow starts behind flag 0 (z -1); layoutFlagGrid moves it to the chosen flag.
        if (strip.flag[0]) strip.flag[0]->addChild(strip.glow, -1);
    }
    layoutFlagGrid(strip);
}

namespace {
// Snapping while no finger rests and the strip is slow, the move, the limits.
void moveStrip(FlagScroller& strip) {
    // Snapping needs no finger and a speed under 15. d is pos reduced into 0..90, and d = 45 means
    // a flag is centred. For pos = -100: d = 80 and speed = (45 - 80) / 4 = -8, clamped to -3.
    // Integer division gives 0 within 3 of 45, so a flag can rest up to 3 off centre.
    if (strip.last == 0 && std::abs(strip.speed) < 15) {
        int d = strip.pos;
        while (d < 0) d += 90;
        while (d > 90) d -= 90;
        if (d != 45) strip.speed = (45 - d) / 4;
        if (strip.speed > 3) strip.speed = 3;
        if (strip.speed < -3) strip.speed = -3;
    }
    strip.pos += strip.speed;
    // lowest centres the last team, and pos = 45 centres the first; at either limit the strip
    // stops dead.
    const int lowest = 45 - 90 * (strip.cnt - 1);
    if (strip.pos > 45) {
        strip.pos = 45;
        strip.speed = 0;
    }
    if (strip.pos < lowest) {
        strip.pos = lowest;
        strip.speed = 0;
    }
}

// The product is truncated, so any speed of magnitude 10 or less drops by at least 1 each frame:
// 10 becomes 9, and 1 becomes 0.
void slowDown(FlagScroller& strip) { strip.speed = int(double(strip.speed) * 0.9); }
}  // namespace

// Moves and decays without laying out; the caller places the flags itself.
void flagStripMotion(FlagScroller& strip) {
    moveStrip(strip);
    slowDown(strip);
}

void layoutFlagGrid(FlagScroller& strip) {
    const ScreenMetrics m = ScreenMetrics::current();
    const float middle = m.scaled(float(m.W / 2));
    int nearest = 999;
    for (int j = 0; j < strip.cnt; ++j) {
        const CGPoint p = m.point(float(m.W / 2 + strip.pos + 90 * j - 45), float(strip.ypos + m.dy));
        int distance = int(std::abs(p.x - middle));
        // The strict comparison keeps the earlier of two equally near flags.
        if (distance < nearest) {
            nearest = distance;
            strip.sel = j;
        }
        // On a tablet not at content scale 2 the points are doubled, so halving the distance fades
        // the flags as on a phone. A neighbour 90 away shows at opacity 165, and anything 256 or
        // more away vanishes.
        if (m.tablet && globalContentScale != 2.0f) distance /= 2;
        const uint8_t opacity = distance < 256 ? uint8_t(255 - distance) : 0;
        if (strip.flag[j]) {
            strip.flag[j]->setPosition(p);
            strip.flag[j]->setOpacity(opacity);
        }
        if (strip.name[j]) strip.name[j]->setOpacity(opacity);
    }
    QNSprite* chosen = strip.flag[strip.sel];
    if (strip.glow && chosen && strip.glow->parent() != chosen) {
        // The retain keeps the glow alive while it is off every parent; a missing chosen flag
        // leaves it where it was.
        strip.glow->retain();
        strip.glow->removeFromParentAndCleanup(false);
        chosen->addChild(strip.glow, -1);
        strip.glow->release();
    }
}

void updateFlagGrid(FlagScroller& strip) {
    // Order matters: the move comes first, layout shows the new position and updates sel, and the
    // decay applies to the next frame's move.
    moveStrip(strip);
    layoutFlagGrid(strip);
    slowDown(strip);
}

void flagTouchBegan(FlagScroller& strip, float x) {
    strip.last = int(x);
    strip.speed = 0;
}

void flagTouchMoved(FlagScroller& strip, float x) {
    int d = int(x) - strip.last;
    // Moves of 11 to 19 in either direction become 20. For example, 14 gives 20 while 8 and 25
    // stay as they are. Any speed of 15 or more holds off snapping until it has decayed.
    if (d >= 11 && d <= 19) d = 20;
    if (d >= -19 && d <= -11) d = -20;
    strip.speed = d;
    strip.last = int(x);
}

void flagTouchEnded(FlagScroller& strip) { strip.last = 0; }

void flagStep(FlagScroller& strip, int step) {
    if (strip.cnt <= 0) return;
    // The step is clamped to the strip, so stepping left from team 0 stays on team 0.
    int team = strip.sel + step;
    if (team < 0) team = 0;
    if (team > strip.cnt - 1) team = strip.cnt - 1;
    strip.pos = 45 - 90 * team;
    strip.speed = 0;
    // A finger on the strip keeps its place: its next move goes on from there.
    layoutFlagGrid(strip);
}

QNNode* addFlagStripFocus(const FlagScroller& strip, QNLayer* parent) {
    QNNode* node = QNNode::node();
    if (!node || !parent) return nullptr;
    const ScreenMetrics m = ScreenMetrics::current();
    // The node is as large as the first flag, at the strip's centre, and stands for the whole
    // strip in navigation.
    if (strip.flag[0]) node->setContentSize(strip.flag[0]->boundingBox().size);
    node->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    node->setPosition(m.point(float(m.W / 2), float(strip.ypos + m.dy)));
    parent->addChild(node);
    return node;
}

float flagStripMarkRoom(const FlagScroller& strip) {
    if (!strip.flag[0]) return 0;
    // The result is the scaled tile width minus a flag's width, or 0 without a first flag.
    return ScreenMetrics::current().scaled(float(strip.TILE)) - strip.flag[0]->boundingBox().size.width;
}

bool flagStripKey(int32_t key, QNNode* const focusNodes[], FlagScroller* const strips[], int count) {
    if (key != platform::kControllerKeyLeft && key != platform::kControllerKeyRight) return false;
    ButtonNavigation* navigation = ButtonNavigation::Instance();
    QNNode* focused = navigation->focused();
    // The first key of a player who has not moved yet chooses at once.
    if (!focused && count > 0 && focusNodes[0]) {
        navigation->focus(focusNodes[0]);
        focused = focusNodes[0];
    }
    for (int i = 0; i < count; ++i) {
        // A focus on anything other than a strip's node returns false, leaving the key to the
        // caller.
        if (!focused || focused != focusNodes[i]) continue;
        flagStep(*strips[i], key == platform::kControllerKeyLeft ? -1 : 1);
        return true;
    }
    return false;
}
