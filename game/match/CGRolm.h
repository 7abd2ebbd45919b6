#pragma once
// One player figure: a Box2D ragdoll in a side-view plane (simulated only while it falls, dives or
// slides), a kinematic skeleton posed from joint target angles the rest of the time, and 13 part
// sprites placed on the pitch by a pseudo-3D projection and ordered by depth.
// A plain structure with functions over it; it lives inside the match record or in a screen that
// shows figures without a match (then `game` is null).
#include <box2d/box2d.h>

#include "platform/foundation/Geometry.h"

class QNSprite;
class QNSpriteBatchNode;
struct CGGame;

// Screen point (match layer) of the ground point (x, z) of the pitch.
CGPoint projectPoint(float x, float z);

struct CGRolm {
    // Body list, in the order of initPosX/initPosY/initAng, placement and activation.
    static constexpr int kBodyCount = 14;
    // Part indices of the skeleton and its sprites; slots 13-29 of the 30-element arrays are unused.
    enum Part { kHead, kBody1, kBody2, kLeg1, kLeg2, kLeg3, kLeg4, kArm1, kArm2, kArm3, kArm4, kFoot1, kFoot2 };
    static constexpr int kPartCount = 13;
    static constexpr int kSlots = 30;
    // The twelve revolute joints, in the order of `jointTarget`.
    enum Joint { kB1h, kB1b2, kB2l1, kB2l2, kL1l3, kL2l4, kB1a1, kB1a2, kA1a3, kA2a4, kL3f1, kL4f2 };
    static constexpr int kJointCount = 12;

    CGGame* game = nullptr;  // owning match; null on a screen without a match
    QNSpriteBatchNode* batch = nullptr;
    b2World* world = nullptr;

    b2Body* head = nullptr;
    b2Body* body = nullptr;  // the base plank
    b2Body* body1 = nullptr;
    b2Body* body2 = nullptr;
    b2Body* leg1 = nullptr;
    b2Body* leg2 = nullptr;
    b2Body* leg3 = nullptr;
    b2Body* leg4 = nullptr;
    b2Body* arm1 = nullptr;
    b2Body* arm2 = nullptr;
    b2Body* arm3 = nullptr;
    b2Body* arm4 = nullptr;
    b2Body* foot1 = nullptr;
    b2Body* foot2 = nullptr;
    b2Body* hand1 = nullptr;  // never created
    b2Body* hand2 = nullptr;  // never created

    float initPosX[kSlots] = {};
    float initPosY[kSlots] = {};
    float initAng[kSlots] = {};

    b2WeldJoint* bb1 = nullptr;  // plank to body1
    b2WeldJoint* bb2 = nullptr;  // plank to body2

    b2RevoluteJoint* b1h = nullptr;
    b2RevoluteJoint* b1b2 = nullptr;
    b2RevoluteJoint* b2l1 = nullptr;
    b2RevoluteJoint* b2l2 = nullptr;
    b2RevoluteJoint* l1l3 = nullptr;
    b2RevoluteJoint* l2l4 = nullptr;
    b2RevoluteJoint* b1a1 = nullptr;
    b2RevoluteJoint* b1a2 = nullptr;
    b2RevoluteJoint* a1a3 = nullptr;
    b2RevoluteJoint* a2a4 = nullptr;
    b2RevoluteJoint* l3f1 = nullptr;
    b2RevoluteJoint* l4f2 = nullptr;
    b2RevoluteJoint* a3h1 = nullptr;  // never created
    b2RevoluteJoint* a4h2 = nullptr;  // never created
    // Target angle of each joint in whole degrees; 0 means no target (the servo's motor is off),
    // so a straight joint is written as 1 or -1.
    int jointTarget[kJointCount] = {};

    QNSprite* shadow = nullptr;
    QNSprite* shadow2 = nullptr;
    QNSprite* arrowAct = nullptr;  // marker above the controlled figure
    QNSprite* arrowDir = nullptr;  // direction marker at the feet

    int KI = 0;    // figure index 0-21
    int team = 0;  // 1 or 2
    int role = 0;  // 1 is the goalkeeper
    int life = 0;  // frames
    float speed = 1.0f;
    bool active = true;

    // Action counters, 0 when idle.
    int faint = 0;
    int goaljump = 0;
    int standup = 0;
    int waitJump = 0;
    int waitFoot = 0;
    int waitStretch = 0;
    int chear = 0;
    int receive = 0;
    int jump = 0;
    int pass = 0;
    int kick = 0;
    int trip = 0;
    int slide = 0;
    int throwin = 0;
    int run = 0;     // stride: 0 none, 1 or 2
    int runCnt = 0;  // frames since the last stride change; 99 at rest
    b2Vec2 runDir{0, 0};

    float length3d[kSlots] = {};
    float cord1z3d[kSlots] = {};
    float cord2z3d[kSlots] = {};

    b2Vec3 pos3d{0, 0, 0};  // pitch position; y is the height above the ground
    b2Vec2 pos2dfoot{0, 0};
    b2Vec2 pos2dhead{0, 0};
    b2Vec3 runTo{0, 0, 0};
    b2Vec3 basePos{0, 0, 0};
    bool dontWalk = false;
    bool dontRun = false;
    int defend = 0;
    int interceptCnt = 0;

    float rot3dnow = 0, rot3dArmLnow = 0, rot3dArmRnow = 0, rot3dLegLnow = 0, rot3dLegRnow = 0;
    float rot3dspeed = 0;
    float rot3d = 0, rot3dArmL = 0, rot3dArmR = 0, rot3dLegL = 0, rot3dLegR = 0;
    int inxHeadLast = 999;
    bool onScreenLast = false;

    // Side-view centres relative to the chest, and angles relative to the parent (degrees).
    b2Vec2 _headPos{0, 0}, _body1Pos{0, 0}, _body2Pos{0, 0};
    b2Vec2 _leg1Pos{0, 0}, _leg2Pos{0, 0}, _leg3Pos{0, 0}, _leg4Pos{0, 0};
    b2Vec2 _arm1Pos{0, 0}, _arm2Pos{0, 0}, _arm3Pos{0, 0}, _arm4Pos{0, 0};
    b2Vec2 _foot1Pos{0, 0}, _foot2Pos{0, 0}, _hand1Pos{0, 0}, _hand2Pos{0, 0};
    float _headAng = 0, _body1Ang = 0, _body2Ang = 0;
    float _leg1Ang = 0, _leg2Ang = 0, _leg3Ang = 0, _leg4Ang = 0;
    float _arm1Ang = 0, _arm2Ang = 0, _arm3Ang = 0, _arm4Ang = 0;
    float _foot1Ang = 0, _foot2Ang = 0, _hand1Ang = 0, _hand2Ang = 0;
    float _inheretAng[kSlots] = {};
    float _angleStep = 0;

    QNSprite* _part3d[kSlots] = {};
    bool isPhysicActive = false;

    // ---- creation, colours, placement, drawing ----
    // The construction-time values (also applied by the match set-up before `create`).
    void defaults();
    // Sprites in `batch`, bodies and joints in `world` at pixel point (x, y), colours. Set `game`,
    // `KI`, `team` and `active` first.
    void create(QNSpriteBatchNode* batch, b2World* world, float x, float y);
    void setColors();
    void storeInitialPose();
    // Parks the ragdoll: bodies disabled at their stored pose shifted by (x/32, y/32) m, welds
    // re-made, standing pose.
    void placeAt(float x, float y);
    void pushParts(int flag);
    // Screen point of a part from its two projected ends; scales a and b by 0.21 in place.
    CGPoint projectPart(b2Vec2& a, b2Vec2& b);
    void draw();

    // ---- poses and animation ----
    void updateCounters();
    void animate();
    void resetJoints();
    void runPhase1();
    void runPhase2();
    void runPhase3();
    void runPhase4();
    void poseWaitJump();
    void poseWaitFoot();
    void poseWaitStretch();
    void poseCheer();
    void poseJump(int flag);
    void posePass();
    void poseKick(int flag);
    void poseTrip();
    void poseThrowIn();
    // Physical poses: the ragdoll is released and pushed.
    void poseFaint();
    void goalieDive();
    void poseSlide();
    void driveJoint(Joint joint, float gain);
    void driveSlideJoints();
    void limb3d(int parent, int child, int mode);
    // Steps of `animate`: walking or running toward runTo, the pitch limits, the facing target.
    void walk();
    void clampToPitch();
    void turn();

    // The body of the body list, the joint of a target slot, and the position and angle fields by
    // part index (13 and 14 are the hands).
    b2Body* bodyAt(int k) const;
    // The joint whose target a part's angle follows (the chest has a fixed target instead).
    static Joint partJoint(int part);
    b2RevoluteJoint* joint(Joint j) const;
    b2Vec2& partPos(int part);
    float& partAng(int part);

    // Active and in no action: may chase, press or take the ball (defined with the match's tools).
    bool isReady() const;
};
