#pragma once
// The framework's light particle emitter: a fixed pool of sprite particles; each tick emits at
// most one (every tickEmitSkip + 1 ticks), moves the live ones and retires those that leave the
// screen on the side they move to, fade out or shrink away. Described by ".particle" lists in the
// bundle. Main thread only.
#include <string>
#include <vector>

#include "engine/base/QNTypes.h"
#include "framework/particles/GameEngineParticle.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

// Told of each particle the emitter activates.
class GameEngineParticleEmitterDelegate {
public:
    virtual ~GameEngineParticleEmitterDelegate() = default;
    virtual void activatedParticle(GameEngineParticle*) {}
};

// Quads of sprite batches are indexed with 16 bits: no pool is larger.
inline constexpr int kGameEngineParticleEmitterMaxParticles = 16384;

class GameEngineParticleEmitter : public NSObject {
public:
    // `file` without its extension: the bundle's file + ".particle". nullptr (logged) when it is
    // missing, not a dictionary, has no "imagePath", or names a frame that is not cached.
    static GameEngineParticleEmitter* particleEmitterWithFile(const std::string& file, CGPoint position);
    static GameEngineParticleEmitter* particleEmitterWithMaxParticles(int maxParticles, const std::string& frameName,
                                                                      CGPoint position);
    bool initWithFile(const std::string& file, CGPoint position);
    // More than kGameEngineParticleEmitterMaxParticles is cut to it (logged).
    bool initWithMaxParticles(int maxParticles, const std::string& frameName, CGPoint position);

    void setScreenOffsetForDeactivation(CGPoint offset);
    // Counters only; the particles are left as they are.
    void reset();
    void startEmit() { _isEmitting = true; }
    void stopEmit() { _isEmitting = false; }
    void tick(float dt);
    void activateParticle();
    // The first inactive particle from index cntActiveParticles on; nullptr when there is none.
    GameEngineParticle* getInactiveParticle();
    // A random value within +- v / 2, in steps of v / 100.
    float getRandomVar(float v);

    const std::vector<Ref<GameEngineParticle>>& particles() const { return _particles; }
    void setParticles(const std::vector<Ref<GameEngineParticle>>& particles) { _particles = particles; }
    int maxParticles() const { return _maxParticles; }
    void setMaxParticles(int v) { _maxParticles = v; }
    CGPoint emitScreenPos() const { return _emitScreenPos; }
    void setEmitScreenPos(CGPoint p) { _emitScreenPos = p; }
    CGPoint emitScreenPosVar() const { return _emitScreenPosVar; }
    void setEmitScreenPosVar(CGPoint p) { _emitScreenPosVar = p; }
    CGPoint speed() const { return _speed; }
    void setSpeed(CGPoint p) { _speed = p; }
    CGPoint speedVar() const { return _speedVar; }
    void setSpeedVar(CGPoint p) { _speedVar = p; }
    float rotationSpeed() const { return _rotationSpeed; }
    void setRotationSpeed(float v) { _rotationSpeed = v; }
    float rotationSpeedVar() const { return _rotationSpeedVar; }
    void setRotationSpeedVar(float v) { _rotationSpeedVar = v; }
    const std::string& spriteFrameName() const { return _spriteFrameName; }
    void setSpriteFrameName(const std::string& name) { _spriteFrameName = name; }
    int particleZ() const { return _particleZ; }
    void setParticleZ(int z) { _particleZ = z; }
    int tickEmitSkip() const { return _tickEmitSkip; }
    void setTickEmitSkip(int v) { _tickEmitSkip = v; }
    int swapScreenSizeY() const { return _swapScreenSizeY; }
    void setSwapScreenSizeY(int v) { _swapScreenSizeY = v; }
    int opacity() const { return _opacity; }
    void setOpacity(int v) { _opacity = v; }
    int opacityVar() const { return _opacityVar; }
    void setOpacityVar(int v) { _opacityVar = v; }
    float opacityMod() const { return _opacityMod; }
    void setOpacityMod(float v) { _opacityMod = v; }
    bool calcCamera() const { return _calcCamera; }
    void setCalcCamera(bool v) { _calcCamera = v; }
    _qnColor3B color() const { return _color; }
    void setColor(_qnColor3B c) { _color = c; }
    _qnColor3B colorVar() const { return _colorVar; }
    void setColorVar(_qnColor3B c) { _colorVar = c; }
    _qnColor3F colorMod() const { return _colorMod; }
    void setColorMod(_qnColor3F c) { _colorMod = c; }
    float scale() const { return _scale; }
    void setScale(float v) { _scale = v; }
    float scaleVar() const { return _scaleVar; }
    void setScaleVar(float v) { _scaleVar = v; }
    float scaleMod() const { return _scaleMod; }
    void setScaleMod(float v) { _scaleMod = v; }
    GameEngineParticleEmitterDelegate* delegate() const { return _delegate; }
    void setDelegate(GameEngineParticleEmitterDelegate* d) { _delegate = d; }
    CGPoint gravity() const { return _gravity; }
    void setGravity(CGPoint g) { _gravity = g; }

    // Read-only state.
    bool isEmitting() const { return _isEmitting; }
    int cntActiveParticles() const { return _cntActiveParticles; }
    int emitCounter() const { return _emitCounter; }
    int deactivationScreenX() const { return _deactivationScreenX; }
    int deactivationScreenY() const { return _deactivationScreenY; }

protected:
    ~GameEngineParticleEmitter() override;

private:
    // The pool entries that exist, whatever maxParticles says.
    size_t usableParticles() const;

    std::vector<Ref<GameEngineParticle>> _particles;
    int _maxParticles = 0;
    CGPoint _emitScreenPos;
    CGPoint _emitScreenPosVar;
    CGPoint _speed, _speedVar;
    float _rotationSpeed = 0, _rotationSpeedVar = 0;
    std::string _spriteFrameName;
    int _particleZ = 0;
    bool _isEmitting = false;
    int _tickEmitSkip = 1;
    int _cntActiveParticles = 0;
    int _emitCounter = 0;
    int _deactivationScreenX = kGameEngineParticleNoDeactivation;
    int _deactivationScreenY = kGameEngineParticleNoDeactivation;
    int _swapScreenSizeY = -1;
    int _opacity = 255, _opacityVar = 0;
    float _opacityMod = 0;
    bool _calcCamera = false;
    _qnColor3B _color{255, 255, 255}, _colorVar{0, 0, 0};
    _qnColor3F _colorMod{0, 0, 0};
    float _scale = 1, _scaleVar = 0, _scaleMod = 0;
    GameEngineParticleEmitterDelegate* _delegate = nullptr;
    CGPoint _gravity;
};
