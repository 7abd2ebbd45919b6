/*
 * Builds eleven fixed particle effects from one table. Each preset class's init asks for its row's
 * particle count, and initWithTotalParticles runs setUp. setUp initialises the quad system and
 * copies that row into it through the setters. Along the way it scales window-relative positions
 * by the director's window size and loads the shared texture near the end.
 */
#include "engine/particles/QNParticlePresets.h"

#include "engine/base/QNDirector.h"
#include "engine/textures/QNTextureCache.h"
#include "platform/foundation/Log.h"

namespace {

// A length that may depend on the window: share × window length + offset.
struct Span {
    float share, offset;
    // Example: kHalf on a 480-wide window gives 240; at(60) gives 60 on any window; Snow's y {1,
    // 10} on a 320-high window gives 330.
    float of(float length) const { return share * length + offset; }
};

struct Preset {
    unsigned count;
    float duration;
    CGPoint gravity;
    float speed, speedVar;
    float radialAccel, radialAccelVar;
    // When false, the tangential values are not applied and the system keeps what its
    // initialisation left.
    bool setsTangential;
    float tangentialAccel, tangentialAccelVar;
    float angle, angleVar;
    Span x, y;  // the node's position
    // When false, the position variance is not set and keeps what initialisation left.
    bool setsPosVar;
    Span posVarX, posVarY;
    float life, lifeVar;
    float startSize, startSizeVar;
    float fixedRate;         // 0: the pool over the life (or over the duration)
    // Used only when fixedRate is 0: true divides the pool by the duration instead of the life.
    bool rateOverDuration;
    _qnColor4F startColor, startColorVar, endColor, endColorVar;
    bool additive;
};

constexpr Span kHalf{0.5f, 0}, kZero{0, 0};
constexpr Span at(float v) { return {0, v}; }
constexpr _qnColor4F kNone{0, 0, 0, 0};

// Indexes kPresets, so the table rows must stay in this order.
enum Kind { Fireworks, Fire, Sun, Galaxy, Flower, Meteor, Spiral, Explosion, Smoke, Snow, Rain };

// Each row is a positional aggregate in Preset's member order, so reordering the struct's members
// would misread every row.
const Preset kPresets[] = {
    // Fireworks
    {1500, -1, {0, -90}, 180, 50, 0, 0, false, 0, 0, 90, 20, kHalf, kHalf, false, kZero, kZero, 3.5f, 1, 8, 2, 0,
     false, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.1f}, {0.1f, 0.1f, 0.1f, 0.2f}, {0.1f, 0.1f, 0.1f, 0.2f}, false},
    // Fire
    {250, -1, {0, 0}, 60, 20, 0, 0, false, 0, 0, 90, 10, kHalf, at(60), true, at(40), at(20), 3, 0.25f, 54, 10, 0,
     false, {0.76f, 0.25f, 0.12f, 1}, kNone, {0, 0, 0, 1}, kNone, true},
    // Sun
    {350, -1, {0, 0}, 20, 5, 0, 0, false, 0, 0, 90, 360, kHalf, kHalf, true, kZero, kZero, 1, 0.5f, 30, 10, 0, false,
     {0.76f, 0.25f, 0.12f, 1}, kNone, {0, 0, 0, 1}, kNone, true},
    // Galaxy
    {200, -1, {0, 0}, 60, 10, -80, 0, true, 80, 0, 90, 360, kHalf, kHalf, true, kZero, kZero, 4, 1, 37, 10, 0, false,
     {0.12f, 0.25f, 0.76f, 1}, kNone, {0, 0, 0, 1}, kNone, true},
    // Flower
    {250, -1, {0, 0}, 80, 10, -60, 0, true, 15, 0, 90, 360, kHalf, kHalf, true, kZero, kZero, 4, 1, 30, 10, 0, false,
     {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 1}, kNone, true},
    // Meteor
    {150, -1, {-200, 200}, 15, 5, 0, 0, true, 0, 0, 90, 360, kHalf, kHalf, true, kZero, kZero, 2, 1, 60, 10, 0, false,
     {0.2f, 0.4f, 0.7f, 1}, {0, 0, 0.2f, 0.1f}, {0, 0, 0, 1}, kNone, true},
    // Spiral
    {500, -1, {0, 0}, 150, 0, -380, 0, true, 45, 0, 90, 0, kHalf, kHalf, true, kZero, kZero, 12, 0, 20, 0, 0, false,
     {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0}, false},
    // Explosion
    {700, 0.1f, {0, 0}, 70, 40, 0, 0, true, 0, 0, 90, 360, kHalf, kHalf, true, kZero, kZero, 5, 2, 15, 10, 0, true,
     {0.7f, 0.1f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}, false},
    // Smoke
    {200, -1, {0, 0}, 25, 10, 0, 0, false, 0, 0, 90, 5, kHalf, kZero, true, at(20), kZero, 4, 1, 60, 10, 0, false,
     {0.8f, 0.8f, 0.8f, 1}, {0.02f, 0.02f, 0.02f, 0}, {0, 0, 0, 1}, kNone, false},
    // Snow
    {700, -1, {0, -1}, 5, 1, 0, 1, true, 0, 1, -90, 5, kHalf, {1, 10}, true, kHalf, kZero, 45, 15, 10, 5, 10, false,
     {1, 1, 1, 1}, kNone, {1, 1, 1, 0}, kNone, false},
    // Rain
    {1000, -1, {10, -10}, 130, 30, 0, 1, true, 0, 1, -90, 5, kHalf, {1, 0}, true, kHalf, kZero, 4.5f, 0, 4, 2, 20, false,
     {0.7f, 0.8f, 1, 1}, kNone, {0.7f, 0.8f, 1, 0.5f}, kNone, false},
};

bool setUp(QNParticleSystemQuad* system, Kind kind, unsigned count) {
    const Preset& p = kPresets[kind];
    // Qualified call: an unqualified one would dispatch to the preset's own
    // initWithTotalParticles, which calls setUp again without end.
    if (!system->QNParticleSystemQuad::initWithTotalParticles(count)) return false;
    // Sun is made additive before its texture and skipped at the end, so it stays additive.
    if (kind == Sun) system->setBlendAdditive(true);

    system->setDuration(p.duration);
    system->setEmitterMode(kQNParticleModeGravity);
    system->setGravity(p.gravity);
    system->setSpeed(p.speed);
    system->setSpeedVar(p.speedVar);
    system->setRadialAccel(p.radialAccel);
    system->setRadialAccelVar(p.radialAccelVar);
    if (p.setsTangential) {
        system->setTangentialAccel(p.tangentialAccel);
        system->setTangentialAccelVar(p.tangentialAccelVar);
    }

    QNDirector* director = QNDirector::currentDirector();
    // Without a director the window size is zero and each position reduces to its offset.
    const CGSize win = director ? director->winSize() : CGSizeZero;
    system->setAngle(p.angle);
    system->setAngleVar(p.angleVar);
    system->setPosition(CGPointMake(p.x.of(win.width), p.y.of(win.height)));
    if (p.setsPosVar) system->setPosVar(CGPointMake(p.posVarX.of(win.width), p.posVarY.of(win.height)));
    system->setLife(p.life);
    system->setLifeVar(p.lifeVar);
    system->setStartSize(p.startSize);
    system->setStartSizeVar(p.startSizeVar);
    // With this value particles keep their start size and no end size is drawn.
    system->setEndSize(kQNParticleStartSizeEqualToEndSize);
    if (p.fixedRate != 0) {
        system->setEmissionRate(p.fixedRate);
    } else {
        // Refills the pool once per lifespan or once per duration, using the pool size after any
        // capping. Example: Fireworks gives 1500 / 3.5 ≈ 429 per second; Explosion gives 700 / 0.1
        // = 7000 per second, so its whole pool comes out in the burst.
        system->setEmissionRate(float(system->totalParticles()) / (p.rateOverDuration ? p.duration : p.life));
    }

    system->setStartColor(p.startColor);
    system->setStartColorVar(p.startColorVar);
    system->setEndColor(p.endColor);
    system->setEndColorVar(p.endColorVar);

    // A missing texture is reported by the cache.
    system->setTexture(QNTextureCache::sharedTextureCache()->addImage("fire.png"));
    // setBlendAdditive(false) chooses its blend by the texture's premultiplied alpha, so it runs
    // after setTexture.
    if (kind != Sun) system->setBlendAdditive(p.additive);
    return true;
}

}  // namespace

// Defines node, init and initWithTotalParticles for one preset; init passes the row's count, but a
// caller may pass another count to initWithTotalParticles.
#define QN_PARTICLE_PRESET_METHODS(Name, Kind)                                                             \
    Name* Name::node() {                                                                                  \
        auto* p = new Name();                                                                             \
        return autoreleasedIf(p, p->init());                                                              \
    }                                                                                                     \
    bool Name::init() { return initWithTotalParticles(kPresets[Kind].count); }                           \
    bool Name::initWithTotalParticles(unsigned numberOfParticles) { return setUp(this, Kind, numberOfParticles); }

QN_PARTICLE_PRESET_METHODS(QNParticleFireworks, Fireworks)
QN_PARTICLE_PRESET_METHODS(QNParticleFire, Fire)
QN_PARTICLE_PRESET_METHODS(QNParticleSun, Sun)
QN_PARTICLE_PRESET_METHODS(QNParticleGalaxy, Galaxy)
QN_PARTICLE_PRESET_METHODS(QNParticleFlower, Flower)
QN_PARTICLE_PRESET_METHODS(QNParticleMeteor, Meteor)
QN_PARTICLE_PRESET_METHODS(QNParticleSpiral, Spiral)
QN_PARTICLE_PRESET_METHODS(QNParticleExplosion, Explosion)
QN_PARTICLE_PRESET_METHODS(QNParticleSmoke, Smoke)
QN_PARTICLE_PRESET_METHODS(QNParticleSnow, Snow)
QN_PARTICLE_PRESET_METHODS(QNParticleRain, Rain)
