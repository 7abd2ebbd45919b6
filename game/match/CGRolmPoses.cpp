// Poses, the per-frame animation, the joint servo and the kinematic chain of a figure.
#include "game/match/CGRolm.h"

#include <climits>
#include <cmath>
#include <utility>

#include "game/match/CGGame.h"
#include "game/match/CGOptions.h"
#include "game/match/CGRandom.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegToRad = kPi / 180.0f;
constexpr float kRadToDeg = 180.0f / kPi;
constexpr float kEpsilon = 1.0f / 8388608.0f;  // 2^-23
// A target a pose leaves as it is.
constexpr int kKeep = INT_MIN;
// Where a ragdoll waits while the figure is posed kinematically.
constexpr float kParkX = 800, kParkY = 100;

// Moves `value` toward `target` by at most `step`.
float approach(float value, float target, float step) {
    // Snaps to the target once it is closer than one step, so the value never overshoots: value
    // 30, target 3 and step 12 give 18, then 6, then 3.
    if (std::fabs(value - target) >= step) return value < target ? value + step : value - step;
    return target;
}

}  // namespace

namespace {

// Targets in the order neck, waist, left hip, left knee, right hip, right knee, left shoulder,
// left elbow, right shoulder, right elbow, left ankle, right ankle.
struct PoseTargets {
    int b1h, b1b2, b2l1, l1l3, b2l2, l2l4, b1a1, a1a3, b1a2, a2a4, l3f1, l4f2;
};

// Copies a pose into the target array by joint name, so the brace order of PoseTargets need not
// follow the Joint enum. Entries equal to kKeep leave the previous value, so a pose can change
// only some limbs.
void apply(int (&target)[CGRolm::kJointCount], const PoseTargets& p) {
    const std::pair<CGRolm::Joint, int> list[] = {
        {CGRolm::kB1h, p.b1h},   {CGRolm::kB1b2, p.b1b2}, {CGRolm::kB2l1, p.b2l1}, {CGRolm::kL1l3, p.l1l3},
        {CGRolm::kB2l2, p.b2l2}, {CGRolm::kL2l4, p.l2l4}, {CGRolm::kB1a1, p.b1a1}, {CGRolm::kA1a3, p.a1a3},
        {CGRolm::kB1a2, p.b1a2}, {CGRolm::kA2a4, p.a2a4}, {CGRolm::kL3f1, p.l3f1}, {CGRolm::kL4f2, p.l4f2}};
    for (const auto& [j, v] : list)
        if (v != kKeep) target[j] = v;
}

// Short name used in the pose tables below.
constexpr int K = kKeep;

}  // namespace

// ---- yaw ----

void CGRolm::updateCounters() {
    // life counts calls and drives the idle arm and head sways.
    life += 1;
    const float s = rot3dspeed;
    float n = rot3dnow;
    const float t = rot3d;
    while (std::fabs(n - t) > 180 && n > 0) n -= 360;
    while (std::fabs(n - t) > 180 && n < 0) n += 360;
    // The loops above shift the current yaw by whole turns toward the target, so the turn goes the
    // short way: n 350 and t 10 become n -10, and a speed of 10 then gives 0 instead of turning
    // 340 degrees back.
    rot3dnow = approach(n, t, s);
    // The limb yaws are not unwrapped and move at the same rot3dspeed.
    rot3dArmLnow = approach(rot3dArmLnow, rot3dArmL, s);
    rot3dArmRnow = approach(rot3dArmRnow, rot3dArmR, s);
    rot3dLegLnow = approach(rot3dLegLnow, rot3dLegL, s);
    rot3dLegRnow = approach(rot3dLegRnow, rot3dLegR, s);
}

// ---- kinematic poses ----

namespace {

// Zeroes the counters of the interruptible actions and the stride. faint, goaljump, standup, jump,
// chear and the waiting counters are kept.
void clearActions(CGRolm& r) {
    r.receive = r.pass = r.kick = r.trip = r.slide = r.throwin = r.run = 0;
}

}  // namespace

void CGRolm::resetJoints() {
    clearActions(*this);
    // 99 marks rest and is above both stride thresholds in walk (11 and 14), so the first running
    // frame sets a stride at once.
    runCnt = 99;
    apply(jointTarget, {5, 1, 55, -75, 20, -45, -25, 1, -35, 1, 1, 1});
    rot3dArmL = -10, rot3dArmR = 10;
    rot3dspeed = 10;
    // Degrees per frame by which animate moves each part angle toward its target.
    _angleStep = 12;
}

void CGRolm::runPhase1() {
    clearActions(*this);
    run = 1, runCnt = 0;
    // Phases 1 and 2 are mirrored strides for the fast run, with legs and arms swapped. walk
    // alternates them by the run value every 11 frames; phases 3 and 4 do the same for the jog
    // every 14 frames.
    apply(jointTarget, {-5, 1, 110, -90, -75, -1, -30, 45, -210, 90, 45, 1});
    rot3dArmL = 5, rot3dArmR = 5;
    rot3dspeed = 10;
    _angleStep = 25;
}

void CGRolm::runPhase2() {
    clearActions(*this);
    run = 2, runCnt = 0;
    // Keeps the arm yaws and turn speed set by phase 1.
    apply(jointTarget, {-5, 1, -75, -1, 110, -90, -210, 90, -30, 45, 1, 45});
    _angleStep = 25;
}

void CGRolm::runPhase3() {
    clearActions(*this);
    run = 1, runCnt = 0;
    apply(jointTarget, {-5, 1, 60, -45, -55, -1, -30, 1, -120, 1, 45, 1});
    rot3dArmL = 15, rot3dArmR = 15;
    rot3dspeed = 10;
    _angleStep = 10;
}

void CGRolm::runPhase4() {
    clearActions(*this);
    run = 2, runCnt = 0;
    apply(jointTarget, {-5, 1, -55, -1, 60, -45, -120, 1, -30, 1, 1, 45});
    _angleStep = 10;
}

void CGRolm::poseWaitJump() {
    // At 30 the second hop re-applies the pose without restarting the count.
    if (waitJump >= 1 && waitJump != 30) return;
    if (waitJump != 30) waitJump = 1;
    apply(jointTarget, {K, K, 130, -110, 130, -110, 25, 1, 35, 1, K, K});
    rot3dArmL = -25, rot3dArmR = 25;
    rot3dspeed = 5;
    _angleStep = 8;
}

void CGRolm::poseWaitFoot() {
    if (waitFoot > 0) return;
    waitFoot = 1;
    // Lifts either the left or the right leg at random; the other leg keeps its target.
    if (cgRandom01() < 0.5) apply(jointTarget, {K, K, 130, -110, K, K, 1, 1, 1, 1, K, K});
    else apply(jointTarget, {K, K, K, K, 130, -110, 1, 1, 1, 1, K, K});
    rot3dArmL = -45, rot3dArmR = 45;
    rot3dspeed = 5;
    _angleStep = 3;
}

void CGRolm::poseWaitStretch() {
    if (waitStretch > 0) return;
    waitStretch = 1;
    // Only neck, waist and arms change; the legs keep their targets.
    apply(jointTarget, {-15, 15, K, K, K, K, 90, 1, 90, 1, K, K});
    rot3dArmL = -15, rot3dArmR = 15;
    rot3dspeed = 5;
    _angleStep = 5;
}

void CGRolm::poseCheer() {
    if (chear > 0) return;
    chear = 1;
    // Same targets as poseThrowIn, but the turn speed is 5 instead of 15, and unlike the other
    // action poses it does not clear the action counters.
    apply(jointTarget, {-1, 1, 20, -10, -20, -1, 70, 1, 70, 1, -45, -45});
    rot3dArmL = -45, rot3dArmR = 45;
    rot3dspeed = 5;
    _angleStep = 15;
}

void CGRolm::poseJump(int flag) {
    if (receive > 0) return;
    clearActions(*this);
    runCnt = 99;
    receive = 1;
    if (flag == 1) jump = 1;
    // clearActions does not clear jump, so a hop still running from an earlier receive also counts
    // as jumping.
    const bool jumping = jump != 0;
    // A jumping figure lifts its right arm with a straight elbow and spreads the arm yaws to 110
    // instead of 45.
    apply(jointTarget, {-15, 20, 90, -90, K, K, -45, 1, jumping ? -10 : -45, jumping ? 1 : 22, K, K});
    rot3dArmL = jumping ? -110 : -45;
    rot3dArmR = jumping ? 110 : 45;
    rot3dspeed = 15;
    _angleStep = 2;
}

void CGRolm::posePass() {
    if (pass > 0) return;
    clearActions(*this);
    runCnt = 99;
    pass = 1;
    apply(jointTarget, {-20, 20, K, K, 90, -45, 1, 20, -130, 1, K, K});
    rot3dArmL = -90, rot3dArmR = 45;
    rot3dspeed = 15;
    _angleStep = 10;
}

void CGRolm::poseKick(int flag) {
    if (kick > 0) return;
    clearActions(*this);
    runCnt = 99;
    kick = 1;
    if (flag == 1) {
        // Flag 1 bends both legs and ankles together instead of swinging one leg.
        apply(jointTarget, {-20, -20, -5, -5, -5, -5, 1, 1, 1, 1, -45, -45});
    } else if (_leg1Ang > _leg2Ang) {
        // The right leg kicks when the left one is ahead.
        apply(jointTarget, {-20, 20, -45, -30, 90, 1, 1, 1, 1, 1, K, -45});
    } else {
        // Otherwise the left leg swings forward, and the right ankle keeps its target.
        apply(jointTarget, {-20, 20, 90, 1, -45, -30, 1, 1, 1, 1, -45, K});
    }
    rot3dArmL = -90, rot3dArmR = 90;
    rot3dspeed = 15;
    _angleStep = 30;
}

void CGRolm::poseTrip() {
    if (trip > 0) return;
    clearActions(*this);
    runCnt = 99;
    trip = 1;
    // The waist bends 30 degrees plus a random share of 30 more; the right knee is bent or
    // straight at random.
    const int waist = 30 + int(30 * cgRandom01());
    const int knee = cgRandom01() < 0.5 ? -45 : -1;
    apply(jointTarget, {20, waist, 90, -45, 90, knee, -130, 1, -130, 1, -45, -45});
    rot3dArmL = -45, rot3dArmR = 45;
    rot3dspeed = 15;
    _angleStep = 3;
}

void CGRolm::poseThrowIn() {
    if (throwin > 0) return;
    clearActions(*this);
    runCnt = 99;
    throwin = 1;
    apply(jointTarget, {-1, 1, 20, -10, -20, -1, 70, 1, 70, 1, -45, -45});
    rot3dArmL = -45, rot3dArmR = 45;
    rot3dspeed = 15;
    _angleStep = 15;
}

// ---- physical poses ----

namespace {

// Releases the ragdoll: every part simulated, the plank out of the way and both welds gone.
// False when the figure has no ragdoll.
bool release(CGRolm& r, int& counter) {
    r.pushParts(1);
    r.isPhysicActive = true;
    clearActions(r);
    r.runCnt = 99;
    // The counter is set even without a ragdoll, so animate still runs the physical branch and
    // ends the action on schedule.
    counter = 1;
    if (!r.world || !r.body) return false;
    // Disabling the plank and destroying both welds frees body1 and body2. The pointers are nulled
    // so that placeAt can make the welds again and a later release does not destroy them twice.
    r.body->SetEnabled(false);
    if (r.bb1) r.world->DestroyJoint(r.bb1);
    if (r.bb2) r.world->DestroyJoint(r.bb2);
    r.bb1 = r.bb2 = nullptr;
    return true;
}

// The impulse acts at the body origin; the true argument wakes the body.
void push(b2Body* b, float x, float y) { b->ApplyLinearImpulse(b2Vec2(x, y), b->GetPosition(), true); }

void limitLegs(CGRolm& r) {
    // Used only after release returned true. Only the leg joints get limits; the arms and neck
    // swing freely.
    for (b2RevoluteJoint* j : {r.b2l1, r.b2l2, r.l1l3, r.l2l4, r.l3f1, r.l4f2}) j->EnableLimit(true);
}

void dampLimbs(CGRolm& r) {
    // The feet are not damped. driveJoint later replaces the damping of the bodies it drives.
    for (b2Body* b : {r.head, r.body1, r.body2, r.arm1, r.arm2, r.arm3, r.arm4, r.leg1, r.leg2, r.leg3, r.leg4})
        b->SetAngularDamping(2.0f);
}

}  // namespace

void CGRolm::poseFaint() {
    if (faint != 0) return;
    if (release(*this, faint)) {
        const double r1 = cgRandom11(), r2 = cgRandom11(), r3 = cgRandom11();
        // Both torso halves get the same upward impulse of 1.7 plus a quarter of the first random
        // value. The waist spin and the push on the left foot tip the figure over.
        const float up = float(1.7 + 0.25 * r1);
        push(body1, 0, up);
        push(body2, 0, up);
        body2->ApplyAngularImpulse(float(0.5 + 0.3 * r2), true);
        push(foot1, float(0.5 * r3), 0);
        limitLegs(*this);
        dampLimbs(*this);
    }
    // animate drives no joints during a faint, so the ragdoll falls limp. With all targets 0,
    // driveJoint would only switch the motors off.
    for (int& t : jointTarget) t = 0;
}

void CGRolm::goalieDive() {
    if (goaljump != 0) return;
    if (release(*this, goaljump)) {
        const float ballHeight = game ? game->ball.y : 0.0f;
        // The ball height scales the chest lift, capped at 1. A ball at height 10 gives 0.5, so
        // body1 gets 0.85 while body2 gets the full 1.7. Without a match only body2 rises.
        const float h = std::fmin(1.0f, ballHeight / 20);
        push(body1, 0, 1.7f * h);
        push(body2, 0, 1.7f);
        body2->ApplyAngularImpulse(0.25f, true);
        limitLegs(*this);
        dampLimbs(*this);
    }
    // Zero targets leave the motors of the neck, waist, legs and ankles off; driveSlideJoints
    // servos only the arms during a dive.
    apply(jointTarget, {0, 0, 0, 0, 0, 0, 40, 1, 40, 1, 0, 0});
    rot3dArmL = 5, rot3dArmR = 5;
    rot3dspeed = 10;
}

void CGRolm::poseSlide() {
    if (slide != 0) return;
    if (release(*this, slide)) {
        // The chest goes back and up while both feet go forward.
        push(body1, -0.5f, 0.5f);
        push(body2, 0, 0.5f);
        push(foot1, 0.1f, 0);
        push(foot2, 0.1f, 0);
        limitLegs(*this);
        dampLimbs(*this);
    }
    // A slide also servos the neck, waist, hips and knees, so these targets shape more than the
    // arms.
    apply(jointTarget, {0, 0, 1, 1, 80, -80, -190, 90, -190, 90, -30, -30});
}

// ---- servo ----

void CGRolm::driveJoint(Joint j, float g) {
    b2RevoluteJoint* rj = joint(j);
    if (!rj) return;
    const int t = jointTarget[j];
    if (t == 0) {
        rj->SetMotorSpeed(0);
        rj->EnableMotor(false);
        return;
    }
    // The error is in radians. Target 90 with the joint at 1.0 rad gives 0.571, above 0.4, so full
    // gain 6 asks for about 3.4 rad/s.
    const float e = float(t) * kPi / 180 - rj->GetJointAngle();
    const float size = std::fabs(e);
    float gain = g;
    // Gain shrinks in bands as the error shrinks. Below 0.15 rad (about 8.6 degrees) it is 0 and
    // the joint locks.
    if (size < 0.15f) gain = 0;
    else if (size < 0.2f) gain = g * 0.3f;
    else if (size < 0.3f) gain = g * 0.5f;
    else if (size < 0.4f) gain = g * 0.75f;
    rj->SetMotorSpeed(e * gain);
    rj->EnableMotor(true);
    if (gain != 0) {
        // While the joint moves, body B loses any damping set by dampLimbs or an earlier lock, so
        // the motor is not held back.
        rj->SetMaxMotorTorque(4);
        rj->GetBodyB()->SetAngularDamping(0);
        return;
    }
    // Close enough: the joint locks.
    rj->SetMotorSpeed(0);
    rj->SetMaxMotorTorque(0.1f);
    // A lock zeroes the spin of both bodies and sets very high damping. Body B's damping is reset
    // only when a later call finds a larger error.
    for (b2Body* b : {rj->GetBodyA(), rj->GetBodyB()}) {
        if (b->GetType() != b2_staticBody) b->SetAngularVelocity(0);
        b->SetAngularDamping(9999);
    }
}

void CGRolm::driveSlideJoints() {
    constexpr float kGain = 6;
    // A slide drives neck, waist, hips and knees; the ankles are never driven here.
    if (slide >= 1)
        for (Joint j : {kB1h, kB1b2, kB2l1, kB2l2, kL1l3, kL2l4}) driveJoint(j, kGain);
    // Dives and slides both drive the arms; a faint drives nothing.
    if (goaljump > 0 || slide >= 1)
        for (Joint j : {kB1a1, kA1a3, kB1a2, kA2a4}) driveJoint(j, kGain);
}

// ---- animation ----

namespace {

// Direction (x, z) from the figure to its run target and its length (0 when they coincide; the
// direction is then left unnormalised).
float aimAtRunTarget(CGRolm& r) {
    // The pitch z goes into runDir.y, and drift reads it back the same way.
    r.runDir = b2Vec2(r.runTo.x - r.pos3d.x, r.runTo.z - r.pos3d.z);
    const float d = r.runDir.Length();
    // At zero distance runDir stays shorter than kEpsilon, so drift barely moves the figure.
    if (d < kEpsilon) return 0;
    r.runDir *= 1.0f / d;
    return d;
}

void drift(CGRolm& r, float by) {
    r.pos3d.x += by * r.runDir.x;
    r.pos3d.z += by * r.runDir.y;
}

}  // namespace

void CGRolm::animate() {
    // Cleared every frame because limb3d adds each child's angle onto its parent's.
    for (float& a : _inheretAng) a = 0;
    const bool physical = faint || goaljump || slide;

    if (physical) {
        if (goaljump || slide) driveSlideJoints();
        if (body1) {
            // The height comes from the chest body's world y, offset and scaled by 5.
            pos3d.y = (body1->GetPosition().y - 2.597f) * 5;
            _body1Ang = body1->GetAngle() * kRadToDeg;
        }
        // The head and body2 angles are not read back; they keep their last kinematic values.
        const std::pair<float*, b2RevoluteJoint*> readBack[] = {
            {&_leg1Ang, b2l1}, {&_leg2Ang, b2l2}, {&_leg3Ang, l1l3}, {&_leg4Ang, l2l4}, {&_arm1Ang, b1a1},
            {&_arm2Ang, b1a2}, {&_arm3Ang, a1a3}, {&_arm4Ang, a2a4}, {&_foot1Ang, l3f1}, {&_foot2Ang, l4f2}};
        for (const auto& [angle, j] : readBack)
            if (j) *angle = j->GetJointAngle() * kRadToDeg;
        // Each counter starts at 1 in release and advances once per frame, so the faint, dive and
        // slide end after 80, 70 and 60 frames.
        if (faint >= 1) faint += 1;
        if (goaljump >= 1) goaljump += 1;
        if (slide >= 1) slide += 1;

        if (faint >= 81) {
            faint = 0;
            standup = 1;
            placeAt(kParkX, kParkY);
        }
        if (goaljump >= 71) {
            goaljump = 0;
            standup = 1;
            placeAt(kParkX, kParkY);
        } else if (goaljump >= 1 && standup == 0) {
            // A diving keeper re-aims every frame and moves 1.1 per frame toward runTo.
            aimAtRunTarget(*this);
            drift(*this, 1.1f);
        }
        if (slide >= 61) {
            slide = 0;
            standup = 1;
            placeAt(kParkX, kParkY);
        } else if (slide >= 1 && standup == 0) {
            // A slide aims once, on its first frame here (counter 2), and then slows: 58/30, about
            // 1.93, down to 1/30 at 59.
            if (slide == 2) aimAtRunTarget(*this);
            drift(*this, float(60 - slide) / 30);
        }
    } else if (trip >= 1) {
        // The trip height is a damped bounce that sinks below ground. At 13 it is about 14.8 -
        // 3.25 = 11.5; at 50 the sine is 0 and the height is -12.5, which stand-up then raises.
        const int a = trip + 1;
        pos3d.y = std::fabs(std::sin(kPi * a / 25) * (20 - a / 2.5f)) - 0.25f * a;
        const int old = trip;
        trip = a;
        // The old value is tested, so the last frame still writes the new counter and height
        // before stand-up begins.
        if (old >= 50) {
            trip = 0;
            standup = 1;
        }
    } else if (standup >= 1) {
        const int s = standup;
        // Stand-up takes 17 frames. The waist bends 15 degrees per frame through step 9, then
        // straightens by 15 per frame while it is positive, and the chest angle moves 10 per frame
        // toward -10.
        if (s == 1) resetJoints();
        // From step 9 a negative height rises by 1 per frame, so a trip ending at -12.5 is at -3.5
        // when the end forces 0.
        if (s >= 9 && pos3d.y < 0) pos3d.y += 1;
        while (_body1Ang > 180) _body1Ang -= 360;
        while (_body1Ang < -180) _body1Ang += 360;
        if (s <= 9) _body2Ang += 15;
        else if (_body2Ang > 0) _body2Ang -= 15;
        // The kinematic step below then moves body2 toward the angle it already has, so body2
        // follows this value.
        jointTarget[kB1b2] = int(_body2Ang);
        if (_body1Ang >= -10 && _body1Ang < 0) _body1Ang = -10;
        else if (_body1Ang < -10) _body1Ang += 10;
        else if (_body1Ang > 0) _body1Ang -= 10;
        standup = s + 1;
        if (standup >= 18) {
            pos3d.y = 0;
            standup = 0;
            resetJoints();
        }
    } else if (receive >= 1) {
        if (jump >= 1) {
            // The hop peaks at height 12 when jump is 15 and is back at 0 at 30.
            pos3d.y = std::fabs(std::sin(kPi * jump / 30) * 12);
            jump += 1;
        } else if (receive <= 20) {
            drift(*this, 0.5f);
        }
        receive += 1;
        const bool jumping = jump >= 1;
        if ((!jumping && receive == 15) || (jumping && receive == 30)) {
            // The standing pose clears the counters; the receive itself runs on to its end.
            const int keep = receive;
            resetJoints();
            receive = keep;
        }
        if (jump >= 30) {
            jump = 0;
            pos3d.y = 0;
        }
        // Without a hop the receive ends at 20. After a hop it runs until the ball is below height
        // 5 or the counter passes 49.
        if (jump == 0 && receive == 20) receive = 0;
        else if (receive > 49) receive = 0;
        else if (receive > 20 && jump == 0 && game && game->ball.y < 5) receive = 0;
    } else if (kick >= 1) {
        // The kick lifts the figure in the same 12-high arc over 30 frames.
        const int k = kick + 1;
        pos3d.y = std::fabs(std::sin(kPi * k / 30) * 12);
        const int old = kick;
        kick = k;
        if (old >= 30) {
            kick = 0;
            pos3d.y = 0;
            resetJoints();
        }
    } else if (pass >= 1) {
        const int old = pass;
        pass += 1;
        if (old >= 15) {
            pass = 0;
            resetJoints();
        }
    } else if (waitJump >= 1) {
        const int w = waitJump;
        // There are two hops of height 8, one for counts 1-30 and one for 30-60. The standing pose
        // returns at 19 and 49, and the crouch returns at 30.
        pos3d.y = std::fabs(std::sin(kPi * w / 30) * 8);
        waitJump = w + 1;
        if (w == 19 || w == 49) resetJoints();
        if (waitJump == 30) poseWaitJump();
        if (waitJump >= 61) {
            waitJump = 0;
            pos3d.y = 0;
        }
    } else if (waitFoot >= 1) {
        const int old = waitFoot;
        waitFoot += 1;
        if (old >= 60) {
            waitFoot = 0;
            resetJoints();
        }
    } else if (waitStretch >= 1) {
        const int old = waitStretch;
        waitStretch += 1;
        if (old >= 50) {
            waitStretch = 0;
            resetJoints();
        }
    } else if (chear >= 1) {
        const int k = chear;
        pos3d.y = std::fabs(std::sin(kPi * k / 30) * 12);
        // Cheering drifts along the runDir last set by walk or a dive.
        drift(*this, 0.5f);
        chear = k + 1;
        if (k >= 30) {
            chear = 0;
            resetJoints();
        }
    } else if (throwin >= 1) {
        // A throwin of 1 is left alone here, so the pose holds until the counter becomes 2.
        // resetJoints clears the counter, so 4 is written after it.
        if (throwin == 2) {
            resetJoints();
            throwin = 4;
        } else if (throwin >= 3) {
            const int old = throwin;
            throwin += 1;
            if (old > 29) throwin = 0;
        }
    } else {
        walk();
    }

    // Both run every frame, physical or not.
    clampToPitch();
    turn();

    if (!physical) {
        for (int i = 0; i < kPartCount; ++i) {
            // Each part angle except the chest's moves by _angleStep. From 55 toward 110 with step
            // 25 it goes 80, 105, 110.
            const float target = i == kBody1 ? -10.0f : float(jointTarget[partJoint(i)]);
            partAng(i) = approach(partAng(i), target, _angleStep);
        }
    }

    // Seeding body1's entry makes every part inherit the chest angle.
    _inheretAng[kBody1] = _body1Ang;
    // Each row holds parent, child and mode, with parents before their children, so each child
    // starts from a position placed this frame.
    static const int kChain[12][3] = {{1, 0, 0}, {1, 2, 1}, {2, 3, 1}, {3, 5, 1}, {2, 4, 1},  {4, 6, 1},
                                      {1, 7, 2}, {7, 9, 1}, {1, 8, 2}, {8, 10, 1}, {5, 11, 1}, {6, 12, 1}};
    for (const auto& link : kChain) limb3d(link[0], link[1], link[2]);
    _inheretAng[kBody1] = 0;

    if (run == 0) {
        // This is added after limb3d placed the head this frame, so the sway does not build up
        // over frames.
        _headPos.x += 0.1f * std::cos(float(life) / 25);
        _headPos.y += 0.1f * std::cos(float(life) / 18);
    }
}

void CGRolm::walk() {
    // A figure still in the air sinks by 2 per frame.
    if (pos3d.y > 0) pos3d.y = std::fmax(0.0f, pos3d.y - 2);
    const float d = aimAtRunTarget(*this);
    // dontRun caps the speed at a jog. At distance 100 a figure runs at 1.4 without it and jogs at
    // 1.0 with it.
    const bool sprint = (d > 120 || (dontWalk && d > 2) || (role == 1 && d > 2)) && !dontRun;
    if (sprint || (d > 60 && !dontRun)) {
        if (sprint) {
            // The speed factor acts along the pitch only.
            pos3d.x += 1.8f * speed * runDir.x;
            pos3d.z += 1.8f * runDir.y;
        } else {
            drift(*this, 1.4f);
        }
        // From rest runCnt is 99, so the first stride is set at once; after that strides alternate
        // every 11 frames.
        if (runCnt >= 11) {
            if (run == 1) runPhase2();
            else runPhase1();
        }
    } else if (d > 2) {
        drift(*this, 1.0f);
        if (runCnt >= 14) {
            if (run == 1) runPhase4();
            else runPhase3();
        }
    } else if (d > 0.2f && d < 2) {
        // Close to the target the figure steps 0.2 and takes its own position as the target, so
        // the next frame finds distance 0 and stands.
        drift(*this, 0.2f);
        runTo = pos3d;
    } else {
        // Standing re-applies the standing pose every frame and swings both arms together by up to
        // 20 degrees.
        run = 0;
        resetJoints();
        const float sway = 20 * std::sin(float(life) / 20);
        rot3dArmL = sway - 10;
        rot3dArmR = sway + 10;
    }
    runCnt += 1;
}

void CGRolm::clampToPitch() {
    // Clamping runs only with a match and an active figure, while intro is 999 and end is 0.
    if (!game || !active || game->intro != 999 || game->end != 0) return;
    CGGame& g = *game;
    // The ball holder is kept 10 units further inside than the others.
    const int margin = KI == g.hasBall ? 14 : 4;
    const float limitX = float(g.MAXX - margin - 4), limitZ = float(g.MAXZ - margin);
    // In range, the lambda returns before touching dribbel; only the figure's own position resets
    // it.
    auto clampTo = [&g](float& v, float limit, bool resetsDribble) {
        if (v > limit) v = limit;
        else if (v < -limit) v = -limit;
        else return;
        if (resetsDribble) g.dribbel = 0;
    };
    clampTo(pos3d.x, limitX, true);
    clampTo(pos3d.z, limitZ, true);
    clampTo(runTo.x, limitX, false);
    if (streetMode) return;
    // A keeper holding the ball inside the BLOCKZ band, with no goal kick, is kept within HALFX -
    // 14 along x.
    if (role == 1 && KI == g.hasBall && std::fabs(pos3d.z) < g.BLOCKZ && g.goalkick == 0)
        clampTo(pos3d.x, float(g.HALFX - 14), true);
    // Where |x| exceeds 100, z may not go below -5.5 times BLOCKZ.
    if (std::fabs(pos3d.x) > 100 && pos3d.z < -5.5f * g.BLOCKZ) pos3d.z = -5.5f * g.BLOCKZ;
}

void CGRolm::turn() {
    if (goaljump != 0) {
        // The keeper turns sideways as the dive starts and keeps that facing.
        if (goaljump <= 3) {
            // The facing depends on the side of the pitch and on whether the target's z is at or
            // below the keeper's. It is set only on the first three frames of the dive.
            const bool near = runTo.z <= pos3d.z;
            if (near) rot3d = pos3d.x >= 0 ? 110.0f : 70.0f;
            else rot3d = pos3d.x >= 0 ? -110.0f : -70.0f;
        }
    } else if (slide != 0) {
        // The angle of the run direction, negated like the other rot3d angles here.
        rot3d = -std::atan2(runDir.y, runDir.x) * kRadToDeg;
    } else if (trip != 0) {
        // unchanged
    } else if (faint == 0 && game) {
        float tx = game->ball.x, tz = game->ball.z;
        // A running figure that is not defending faces its run target; any other figure faces the
        // ball. With no match, or during a faint, the facing stays.
        if (run != 0 && defend == 0) tx = runTo.x, tz = runTo.z;
        rot3d = -std::atan2(tz - pos3d.z, tx - pos3d.x) * kRadToDeg;
    }
}

void CGRolm::limb3d(int P, int C, int mode) {
    // Arms and feet, indices from kArm1 on, get a 90 degree offset.
    auto offset = [](int i) { return i >= kArm1 ? 90.0f : 0.0f; };
    const float aP = (offset(P) + _inheretAng[P]) * kDegToRad;
    const float hP = length3d[P] / 2;
    b2Vec2 j = partPos(P);
    // The joint point is half the parent's length from its centre: at one end for mode 0, the
    // other end for mode 1, and the centre itself for mode 2.
    if (mode == 0) j += b2Vec2(-hP * std::sin(aP), hP * std::cos(aP));
    else if (mode == 1) j += b2Vec2(hP * std::sin(aP), -hP * std::cos(aP));
    const float childAng = partAng(C);
    const float aC = (offset(C) + _inheretAng[P] + childAng) * kDegToRad;
    const float hC = length3d[C] / 2;
    const float w = hC * std::sin(aC), v = hC * std::cos(aC);
    // For example, a parent at (0, 0) with angle 0 and half-length 10 in mode 1 gives a joint at
    // (0, -10). A child with half-length 5 and angle 0 then lands at (0, -15).
    if (C >= kArm1 || mode == 1) partPos(C) = j + b2Vec2(w, -v);
    else partPos(C) = j + b2Vec2(-w, v);
    // The child's accumulated angle is passed down to its own children.
    _inheretAng[C] = _inheretAng[P] + childAng;
}

CGRolm::Joint CGRolm::partJoint(int part) {
    // Each part follows the joint at its parent's end: head the neck, both torso parts the waist,
    // and arm3 the elbow below arm1.
    static const Joint kFollows[kPartCount] = {kB1h,  kB1b2, kB1b2, kB2l1, kB2l2, kL1l3, kL2l4,
                                               kB1a1, kB1a2, kA1a3, kA2a4, kL3f1, kL4f2};
    return kFollows[part];
}
