/*
 * One reusable particle: a sprite cut from a sprite sheet and driven each frame by the emitter.
 * activateWithWorldPos shows the sprite and sets its motion, fade, tint and growth; tick advances
 * these; needsDeactivationAtScreenX and checkSwapY tell the emitter when to retire or wrap it;
 * deactivate hides it for reuse. Colour is kept in float accumulators, so small per-tick changes
 * add up instead of being lost to byte rounding.
 */
#include "framework/particles/GameEngineParticle.h"

#include <algorithm>

#include "engine/sprites/QNSprite.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "platform/foundation/Log.h"

namespace {

// A sprite's opacity or colour channel is one byte: values outside 0..255 (a fade that overshoots,
// a spread below 0) are held at the ends.
uint8_t channelByte(float v) {
    // `!(v > 0)` also sends NaN to 0; e.g. 300 becomes 255 and 12.7 becomes 12.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return uint8_t(v);
}

// Clamped like channelByte but keeps the fraction, so the colour accumulators can grow by less
// than one per tick.
float clampChannel(float v) {
    if (!(v > 0)) return 0;
    return v > 255 ? 255 : v;
}

}  // namespace

GameEngineParticle* GameEngineParticle::particleWithFrameName(const std::string& frameName) {
    // Uses the global default sheet, which may be null; initWithFrameName then logs and fails.
    return particleWithFrameName(frameName, gameEngineDefaultSpriteSheet);
}

GameEngineParticle* GameEngineParticle::particleWithFrameName(const std::string& frameName,
                                                              GameEngineSpriteSheet* sheet) {
    auto* p = new GameEngineParticle();
    return autoreleasedIf(p, p->initWithFrameName(frameName, sheet));
}

GameEngineParticle* GameEngineParticle::particleWithFrameRect(CGRect rect, GameEngineSpriteSheet* sheet) {
    auto* p = new GameEngineParticle();
    return autoreleasedIf(p, p->initWithFrameRect(rect, sheet));
}

bool GameEngineParticle::initWithFrameName(const std::string& frameName, GameEngineSpriteSheet* sheet) {
    _spriteSheet = sheet;
    QNSprite* sprite = sheet ? sheet->spriteWithFrame(frameName, false) : nullptr;
    if (!sprite) {
        QNLog("GameEngineParticle: no sprite frame %s%s", frameName.c_str(), sheet ? "" : " (no sprite sheet)");
        return false;
    }
    _sprite = sprite;
    return true;
}

bool GameEngineParticle::initWithFrameRect(CGRect rect, GameEngineSpriteSheet* sheet) {
    _spriteSheet = sheet;
    QNSprite* sprite = sheet ? sheet->spriteWithRect(rect, CGPointZero) : nullptr;
    if (!sprite) {
        QNLog("GameEngineParticle: no sprite sheet to cut a particle from");
        return false;
    }
    _sprite = sprite;
    // Rect sprites start hidden until activation; frame-name sprites are left as the sheet returns
    // them.
    _sprite->setVisible(false);
    return true;
}

// Hides the sprite if the particle is still active, since the sprite may stay on screen in its
// parent.
GameEngineParticle::~GameEngineParticle() { deactivate(); }

void GameEngineParticle::setSprite(QNSprite* sprite) { _sprite = sprite; }

void GameEngineParticle::changeColorTo(_qnColor3B color) {
    _color = color;
    // The float accumulators restart from the new colour, so any colour fade continues from it.
    _colorR = color.r;
    _colorG = color.g;
    _colorB = color.b;
    if (_sprite) _sprite->setColor(color);
}

void GameEngineParticle::activateWithWorldPos(CGPoint position, CGPoint speed, float rotationSpeed, int, float opacity,
                                              float opacityMod, _qnColor3B color, _qnColor3F colorMod, float scale,
                                              float scaleMod, CGPoint gravity) {
    _speed = speed;
    _gravity = gravity;
    _rotationSpeed = rotationSpeed;
    _opacityMod = opacityMod;
    changeColorTo(color);
    _colorMod = colorMod;
    // The colour is recomputed in tick only when some channel changes.
    _changesColor = colorMod.r != 0 || colorMod.g != 0 || colorMod.b != 0;
    _scaleMod = scaleMod;
    if (_sprite) {
        _sprite->setScale(scale);
        _sprite->setVisible(true);
        _sprite->setPosition(position);
        // Opacity is clamped into one byte, e.g. 300 shows as 255.
        _sprite->setOpacity(channelByte(opacity));
        _sprite->setColor(color);
    }
    _isActive = true;
    // Gravity delays are cleared on every activation, so a delay has to be set after
    // activateWithWorldPos to take effect.
    _lifeTimeBeforeGravityEffect = CGPointZero;
    _lifeTime = 0;
}

void GameEngineParticle::tick(float dt) {
    if (!_isActive || !_sprite) return;
    _lifeTime += dt;
    const CGPoint p = _sprite->position();
    // The position moves with the speed from before this tick's gravity.
    _sprite->setPosition(CGPointMake(p.x + _speed.x * dt, p.y + _speed.y * dt));
    _sprite->setRotation(_sprite->rotation() + _rotationSpeed * dt);
    // Each axis gains gravity only once its lifetime reaches its delay, e.g. with a y delay of 0.5
    // and dt 0.1 the first four ticks keep the y speed.
    if (_lifeTimeBeforeGravityEffect.x <= _lifeTime) _speed.x += _gravity.x * dt;
    if (_lifeTimeBeforeGravityEffect.y <= _lifeTime) _speed.y += _gravity.y * dt;
    // Opacity is read back from the sprite as a byte every tick, so fractions are lost: a fade of
    // -100 a second at dt 1/60 takes 255 to 253.33, stored as 253.
    if (_opacityMod != 0) _sprite->setOpacity(channelByte(float(_sprite->opacity()) + _opacityMod * dt));
    if (_changesColor) {
        _colorR = clampChannel(_colorR + _colorMod.r * dt);
        _colorG = clampChannel(_colorG + _colorMod.g * dt);
        _colorB = clampChannel(_colorB + _colorMod.b * dt);
        _sprite->setColor({channelByte(_colorR), channelByte(_colorG), channelByte(_colorB)});
    }
    if (_scaleMod != 0) {
        // Each axis is floored at 0 on its own, so a shrinking particle reaches scale 0, which
        // needsDeactivationAtScreenX retires.
        _sprite->setScaleX(std::max(0.0f, _sprite->scaleX() + _scaleMod * dt));
        _sprite->setScaleY(std::max(0.0f, _sprite->scaleY() + _scaleMod * dt));
    }
}

bool GameEngineParticle::needsDeactivationAtScreenX(float x) {
    if (!_sprite) return true;
    // The no-deactivation sentinel skips the line test, leaving only the opacity and scale tests.
    if (x != float(kGameEngineParticleNoDeactivation)) {
        // Without a camera the line sits at world x 0.
        const float worldX = gameEngineCamera ? gameEngineCamera->getWorldX(x) : 0;
        const float spriteX = _sprite->position().x;
        // Retired once past the line on the side it moves toward: to its left for zero or negative
        // x speed, to its right otherwise.
        if (_speed.x <= 0 ? spriteX < worldX : spriteX > worldX) return true;
    }
    return _sprite->opacity() == 0 || _sprite->scale() <= 0;
}

void GameEngineParticle::checkSwapY(int a) {
    if (!_sprite) return;
    const CGPoint p = _sprite->position();
    const float screenY = gameEngineCamera ? gameEngineCamera->getScreenY(p.y) : 0;
    // The band is -a to a + 320 in screen y and a wrap shifts world y by its height; e.g. a = 160
    // gives d = 480, so above 480 the sprite moves 480 down and below -160 it moves 480 up.
    const float d = float(a) + 320;
    if (screenY > d) {
        _sprite->setPosition(CGPointMake(p.x, p.y - d));
    } else if (screenY < -float(a)) {
        _sprite->setPosition(CGPointMake(p.x, p.y + d));
    }
}

void GameEngineParticle::deactivate() {
    // An inactive particle is left alone, so its sprite is not hidden again.
    if (!_isActive) return;
    if (_sprite) _sprite->setVisible(false);
    _isActive = false;
}
