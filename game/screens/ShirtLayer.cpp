/*
 * Lets both teams pick home or away shirts before a match. Each team has a pair of colour buttons
 * and one pulsing glow. Every frame, update moves that glow under the chosen button and dims the
 * other one, reading team1Away and team2Away. onButton sets those flags and then recolours the
 * four figures. The figures, two per team, are built on a batch node and a world made here and are
 * only animated in place.
 */
#include "game/screens/ShirtLayer.h"

#include <box2d/box2d.h>

#include "engine/actions/QNActionInterval.h"
#include "engine/menus/QNMenuItem.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "game/match/CGOptions.h"
#include "game/match/CGTeam.h"

namespace {
// Fades between opacity 50 and 255, 0.35 s each way, forever.
QNSprite* pulsingGlow() {
    QNSprite* glow = QNSprite::spriteWithFile("MenuButton_Glow.png");
    if (!glow) return nullptr;
    glow->setAnchorPoint(CGPointMake(0.145f, 0.4f));
    glow->setScaleX(1.2f);
    glow->setScaleY(1.2f);
    auto* pulse = static_cast<QNActionInterval*>(
        QNSequence::actions({QNFadeTo::actionWithDuration(0.35f, 50), QNFadeTo::actionWithDuration(0.35f, 255)}));
    glow->runAction(QNRepeatForever::actionWithAction(pulse));
    return glow;
}

// The glow (kept running) goes under the chosen of two buttons; the chosen one is opaque.
void markChoice(QNSprite* glow, QNMenuItemSprite* first, QNMenuItemSprite* second, int away) {
    // Retaining around the removal keeps the glow alive while it has no parent, since this
    // re-parents it on every frame.
    QNMenuItemSprite* chosen = away ? second : first;
    QNMenuItemSprite* other = away ? first : second;
    if (glow) {
        glow->retain();
        glow->removeFromParentAndCleanup(false);
        if (chosen) chosen->addChild(glow, -1);
        glow->release();
    }
    if (chosen) chosen->setOpacity(255);
    if (other) other->setOpacity(128);
}

const char* teamFlag(int team) { return team >= 0 && team < kTeamCount ? teams[team].flag : nullptr; }
}  // namespace

ShirtLayer* ShirtLayer::node() {
    auto* layer = new ShirtLayer();
    return autoreleasedIf(layer, layer->init());
}

ShirtLayer::~ShirtLayer() {
    // The figures' bodies live in the world; their records must not outlive it in use.
    for (CGRolm& r : rolm) r.world = nullptr;
    _world.reset();
}

bool ShirtLayer::init() {
    if (!QNLayer::init()) return false;
    prepareScreen("Menu");
    const ScreenMetrics m = ScreenMetrics::current();
    const float dx = float(m.dx), dy = float(m.dy);
    addPicture(streetMode ? "Menu_Street_Shirt.jpg" : "MenuShirt.jpg", float(m.W / 2), float(m.H / 2), 0, 0);
    if (QNSprite* ground = addPicture(streetMode ? "MenuStreet.png" : "MenuLawn.png", float(m.W / 2), dy + 110, 0, 0))
        ground->setScale(1.25f);
    if (const char* flag = teamFlag(team1)) addPicture(flag, dx + 132, dy + 230);
    if (const char* flag = teamFlag(team2)) addPicture(flag, dx + 348, dy + 230);

    item[1] = button(1, "MenuButton_ColorFirst.png", 19, 5, 0.2f, 2);
    item[2] = button(2, "MenuButton_ColorSecond.png", 69, 5, 0.2f, 2);
    // The second pair mirrors the first: its first-colour button takes position 69 and its
    // second-colour button takes 19.
    item[3] = button(3, "MenuButton_ColorFirst.png", 69, 5, 0.2f, 3);
    item[4] = button(4, "MenuButton_ColorSecond.png", 19, 5, 0.2f, 3);
    item[5] = button(5, "MenuButton_Back.png", 0, -130, 0.2f, 0);
    item[6] = button(6, "MenuButton_Start.png", 0, -130, 0.2f, 1);
    addMenu({item[1], item[2], item[3], item[4], item[5], item[6]});

    glow1 = pulsingGlow();
    glow2 = pulsingGlow();
    if (glow1 && item[1]) item[1]->addChild(glow1, -1);
    if (glow2 && item[3]) item[3]->addChild(glow2, -1);

    team1Away = 0;
    team2Away = 0;
    // Equal home shirt codes start team 2 in its away shirt, so the sides begin in different
    // shirts.
    if (homeShirtCode(team1) == homeShirtCode(team2)) team2Away = 1;

    QNSpriteBatchNode* batch = QNSpriteBatchNode::batchNodeWithFile("Rolm_.png", 20);
    if (batch) addChild(batch, 1, 0);
    _world = std::make_unique<b2World>(b2Vec2(0, -11));
    const float px[4] = {dx + 170, dx + 220, dx + 290, dx + 340};
    for (int i = 0; i < 4; ++i) {
        CGRolm& r = rolm[i];
        r.defaults();
        // Figures 0 and 1 belong to team 1, and figures 2 and 3 to team 2. Setting runTo equal to
        // pos3d leaves each figure standing where it was placed.
        r.KI = i + 1;
        r.team = i < 2 ? 1 : 2;
        r.life = i;
        r.create(batch, _world.get(), 50.0f + 50.0f * float(i), 0);
        r.resetJoints();
        r.rot3d = 90;
        r.pos3d = b2Vec3(px[i], 0, dy + 100);
        r.runTo = r.pos3d;
    }
    scheduleUpdate();
    focusButtons({{item[6], 33}, {item[5], 36}, {item[1], 18}, {item[2], 18}, {item[3], 18}, {item[4], 18}});
    return true;
}

void ShirtLayer::update(float) {
    markChoice(glow1, item[1], item[2], team1Away);
    markChoice(glow2, item[3], item[4], team2Away);
    for (CGRolm& r : rolm) {
        r.rot3d = 90;
        r.updateCounters();
        r.animate();
        r.draw();
        // A figure whose life is a multiple of 20 draws a number. Below 0.1 it takes the foot
        // pose, below 0.2 the stretch and below 0.3 the jump; otherwise it takes no new pose.
        if (r.life % 20 == 0) {
            const float v = randomUnit();
            if (v < 0.1f)
                r.poseWaitFoot();
            else if (v < 0.2f)
                r.poseWaitStretch();
            else if (v < 0.3f)
                r.poseWaitJump();
        }
    }
}

QNMenuItem* ShirtLayer::backButton() const { return item[5]; }

void ShirtLayer::onButton(int tag) {
    switch (tag) {
        case 1: team1Away = 0; break;
        case 2: team1Away = 1; break;
        case 3: team2Away = 0; break;
        case 4: team2Away = 1; break;
        // Back returns to the options in quick or street mode and to the season table otherwise.
        case 5: changeScreen(quickMode || streetMode ? "OptionsLayer" : "SeasonLayer2"); break;
        case 6: changeScreen("LoadingLayer"); break;
        default: break;
    }
    // Runs after every tag, Back and Start included.
    for (CGRolm& r : rolm) r.setColors();
}
