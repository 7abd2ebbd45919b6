/*
 * Sets up a match and serves the match logic. reset fills the pitch sizes (shrunk in street mode)
 * and zeroes match, camera and input state; setupMatch relies on those sizes when it lays the
 * pitch picture, builds the Box2D world with a ground box, creates every figure in the rolm array
 * and the ball, and fills the distance table and side preferences. The shared tools answer
 * distances from that table, nearest or random teammates and readiness, and updateCamera moves and
 * zooms gameLayer each frame, stopping at the pitch picture's edge.
 */
#include "game/match/CGGame.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/base/QNDirector.h"
#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "framework/services/GameEngineDevice.h"
#include "game/match/CGMatchServices.h"
#include "game/match/CGOptions.h"
#include "game/match/CGRandom.h"
#include "game/match/CGTeam.h"
#include "game/match/SpriteFromBatch.h"
#include "platform/display/DeviceProfile.h"

CGGame::CGGame() {
    for (CGRolm& r : rolm) r.defaults();
}

CGGame::~CGGame() {
    // The figures' bodies and joints go with the world.
    delete world;
}

CGGame* CGGame::reset() {
    gameLayer = nullptr;
    hudLayer = nullptr;
    batch = nullptr;

    // Street mode shrinks x by 0.62 and z by 0.71: HALFX 494 becomes 306, HALFZ 214 becomes 151,
    // and the fences move onto those lines.
    const float sx = streetMode ? 0.62f : 1.0f;
    const float sz = streetMode ? 0.71f : 1.0f;
    BLOCKX = 55 * sx;
    BLOCKZ = 43 * sz;
    HALFX = int(494 * sx);
    HALFZ = int(214 * sz);
    MAXX = int(590 * sx);
    MAXZ = int(270 * sz);
    if (streetMode) {
        MAXX = HALFX;
        MAXZ = HALFZ;
    }

    time = 0;
    rolms = pause = singleStep = period = 0;
    static const int kDivisor[4] = {3, 5, 8, 15};
    // gameLength picks the divisor, out-of-range values clamped: 0 gives timeStep 30, 3 gives 6.
    timeStep = 90.0f / float(kDivisor[std::clamp(gameLength, 0, 3)]);

    timeAdd = 0;
    side = 0;
    goal = out = start = end = won = 0;
    outPos = b2Vec3(0, 0, 0);
    timer = camReplay = 0;
    camOn = false;
    intro = kickoff = goalkick = corner = throwin = 0;

    // −1 marks no figure for these indices.
    hasCtrl = hasBall = hadBall = getBall = lastTouch = -1;
    evalRun = evalCtrl = dribbel = timeBall = goalieJump = goalieDelay = 0;
    prev_camx = prev_camy = hasBall_camx = 0;

    // Index 0 is unused; the values for sides 1 and 2 are overwritten from the teams by
    // setupMatch.
    pref_goalie[1] = pref_defense[1] = pref_offense[1] = 1.0f;
    pref_goalie[2] = pref_defense[2] = pref_offense[2] = 0.5f;

    for (int s = 0; s < 3; ++s)
        stat_score[s] = stat_ball[s] = stat_shots[s] = stat_passes[s] = stat_passok[s] = stat_corner[s] = 0;

    waitButton = -2;
    lastButton = lastButtonReset = 0;
    joyX = joyY = 0;
    joyXlast = 1.0f;
    joyYlast = joyXrunTo = joyYrunTo = 0;
    button1 = button2 = buttonPressTime = direct = 0;
    touchEndNodeSpace = CGPointMake(0, 0);
    touchEndPassTo = -1;
    touchEndShotSide = 0;
    // Answers this, so a call can be chained.
    return this;
}

namespace {
// Which figures play: all in a normal match, five a side in the street, eight in training.
bool figurePlays(int i) {
    // Street mode keeps the ten listed figures, five per team; training keeps eight.
    if (streetMode) {
        static const int kStreet[] = {0, 2, 3, 8, 9, 11, 13, 14, 19, 20};
        return std::find(std::begin(kStreet), std::end(kStreet), i) != std::end(kStreet);
    }
    if (trainingMode) {
        static const int kTraining[] = {5, 6, 8, 9, 10, 11, 13, 14};
        return std::find(std::begin(kTraining), std::end(kTraining), i) != std::end(kTraining);
    }
    return true;
}

QNSprite* addCut(QNSpriteBatchNode* batch, int x, int y, int w, int h, CGPoint at, int z) {
    QNSprite* s = spriteFromBatch(batch, x, y, w, h);
    if (!s) return nullptr;
    // at is in single-layout points and doubled with the layout, like the ball's positions.
    const float k = layoutDoubled() ? 2.0f : 1.0f;
    s->setPosition(CGPointMake(at.x * k, at.y * k));
    batch->addChild(s, z, 0);
    return s;
}

// The picture's two halves; answers the rectangle they cover in the layer's points.
CGRect addPitch(QNLayer* layer) {
    // r is drawn even in street mode, so each setupMatch consumes exactly one draw here, as its
    // branch without a layer does too.
    const double r = cgRandom01();
    std::string base;
    if (streetMode)
        base = "FieldStreet";
    else if (r < 0.333)
        base = "Field1";
    else if (r < 0.666)
        base = "Field2";
    else
        base = "Field3";
    // Weaker devices load the -sd pictures and scale them by 2.001 to cover the same area.
    const bool reduced = gameEngineDevice && gameEngineDevice->devicePerformance() <= 2;
    const float k = layoutDoubled() ? 2.0f : 1.0f;
    const char* halves[2] = {"L", "R"};
    CGRect covered{};
    for (int h = 0; h < 2; ++h) {
        const std::string file = base + halves[h] + (reduced ? "-sd.jpg" : ".jpg");
        QNSprite* half = QNSprite::spriteWithFile(file);
        if (!half) continue;
        half->setPosition(CGPointMake((h == 0 ? -420.0f : 420.0f) * k, -28 * k));
        if (reduced) half->setScale(2.001f);
        layer->addChild(half, 0);
        const CGSize size = half->contentSize();
        const CGRect r = CGRectMake(half->position().x - size.width * half->scaleX() / 2,
                                    half->position().y - size.height * half->scaleY() / 2, size.width * half->scaleX(),
                                    size.height * half->scaleY());
        // Starts from the first rectangle rather than uniting with the empty one, which would pull
        // in the origin; stays empty if neither half loads.
        covered = CGRectIsEmpty(covered) ? r : CGRectUnion(covered, r);
    }
    return covered;
}

// The position, moved as little as it takes for the window (w x h points) to show nothing of the
// layer past `picture`, with the layer's scale and anchor as they are; centred on the picture
// where it is smaller than the window.
CGPoint inPicture(QNLayer* layer, CGPoint p, CGSize win, CGRect picture) {
    const float sx = layer->scaleX(), sy = layer->scaleY();
    const CGPoint a = layer->anchorPointInPoints();
    const bool ignore = layer->ignoreAnchorPointForPosition();
    // A layer point n is drawn at p + off + s n.
    const float offX = (ignore ? a.x : 0) - sx * a.x, offY = (ignore ? a.y : 0) - sy * a.y;
    // Each axis keeps the window inside the picture: window 480, picture x −840..840, scale 1 and
    // no offset allow p.x in −360..840. A picture narrower than the window makes lo > hi and takes
    // their midpoint.
    auto hold = [](float v, float lo, float hi) { return lo > hi ? (lo + hi) / 2 : std::clamp(v, lo, hi); };
    return CGPointMake(hold(p.x, win.width - offX - sx * CGRectGetMaxX(picture), -offX - sx * CGRectGetMinX(picture)),
                       hold(p.y, win.height - offY - sy * CGRectGetMaxY(picture), -offY - sy * CGRectGetMinY(picture)));
}
}  // namespace

void CGGame::addPitchDressing() {
    // Orders are depths times 100, matching the ball's −100·z ordering, so goal pieces sort with
    // the ball by depth.
    const int goalZ = int(BLOCKZ * 0.89f * 100);
    const int postZ = -int(BLOCKZ * 0.9f * 100);
    const int backX = streetMode ? 340 : 200;
    const int backW = streetMode ? 80 : 70;
    const float hx = float(HALFX);
    spriteGoal[0] = addCut(batch, backX, 0, backW, 116, CGPointMake(-hx - 24, 19), goalZ);
    spriteGoal[1] = addCut(batch, 300, 10, 14, 40, CGPointMake(8 - hx, 46), postZ);
    spriteGoal[2] = addCut(batch, backX, 0, backW, 116, CGPointMake(hx + 24, 19), goalZ);
    spriteGoal[3] = addCut(batch, 300, 10, 14, 40, CGPointMake(hx - 8, 46), postZ);
    // The right-hand goal pieces are the left ones mirrored.
    if (spriteGoal[2]) spriteGoal[2]->setFlipX(true);
    if (spriteGoal[3]) spriteGoal[3]->setFlipX(true);

    if (streetMode) {
        // Street goals move 10 points inward (20 in the doubled layout) and are narrowed, backs to
        // 0.6 and posts to 0.7.
        const float shift = layoutDoubled() ? 20.0f : 10.0f;
        for (int i = 0; i < 4; ++i) {
            QNSprite* s = spriteGoal[i];
            if (!s) continue;
            if (i == 0) s->setPosition(CGPointMake(s->position().x + shift, s->position().y));
            if (i == 2) s->setPosition(CGPointMake(s->position().x - shift, s->position().y));
            s->setScaleX(i % 2 == 0 ? 0.6f : 0.7f);
        }
        addCut(batch, 0, 226, 680, 48, CGPointMake(0, -140), HALFZ * 100 + 500);
        // Street mode ends here: no boards or corner flags.
        return;
    }

    // Boards sort at depth MAXZ + 5, five past the side fence.
    const int boardZ = (-5 - MAXZ) * 100;
    const float boardX[4] = {-360, -175, 175, 360};
    for (int k = 0; k < 4; ++k)
        addCut(batch, 139 + 120 * k, 124, 120, 16, CGPointMake(boardX[k], float(MAXZ - 23)), boardZ);
    addCut(batch, 148, 144, 101, 16, CGPointMake(0, float(MAXZ - 23)), boardZ);

    const int flagZ = int(BLOCKZ * 5 * 100);
    const float hz = float(HALFZ);
    spriteFlag[0] = addCut(batch, 130, 0, 16, 30, CGPointMake(48 - hx, hz - 10), -flagZ);
    spriteFlag[1] = addCut(batch, 130, 30, 16, 30, CGPointMake(-hx - 57, -hz - 8), flagZ);
    spriteFlag[2] = addCut(batch, 160, 0, 16, 30, CGPointMake(hx - 47, hz - 10), -flagZ);
    spriteFlag[3] = addCut(batch, 160, 30, 16, 30, CGPointMake(hx + 58, -hz - 8), flagZ);
}

b2World* CGGame::setupMatch(QNLayer* layer) {
    gameLayer = layer;
    pitchPicture = CGRect{};
    if (layer)
        pitchPicture = addPitch(layer);
    else
        cgRandom01();  // the same draws with or without drawing

    // Any earlier world and its figures' bodies are freed before a new one.
    delete world;
    world = new b2World(b2Vec2(0, -11));
    world->SetAllowSleeping(true);
    world->SetContinuousPhysics(false);
    worldTimeStep = 1.0f / 60.0f;
    velocityIterations = 4;
    positionIterations = 4;

    if (layer) {
        batch = QNSpriteBatchNode::batchNodeWithFile("Rolm_.png", 20);
        if (batch) layer->addChild(batch, 1);
    }
    if (batch) addPitchDressing();

    b2BodyDef groundDef;
    groundDef.position.Set(0, 0);
    b2Body* ground = world->CreateBody(&groundDef);
    b2PolygonShape groundBox;
    groundBox.SetAsBox(200, 0.25f);
    b2FixtureDef groundFixture;
    groundFixture.shape = &groundBox;
    groundFixture.friction = 5;
    groundFixture.restitution = 0;
    groundFixture.density = 1;
    groundFixture.filter.categoryBits = 1;
    groundFixture.filter.maskBits = 0xFFFF;
    ground->CreateFixture(&groundFixture);

    // Figures are created and their pose stored with gravity off; gravity −70 applies when they
    // are placed.
    world->SetGravity(b2Vec2(0, 0));
    rolms = kFigures;
    for (int i = 0; i < kFigures; ++i) {
        CGRolm& r = rolm[i];
        r.defaults();
        r.game = this;
        r.KI = i;
        r.life = i;
        // Indices below 11 form team 1 facing 0°; the rest form team 2 facing 180°.
        r.team = i < 11 ? 1 : 2;
        r.rot3d = r.team == 1 ? 0 : 180;
        r.active = figurePlays(i);
        // Created 50 apart along x, so no two start at the same x.
        r.create(batch, world, 50.0f * float(i + 1), 0);
        r.resetJoints();
    }
    for (CGRolm& r : rolm) r.storeInitialPose();
    world->SetGravity(b2Vec2(0, -70));
    for (CGRolm& r : rolm) {
        r.placeAt(800, 100);
        r.resetJoints();
    }

    ball.init(batch);
    ball.game = this;

    // Cell [j][k] holds the length of (2j, 2k): [30][40] is 100, so gaps up to 398 per axis need
    // no sqrt.
    for (int j = 0; j < 200; ++j)
        for (int k = 0; k < 200; ++k)
            distance_table[j][k] = std::sqrt(float((2 * j) * (2 * j) + (2 * k) * (2 * k)));

    static const float kBase[3] = {0.2f, 0.3f, 0.4f};
    const float base = kBase[std::clamp(matchDifficulty, 0, 2)];
    const int rows[3] = {0, std::clamp(team1, 0, kTeamCount - 1), std::clamp(team2, 0, kTeamCount - 1)};
    for (int s = 1; s <= 2; ++s) {
        const CGTeam& t = teams[rows[s]];
        // A side's preference is the difficulty base plus 0.6 of the team rating: difficulty 1 and
        // goalie 80 give 0.3 + 0.48 = 0.78. Team ids are clamped to the table.
        pref_goalie[s] = base + float(t.goalie) / 100 * 0.6f;
        pref_defense[s] = base + float(t.defense) / 100 * 0.6f;
        pref_offense[s] = base + float(t.offense) / 100 * 0.6f;
    }
    return world;
}

void CGGame::startReplayRecording() {
    // Demo and training never record; camOn blocks a second start.
    if (demoMode || trainingMode || camOn) return;
    camOn = true;
    matchServices()->startRecording();
}

void CGGame::stopReplayRecording() {
    if (demoMode || trainingMode || !camOn) return;
    camReplay = 1;
    camOn = false;
    matchServices()->stopRecording();
}

void CGGame::playSound(const char* file, float pitch, float gain) const {
    if (soundOn) matchServices()->playEffect(file, pitch, 0, gain, false);
}

void CGGame::requestInterstitial(const char* tag) const {
    if (demoMode || trainingMode) return;
    matchServices()->showInterstitial(hudLayer, tag, 100);
}

// ---- shared tools ----

float CGGame::distance(float x1, float z1, float x2, float z2) const {
    // Looks up the table at half the gaps, truncated and capped at 199: gaps 100 and 60 give
    // [50][30] ≈ 116.6. An x gap of 398 or more answers the corner value, about 562.9, whatever
    // the z gap.
    const int a = int(std::min(std::fabs(x1 - x2) / 2, 199.0f));
    const int b = int(std::min(std::fabs(z1 - z2) / 2, 199.0f));
    if (a == 199) return distance_table[199][199];
    return distance_table[a][b];
}

float CGGame::distanceToRunTarget(int i) const {
    // An out-of-range index answers 0.
    if (i < 0 || i >= kFigures) return 0;
    const CGRolm& r = rolm[i];
    return distance(r.pos3d.x, r.pos3d.z, r.runTo.x, r.runTo.z);
}

void CGGame::randomRunTarget(int i) {
    CGRolm& r = rolm[i];
    // Role 1 keeps its base position; others get 25 times cgRandom11() of spread per axis, and
    // runTo moves only when the new point is more than 50 away on an axis.
    const float spread = r.role == 1 ? 0.0f : 25.0f;
    const float cx = float(r.basePos.x + spread * cgRandom11());
    const float cz = float(r.basePos.z + spread * cgRandom11());
    if (std::fabs(r.runTo.x - cx) > 50 || std::fabs(r.runTo.z - cz) > 50) r.runTo = b2Vec3(cx, 0, cz);
}

int CGGame::nearestActive(int team, float x, float z, int except) const {
    int best = -1;
    float bestD = 0;
    const int first = team == 1 ? 0 : 11;
    for (int i = first; i < first + 11; ++i) {
        if (!rolm[i].active || i == except) continue;
        const float d = distance(rolm[i].pos3d.x, rolm[i].pos3d.z, x, z);
        // best < 0 admits the first candidate; ties keep the lower index. Answers −1 when no other
        // active figure is on the team.
        if (best < 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

int CGGame::drawReceiver(double span, int first, int taker) {
    // Up to kReceiverDraws random indices starting at first over span; a draw outside the figures,
    // on the taker or on an inactive figure is discarded. Failing all, the taker's nearest active
    // teammate, or −1.
    for (int n = 0; n < kReceiverDraws; ++n) {
        const int k = int(cgRandom01() * span + first);
        if (k >= 0 && k < kFigures && k != taker && rolm[k].active) return k;
    }
    const CGRolm& t = rolm[taker];
    return nearestActive(t.team, t.pos3d.x, t.pos3d.z, taker);
}

bool CGRolm::isReady() const {
    return active && faint == 0 && trip == 0 && slide == 0 && goaljump == 0 && standup == 0 && pass == 0 &&
           kick == 0 && receive == 0;
}

// ---- camera ----

void CGGame::updateCamera(int targetX) {
    const bool tablet = platform::currentDeviceProfile().idiom == platform::DeviceIdiom::Tablet;
    const bool retinaTablet = tablet && globalContentScale == 2.0f;
    // ty follows the ball across the pitch: z −75 gives 100.
    const int ty = int(ball.z / -1.5f + 50);

    if (hasBall >= 0 && hasBall < kFigures) {
        const int t = rolm[hasBall].team;
        // While the ball is beyond ±80 the lead offset moves 3 a frame, its direction set by team,
        // side and end; otherwise it relaxes by 1 toward a dead band of ±3, capped at 150 (200 on
        // a tablet).
        if ((t == 1 && side == -1 && ball.x < -80) || (t == 2 && side == 1 && ball.x < -80))
            hasBall_camx += 3;
        else if ((t == 1 && side == 1 && ball.x > 80) || (t == 2 && side == -1 && ball.x > 80))
            hasBall_camx -= 3;
        else if (hasBall_camx < -3)
            hasBall_camx += 1;
        else if (hasBall_camx > 3)
            hasBall_camx -= 1;
        const int h = tablet ? 200 : 150;
        hasBall_camx = std::clamp(hasBall_camx, -h, h);
    }

    // Integer low-pass: x moves 1/16 toward the target each frame, y 1/8; from 0 toward 160, x
    // goes 10, then 19.
    prev_camx = (targetX + 15 * prev_camx) / 16;
    prev_camy = (ty + 7 * prev_camy) / 8;

    if (gameLayer) {
        if (retinaTablet) {
            gameLayer->setAnchorPoint(CGPointMake(-0.42f, -0.5f));
            gameLayer->setScale(1.6f);
        } else if (tablet) {
            gameLayer->setAnchorPoint(CGPointMake(0, 0));
            gameLayer->setScale(0.8f);
        } else if (setPiecePending()) {
            gameLayer->setAnchorPoint(CGPointMake(ball.x > 100 ? 0.9f : ball.x < -100 ? -0.9f : 0.0f, 0));
            if (gameLayer->scale() > 0.8f) gameLayer->setScale(gameLayer->scale() - 0.002f);
        } else if (gameLayer->scale() < 1.0f) {
            gameLayer->setScale(gameLayer->scale() + 0.002f);
        }
    }

    QNDirector* director = QNDirector::currentDirector();
    const CGSize win = director ? director->winSize() : CGSizeMake(0, 0);
    // Limits shrink as the window grows past 480×320: a 568-wide window gives gx 44 and limX 376.
    const int gx = tablet ? 16 : int((win.width - 480) / 2);
    const int gy = tablet ? 32 : int((win.height - 320) / 2);
    int limX = 420 - gx;
    int limTop = 125 - gy;
    int limBottom = 75 - gy;
    if (tablet) limX = int(float(limX) * 0.7f);
    if (retinaTablet) {
        limX *= 2;
        limTop *= 2;
        limBottom *= 2;
    }
    if (streetMode) limX = int(float(limX) * 0.5f);

    const int cy = std::clamp(prev_camy, -limBottom, limTop);
    const int cx = std::clamp(prev_camx + hasBall_camx, -limX, limX);

    float px = tablet ? 256 : win.width / 2;
    float py = tablet ? 167 : win.height / 2 - 25;
    px -= float(cx);
    py += float(cy);
    if (tablet && globalContentScale == 1.0f) {
        px *= 2;
        py *= 2;
    }
    // The smoothing state above keeps updating even without a layer.
    if (!gameLayer) return;
    CGPoint position = CGPointMake(px, py);
    // The limits above leave some devices' windows past the picture's edge (a tablet at the far
    // touchline, a phone zoomed out for a set piece there): the camera stops at the edge.
    if (!CGRectIsEmpty(pitchPicture)) position = inPicture(gameLayer, position, win, pitchPicture);
    gameLayer->setPosition(position);
}
