/*
 * Runs a pool of particles on the CPU, set up either by count or from a property-list dictionary
 * with a texture file or an embedded image. initWithTotalParticles allocates the pool and
 * schedules update. Each update emits particles at the emission rate and moves every live one in
 * gravity or radius mode. It passes each one's position to updateQuadWithParticle and swaps dead
 * ones out, so the live particles stay packed at the front. When a batch node is set, particles
 * own atlas slots at this system's atlas index plus their own. The blend function and
 * opacityModifyRGB follow the texture's premultiplied alpha.
 */
#include "engine/particles/QNParticleSystem.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/gl/QNConfiguration.h"
#include "engine/particles/QNParticleBatchNode.h"
#include "engine/support/ZipUtils.h"
#include "engine/support/base64.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Random.h"
#include "platform/image/Image.h"

using platform::PlistValue;

namespace {

// Degrees to radians, in the float the emitter always used.
constexpr float kDegreesToRadians = 0.017453292f;

// A fresh draw between -1 and 1, in single precision.
inline float randomMinus1To1() { return float(platform::qnRandom()) * (1.0f / 1073741824.0f) - 1.0f; }

// Keeps colour channels within 0..1 after the random variance is added.
inline float clampUnit(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// A texture name from a list stays inside the list's folder: not absolute, no "..".
bool staysInsideFolder(const std::string& name) {
    // Empty and absolute names are refused.
    if (name.empty() || name.front() == '/') return false;
    size_t i = 0;
    // Walks the slash-separated segments; the <= also checks the empty segment after a trailing
    // slash. Example: "fx/../a.png" is refused at its ".." segment, while "fx/..a.png" passes
    // because that segment is five characters long.
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string::npos) j = name.size();
        if (name.compare(i, j - i, "..") == 0 && j - i == 2) return false;
        i = j + 1;
    }
    return true;
}

// Dictionaries passed in directly have no source name, so log lines use a generic one.
const char* nameForLog(const std::string& source) { return source.empty() ? "a particle dictionary" : source.c_str(); }

}  // namespace

QNParticleSystem* QNParticleSystem::particleWithFile(const std::string& plistFile) {
    auto* p = new QNParticleSystem();
    return autoreleasedIf(p, p->initWithFile(plistFile));
}

QNParticleSystem* QNParticleSystem::particleWithTotalParticles(unsigned numberOfParticles) {
    auto* p = new QNParticleSystem();
    return autoreleasedIf(p, p->initWithTotalParticles(numberOfParticles));
}

bool QNParticleSystem::init() { return initWithTotalParticles(150); }

bool QNParticleSystem::initWithFile(const std::string& plistFile) {
    const std::string path = QNFileUtils::sharedFileUtils()->fullPathForFilename(plistFile);
    // A name that resolves to no path is reported like an unreadable file.
    std::optional<PlistValue> dict = path.empty() ? std::nullopt : platform::readPlistDictFile(path);
    if (!dict) {
        QNLog("quarnel: QNParticleSystem: could not read the particle list %s", plistFile.c_str());
        return false;
    }
    // Textures are looked up relative to the name the caller gave, not to the full path.
    return initWithDictionary(*dict, qnpath::deletingLastPathComponent(plistFile), plistFile);
}

bool QNParticleSystem::initWithDictionary(const PlistValue& dictionary) {
    return initWithDictionary(dictionary, std::string());
}

bool QNParticleSystem::initWithDictionary(const PlistValue& dictionary, const std::string& dirname) {
    return initWithDictionary(dictionary, dirname, std::string());
}

bool QNParticleSystem::initWithDictionary(const PlistValue& dictionary, const std::string& dirname,
                                          const std::string& source) {
    if (!dictionary.isDict()) {
        QNLog("quarnel: QNParticleSystem: %s is not a dictionary", nameForLog(source));
        return false;
    }
    const PlistValue& d = dictionary;
    auto f = [&d](const char* key) { return d[key].floatValue(); };

    int maxParticles = d["maxParticles"].intValue();
    // Negative counts become an empty pool; cast directly, -1 would become 4294967295 particles.
    if (maxParticles < 0) {
        QNLog("quarnel: QNParticleSystem: %s asks for %d particles; none are made", nameForLog(source), maxParticles);
        maxParticles = 0;
    }
    // The pool and its defaults come first, so the keys read below override defaults such as the
    // blend function and emitter mode.
    if (!initWithTotalParticles(unsigned(maxParticles))) return false;

    _angle = f("angle");
    _angleVar = f("angleVariance");
    _duration = f("duration");
    // Raw GL enum values from the list; a texture set later can change them through
    // updateBlendFunc.
    _blendFunc.src = unsigned(d["blendFuncSource"].intValue());
    _blendFunc.dst = unsigned(d["blendFuncDestination"].intValue());
    _startColor = {f("startColorRed"), f("startColorGreen"), f("startColorBlue"), f("startColorAlpha")};
    _startColorVar = {f("startColorVarianceRed"), f("startColorVarianceGreen"), f("startColorVarianceBlue"),
                      f("startColorVarianceAlpha")};
    _endColor = {f("finishColorRed"), f("finishColorGreen"), f("finishColorBlue"), f("finishColorAlpha")};
    _endColorVar = {f("finishColorVarianceRed"), f("finishColorVarianceGreen"), f("finishColorVarianceBlue"),
                    f("finishColorVarianceAlpha")};
    _startSize = f("startParticleSize");
    _startSizeVar = f("startParticleSizeVariance");
    _endSize = f("finishParticleSize");
    _endSizeVar = f("finishParticleSizeVariance");
    // The editor's source position is where the node goes; particles start at the node.
    setPosition(CGPointMake(f("sourcePositionx"), f("sourcePositiony")));
    _posVar = CGPointMake(f("sourcePositionVariancex"), f("sourcePositionVariancey"));
    _startSpin = f("rotationStart");
    _startSpinVar = f("rotationStartVariance");
    _endSpin = f("rotationEnd");
    _endSpinVar = f("rotationEndVariance");
    // Any other value fills neither block, and that mode's fields keep their earlier values.
    _emitterMode = d["emitterType"].intValue();
    if (_emitterMode == kQNParticleModeRadius) {
        _mode.radius.startRadius = f("maxRadius");
        _mode.radius.startRadiusVar = f("maxRadiusVariance");
        _mode.radius.endRadius = f("minRadius");
        // There is no end-radius variance key, so it is zero.
        _mode.radius.endRadiusVar = 0;
        _mode.radius.rotatePerSecond = f("rotatePerSecond");
        _mode.radius.rotatePerSecondVar = f("rotatePerSecondVariance");
    } else if (_emitterMode == kQNParticleModeGravity) {
        _mode.gravity.gravityX = f("gravityx");
        _mode.gravity.gravityY = f("gravityy");
        _mode.gravity.speed = f("speed");
        _mode.gravity.speedVar = f("speedVariance");
        _mode.gravity.radialAccel = f("radialAcceleration");
        _mode.gravity.radialAccelVar = f("radialAccelVariance");
        _mode.gravity.tangentialAccel = f("tangentialAcceleration");
        _mode.gravity.tangentialAccelVar = f("tangentialAccelVariance");
    }
    _life = f("particleLifespan");
    _lifeVar = f("particleLifespanVariance");
    // Refills the pool once per lifespan: 200 particles living 4 seconds gives 50 per second.
    _emissionRate = float(_totalParticles) / _life;

    // A batched system draws with the batch's texture.
    if (_batchNode) return true;
    // Cleared before loading; setTexture's blend update sets it again for premultiplied textures.
    _opacityModifyRGB = false;
    if (loadTexture(d, dirname, source)) return true;
    // The scheduler retains what it updates: a failed set-up must not leave the system there.
    unscheduleUpdate();
    return false;
}

bool QNParticleSystem::loadTexture(const PlistValue& d, const std::string& dirname, const std::string& source) {
    const char* list = nameForLog(source);
    // Both the name and the embedded image are optional, and the name is tried first.
    std::string textureName = d["textureFileName"].stringValue();
    bool named = !textureName.empty();
    // A refused name is treated as absent, so the embedded image can still be used.
    if (named && !staysInsideFolder(textureName)) {
        QNLog("quarnel: QNParticleSystem: %s names the texture %s, which is outside the list's folder", list,
              textureName.c_str());
        named = false;
    }
    const std::string encoded = d["textureImageData"].stringValue();
    if (named) {
        // Names already in the list's folder are kept; others are placed under it. Example: with
        // dirname "fx", "spark.png" becomes "fx/spark.png", and "fx/spark.png" stays as it is.
        if (qnpath::deletingLastPathComponent(textureName) != dirname) {
            textureName = qnpath::appendingPathComponent(dirname, textureName);
        }
        // Editors name the image they embed, a file that is often not shipped: with the embedded
        // image at hand, a name that finds no file and no cached texture is passed over quietly.
        QNTextureCache* cache = QNTextureCache::sharedTextureCache();
        QNFileUtils* fileUtils = QNFileUtils::sharedFileUtils();
        // The name is skipped without a log only when an embedded image exists, the cache holds
        // nothing under the standardised path, and no file resolves for it.
        const bool quietMiss = !encoded.empty() && !cache->textureForKey(fileUtils->standarizePath(textureName)) &&
                               fileUtils->fullPathForFilename(textureName).empty();
        if (!quietMiss) {
            // A named texture that fails to load falls through to the embedded image.
            if (QNTexture2D* texture = cache->addImage(textureName)) {
                setTexture(texture);
                return true;
            }
        }
    }

    if (encoded.empty()) {
        QNLog("quarnel: QNParticleSystem: %s has neither a loadable texture file (%s) nor an embedded image", list,
              named ? textureName.c_str() : "none");
        return false;
    }
    unsigned char* decoded = nullptr;
    // The decoded buffer belongs to this method and is freed on every path below.
    const int decodedLength = base64DecodeToNewBuffer(reinterpret_cast<const unsigned char*>(encoded.data()),
                                                      unsigned(encoded.size()), &decoded);
    if (decodedLength <= 0 || !decoded) {
        std::free(decoded);
        QNLog("quarnel: QNParticleSystem: %s: the embedded image is not base64", list);
        return false;
    }
    unsigned char* inflated = nullptr;
    bool overLimit = false;
    // Inflation stops at kQNParticleImageMaxBytes, and overLimit reports that the cap was reached.
    const int inflatedLength = inflateBufferWithLimit(decoded, unsigned(decodedLength), &inflated, 0,
                                                      kQNParticleImageMaxBytes, &overLimit);
    std::free(decoded);
    // A capped result is refused even if bytes came out.
    if (overLimit) {
        QNLog("quarnel: QNParticleSystem: %s: the embedded image inflates to more than %u bytes", list,
              kQNParticleImageMaxBytes);
        return false;
    }
    if (inflatedLength <= 0 || !inflated) {
        std::free(inflated);
        QNLog("quarnel: QNParticleSystem: %s: the embedded image is not zlib or gzip data", list);
        return false;
    }
    std::string why;
    // why may carry a reason on failure or a note on success, and both are logged.
    Ref<CGImage> image = Ref<CGImage>::adopt(platform::decodeImageData(inflated, size_t(inflatedLength), &why));
    std::free(inflated);
    if (!image) {
        QNLog("quarnel: QNParticleSystem: %s: the embedded image cannot be read: %s", list, why.c_str());
        return false;
    }
    if (!why.empty()) QNLog("quarnel: QNParticleSystem: %s: the embedded image: %s", list, why.c_str());
    // A reported maximum of zero or less is treated as unknown and not enforced.
    const GLint maxSize = QNConfiguration::sharedConfiguration()->maxTextureSize();
    if (maxSize > 0 && (image->width() > size_t(maxSize) || image->height() > size_t(maxSize))) {
        QNLog("quarnel: QNParticleSystem: %s: the embedded image is %zu x %zu, above the largest texture (%d)", list,
              image->width(), image->height(), maxSize);
        return false;
    }
    // An unnamed image is not cached: another unnamed list would get it under the same key.
    QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addCGImage(image, named ? textureName : "");
    if (!texture) {
        QNLog("quarnel: QNParticleSystem: %s: no texture could be made of the embedded image", list);
        return false;
    }
    setTexture(texture);
    return true;
}

bool QNParticleSystem::initWithTotalParticles(unsigned numberOfParticles) {
    if (!QNNode::init()) return false;
    // Counts above the limit are cut down with a log rather than refused.
    if (numberOfParticles > kQNParticleMaxCount) {
        QNLog("quarnel: QNParticleSystem: %u particles asked for; the pool holds at most %u", numberOfParticles,
              kQNParticleMaxCount);
        numberOfParticles = kQNParticleMaxCount;
    }
    // Re-initialising frees the previous pool first.
    std::free(_particles);
    // At least one slot is allocated, so a count of zero still gives a pool; calloc zeroes every
    // particle.
    _particles = static_cast<sQNParticle*>(std::calloc(std::max(numberOfParticles, 1u), sizeof(sQNParticle)));
    if (!_particles) {
        QNLog("quarnel: QNParticleSystem: not enough memory for %u particles", numberOfParticles);
        return false;
    }
    _totalParticles = numberOfParticles;
    // _allocatedParticles is the real pool size; setTotalParticles can lower _totalParticles but
    // never raise it above this.
    _allocatedParticles = numberOfParticles;
    _particleCount = 0;
    if (_batchNode) {
        // Batched systems number their particles 0..n-1 within their own range.
        for (unsigned i = 0; i < _totalParticles; ++i) _particles[i].atlasIndex = i;
    }
    _active = true;
    _blendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    _positionType = kQNPositionTypeFree;
    _emitterMode = kQNParticleModeGravity;
    _autoRemoveOnFinish = false;
    _transformSystemDirty = false;
    // The system is scheduled from here on, so a failed set-up after this point has to unschedule,
    // as initWithDictionary does.
    scheduleUpdateWithPriority(1);
    return true;
}

QNParticleSystem::~QNParticleSystem() { std::free(_particles); }

// ---- emission ----

bool QNParticleSystem::addParticle() {
    // When isFull reports the pool full, nothing is emitted and false is returned.
    if (isFull()) return false;
    // A new particle takes the first slot after the live ones.
    initParticle(&_particles[_particleCount]);
    ++_particleCount;
    return true;
}

void QNParticleSystem::initParticle(sQNParticle* particle) {
    // The draws happen in this order; seeded runs depend on it.
    particle->timeToLive = std::max(0.0f, _life + _lifeVar * randomMinus1To1());

    // Spawns around the source position, within plus or minus the position variance.
    particle->position.x = _sourcePosition.x + _posVar.x * randomMinus1To1();
    particle->position.y = _sourcePosition.y + _posVar.y * randomMinus1To1();

    _qnColor4F start;
    start.r = clampUnit(_startColor.r + _startColorVar.r * randomMinus1To1());
    start.g = clampUnit(_startColor.g + _startColorVar.g * randomMinus1To1());
    start.b = clampUnit(_startColor.b + _startColorVar.b * randomMinus1To1());
    start.a = clampUnit(_startColor.a + _startColorVar.a * randomMinus1To1());
    _qnColor4F end;
    end.r = clampUnit(_endColor.r + _endColorVar.r * randomMinus1To1());
    end.g = clampUnit(_endColor.g + _endColorVar.g * randomMinus1To1());
    end.b = clampUnit(_endColor.b + _endColorVar.b * randomMinus1To1());
    end.a = clampUnit(_endColor.a + _endColorVar.a * randomMinus1To1());
    // Example: start alpha 1, end alpha 0 and a 2-second life give an alpha delta of -0.5 per
    // second.
    const float ttl = particle->timeToLive;
    particle->colour = start;
    particle->colourDelta = {(end.r - start.r) / ttl, (end.g - start.g) / ttl, (end.b - start.b) / ttl,
                             (end.a - start.a) / ttl};

    const float startSize = std::max(0.0f, _startSize + _startSizeVar * randomMinus1To1());
    particle->size = startSize;
    // With the sentinel no end size is drawn, so this setting changes the number of random draws
    // per particle.
    if (_endSize == kQNParticleStartSizeEqualToEndSize) {
        particle->sizeDelta = 0;
    } else {
        const float endSize = std::max(0.0f, _endSize + _endSizeVar * randomMinus1To1());
        particle->sizeDelta = (endSize - startSize) / ttl;
    }

    const float startAngle = _startSpin + _startSpinVar * randomMinus1To1();
    const float endAngle = _endSpin + _endSpinVar * randomMinus1To1();
    particle->rotation = startAngle;
    particle->rotationDelta = (endAngle - startAngle) / ttl;

    // Records where the emitter was at birth, and update subtracts its movement since then. Other
    // position types leave startPosition as it was.
    if (_positionType == kQNPositionTypeFree) {
        particle->startPosition = convertToWorldSpace(CGPointZero);
    } else if (_positionType == kQNPositionTypeRelative) {
        particle->startPosition = _position;
    }

    // One angle in radians serves both modes: the velocity direction in gravity mode, the starting
    // angle in radius mode.
    const float a = (_angle + _angleVar * randomMinus1To1()) * kDegreesToRadians;

    if (_emitterMode == kQNParticleModeGravity) {
        const float s = _mode.gravity.speed + _mode.gravity.speedVar * randomMinus1To1();
        // Example: angle 90 and speed 60 give a velocity of about (0, 60), straight up.
        particle->mode.gravity.velocity = CGPointMake(std::cos(a) * s, std::sin(a) * s);
        particle->mode.gravity.radialAccel = _mode.gravity.radialAccel + _mode.gravity.radialAccelVar * randomMinus1To1();
        particle->mode.gravity.tangentialAccel =
            _mode.gravity.tangentialAccel + _mode.gravity.tangentialAccelVar * randomMinus1To1();
    } else {
        const float startRadius = _mode.radius.startRadius + _mode.radius.startRadiusVar * randomMinus1To1();
        // Drawn whether used or not.
        const float endRadius = _mode.radius.endRadius + _mode.radius.endRadiusVar * randomMinus1To1();
        particle->mode.radius.radius = startRadius;
        // The sentinel test uses the base end radius, so a sentinel value stops the radius from
        // changing.
        particle->mode.radius.radiusDelta = _mode.radius.endRadius == kQNParticleStartRadiusEqualToEndRadius
                                                ? 0
                                                : (endRadius - startRadius) / ttl;
        particle->mode.radius.angle = a;
        // Degrees per second converted to radians per second.
        particle->mode.radius.angularSpeed =
            (_mode.radius.rotatePerSecond + _mode.radius.rotatePerSecondVar * randomMinus1To1()) * kDegreesToRadians;
    }
}

void QNParticleSystem::stopSystem() {
    _active = false;
    // Particles already out live out their time; emission stops because _active is false.
    _elapsed = _duration;
    _emitCounter = 0;
}

void QNParticleSystem::resetSystem() {
    _active = true;
    _elapsed = 0;
    // Live particles are only marked dead here, and the next visible update removes them.
    for (_particleIdx = 0; _particleIdx < _particleCount; ++_particleIdx) _particles[_particleIdx].timeToLive = 0;
}

// ---- per frame ----

void QNParticleSystem::update(float dt) {
    if (_active && _emissionRate != 0) {
        // Seconds between emissions. Example: at 50 per second the interval is 0.02; a 0.05-second
        // frame emits two particles (0.05 and then 0.03 are above 0.02) and carries 0.01 to the
        // next frame.
        const float rate = 1.0f / _emissionRate;
        // Time is banked only while the pool has room, so a full pool releases no burst when slots
        // free up.
        if (_particleCount < _totalParticles) _emitCounter += dt;
        while (_particleCount < _totalParticles && _emitCounter > rate) {
            addParticle();
            _emitCounter -= rate;
        }
        _elapsed += dt;
        if (_duration != kQNParticleDurationInfinity && _duration < _elapsed) stopSystem();
    }

    _particleIdx = 0;
    CGPoint currentPosition = CGPointZero;
    // The same reference points that initParticle records as startPosition; the offset below needs
    // them to match.
    if (_positionType == kQNPositionTypeFree) {
        currentPosition = convertToWorldSpace(CGPointZero);
    } else if (_positionType == kQNPositionTypeRelative) {
        currentPosition = _position;
    }

    // Invisible systems neither age nor move their particles, though emission above still runs.
    if (_visible) {
        while (_particleIdx < _particleCount) {
            sQNParticle* p = &_particles[_particleIdx];
            p->timeToLive -= dt;
            if (p->timeToLive > 0) {
                if (_emitterMode == kQNParticleModeGravity) {
                    CGPoint n = CGPointZero;
                    // Unit vector from the emitter origin to the particle, and a particle at the
                    // origin gets no radial or tangential push. Example: position (3, 4) gives
                    // (0.6, 0.8), and the tangential push then points along (-0.8, 0.6).
                    if (p->position.x != 0 || p->position.y != 0) {
                        const float length = std::sqrt(p->position.x * p->position.x + p->position.y * p->position.y);
                        n = CGPointMake(p->position.x / length, p->position.y / length);
                    }
                    const float radial = p->mode.gravity.radialAccel;
                    const float tangential = p->mode.gravity.tangentialAccel;
                    CGPoint& v = p->mode.gravity.velocity;
                    v.x += dt * (_mode.gravity.gravityX + n.x * radial - n.y * tangential);
                    v.y += dt * (_mode.gravity.gravityY + n.y * radial + n.x * tangential);
                    p->position.x += v.x * dt;
                    p->position.y += v.y * dt;
                } else {
                    p->mode.radius.angle += p->mode.radius.angularSpeed * dt;
                    p->mode.radius.radius += p->mode.radius.radiusDelta * dt;
                    // Places the particle on a circle of the current radius around the emitter;
                    // the negation puts it opposite the angle's direction.
                    p->position.x = -std::cos(p->mode.radius.angle) * p->mode.radius.radius;
                    p->position.y = -std::sin(p->mode.radius.angle) * p->mode.radius.radius;
                }
                p->colour.r += p->colourDelta.r * dt;
                p->colour.g += p->colourDelta.g * dt;
                p->colour.b += p->colourDelta.b * dt;
                p->colour.a += p->colourDelta.a * dt;
                // Size never drops below zero, even when the delta overshoots.
                p->size = std::max(0.0f, p->size + p->sizeDelta * dt);
                p->rotation += p->rotationDelta * dt;

                CGPoint newPosition = p->position;
                // Subtracts the emitter's movement since birth, so particles stay where they were
                // emitted while the node moves. Example: born with the emitter at (100, 0) and now
                // at (150, 0), a particle at (10, 0) is drawn at (-40, 0) in node space, world x
                // 110.
                if (_positionType == kQNPositionTypeFree || _positionType == kQNPositionTypeRelative) {
                    newPosition.x -= currentPosition.x - p->startPosition.x;
                    newPosition.y -= currentPosition.y - p->startPosition.y;
                }
                // A batch draws in its own space, where this node sits at its position.
                if (_batchNode) {
                    newPosition.x += _position.x;
                    newPosition.y += _position.y;
                }
                updateQuadWithParticle(p, newPosition);
                ++_particleIdx;
            } else {
                // The last live particle moves into the hole, so the live ones stay packed.
                const unsigned currentIndex = p->atlasIndex;
                // _particleIdx does not advance, so the particle moved into this slot is aged in
                // the same pass.
                if (_particleIdx != _particleCount - 1) _particles[_particleIdx] = _particles[_particleCount - 1];
                if (_batchNode) {
                    // The dead particle's quad is collapsed, and its atlas index goes to the freed
                    // tail slot, so each index in the range stays with one pool slot.
                    _batchNode->disableParticle(_atlasIndex + currentIndex);
                    _particles[_particleCount - 1].atlasIndex = currentIndex;
                }
                --_particleCount;
                if (_particleCount == 0 && _autoRemoveOnFinish) {
                    // Removal may free this node; it stays alive until this call returns.
                    Ref<QNParticleSystem> keep(this);
                    // Unscheduled before removal so the scheduler stops calling this system; the
                    // return skips postStep.
                    unscheduleUpdate();
                    if (_parent) _parent->removeChild(this, true);
                    return;
                }
            }
        }
        // Cleared only after a visible pass.
        _transformSystemDirty = false;
    }
    // Only unbatched systems run postStep; a batch draws from its atlas.
    if (!_batchNode) postStep();
}

// Does nothing here; a derived system can override it to write the particle's quad at the given
// position.
void QNParticleSystem::updateQuadWithParticle(sQNParticle*, CGPoint) {}

// ---- pool and batching ----

void QNParticleSystem::setTotalParticles(unsigned total) {
    // The batch reserved this system's range by its pool size, so that size is fixed while
    // batched.
    if (_batchNode) {
        QNLog("quarnel: QNParticleSystem: the pool size cannot change while the system is in a batch");
        return;
    }
    // The pool is never reallocated here, so only sizes up to the allocation are accepted.
    if (total > _allocatedParticles) {
        QNLog("quarnel: QNParticleSystem: %u particles asked for; this pool holds %u", total, _allocatedParticles);
        return;
    }
    _totalParticles = total;
}

void QNParticleSystem::setBatchNode(QNParticleBatchNode* batchNode) {
    if (_batchNode == batchNode) return;
    _batchNode = batchNode;
    if (batchNode) {
        // Indices restart at 0 within the system's own range; update adds _atlasIndex when it
        // disables a quad.
        for (unsigned i = 0; i < _totalParticles; ++i) _particles[i].atlasIndex = i;
    }
}

// ---- texture and blending ----

void QNParticleSystem::setTexture(QNTexture2D* texture) {
    // Setting the same texture again does not recompute the blend.
    if (_texture.get() == texture) return;
    _texture = texture;
    updateBlendFunc();
}

void QNParticleSystem::setBlendFunc(_qnBlendFunc blendFunc) {
    if (_blendFunc.src == blendFunc.src && _blendFunc.dst == blendFunc.dst) return;
    _blendFunc = blendFunc;
    updateBlendFunc();
}

// Only SRC_ALPHA with ONE counts as additive.
bool QNParticleSystem::blendAdditive() const { return _blendFunc.src == GL_SRC_ALPHA && _blendFunc.dst == GL_ONE; }

void QNParticleSystem::setBlendAdditive(bool additive) {
    if (additive) {
        _blendFunc = {GL_SRC_ALPHA, GL_ONE};
    } else if (_texture && !_texture->hasPremultipliedAlpha()) {
        _blendFunc = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    } else {
        _blendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    }
}

void QNParticleSystem::updateBlendFunc() {
    _opacityModifyRGB = false;
    // Only the default premultiplied pair is adjusted: premultiplied textures keep it with opacity
    // folded into colour, others switch to straight alpha.
    if (_texture && _blendFunc.src == GL_ONE && _blendFunc.dst == GL_ONE_MINUS_SRC_ALPHA) {
        if (_texture->hasPremultipliedAlpha()) {
            _opacityModifyRGB = true;
        } else {
            _blendFunc = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
        }
    }
}

// ---- node ----

void QNParticleSystem::setScale(float scale) {
    // Marks the particle transform as changed; update clears the flag after a visible pass.
    _transformSystemDirty = true;
    QNNode::setScale(scale);
}

void QNParticleSystem::setRotation(float degrees) {
    _transformSystemDirty = true;
    QNNode::setRotation(degrees);
}

void QNParticleSystem::setScaleX(float scale) {
    _transformSystemDirty = true;
    QNNode::setScaleX(scale);
}

void QNParticleSystem::setScaleY(float scale) {
    _transformSystemDirty = true;
    QNNode::setScaleY(scale);
}
