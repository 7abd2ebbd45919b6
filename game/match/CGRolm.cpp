/*
 * Builds and draws one ragdoll figure. create makes its sprites and, when given a physics world,
 * fourteen Box2D bodies joined by twelve limited revolute joints, with a heavy base plank welded
 * to the hip. storeInitialPose records that layout so placeAt can move the whole figure by a pixel
 * offset, disable its bodies and weld the trunk to the base again. draw turns the part positions,
 * pitch angles and facing held in its fields into 3D segment ends, projects them with
 * projectPoint, and then positions, scales, rotates and depth-sorts one sprite per part, along
 * with shadows, arrows and a head picture chosen by facing. setColors tints the parts from the
 * team table and the mode flags.
 */
#include "game/match/CGRolm.h"

#include <algorithm>
#include <cmath>

#include "engine/base/QNDirector.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "game/match/CGGame.h"
#include "game/match/CGOptions.h"
#include "game/match/CGRandom.h"
#include "game/match/CGTeam.h"
#include "game/match/SpriteFromBatch.h"
#include "platform/display/DeviceProfile.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegToRad = kPi / 180.0f;
constexpr float kRadToDeg = 180.0f / kPi;
// Creation and placement take pixels; the ragdoll lives in metres.
constexpr float kPixelsPerMetre = 32.0f;
constexpr float kEpsilon = 1.0f / 8388608.0f;  // 2^-23

// One row per part: the cut on the sprite sheet, the half length of the drawn segment (its ends
// lie L either side of the centre) and the depth of each end before the figure turns; create
// copies these into length3d, cord1z3d and cord2z3d. setColors tints a part only when brightness
// is above zero.
struct PartLook {
    int x, y, w, h;      // sheet cut
    float length, cord1, cord2;
    float brightness;    // share of the shirt colour; 0: always black
};

// Rows follow part numbers: head, chest, hip, thighs, shins, upper arms, fore-arms, feet, left
// before right, matching _part3d and partPos slots 0 to 12.
const PartLook kParts[CGRolm::kPartCount] = {
    {0, 0, 12, 12, 1.125f, 0, 0, 0},          // head (not tinted)
    {0, 13, 8, 11, 0.6f, 0, 0, 1.0f},         // chest
    {0, 13, 8, 11, 0.6f, 0, 0, 1.0f},         // hip
    {0, 25, 7, 11, 0.6f, 0.1f, -0.35f, 0.65f},  // left thigh
    {0, 25, 7, 11, 0.6f, -0.1f, 0.35f, 0.65f},  // right thigh
    {0, 25, 7, 11, 0.6f, -0.3f, -0.5f, 0},    // left shin
    {0, 25, 7, 11, 0.6f, 0.3f, 0.5f, 0},      // right shin
    {0, 25, 7, 11, 0.6f, 0, -0.7f, 1.0f},     // left upper arm
    {0, 25, 7, 11, 0.6f, 0, 0.7f, 1.0f},      // right upper arm
    {0, 25, 7, 11, 0.6f, -0.5f, -0.7f, 0},    // left fore-arm
    {0, 25, 7, 11, 0.6f, 0.5f, 0.7f, 0},      // right fore-arm
    {0, 25, 7, 11, 0.4f, -0.4f, -0.55f, 0},   // left foot
    {0, 25, 7, 11, 0.4f, 0.4f, 0.55f, 0},     // right foot
};

b2Body* makeBody(b2World* world, b2Vec2 centre) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = centre;
    return world->CreateBody(&def);
}

// Figure parts never collide with each other (any figure's): they share a negative group.
void addFixture(b2Body* body, const b2Shape& shape, float density, float friction) {
    b2FixtureDef def;
    def.shape = &shape;
    def.density = density;
    def.friction = friction;
    // Zero restitution keeps parts from bouncing off the ground or off other fixtures.
    def.restitution = 0;
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = -1;
    body->CreateFixture(&def);
}

b2Body* makeBox(b2World* world, b2Vec2 centre, float hx, float hy, float turn, float density, float friction) {
    b2Body* body = makeBody(world, centre);
    b2PolygonShape box;
    // hx and hy are half extents, so a thigh made with 0.1 and 0.3 is 0.2 by 0.6 metres; turn
    // tilts the shape on its body, in radians.
    box.SetAsBox(hx, hy, b2Vec2(0, 0), turn);
    addFixture(body, box, density, friction);
    return body;
}

// The anchor is in world metres and the limits arrive in degrees. The motor is off, so
// maxMotorTorque takes effect only if the motor is switched on.
b2RevoluteJoint* makeRevolute(b2World* world, b2Body* a, b2Body* b, b2Vec2 anchor, float lowerDeg, float upperDeg) {
    b2RevoluteJointDef def;
    def.Initialize(a, b, anchor);
    def.enableLimit = true;
    def.lowerAngle = lowerDeg * kDegToRad;
    def.upperAngle = upperDeg * kDegToRad;
    def.enableMotor = false;
    def.maxMotorTorque = 4;
    return static_cast<b2RevoluteJoint*>(world->CreateJoint(&def));
}

// Stiffness and damping 0 keep the weld rigid.
b2WeldJoint* makeWeld(b2World* world, b2Body* a, b2Body* b, b2Vec2 anchor) {
    b2WeldJointDef def;
    def.Initialize(a, b, anchor);
    def.stiffness = 0;
    def.damping = 0;
    return static_cast<b2WeldJoint*>(world->CreateJoint(&def));
}

// A null sprite is returned without being added, and every caller here checks for null before
// using it.
QNSprite* addSprite(QNSpriteBatchNode* batch, int x, int y, int w, int h, int z) {
    QNSprite* sprite = spriteFromBatch(batch, x, y, w, h);
    if (sprite) batch->addChild(sprite, z, 0);
    return sprite;
}

CGPoint layoutPoint(float x, float y) {
    // draw works in undoubled units and converts only when it sets a position.
    if (layoutDoubled()) return CGPoint{x * 2, y * 2};
    return CGPoint{x, y};
}

void setLayoutPosition(QNSprite* sprite, float x, float y) {
    if (sprite) sprite->setPosition(layoutPoint(x, y));
}

// Window width that counts as on screen, in the batch's world space.
float screenWidthForCulling() {
    // A tablet counts 1024 at content scale 1 and 512 otherwise; without a director the width is
    // 480.
    if (platform::currentDeviceProfile().idiom == platform::DeviceIdiom::Tablet)
        return globalContentScale == 1.0f ? 1024.0f : 512.0f;
    QNDirector* director = QNDirector::sharedDirector();
    return director ? std::trunc(director->winSize().width) : 480.0f;
}

}  // namespace

CGPoint projectPoint(float x, float z) {
    // k shrinks both coordinates as z grows: z = 0 gives 1 and z = 205 gives 0.9. For x = 494 and
    // z = 0 the bend is 214 / -35, about -6.11, so x becomes about 487.9. The bend vanishes at |z|
    // = 214 and changes sign beyond it.
    const float k = (2050.0f - z) / 2050.0f;
    // The perspective bend toward the goals is kept in double precision.
    const double bend = double(x / 494.0f) * (214.0 - std::fabs(double(z))) / -35.0;
    return CGPoint{float(double(x * k) + bend), z * k};
}

// inxHeadLast 999 lies outside the 1 to 40 head index range, so the first draw always sets the
// head picture. onScreenLast false makes the first on-screen draw switch every sprite visible.
void CGRolm::defaults() {
    game = nullptr;
    bb1 = bb2 = nullptr;
    shadow = shadow2 = nullptr;
    KI = team = role = life = 0;
    speed = 1.0f;
    active = true;
    faint = goaljump = standup = waitJump = waitFoot = waitStretch = chear = 0;
    receive = jump = pass = kick = trip = slide = throwin = run = runCnt = 0;
    runDir = b2Vec2(0, 0);
    pos3d = b2Vec3(0, 0, 0);
    dontWalk = dontRun = false;
    defend = interceptCnt = 0;
    rot3dnow = rot3dArmLnow = rot3dArmRnow = rot3dLegLnow = rot3dLegRnow = 0;
    rot3d = rot3dArmL = rot3dArmR = rot3dLegL = rot3dLegR = 0;
    rot3dspeed = 0;
    inxHeadLast = 999;
    onScreenLast = false;
    for (int i = 0; i < 15; ++i) {
        partPos(i) = b2Vec2(0, 0);
        partAng(i) = 0;
    }
    _angleStep = 0;
}

// x and y are pixels. Either pointer may be null: without a batch no sprites are made, without a
// world no bodies are made, and the colours and part lengths are still set.
void CGRolm::create(QNSpriteBatchNode* batchNode, b2World* physicsWorld, float x, float y) {
    isPhysicActive = false;
    batch = batchNode;

    if (batch) {
        shadow = addSprite(batch, 0, 80, 50, 15, -99999);
        shadow2 = addSprite(batch, 0, 80, 50, 15, -99999);
        for (QNSprite* s : {shadow, shadow2}) {
            if (!s) continue;
            s->setRotation(s == shadow ? 20.0f : -20.0f);
            s->setScale(0.75f);
            s->setOpacity(190);
            // The shadow waits far below the view until draw places it.
            s->setPosition(CGPoint{0, -10000});
        }
        // The z order puts arrowAct above every figure part, and arrowDir and the shadows under
        // them.
        arrowAct = addSprite(batch, 0, 150, 14, 12, 99999);
        if (arrowAct) arrowAct->setVisible(false);
        arrowDir = addSprite(batch, 43, 112, 11, 11, -99999);
        if (arrowDir) arrowDir->setVisible(false);
        for (int i = 0; i < kPartCount; ++i) {
            const PartLook& p = kParts[i];
            _part3d[i] = addSprite(batch, p.x, p.y, p.w, p.h, 100);
            if (_part3d[i]) _part3d[i]->setPosition(CGPoint{0, -10000});
        }
    }
    // Runs after the sprites exist, because it colours _part3d and skips null entries.
    setColors();
    for (int i = 0; i < kPartCount; ++i) {
        length3d[i] = kParts[i].length;
        cord1z3d[i] = kParts[i].cord1;
        cord2z3d[i] = kParts[i].cord2;
    }

    world = physicsWorld;
    if (!world) return;
    // Pixels become metres, so x = 320 gives X = 10.
    const float X = x / kPixelsPerMetre, Y = y / kPixelsPerMetre;
    auto at = [&](float dx, float dy) { return b2Vec2(X + dx, Y + dy); };

    // Offsets from (X, Y) in metres: head on top, chest and hip, thighs, shins and feet down to
    // the ankle at -1.7, and arms stretched sideways from the shoulder at 0.4. Each joint sits
    // where its two parts meet.
    head = makeBody(world, at(0, 0.95f));
    {
        b2CircleShape circle;
        circle.m_radius = 0.225f;
        // The head is a hundred times lighter per area than the boxes at density 0.1.
        addFixture(head, circle, 0.001f, 1);
    }
    body1 = makeBox(world, at(0, 0.25f), 0.15f, 0.3f, 0, 0.1f, 1);
    b1h = makeRevolute(world, body1, head, at(0, 0.55f), -45, 45);
    body2 = makeBox(world, at(0, -0.25f), 0.15f, 0.3f, 0, 0.1f, 1);
    b1b2 = makeRevolute(world, body1, body2, at(0, 0), -30, 30);
    leg1 = makeBox(world, at(0, -0.8f), 0.1f, 0.3f, 0.1f, 0.1f, 1);
    b2l1 = makeRevolute(world, body2, leg1, at(0, -0.55f), -45, 100);
    leg2 = makeBox(world, at(0, -0.8f), 0.1f, 0.3f, -0.1f, 0.1f, 1);
    b2l2 = makeRevolute(world, body2, leg2, at(0, -0.55f), -45, 100);
    leg3 = makeBox(world, at(0, -1.3f), 0.1f, 0.3f, 0, 0.1f, 1);
    // Knees bend only one way, from -150 to 0 degrees, and elbows only the other, from 0 to 170.
    l1l3 = makeRevolute(world, leg1, leg3, at(0, -1.1f), -150, 0);
    leg4 = makeBox(world, at(0, -1.3f), 0.1f, 0.3f, 0, 0.1f, 1);
    l2l4 = makeRevolute(world, leg2, leg4, at(0, -1.1f), -150, 0);
    arm1 = makeBox(world, at(0.3f, 0.4f), 0.3f, 0.07f, 0, 0.1f, 1);
    b1a1 = makeRevolute(world, body1, arm1, at(0, 0.4f), -170, 90);
    arm2 = makeBox(world, at(0.3f, 0.4f), 0.3f, 0.07f, 0, 0.1f, 1);
    b1a2 = makeRevolute(world, body1, arm2, at(0, 0.4f), -170, 90);
    arm3 = makeBox(world, at(0.8f, 0.4f), 0.3f, 0.07f, 0, 0.1f, 1);
    a1a3 = makeRevolute(world, arm1, arm3, at(0.6f, 0.4f), 0, 170);
    arm4 = makeBox(world, at(0.8f, 0.4f), 0.3f, 0.07f, 0, 0.1f, 1);
    a2a4 = makeRevolute(world, arm2, arm4, at(0.6f, 0.4f), 0, 170);
    foot1 = makeBox(world, at(0.1f, -1.65f), 0.2f, 0.07f, 0, 0.1f, 1);
    l3f1 = makeRevolute(world, leg3, foot1, at(0, -1.7f), -45, 45);
    foot2 = makeBox(world, at(0.1f, -1.65f), 0.2f, 0.07f, 0, 0.1f, 1);
    l4f2 = makeRevolute(world, leg4, foot2, at(0, -1.7f), -45, 45);

    // The plank under the feet measures 2 by 0.1 metres, with density 20 and friction 15, so its
    // mass of 4 dwarfs a thigh's 0.012. It is set to 0.1745 radians after creation and then welded
    // to the hip.
    body = makeBox(world, at(0, -2), 1.0f, 0.05f, 0, 20, 15);
    body->SetTransform(body->GetPosition(), 0.1745f);
    // create makes only bb2; bb1, which welds the chest, first appears in placeAt.
    bb2 = makeWeld(world, body, body2, at(0, 0));

    // Damping applies to the base, trunk, thighs and upper arms; the head, shins, fore-arms and
    // feet swing undamped.
    for (b2Body* b : {body, body1, body2, leg1, leg2, arm1, arm2}) b->SetLinearDamping(2.0f);
}

void CGRolm::setColors() {
    // One dark colour per call for the bench of a street match.
    _qnColor3B benchColor{0, 0, 0};
    // An inactive figure in street mode draws one grey level from 0 to 69, and this is the only
    // case that consumes a random number, once per call.
    const bool bench = !active && streetMode;
    if (bench) {
        const uint8_t c = uint8_t(int(70 * cgRandom01()));
        benchColor = _qnColor3B{c, c, c};
    }
    const CGTeam* row = nullptr;
    bool away = false;
    // A team other than 1 or 2, or a row index outside 0 to kTeamCount - 1, leaves row null and
    // every tinted part black.
    if (team == 1 && team1 >= 0 && team1 < kTeamCount) row = &teams[team1], away = team1Away;
    if (team == 2 && team2 >= 0 && team2 < kTeamCount) row = &teams[team2], away = team2Away;

    // Starting at kBody1 leaves the head with its sheet colour.
    for (int i = kBody1; i < kPartCount; ++i) {
        QNSprite* sprite = _part3d[i];
        if (!sprite) continue;
        _qnColor3B colour{0, 0, 0};
        if (kParts[i].brightness > 0) {
            if (row) {
                // The brightness is applied in double precision, then truncated.
                const double b = i == kLeg1 || i == kLeg2 ? 0.65 : 1.0;
                // A shirt red of 200 gives int(1.0 * 200) = 200 on the chest and int(0.65 * 200) =
                // 130 on the thighs; the mask keeps each value within one byte.
                const int r = away ? row->awayR : row->homeR;
                const int g = away ? row->awayG : row->homeG;
                const int bl = away ? row->awayB : row->homeB;
                colour = _qnColor3B{uint8_t(int(b * r) & 0xFF), uint8_t(int(b * g) & 0xFF), uint8_t(int(b * bl) & 0xFF)};
            }
            // KI 0 and 11 are drawn dark grey whatever the team, and a bench colour overrides even
            // that.
            if (KI == 0 || KI == 11) colour = _qnColor3B{0x1E, 0x1E, 0x1E};
            if (bench) colour = benchColor;
        }
        sprite->setColor(colour);
    }
}

// Records each body's position and angle as created; placeAt adds its offset to these, so this
// must run after create and before the first placeAt.
void CGRolm::storeInitialPose() {
    for (int k = 0; k < kBodyCount; ++k) {
        b2Body* b = bodyAt(k);
        if (!b) continue;
        initPosX[k] = b->GetPosition().x;
        initPosY[k] = b->GetPosition().y;
        initAng[k] = b->GetAngle();
    }
}

// Every body returns to its stored pose shifted by x/32 and y/32 metres, so placeAt(64, 32) moves
// each one by (2, 1).
void CGRolm::placeAt(float x, float y) {
    isPhysicActive = false;
    if (world) {
        for (int k = 0; k < kBodyCount; ++k) {
            b2Body* b = bodyAt(k);
            if (!b) continue;
            // Disabled bodies are left alone by the world step until pushParts enables them again.
            b->SetEnabled(false);
            b->SetTransform(b2Vec2(initPosX[k] + x / kPixelsPerMetre, initPosY[k] + y / kPixelsPerMetre), initAng[k]);
            b->SetLinearVelocity(b2Vec2(0, 0));
            b->SetAngularVelocity(0);
        }
        if (bb1) world->DestroyJoint(bb1);
        if (bb2) world->DestroyJoint(bb2);
        bb1 = bb2 = nullptr;
        // The welds are rebuilt after the transforms so that their anchors and reference angles
        // come from the reset pose, and the old ones are destroyed first so that repeated
        // placements never stack joints.
        if (body && body2) bb2 = makeWeld(world, body, body2, body2->GetWorldCenter());
        if (body && body1) bb1 = makeWeld(world, body, body1, body1->GetWorldCenter());
    }
    resetJoints();
}

// Any nonzero flag enables all the bodies that exist, and zero disables them.
void CGRolm::pushParts(int flag) {
    for (int k = 0; k < kBodyCount; ++k)
        if (b2Body* b = bodyAt(k)) b->SetEnabled(flag != 0);
}

// Scales both ends in place by 0.21, which changes the caller's a and b. The result is the
// projected ground point of pos3d plus 32 times the scaled midpoint, raised by pos3d.y and 16: a
// midpoint of (1, 2) adds (6.72, 13.44).
CGPoint CGRolm::projectPart(b2Vec2& a, b2Vec2& b) {
    a *= 0.21f;
    b *= 0.21f;
    const CGPoint p = projectPoint(pos3d.x, pos3d.z);
    const float mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    return CGPoint{p.x + 32 * mx, p.y + 32 * my + pos3d.y + 16};
}

void CGRolm::draw() {
    bool drawn = true;
    for (int i = 0; i < kPartCount; ++i) {
        // The facing turns every part, and the left or right arm or leg swing is added along each
        // whole limb chain.
        float yaw = rot3dnow;
        if (i == kArm1 || i == kArm3) yaw += rot3dArmLnow;
        if (i == kArm2 || i == kArm4) yaw += rot3dArmRnow;
        if (i == kLeg1 || i == kLeg3 || i == kFoot1) yaw += rot3dLegLnow;
        if (i == kLeg2 || i == kLeg4 || i == kFoot2) yaw += rot3dLegRnow;
        float pitch = _inheretAng[i];
        // Arms, fore-arms and feet, every index from kArm1 up, are drawn 90 degrees from their
        // stored angle.
        if (i >= kArm1) pitch += 90;
        const float psi = yaw * kDegToRad, phi = pitch * kDegToRad;
        const float sinPsi = std::sin(psi), cosPsi = std::cos(psi);
        const float sinPhi = std::sin(phi), cosPhi = std::cos(phi);

        const b2Vec2 centre = partPos(i);
        // r measures the part from the hip, so the yaw turns the figure about its own hip.
        const float r = centre.x - _body2Pos.x;
        const float L = length3d[i], c1 = cord1z3d[i], c2 = cord2z3d[i];
        // The ends sit L either side of the centre along the pitch, then turn about the vertical
        // by yaw with the cords as depth: at yaw 0 a.x = ra and depthA = c1, and at yaw 90 a.x =
        // -c1 and depthA = ra.
        const float ra = r - L * sinPhi, rb = r + L * sinPhi;
        b2Vec2 a((ra * cosPsi) - c1 * sinPsi, centre.y + L * cosPhi);
        b2Vec2 b((rb * cosPsi) - c2 * sinPsi, centre.y - L * cosPhi);
        const float depthA = c1 * cosPsi + ra * sinPsi;
        const float depthB = c2 * cosPsi + rb * sinPsi;

        const CGPoint s = projectPart(a, b);
        const b2Vec2 d = b - a;
        float len = d.Length();
        float theta;
        // A zero-length segment keeps len 0, and the asin of its tiny d.x gives about zero.
        if (len < kEpsilon) {
            theta = std::asin(d.x);
            len = 0;
        } else {
            // Rounding may put the ratio a hair beyond 1.
            theta = std::asin(std::clamp(d.x / len, -1.0f, 1.0f));
        }
        // asin covers only -90 to 90 degrees, so an end difference with positive y is moved to the
        // matching angle outside that range.
        if (d.x < 0 && d.y > 0) theta = kPi - theta;
        else if (d.x > 0 && d.y > 0) theta = -(theta + kPi);

        QNSprite* sprite = _part3d[i];
        setLayoutPosition(sprite, s.x, s.y);

        // The head is slot 0, so the on-screen test runs before any other part is touched. An
        // off-screen figure breaks out here and skips the arrows, but the head picture below still
        // updates.
        if (i == kHead) {
            pos2dhead = b2Vec2(s.x, s.y);
            len = 1;
            bool onScreen = true;
            if (sprite) {
                QNNode* parent = sprite->parent();
                // Converting to world space makes the position comparable with the window width,
                // and the 20-unit margin keeps partly visible figures drawn.
                const CGPoint seen = parent ? parent->convertToWorldSpace(sprite->position()) : sprite->position();
                onScreen = seen.x > -20 && seen.x < screenWidthForCulling() + 20;
            }
            // Visibility changes are pushed to the sprites only when the state flips.
            if (onScreen != onScreenLast) {
                for (int k = 0; k < kPartCount; ++k)
                    if (_part3d[k]) _part3d[k]->setVisible(onScreen);
                if (shadow) shadow->setVisible(onScreen);
                if (shadow2) shadow2->setVisible(onScreen);
                onScreenLast = onScreen;
            }
            if (!onScreen) {
                drawn = false;
                break;
            }
        }

        if (sprite) {
            if (i == kHead) {
                sprite->setScale(1);
            } else {
                sprite->setScaleX(0.42f);
                // A length of 1.2 gives a Y scale of 0.9576, and anything under 0.6 is held at
                // 0.4788.
                sprite->setScaleY(std::max(0.6f, len) * 0.798f);
            }
            sprite->setRotation(-theta * kRadToDeg);
            // Active figures re-sort every third life tick, and inactive ones only while life is
            // 29 or less. The z value is 10 times the mean depth minus 100 times pos3d.z: depths
            // 0.2 and 0.4 at pos3d.z = 3 give -297, so a figure further in z sorts behind.
            const bool reorder = active ? life % 3 == 0 : life <= 29;
            if (reorder && batch)
                batch->reorderChild(sprite, int(10 * (depthA + depthB) / 2 - 100 * pos3d.z));
        }

        if (i == kBody2 && shadow) {
            const CGPoint s2 = projectPart(a, b);
            // Dropping the height pos3d.y keeps the shadow on the ground while the figure is
            // lifted.
            const b2Vec2 ground(s2.x, s2.y - pos3d.y - 14);
            setLayoutPosition(shadow, ground.x, ground.y);
            setLayoutPosition(shadow2, ground.x, ground.y);
            pos2dfoot = ground;
        }
    }

    if (drawn) {
        setLayoutPosition(arrowAct, pos2dhead.x, pos2dhead.y + 20);
        // The arrow has nine frames, each held for five life ticks: life 12 shows frame 2 at x 28,
        // and life 47 wraps to frame 0.
        if (arrowAct && arrowAct->visible()) setTextureRectScaled(arrowAct, 14 * ((life / 5) % 9), 150, 14, 12);
        if (game && arrowDir) {
            float a;
            // With no stick input the arrow points along side.
            if (game->joyX == 0 && game->joyY == 0) a = game->side == -1 ? 0.0f : 3.1415f;
            else a = -std::atan2(game->joyY, game->joyX);
            // The arrow circles the foot on an ellipse 30 wide and 20 tall, with its y flipped by
            // the minus sign.
            setLayoutPosition(arrowDir, pos2dfoot.x + 30 * std::cos(a), pos2dfoot.y - 20 * std::sin(a));
            arrowDir->setRotation(a * kRadToDeg);
        }
    }

    // The head picture follows the facing even off screen.
    int h = int(std::trunc(rot3dnow)) % 360;
    // The facing is truncated and wrapped into 0 to 359.
    if (h < 0) h += 360;
    // h = 0 gives index 8, h = 100 gives 22, and h = 300 gives 50, which is held at 40.
    const int idx = std::clamp(int(float(h) / 7 + 8), 1, 40);
    if (idx != inxHeadLast) {
        // The cut x is 500 - 12.5 * idx, truncated: idx 8 gives 400 and idx 1 gives 487.
        if (_part3d[kHead]) setTextureRectScaled(_part3d[kHead], int(500 - 12.5 * idx), 188, 12, 12);
        inxHeadLast = idx;
    }
}

b2Body* CGRolm::bodyAt(int k) const {
    // Index 1 is the base plank, so this order differs from the part order; initPosX, initPosY and
    // initAng use it.
    b2Body* const list[kBodyCount] = {head, body, body1, body2, leg1, leg2, leg3, leg4,
                                      arm1, arm2, arm3, arm4, foot1, foot2};
    return k >= 0 && k < kBodyCount ? list[k] : nullptr;
}

b2RevoluteJoint* CGRolm::joint(Joint j) const {
    // An index outside the twelve joints gives null.
    b2RevoluteJoint* const list[kJointCount] = {b1h, b1b2, b2l1, b2l2, l1l3, l2l4, b1a1, b1a2, a1a3, a2a4, l3f1, l4f2};
    return j >= 0 && j < kJointCount ? list[j] : nullptr;
}

b2Vec2& CGRolm::partPos(int slot) {
    b2Vec2* const list[15] = {&_headPos, &_body1Pos, &_body2Pos, &_leg1Pos, &_leg2Pos, &_leg3Pos, &_leg4Pos, &_arm1Pos,
                              &_arm2Pos, &_arm3Pos, &_arm4Pos, &_foot1Pos, &_foot2Pos, &_hand1Pos, &_hand2Pos};
    // Out-of-range slots clamp to 0 or 14 instead of failing. Slots 13 and 14 are the hands, which
    // have no sprite.
    return *list[std::clamp(slot, 0, 14)];
}

float& CGRolm::partAng(int slot) {
    float* const list[15] = {&_headAng, &_body1Ang, &_body2Ang, &_leg1Ang, &_leg2Ang, &_leg3Ang, &_leg4Ang, &_arm1Ang,
                             &_arm2Ang, &_arm3Ang, &_arm4Ang, &_foot1Ang, &_foot2Ang, &_hand1Ang, &_hand2Ang};
    return *list[std::clamp(slot, 0, 14)];
}
