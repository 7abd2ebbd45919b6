#pragma once
// The whole state of one match: a plain record with the functions of the match acting on it.
// Team 1 (figures 0-10, goalkeeper 0) is the player's side, team 2 (11-21, goalkeeper 11) the
// computer's. Per-side arrays of three are indexed by the side number 1 or 2; element 0 is unused.
//
// Restart codes (goal, out, kickoff, goalkick, corner, throwin): goal 1/2 (that team scored),
// goal kick 1/2, corner 10/20, throw-in 100/200, kickoff 1/2 (the side kicking off).
//
// The match is frame-locked: every step is one 1/60 s frame, and every random number comes from
// cgRandom(). The record is large (the distance table alone is 160 KB): allocate it on the heap.
// A match set up with a null layer runs headless: no sprites, figures and ball get a null batch.
#include <box2d/b2_math.h>

#include "game/match/CGBall.h"
#include "game/match/CGRolm.h"
#include "platform/foundation/Geometry.h"

class b2World;
class QNLayer;
class QNSprite;
class QNSpriteBatchNode;

struct CGGame {
    static constexpr int kFigures = 22;

    CGGame();
    ~CGGame();  // destroys world
    CGGame(const CGGame&) = delete;
    CGGame& operator=(const CGGame&) = delete;

    QNLayer* gameLayer = nullptr;  // pitch, figures and ball; the camera moves and scales it
    CGRect pitchPicture{};         // the pitch's picture in gameLayer's points; empty when none is drawn
    QNLayer* hudLayer = nullptr;   // the overlay; layer of the interstitial requests
    b2World* world = nullptr;      // owned
    QNSpriteBatchNode* batch = nullptr;  // "Rolm_.png"
    CGRolm rolm[kFigures];
    CGBall ball;
    QNSprite* spriteGoal[4] = {};  // back and front post of the -x goal, then of the +x goal
    QNSprite* spriteFlag[4] = {};  // corner flags (none in a street match)
    float distance_table[200][200] = {};  // [j][k] = sqrt((2j)^2 + (2k)^2)
    float BLOCKX = 55;
    float BLOCKZ = 43;
    int HALFX = 494;
    int HALFZ = 214;
    int MAXX = 590;
    int MAXZ = 270;
    int rolms = 0;
    int pause = 0;
    int singleStep = 0;
    int period = 0;       // 0 before the first period, 1 first half, 2 second half
    float time = 0;       // 3600 units per match minute
    float timeStep = 30;  // clock units per frame of open play
    int timeAdd = 0;      // stoppage minutes of this half, 0 until drawn
    float side = 0;       // -1 first half (team 1 attacks +x), +1 second half
    int goal = 0;
    int out = 0;
    int start = 0;        // 1 from the kickoff whistle on: the clock and possession count
    int end = 0;          // frames since the half- or full-time whistle
    int won = 0;          // 1 team 1 won, 2 team 2 won, 0 draw
    b2Vec3 outPos{0, 0, 0};
    int timer = 0;
    int camReplay = 0;
    bool camOn = false;
    int stat_score[3] = {};
    int stat_ball[3] = {};
    int stat_shots[3] = {};
    int stat_passes[3] = {};
    int stat_passok[3] = {};
    int stat_corner[3] = {};
    int intro = 0;        // counts up to 220, then 999 = play under way
    int kickoff = 0;
    int goalkick = 0;
    int corner = 0;
    int throwin = 0;
    int hasCtrl = -1;     // figure the human controls
    int hasBall = -1;
    int hadBall = -1;
    int getBall = -1;
    int evalRun = 0;
    int evalCtrl = 0;
    int lastTouch = -1;
    int dribbel = 0;
    int timeBall = 0;
    int goalieJump = 0;
    int goalieDelay = 0;
    int prev_camx = 0;
    int prev_camy = 0;
    int hasBall_camx = 0;
    float pref_goalie[3] = {};
    float pref_defense[3] = {};
    float pref_offense[3] = {};
    int waitButton = -2;  // -2 before the first kickoff, 1 waiting, -1 act now, 0 idle
    int lastButton = 0;
    int lastButtonReset = 0;
    float joyX = 0;
    float joyY = 0;
    float joyXlast = 1;
    float joyYlast = 0;
    float joyXrunTo = 0;
    float joyYrunTo = 0;
    int button1 = 0;      // 0 up, > 0 frames held, -1 released and not consumed
    int button2 = 0;
    int buttonPressTime = 0;
    int direct = 0;       // armed button action: 1 pass, 2 shot
    CGPoint touchEndNodeSpace{0, 0};
    int touchEndPassTo = -1;     // figure tapped as pass receiver, -1 none; cleared by the kick using it
    int touchEndShotSide = 0;    // post a tap beyond the goal line aims at: 1 the +z post, -1 the -z one
    float worldTimeStep = 1.0f / 60.0f;
    int velocityIterations = 4;
    int positionIterations = 4;

    // Defaults of a new match from the option globals.
    CGGame* reset();
    // Pitch, world, figures, ball, distance table and team factors. A null layer: headless.
    b2World* setupMatch(QNLayer* layer);
    void startReplayRecording();
    void stopReplayRecording();

    // One frame.
    void step();

    // Periods and restarts.
    void startPeriod();
    void placeKickoff();
    void placeGoalKick();
    void placeCorner();
    void placeThrowIn();

    // Camera: follows the target x and the ball's z on the match layer, and shows nothing past the
    // pitch's picture.
    void updateCamera(int targetX);

    // Shared tools.
    float distance(float x1, float z1, float x2, float z2) const;
    float distanceToRunTarget(int i) const;
    void randomRunTarget(int i);
    // The active figure of a side (1 or 2) nearest to (x, z), -1 when it has none.
    int nearestActive(int team, float x, float z, int except = -1) const;
    // A random set-piece receiver: k = trunc(r * span + first), drawn again while k does not play or
    // is the taker, at most kReceiverDraws times; then the taker's nearest playing team-mate (-1 if none).
    static constexpr int kReceiverDraws = 100;
    int drawReceiver(double span, int first, int taker);

    // Computer play and control (the step calls these once per frame).
    struct Control {
        int idle = -1;         // figure that may take an idle pose
        int passPreview = -1;  // receiver the human's pass would go to
    };
    Control updateControl(bool switchRequest);
    void stepFigures(const Control& control);
    void positionLooseBall();
    void positionInPossession();
    int choosePassTarget(int from);
    void playOpen(int i);
    void takeSetPiece(int i);
    void defend(int i);
    // Parts of playOpen: where a figure away from the ball stands, and the figure sent for the ball.
    void shapeOpenPlay(int i);
    void chaseBall(int i);
    // Attacking sign of a side (1 or 2): +1 when it attacks +x.
    int attackSign(int team) const;
    // A connected controller's left stick, read once per frame: always a unit vector or (0, 0).
    void controllerStick(float x, float y);

    // Helpers of the step.
    bool buttonReleased() const { return button1 == -1 || button2 == -1; }
    bool setPiecePending() const { return kickoff || goalkick || corner || throwin; }
    void playSound(const char* file, float pitch, float gain) const;
    void requestInterstitial(const char* tag) const;
    void addPitchDressing();
    // The human takes figure k when it is a team 1 figure; the aim points at the goal team 1 attacks.
    void takeControl(int k);
    // Figure k, or the nearest active figure of its side to (x, z) when k does not play.
    int restartTaker(int k, float x, float z) const;
    // Common end of a goal kick, corner or throw-in: field = code, every other restart cleared.
    void endPlacement(int& field, int code);
    // The half-time and full-time whistles: no restart, not even a goal's kickoff, outlives them.
    void endPendingRestarts();
    // A figure left in a set-piece pose by a restart that has ended without it stands again.
    void endSetPiecePoses();
    void fullTimeResults();
};
