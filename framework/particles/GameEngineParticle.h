#pragma once
// One particle of the framework's light emitter: a sprite from a sprite sheet that moves with a
// speed and a gravity that may start late, spins, fades, tints and shrinks, and is reused after
// the emitter retires it. Main thread only.
#include <string>

#include "engine/base/QNTypes.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class GameEngineSpriteSheet;
class QNSprite;

// "No deactivation line".
inline constexpr int kGameEngineParticleNoDeactivation = -1000000;

class GameEngineParticle : public NSObject {
public:
    // From the default sprite sheet.
    static GameEngineParticle* particleWithFrameName(const std::string& frameName);
    static GameEngineParticle* particleWithFrameName(const std::string& frameName, GameEngineSpriteSheet* sheet);
    static GameEngineParticle* particleWithFrameRect(CGRect rect, GameEngineSpriteSheet* sheet);

    // A free sprite of the cached frame (its owner adds it where it is drawn). Fails (logged) when
    // the frame is not cached.
    bool initWithFrameName(const std::string& frameName, GameEngineSpriteSheet* sheet);
    // A hidden sprite of the sheet's texture, added to the sheet's batch node. Fails (logged)
    // without a sheet.
    bool initWithFrameRect(CGRect rect, GameEngineSpriteSheet* sheet);

    void activateWithWorldPos(CGPoint position, CGPoint speed, float rotationSpeed, int z, float opacity,
                              float opacityMod, _qnColor3B color, _qnColor3F colorMod, float scale, float scaleMod,
                              CGPoint gravity);
    void tick(float dt);
    void deactivate();
    // Past the vertical line at screen x on the side it moves to, fully transparent or shrunk away.
    bool needsDeactivationAtScreenX(float x);
    // Wraps the sprite by a + 320 when its screen y leaves -a .. a + 320.
    void checkSwapY(int a);
    void changeColorTo(_qnColor3B color);

    bool isActive() const { return _isActive; }
    void setIsActive(bool active) { _isActive = active; }
    QNSprite* sprite() const { return _sprite; }
    void setSprite(QNSprite* sprite);
    float opacityMod() const { return _opacityMod; }
    void setOpacityMod(float v) { _opacityMod = v; }
    CGPoint lifeTimeBeforeGravityEffect() const { return _lifeTimeBeforeGravityEffect; }
    void setLifeTimeBeforeGravityEffect(CGPoint t) { _lifeTimeBeforeGravityEffect = t; }
    CGPoint speed() const { return _speed; }
    void setSpeed(CGPoint s) { _speed = s; }

protected:
    ~GameEngineParticle() override;

private:
    bool _isActive = false;
    Ref<QNSprite> _sprite;
    CGPoint _speed;
    float _rotationSpeed = 0;
    float _opacityMod = 0;
    _qnColor3B _color{255, 255, 255};
    _qnColor3F _colorMod{0, 0, 0};
    bool _changesColor = false;
    float _colorR = 0, _colorG = 0, _colorB = 0;
    float _scaleMod = 0;
    CGPoint _gravity;
    float _lifeTime = 0;
    CGPoint _lifeTimeBeforeGravityEffect;
    GameEngineSpriteSheet* _spriteSheet = nullptr;
};
