#pragma once
// The match ball: pseudo-3D pitch coordinates (x along the pitch, y height, z across), velocity
// per frame, fixed gravity and bounce losses, a 120-frame prediction, goal frames, nets and fences.
// Not a physics body. Plain record; the functions below act on it.
#include <box2d/b2_math.h>

class QNSprite;
class QNSpriteBatchNode;
struct CGGame;

struct CGBall {
    static constexpr int kPreview = 120;

    void* game = nullptr;  // the owning CGGame, set by the match set-up
    // Sprites (owned by the batch). With a null batch the ball draws nothing: its state, speed,
    // rolling angle and flight time still advance exactly as when drawn.
    QNSpriteBatchNode* batch = nullptr;
    QNSprite* anim[8] = {};  // 0 the ball, 3-7 the trail; 1 and 2 unused
    QNSprite* shadow = nullptr;
    QNSprite* shadow2 = nullptr;
    QNSprite* dots[8] = {};
    float gravity = 0.09f;
    float x = 0, y = 0, z = 0;
    float accX = 0, accY = 0, accZ = 0;
    float speed = 0;       // horizontal speed of the last drawn step
    int flyTime = 0;       // drawn steps since the last kick or shot
    float roleAng = 0;     // rolling angle (radians)
    b2Vec3 preview[kPreview] = {};  // predicted positions, 0 the present one
    b2Vec3 pos3dPrev{0, 0, 0};
    b2Vec3 posAtLine{0, 0, 0};  // crossing of the plane 3 units behind a goal line in the last step
    bool hitPole = false;
    bool hitFence = false;

    CGGame* match() const { return static_cast<CGGame*>(game); }

    // Creates the sprites (when there is a batch) and the initial state.
    void init(QNSpriteBatchNode* batchNode);
    // At rest at a point.
    void setPosition(float px, float py, float pz);
    // A pass toward the ground point (tx, tz); lob 1 allows a lofted ball at medium range.
    void kick(int tx, int tz, float power, int lob, int sound);
    void shoot(int tx, int tz, float power);
    // One frame of flight; with isPreview 1 only the physical state moves.
    void move(int isPreview);
    void updatePreview();
    // Posts, crossbar, nets and fences for the step just made.
    void collideGoal();
    // Where the last step crossed the plane x = X, or (0, 0, 0).
    b2Vec3 crossingAtX(float X) const;
};
