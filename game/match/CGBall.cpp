/*
 * Moves and draws the match ball in pitch coordinates with a per-frame velocity. kick and shoot
 * aim the velocity at a ground point, move advances one frame and places the sprites, and
 * collideGoal then corrects that step against posts, crossbar, nets and fences using pos3dPrev,
 * which only a non-preview move stores. updatePreview runs move in preview mode on the live fields
 * and restores them afterwards.
 */
#include "game/match/CGBall.h"

#include <algorithm>
#include <cmath>

#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "game/match/CGGame.h"
#include "game/match/CGMatchServices.h"
#include "game/match/CGOptions.h"
#include "game/match/CGRandom.h"
#include "game/match/SpriteFromBatch.h"

namespace {
constexpr float kGravity = 0.09f;

// Surface spots on the ball.
constexpr float kSpots[8][3] = {{0, 0, 4},    {4, 0, 0},       {0, 0, -4},       {-4, 0, 0},
                                {2.5f, 2.5f, 2.5f}, {-2.5f, 2.5f, -2.5f}, {2.5f, -2.5f, 2.5f}, {-2.5f, -2.5f, -2.5f}};

float clampf(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

void playIfSoundOn(const char* file, float pitch, float gain) {
    if (soundOn) matchServices()->playEffect(file, pitch, 0, gain, false);
}

QNSprite* addCut(QNSpriteBatchNode* batch, int x, int y, int w, int h, int z) {
    QNSprite* s = spriteFromBatch(batch, x, y, w, h);
    if (s) batch->addChild(s, z, 0);
    return s;
}

// Orientation of c relative to the line a-b (the sign of the cross product).
float orient(float ax, float az, float bx, float bz, float cx, float cz) {
    // Positive when c is left of a→b, zero on the line: a (0,0), b (1,0), c (0,1) gives 1·1 − 0·0
    // = 1.
    return (bx - ax) * (cz - az) - (bz - az) * (cx - ax);
}

// Whether the segments p1-p2 and q1-q2 cross each other's interior (touching ends do not count).
bool segmentsIntersect(float p1x, float p1z, float p2x, float p2z, float q1x, float q1z, float q2x, float q2z) {
    const float d1 = orient(q1x, q1z, q2x, q2z, p1x, p1z);
    const float d2 = orient(q1x, q1z, q2x, q2z, p2x, p2z);
    const float d3 = orient(p1x, p1z, p2x, p2z, q1x, q1z);
    const float d4 = orient(p1x, p1z, p2x, p2z, q2x, q2z);
    // Strict signs: an end lying on the other segment, or a collinear overlap, counts as no
    // crossing.
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}
}  // namespace

void CGBall::init(QNSpriteBatchNode* batchNode) {
    game = nullptr;
    batch = batchNode;
    if (batch) {
        shadow = addCut(batch, 0, 80, 50, 15, -99999);
        shadow2 = addCut(batch, 0, 80, 50, 15, -99999);
        const float rotations[2] = {20, -20};
        QNSprite* shadows[2] = {shadow, shadow2};
        for (int i = 0; i < 2; ++i) {
            if (!shadows[i]) continue;
            shadows[i]->setRotation(rotations[i]);
            shadows[i]->setScale(0.5f);
            shadows[i]->setOpacity(150);
        }
        anim[0] = addCut(batch, 7, 113, 10, 10, 3);
        const uint8_t trail[5] = {75, 60, 45, 30, 15};
        for (int i = 3; i < 8; ++i) {
            anim[i] = addCut(batch, 7, 113, 10, 10, 3);
            if (anim[i]) anim[i]->setOpacity(trail[i - 3]);
        }
        for (QNSprite*& dot : dots) dot = addCut(batch, 20, 115, 2, 2, 3);
    }
    // Starts at rest below the ground: the first move finds y < 0, bounces and sets y to 0 with
    // accY 0.075.
    setPosition(10, -135, 30);
}

void CGBall::setPosition(float px, float py, float pz) {
    x = px;
    y = py;
    z = pz;
    accX = accY = accZ = 0;
    pos3dPrev = b2Vec3(x, y, z);
    posAtLine = b2Vec3(0, 0, 0);
    gravity = kGravity;
    roleAng = 0;
    flyTime = 0;
    hitPole = hitFence = false;
}

void CGBall::kick(int tx, int tz, float power, int lob, int sound) {
    const float dx = float(tx) - x;
    const float dz = float(tz) - z;
    const float d = std::sqrt(dx * dx + dz * dz);
    const float n = d * 0.25f / power;  // frames along the ground
    if (n > 0 && std::isfinite(n)) {
        accX = dx / n;
        accZ = dz / n;
        // n frames of flight: d 100 at power 5 gives n 5, accX = dx/5 and, from y 0, lift
        // 5·0.09/1.95 ≈ 0.23, which gravity brings back down on the fifth move.
        accY = n * gravity / 1.95f - y / n;
    } else {
        // A target on the ball's own spot: no flight rather than a division by zero.
        accX = accY = accZ = 0;
    }
    const double r = cgRandom01();
    // With r from cgRandom01(), long high balls and lobs past 125 gain 0.1 + 0.1r of lift; every
    // other pass keeps only (0.25 + 0.5r) of it.
    if ((accY > 3 && d > 200) || (d > 125 && lob == 1))
        accY = float(accY + 0.1 + 0.1 * r);
    else
        accY = float(accY * (0.25 + 0.5 * r));
    accY = std::min(4.0f, accY);
    // Lift never exceeds 4 or the larger horizontal component, so a ball with no horizontal speed
    // gets no upward speed.
    accY = std::min(accY, std::max(std::fabs(accX), std::fabs(accZ)));
    if (sound == 1) playIfSoundOn("Kick.wav", clampf(power / 10 + 0.8f, 0.2f, 1.5f), 0.7f);
    flyTime = 0;
}

void CGBall::shoot(int tx, int tz, float power) {
    const float dx = float(tx) - x;
    const float dz = float(tz) - z;
    const float d = std::sqrt(dx * dx + dz * dz);
    // d 260 at power 2 gives n 20, accX = dx/20 and lift min(2.3, 3) = 2.3.
    const float n = d / 6.5f / power;
    if (n > 0 && std::isfinite(n)) {
        accX = dx / n;
        accZ = dz / n;
        accY = std::min(2.3f, 1.5f * power);
        // Shots beyond 300 with |accX| over 7.2 are rescaled to |accX| 8, keeping the dx:dz
        // direction, and gain lift d/500 plus a random draw.
        if (d > 300 && std::fabs(accX) > 7.2f) {
            const float ax = std::fabs(accX);
            accX = accX / ax * 8;
            accZ = accZ / ax * 8;
            accY = float(accY + d / 500 + cgRandom01());
        }
    } else {
        accX = accY = accZ = 0;
    }
    playIfSoundOn("Kick.wav", clampf(power / 10 + 1.0f, 0.2f, 1.5f), 1.0f);
    flyTime = 0;
}

void CGBall::move(int isPreview) {
    // Preview steps leave pos3dPrev alone, so collideGoal keeps seeing the last real step.
    if (!isPreview) pos3dPrev = b2Vec3(x, y, z);
    accY -= gravity;
    // A ball lying on the ground keeps y at 0 while |accY| stays within gravity.
    if (std::fabs(accY) > gravity) y += accY;
    if (y < 0) {
        if (!isPreview && std::fabs(accY) > 0.35f)
            playIfSoundOn("Bounce.wav", 0.4f, clampf(0.3f * std::fabs(accY) - 0.15f, 0.1f, 1.0f));
        // The bounce losses are also the rolling friction.
        const float f = -accY < 0.15f ? 1.05f : 1.2f;
        accX /= f;
        accZ /= f;
        accY = accY / -1.2f;
        y = 0;
        gravity = kGravity;
    }
    x += accX;
    z += accZ;
    if (isPreview) return;

    speed = std::sqrt(accX * accX + accZ * accZ);
    roleAng += speed / 12.5f;
    flyTime += 1;
    if (!batch) return;

    const float k = layoutDoubled() ? 2.0f : 1.0f;
    // Order falls 100 per unit of z; trail sprite i sits i below the ball.
    const int order = int(-100 * z);
    if (anim[0]) batch->reorderChild(anim[0], order);
    for (QNSprite* dot : dots)
        if (dot) batch->reorderChild(dot, order);
    for (int i = 3; i < 8; ++i)
        if (anim[i]) batch->reorderChild(anim[i], order - i);
    // Walking from the back, each trail sprite takes its predecessor's old place before that one
    // moves; sprite 3 then takes the ball's old place before the ball moves.
    for (int i = 7; i > 3; --i)
        if (anim[i] && anim[i - 1]) anim[i]->setPosition(anim[i - 1]->position());
    if (anim[3] && anim[0]) anim[3]->setPosition(anim[0]->position());

    const CGPoint g = projectPoint(x, z);
    if (anim[0]) anim[0]->setPosition(CGPointMake(g.x * k, (g.y + y + 3) * k));
    if (shadow) shadow->setPosition(CGPointMake(g.x * k, g.y * k));
    if (shadow2) shadow2->setPosition(CGPointMake(g.x * k, g.y * k));

    // Each spot turns by roleAng in the x–z plane, then by the heading beta onto the screen; w is
    // its depth, so spots with w ≤ 0 hide and scale w/4 draws depth 4 at full size.
    const float beta = -std::atan2(accZ, accX);
    const float sr = std::sin(roleAng), cr = std::cos(roleAng);
    const float sb = std::sin(beta), cb = std::cos(beta);
    for (int i = 0; i < 8; ++i) {
        if (!dots[i]) continue;
        const float px = kSpots[i][0], py = kSpots[i][1], pz = kSpots[i][2];
        const float u = pz * sr - px * cr;
        const float w = px * sr + pz * cr;
        const float sx = u * cb - py * sb;
        const float sy = py * cb + u * sb;
        dots[i]->setVisible(w > 0);
        dots[i]->setScale(w / 4);
        dots[i]->setPosition(CGPointMake((g.x + sx) * k, (g.y + y + 3 - sy) * k));
    }
}

void CGBall::updatePreview() {
    // Saves position and velocity, fills preview[1..119] with preview moves of the live fields,
    // then restores them; pos3dPrev, speed and the sprites are untouched.
    const float sx = x, sy = y, sz = z, ax = accX, ay = accY, az = accZ;
    preview[0] = b2Vec3(x, y, z);
    for (int k = 1; k < kPreview; ++k) {
        move(1);
        preview[k] = b2Vec3(x, y, z);
    }
    x = sx;
    y = sy;
    z = sz;
    accX = ax;
    accY = ay;
    accZ = az;
}

b2Vec3 CGBall::crossingAtX(float X) const {
    // Only a step whose |x| grew from at most |X| to at least |X| counts, whatever the sign; e.g.
    // 490 → 498 with X 494 gives t 0.5, the step's midpoint.
    if (!(std::fabs(x) >= std::fabs(X) && std::fabs(X) >= std::fabs(pos3dPrev.x))) return b2Vec3(0, 0, 0);
    const float dx = x - pos3dPrev.x;
    const float t = dx == 0 ? 0.0f : (X - pos3dPrev.x) / dx;
    return b2Vec3(pos3dPrev.x + t * (x - pos3dPrev.x), pos3dPrev.y + t * (y - pos3dPrev.y),
                  pos3dPrev.z + t * (z - pos3dPrev.z));
}

void CGBall::collideGoal() {
    const CGGame* g = match();
    if (!g) return;
    const float H = float(g->HALFX);
    const float a = x >= 0 ? 1.0f : -1.0f;

    // Posts and crossbar.
    hitPole = false;
    const b2Vec3 L = crossingAtX(a * H);
    if (L.x != 0) {
        const int q = int(std::round(L.z));
        const int aq = std::abs(q);
        // Rebound size follows the last drawn speed, capped at 2; nu adds jitter taken from
        // cgRandom().
        const float e = std::min(2.0f, 0.75f * speed);
        const float nu = float((double(cgRandom()) / 1073741824.0 - 1.0) / 10.0);
        bool hit = false;
        // Post band: |z| 29–38 at the line, below height 30. The base factors send 29–30 back and
        // toward the centre, 32 straight back, 33–38 back and outward, 31 in between.
        if (y <= 30 && aq >= 29 && aq <= 38) {
            hit = true;
            if (aq <= 30) {
                accX = a * (nu - 0.3f) * e;
                accZ = q > 0 ? (-0.7f - nu) * e : (nu + 0.7f) * e;
            } else if (aq == 31) {
                accX = a * (nu - 0.5f) * e;
                accZ = q > 0 ? (-0.5f - nu) * e : (nu + 0.5f) * e;
            } else if (aq == 32) {
                accX = a * (nu - 1) * e;
                accZ = nu * e;
            } else if (aq == 33) {
                accX = a * (nu - 0.5f) * e;
                accZ = q > 0 ? (nu + 0.5f) * e : (-0.5f - nu) * e;
            } else {
                accX = a * (nu - 0.3f) * e;
                accZ = q > 0 ? (nu + 0.7f) * e : (-0.7f - nu) * e;
            }
        } else if (aq <= 31 && L.y >= 28 && L.y <= 30) {
            // Crossbar: inside the posts with the crossing height 28–30; accX and accY get doubled
            // factors of e.
            hit = true;
            accX = 2 * a * (nu - 0.4f) * e;
            accY = 2 * (nu + 0.6f) * e;
        }
        if (hit) {
            hitPole = true;
            x = L.x;
            y = L.y;
            z = L.z;
            playIfSoundOn("Bounce.wav", 1, 1);
        }
    }

    // Nets, seen from above: an inner and an outer box behind the line.
    if (std::fabs(x) > H && std::fabs(z) < 38 && (pos3dPrev.y <= 28 || y <= 28)) {
        const float damp = g->goal >= 1 ? 15.0f : 5.0f;
        for (const float m : {-2.0f, 6.0f}) {
            // Two boxes: with H 494 the back walls lie at 522 and 530 and the side walls at |z| 30
            // and 38.
            const float o = H + 30 + m;
            const float w = 32 + m;
            // Back wall, then the two side walls.
            const float walls[3][4] = {{a * o, w, a * o, -w}, {a * H, w, a * o, w}, {a * H, -w, a * o, -w}};
            for (int k = 0; k < 3; ++k) {
                if (!segmentsIntersect(pos3dPrev.x, pos3dPrev.z, x, z, walls[k][0], walls[k][1], walls[k][2],
                                       walls[k][3]))
                    continue;
                // A crossing undoes the step's horizontal part, damps it (by 15 after a goal, else
                // 5) and reflects it off the wall met; the back wall also puts the ball 1 inside.
                x = pos3dPrev.x;
                z = pos3dPrev.z;
                accX /= damp;
                accZ /= damp;
                if (k == 0) {
                    accX = -accX;
                    x = a * (o - 1);
                } else {
                    accZ = -accZ;
                }
                y = std::min(y, pos3dPrev.y);
                accY = std::max(accY, 0.0f);
            }
        }
    }

    // Net roof.
    if (std::fabs(x) > H && std::fabs(x) <= H + 36 && std::fabs(z) <= 38 &&
        ((pos3dPrev.y < 28 && y > 28) || (pos3dPrev.y > 28 && y < 28))) {
        // Crossing height 28 over the net box flips vertical speed and restores the height; after
        // a goal speed drops to a fifth, otherwise only balls faster than 2 lose a quarter.
        if (g->goal >= 1) {
            accX /= 5;
            accZ /= 5;
        } else if (std::fabs(accX) > 2 || std::fabs(accZ) > 2) {
            accX *= 0.75f;
            accZ *= 0.75f;
        }
        accY = -accY;
        y = pos3dPrev.y;
    }

    // Fences.
    hitFence = false;
    const float maxX = float(g->MAXX), maxZ = float(g->MAXZ);
    if (!streetMode) {
        // Normal mode: beyond MAXX the step is undone and reflected at an eighth; the side fence,
        // within 10 past MAXZ and below 15, reflects z at half.
        if (std::fabs(x) > maxX) {
            x -= accX;
            accX = -accX / 8;
            accZ /= 6;
            accY = std::min(accY, 0.0f);
        }
        if (std::fabs(z) > maxZ && std::fabs(z) < maxZ + 10 && y < 15) {
            accZ = -accZ / 2;
            z += accZ;
            accX /= 2;
        }
    } else {
        // Street mode: walls everywhere but the goal mouth (|z| ≤ 38 and |y| ≤ 30), each
        // reflecting at a fifth and skipped after a post hit; the clamps below then keep the ball
        // on the pitch.
        if (!hitPole) {
            if (std::fabs(x) > maxX && (std::fabs(z) > 38 || std::fabs(y) > 30)) {
                hitFence = true;
                x -= accX;
                accX = -accX / 5;
                accZ /= 5;
                accY = std::min(accY, 0.0f);
            }
            if (std::fabs(z) > maxZ && std::fabs(z) < maxZ + 10) {
                hitFence = true;
                z -= accZ;
                accZ = -accZ / 5;
                accX /= 5;
                accY = std::min(accY, 0.0f);
            }
        }
        if (!(std::fabs(z) <= 38 && std::fabs(y) <= 30)) x = std::clamp(x, -maxX, maxX);
        z = std::clamp(z, -maxZ, maxZ);
    }

    // Stored for the plane 3 past the goal line on the ball's side, or (0, 0, 0) when the step did
    // not cross it.
    posAtLine = crossingAtX((x >= 0 ? 1.0f : -1.0f) * (H + 3));
}
