/*
 * Runs a fixed pool of particles built from one sprite frame, set up in code or from a ".particle"
 * property list. While emitting, tick activates one inactive particle every tickEmitSkip + 1 ticks
 * with values spread at random around the emitter's settings. It then ticks each active particle,
 * retiring those past the deactivation line or faded out, and wraps the rest vertically when a
 * swap height is set. The count of active particles starts the search for a free slot and is reset
 * along with the emitter.
 */
#include "framework/particles/GameEngineParticleEmitter.h"

#include <algorithm>
#include <climits>

#include "engine/textures/QNFileUtils.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/services/GameEngineMath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

using platform::PlistValue;

namespace {

// Truncation toward zero, held to the int range (a value from a file may be anything).
int truncated(float v) {
    // NaN fails `v == v` and becomes 0.
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31; values from there up would overflow int, so they
    // are held at INT_MAX.
    if (v >= 2147483520.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return int(v);
}

// "color_r" and friends: the real truncated to an integer, low 8 bits.
uint8_t lowByte(const PlistValue& v) { return uint8_t(v.intValue()); }

std::string withoutHdSuffixes(std::string name) {
    // Removes every "-hd" in the name, e.g. "spark-hd.png" becomes "spark.png".
    for (size_t at = name.find("-hd"); at != std::string::npos; at = name.find("-hd", at)) name.erase(at, 3);
    return name;
}

}  // namespace

GameEngineParticleEmitter* GameEngineParticleEmitter::particleEmitterWithFile(const std::string& file,
                                                                              CGPoint position) {
    auto* e = new GameEngineParticleEmitter();
    return autoreleasedIf(e, e->initWithFile(file, position));
}

GameEngineParticleEmitter* GameEngineParticleEmitter::particleEmitterWithMaxParticles(int maxParticles,
                                                                                      const std::string& frameName,
                                                                                      CGPoint position) {
    auto* e = new GameEngineParticleEmitter();
    return autoreleasedIf(e, e->initWithMaxParticles(maxParticles, frameName, position));
}

bool GameEngineParticleEmitter::initWithMaxParticles(int maxParticles, const std::string& frameName,
                                                     CGPoint position) {
    // Requests above the pool limit are logged and cut to it rather than failing.
    if (maxParticles > kGameEngineParticleEmitterMaxParticles) {
        QNLog("GameEngineParticleEmitter: %d particles asked for; the pool holds at most %d", maxParticles,
              kGameEngineParticleEmitterMaxParticles);
        maxParticles = kGameEngineParticleEmitterMaxParticles;
    }
    // Clearing the pool first makes a second init replace the particles instead of adding to them.
    _particles.clear();
    _maxParticles = maxParticles;
    _spriteFrameName = frameName;
    _emitScreenPos = position;
    for (int i = 0; i < maxParticles; ++i) {
        GameEngineParticle* particle = GameEngineParticle::particleWithFrameName(frameName);
        // One missing frame fails the whole init; the particles made so far stay in _particles.
        if (!particle) return false;
        _particles.emplace_back(particle);
    }
    _tickEmitSkip = 1;
    _swapScreenSizeY = -1;
    _opacity = 255;
    _opacityMod = 0;
    _opacityVar = 0;
    _scale = 1;
    _scaleVar = 0;
    _scaleMod = 0;
    _delegate = nullptr;
    _deactivationScreenX = kGameEngineParticleNoDeactivation;
    _deactivationScreenY = kGameEngineParticleNoDeactivation;
    _calcCamera = false;
    _color = {255, 255, 255};
    _colorVar = {0, 0, 0};
    _colorMod = {0, 0, 0};
    _gravity = CGPointZero;
    // Leaves the emitter not emitting, with no active particles counted.
    reset();
    return true;
}

bool GameEngineParticleEmitter::initWithFile(const std::string& file, CGPoint position) {
    const std::string name = file + ".particle";
    const std::string path = platform::resourcePath(name);
    // A resource that is not found gives an empty path and the same "invalid particle file"
    // failure as an unreadable one.
    const std::optional<PlistValue> list = path.empty() ? std::nullopt : platform::readPlistDictFile(path);
    if (!list) {
        QNLog("GameEngineParticleEmitter: invalid particle file %s", name.c_str());
        return false;
    }
    const PlistValue& d = *list;
    const std::string imagePath = d["imagePath"].stringValue();
    if (imagePath.empty()) {
        QNLog("GameEngineParticleEmitter: particle file %s has no imagePath", name.c_str());
        return false;
    }
    // A maxParticles of 0 or less, or a missing key, builds an empty pool and still succeeds; tick
    // then does nothing.
    if (!initWithMaxParticles(d["maxParticles"].intValue(), withoutHdSuffixes(qnpath::lastPathComponent(imagePath)),
                              position)) {
        QNLog("GameEngineParticleEmitter: invalid particle file %s", name.c_str());
        return false;
    }
    auto f = [&d](const char* key) { return d[key].floatValue(); };
    // Every key is applied; a missing one stores 0.
    _emitScreenPosVar = CGPointMake(f("emitScreenPosVar.x"), f("emitScreenPosVar.y"));
    _colorMod = {f("colorMod_r"), f("colorMod_g"), f("colorMod_b")};
    // Colour values keep only the low byte, so 256 becomes 0.
    _colorVar = {lowByte(d["colorVar_r"]), lowByte(d["colorVar_g"]), lowByte(d["colorVar_b"])};
    _color = {lowByte(d["color_r"]), lowByte(d["color_g"]), lowByte(d["color_b"])};
    _deactivationScreenX = d["deactivationScreenX"].intValue();
    _deactivationScreenY = d["deactivationScreenY"].intValue();
    _gravity = CGPointMake(f("gravity.x"), f("gravity.y"));
    _opacity = d["opacity"].intValue();
    _opacityVar = d["opacityVar"].intValue();
    _opacityMod = f("opacityMod");
    _particleZ = d["particleZ"].intValue();
    // The files have no rotation-speed key: particles spin within +- half the scale.
    _scale = f("scale");
    // The spin spread is the scale, so with scale 1 each particle spins between -0.5 and 0.5 per
    // second.
    _rotationSpeedVar = _scale;
    _scaleMod = f("scaleMod");
    _scaleVar = f("scaleVar");
    _speed = CGPointMake(f("speed.x"), f("speed.y"));
    _speedVar = CGPointMake(f("speedVar.x"), f("speedVar.y"));
    // A missing tickEmitSkip reads as 0, which emits on every tick.
    _tickEmitSkip = d["tickEmitSkip"].intValue();
    _swapScreenSizeY = d["swapScreenSizeY"].intValue();
    // The file's values replace the defaults that initWithMaxParticles set, so reset runs again.
    reset();
    return true;
}

GameEngineParticleEmitter::~GameEngineParticleEmitter() = default;

void GameEngineParticleEmitter::setScreenOffsetForDeactivation(CGPoint offset) {
    // 480 by 320: the logical phone screen.
    _deactivationScreenX = truncated(_speed.x < 0 ? -offset.x : offset.x + 480);
    _deactivationScreenY = truncated(_speed.y < 0 ? -offset.y : offset.y + 320);
}

void GameEngineParticleEmitter::reset() {
    _isEmitting = false;
    // Active particles are not deactivated; they keep running uncounted.
    _cntActiveParticles = 0;
    _emitCounter = 0;
}

size_t GameEngineParticleEmitter::usableParticles() const {
    // Bounded by both the pool and _maxParticles floored at 0, so a pool cut short by a failed
    // init is never indexed past its end.
    return std::min(size_t(std::max(_maxParticles, 0)), _particles.size());
}

void GameEngineParticleEmitter::tick(float dt) {
    if (_isEmitting) {
        const int old = _emitCounter;
        // The counter saturates at INT_MAX instead of overflowing.
        _emitCounter = old < INT_MAX ? old + 1 : old;
        // Compared before the increment: skip 2 emits on the third tick, then the count restarts
        // at 0, so one particle every skip + 1 ticks; 0 or less emits every tick.
        if (old >= _tickEmitSkip) {
            activateParticle();
            _emitCounter = 0;
        }
    }
    if (_maxParticles < 1) return;
    for (size_t i = 0; i < usableParticles(); ++i) {
        GameEngineParticle* particle = _particles[i];
        if (!particle->isActive()) continue;
        particle->tick(dt);
        // Only the x line is passed; _deactivationScreenY is not used here.
        if (particle->needsDeactivationAtScreenX(float(_deactivationScreenX))) {
            particle->deactivate();
            // After a reset the count restarts at 0 while older particles still live.
            if (_cntActiveParticles > 0) --_cntActiveParticles;
        } else if (_swapScreenSizeY > 320) {
            // a is the swap height minus 320, so checkSwapY wraps by the full swap height, e.g.
            // 480 gives a = 160 and wraps by 480.
            particle->checkSwapY(_swapScreenSizeY - 320);
        }
    }
}

GameEngineParticle* GameEngineParticleEmitter::getInactiveParticle() {
    // The search starts at the active count, taking lower slots as busy; with none free, nothing
    // is emitted.
    for (size_t i = size_t(std::max(_cntActiveParticles, 0)); i < usableParticles(); ++i) {
        if (!_particles[i]->isActive()) return _particles[i];
    }
    return nullptr;
}

float GameEngineParticleEmitter::getRandomVar(float v) {
    GameEngineMath* math = gameEngineMath ? gameEngineMath : GameEngineMath::Instance();
    // A random integer between -100v and 100v divided by 200, so about plus or minus v/2, e.g. v =
    // 10 gives -5 to 5 in steps of 0.005.
    return float(math->getRandomFrom(truncated(v * -100), truncated(v * 100))) / 200;
}

void GameEngineParticleEmitter::activateParticle() {
    GameEngineParticle* particle = getInactiveParticle();
    if (!particle) return;
    // The spreads are drawn in this order.
    const CGPoint speed = CGPointMake(_speed.x + getRandomVar(_speedVar.x), _speed.y + getRandomVar(_speedVar.y));
    CGPoint position = CGPointMake(_emitScreenPos.x + getRandomVar(_emitScreenPosVar.x),
                                   _emitScreenPos.y + getRandomVar(_emitScreenPosVar.y));
    const float rotationSpeed = _rotationSpeed + getRandomVar(_rotationSpeedVar);
    // Only the top is capped here; a negative result is held at 0 by the particle.
    const float opacity = std::min(255.0f, float(_opacity) + getRandomVar(float(_opacityVar)));
    auto channel = [this](uint8_t base, uint8_t spread) {
        // Base plus spread is held to a byte, e.g. base 250 with spread 20 can reach 260, stored
        // as 255.
        return uint8_t(std::clamp(truncated(float(base) + getRandomVar(float(spread))), 0, 255));
    };
    const uint8_t r = channel(_color.r, _colorVar.r);
    const uint8_t g = channel(_color.g, _colorVar.g);
    const uint8_t b = channel(_color.b, _colorVar.b);
    const float scale = std::max(0.0f, _scale + getRandomVar(_scaleVar));
    // With _calcCamera set, the screen position is turned into a world position, or the origin
    // without a camera.
    if (_calcCamera) position = gameEngineCamera ? gameEngineCamera->getWorldPos(position) : CGPointZero;
    particle->activateWithWorldPos(position, speed, rotationSpeed, _particleZ, opacity, _opacityMod, {r, g, b},
                                   _colorMod, scale, _scaleMod, _gravity);
    ++_cntActiveParticles;
    // The delegate sees the particle already active and placed.
    if (_delegate) _delegate->activatedParticle(particle);
}
