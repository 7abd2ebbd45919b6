#pragma once
// A node that owns a fixed pool of particles, emits new ones at a set rate and moves the live ones
// once per frame, in gravity mode (velocity, radial and tangential acceleration) or radius mode
// (circling at a shrinking or growing radius). Each live particle goes with its final position to
// updateQuadWithParticle(), which draws nothing here; the quad renderer draws them.
//
// Configured through properties or from a particle list (a dictionary as particle editors write
// it) whose texture is a file beside the list or a compressed image inside it.
#include <cstdint>
#include <string>

#include "engine/base/QNNode.h"
#include "engine/base/QNProtocols.h"
#include "engine/base/QNTypes.h"
#include "engine/textures/QNTexture2D.h"
#include "platform/foundation/PropertyList.h"

class QNParticleBatchNode;

// Quads are indexed with 16 bits, four vertices each: no pool is larger than this.
inline constexpr unsigned kQNParticleMaxCount = 16384;
// Most bytes a list's embedded image file may inflate to: a 1024 x 1024 RGBA image stored
// uncompressed, with room for its file's headers. Editors embed images of a few kB.
inline constexpr unsigned kQNParticleImageMaxBytes = 1024 * 1024 * 4 + 64 * 1024;

// Emission lasts for ever.
inline constexpr float kQNParticleDurationInfinity = -1;
// Particles keep their start size / their start radius.
inline constexpr float kQNParticleStartSizeEqualToEndSize = -1;
inline constexpr float kQNParticleStartRadiusEqualToEndRadius = -1;

enum {
    kQNParticleModeGravity = 0,
    kQNParticleModeRadius = 1,
};

// Where particles live once born: free in the world, relative to the node's position, or moving
// with the node.
typedef enum {
    kQNPositionTypeFree = 0,
    kQNPositionTypeRelative = 1,
    kQNPositionTypeGrouped = 2,
} tQNPositionType;

struct sQNParticle {
    CGPoint position;       // relative to the emitter
    CGPoint startPosition;  // the emitter's reference point at birth
    _qnColor4F colour;
    _qnColor4F colourDelta;  // per second
    float size;
    float sizeDelta;
    float rotation;  // degrees
    float rotationDelta;
    float timeToLive;     // seconds
    unsigned atlasIndex;  // quad relative to the system's first quad in a batch
    union Mode {
        Mode() : gravity{} {}
        struct {
            CGPoint velocity;
            float radialAccel;
            float tangentialAccel;
        } gravity;
        struct {
            float angle;         // radians
            float angularSpeed;  // radians per second
            float radius;
            float radiusDelta;  // per second
        } radius;
    } mode;
};

class QNParticleSystem : public QNNode, public QNTextureProtocol {
public:
    // Autoreleased, or nullptr.
    static QNParticleSystem* particleWithFile(const std::string& plistFile);
    static QNParticleSystem* particleWithTotalParticles(unsigned numberOfParticles);

    QNParticleSystem() = default;
    // 150 particles.
    bool init() override;
    // The list found by file lookup; textures are looked up beside the name as given.
    bool initWithFile(const std::string& plistFile);
    bool initWithDictionary(const platform::PlistValue& dictionary);
    // `dirname` is the folder the list's texture name is relative to.
    bool initWithDictionary(const platform::PlistValue& dictionary, const std::string& dirname);
    // More than kQNParticleMaxCount is cut to it (logged).
    virtual bool initWithTotalParticles(unsigned numberOfParticles);

    bool addParticle();
    void initParticle(sQNParticle* particle);
    void stopSystem();
    // Restarts emission; the live particles die in the next update.
    void resetSystem();
    bool isFull() const { return _particleCount == _totalParticles; }
    void update(float dt) override;
    void updateWithNoTime() { update(0); }

    // Hooks for renderers.
    virtual void updateQuadWithParticle(sQNParticle* particle, CGPoint newPosition);
    virtual void postStep() {}

    // ---- texture and blending ----
    QNTexture2D* texture() const override { return _texture; }
    void setTexture(QNTexture2D* texture) override;
    _qnBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(_qnBlendFunc blendFunc) override;
    bool blendAdditive() const;
    void setBlendAdditive(bool additive);
    void updateBlendFunc();
    bool doesOpacityModifyRGB() const { return _opacityModifyRGB; }
    void setOpacityModifyRGB(bool modify) { _opacityModifyRGB = modify; }

    // ---- pool ----
    unsigned totalParticles() const { return _totalParticles; }
    // Above the records allocated, or while batched, refused with a log line.
    virtual void setTotalParticles(unsigned total);
    unsigned particleCount() const { return _particleCount; }
    unsigned allocatedParticles() const { return _allocatedParticles; }
    unsigned particleIdx() const { return _particleIdx; }
    // The pool; its first particleCount() records are live.
    sQNParticle* particles() const { return _particles; }

    // ---- batching ----
    QNParticleBatchNode* batchNode() const { return _batchNode; }
    virtual void setBatchNode(QNParticleBatchNode* batchNode);
    unsigned atlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(unsigned index) { _atlasIndex = index; }

    // ---- node ----
    void setScale(float scale) override;
    void setRotation(float degrees) override;
    void setScaleX(float scale) override;
    void setScaleY(float scale) override;
    bool transformSystemDirty() const { return _transformSystemDirty; }

    // ---- gravity mode (shares storage with radius mode) ----
    CGPoint gravity() const { return CGPointMake(_mode.gravity.gravityX, _mode.gravity.gravityY); }
    void setGravity(CGPoint g) {
        _mode.gravity.gravityX = g.x;
        _mode.gravity.gravityY = g.y;
    }
    float speed() const { return _mode.gravity.speed; }
    void setSpeed(float v) { _mode.gravity.speed = v; }
    float speedVar() const { return _mode.gravity.speedVar; }
    void setSpeedVar(float v) { _mode.gravity.speedVar = v; }
    float tangentialAccel() const { return _mode.gravity.tangentialAccel; }
    void setTangentialAccel(float v) { _mode.gravity.tangentialAccel = v; }
    float tangentialAccelVar() const { return _mode.gravity.tangentialAccelVar; }
    void setTangentialAccelVar(float v) { _mode.gravity.tangentialAccelVar = v; }
    float radialAccel() const { return _mode.gravity.radialAccel; }
    void setRadialAccel(float v) { _mode.gravity.radialAccel = v; }
    float radialAccelVar() const { return _mode.gravity.radialAccelVar; }
    void setRadialAccelVar(float v) { _mode.gravity.radialAccelVar = v; }

    // ---- radius mode ----
    float startRadius() const { return _mode.radius.startRadius; }
    void setStartRadius(float v) { _mode.radius.startRadius = v; }
    float startRadiusVar() const { return _mode.radius.startRadiusVar; }
    void setStartRadiusVar(float v) { _mode.radius.startRadiusVar = v; }
    float endRadius() const { return _mode.radius.endRadius; }
    void setEndRadius(float v) { _mode.radius.endRadius = v; }
    float endRadiusVar() const { return _mode.radius.endRadiusVar; }
    void setEndRadiusVar(float v) { _mode.radius.endRadiusVar = v; }
    float rotatePerSecond() const { return _mode.radius.rotatePerSecond; }
    void setRotatePerSecond(float v) { _mode.radius.rotatePerSecond = v; }
    float rotatePerSecondVar() const { return _mode.radius.rotatePerSecondVar; }
    void setRotatePerSecondVar(float v) { _mode.radius.rotatePerSecondVar = v; }

    // ---- plain properties ----
    bool active() const { return _active; }
    float duration() const { return _duration; }
    void setDuration(float v) { _duration = v; }
    float elapsed() const { return _elapsed; }
    void setElapsed(float v) { _elapsed = v; }
    CGPoint sourcePosition() const { return _sourcePosition; }
    void setSourcePosition(CGPoint p) { _sourcePosition = p; }
    CGPoint posVar() const { return _posVar; }
    void setPosVar(CGPoint p) { _posVar = p; }
    float angle() const { return _angle; }
    void setAngle(float v) { _angle = v; }
    float angleVar() const { return _angleVar; }
    void setAngleVar(float v) { _angleVar = v; }
    int emitterMode() const { return _emitterMode; }
    void setEmitterMode(int mode) { _emitterMode = mode; }
    float startSize() const { return _startSize; }
    void setStartSize(float v) { _startSize = v; }
    float startSizeVar() const { return _startSizeVar; }
    void setStartSizeVar(float v) { _startSizeVar = v; }
    float endSize() const { return _endSize; }
    void setEndSize(float v) { _endSize = v; }
    float endSizeVar() const { return _endSizeVar; }
    void setEndSizeVar(float v) { _endSizeVar = v; }
    float life() const { return _life; }
    void setLife(float v) { _life = v; }
    float lifeVar() const { return _lifeVar; }
    void setLifeVar(float v) { _lifeVar = v; }
    _qnColor4F startColor() const { return _startColor; }
    void setStartColor(_qnColor4F c) { _startColor = c; }
    _qnColor4F startColorVar() const { return _startColorVar; }
    void setStartColorVar(_qnColor4F c) { _startColorVar = c; }
    _qnColor4F endColor() const { return _endColor; }
    void setEndColor(_qnColor4F c) { _endColor = c; }
    _qnColor4F endColorVar() const { return _endColorVar; }
    void setEndColorVar(_qnColor4F c) { _endColorVar = c; }
    float startSpin() const { return _startSpin; }
    void setStartSpin(float v) { _startSpin = v; }
    float startSpinVar() const { return _startSpinVar; }
    void setStartSpinVar(float v) { _startSpinVar = v; }
    float endSpin() const { return _endSpin; }
    void setEndSpin(float v) { _endSpin = v; }
    float endSpinVar() const { return _endSpinVar; }
    void setEndSpinVar(float v) { _endSpinVar = v; }
    float emissionRate() const { return _emissionRate; }
    void setEmissionRate(float v) { _emissionRate = v; }
    float emitCounter() const { return _emitCounter; }
    void setEmitCounter(float v) { _emitCounter = v; }
    tQNPositionType positionType() const { return _positionType; }
    void setPositionType(tQNPositionType t) { _positionType = t; }
    bool autoRemoveOnFinish() const { return _autoRemoveOnFinish; }
    void setAutoRemoveOnFinish(bool v) { _autoRemoveOnFinish = v; }

protected:
    ~QNParticleSystem() override;
    // The list read with `source` (the list's file name, or "" for a dictionary) naming it in log lines.
    bool initWithDictionary(const platform::PlistValue& dictionary, const std::string& dirname,
                            const std::string& source);
    // The list's texture: a file beside it, else its embedded image. Logs and fails when neither loads.
    bool loadTexture(const platform::PlistValue& dictionary, const std::string& dirname, const std::string& source);

    bool _active = false;
    float _duration = 0;
    float _elapsed = 0;
    CGPoint _sourcePosition{};
    CGPoint _posVar{};
    float _angle = 0, _angleVar = 0;
    int _emitterMode = kQNParticleModeGravity;
    // The two modes' values share one storage: gravity.x is startRadius, speed is endRadius, and
    // so on down the common sequence of floats.
    union ModeStorage {
        struct {
            float gravityX, gravityY;
            float speed, speedVar;
            float tangentialAccel, tangentialAccelVar;
            float radialAccel, radialAccelVar;
        } gravity;
        struct {
            float startRadius, startRadiusVar;
            float endRadius, endRadiusVar;
            float rotatePerSecond, rotatePerSecondVar;
        } radius;
    } _mode{};
    float _startSize = 0, _startSizeVar = 0;
    float _endSize = 0, _endSizeVar = 0;
    float _life = 0, _lifeVar = 0;
    _qnColor4F _startColor{}, _startColorVar{}, _endColor{}, _endColorVar{};
    float _startSpin = 0, _startSpinVar = 0, _endSpin = 0, _endSpinVar = 0;
    sQNParticle* _particles = nullptr;
    unsigned _totalParticles = 0;
    unsigned _particleCount = 0;
    unsigned _allocatedParticles = 0;
    float _emissionRate = 0;
    float _emitCounter = 0;
    Ref<QNTexture2D> _texture;
    _qnBlendFunc _blendFunc{1, 771};
    bool _opacityModifyRGB = false;
    tQNPositionType _positionType = kQNPositionTypeFree;
    bool _autoRemoveOnFinish = false;
    unsigned _particleIdx = 0;
    QNParticleBatchNode* _batchNode = nullptr;
    unsigned _atlasIndex = 0;
    bool _transformSystemDirty = false;
};
