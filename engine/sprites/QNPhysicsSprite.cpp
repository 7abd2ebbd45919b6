/*
 * Lets a physics body drive a sprite. With a body set, position and rotation read and write the
 * body: metres convert to points by the ratio, and radians convert to degrees.
 * nodeToParentTransform is rebuilt from the body's pose on each call.
 */
#include "engine/sprites/QNPhysicsSprite.h"

#include <box2d/box2d.h>

#include <cmath>

QNPhysicsSprite* QNPhysicsSprite::spriteWithTexture(QNTexture2D* texture, CGRect rect) {
    auto* s = new QNPhysicsSprite();
    return autoreleasedIf(s, s->initWithTexture(texture, rect));
}

CGPoint QNPhysicsSprite::position() const {
    if (!_b2Body) return _position;
    const b2Vec2 p = _b2Body->GetPosition();
    // With a ratio of 32, a body at (2, 3) metres sits at (64, 96) points.
    return {p.x * _PTMRatio, p.y * _PTMRatio};
}

void QNPhysicsSprite::setPosition(CGPoint position) {
    // A zero ratio would put the body at infinity.
    if (!_b2Body || _PTMRatio == 0) {
        QNSprite::setPosition(position);
        return;
    }
    // Moving keeps the body's angle, and rotating at 248 keeps its position.
    _b2Body->SetTransform(b2Vec2(position.x / _PTMRatio, position.y / _PTMRatio), _b2Body->GetAngle());
}

float QNPhysicsSprite::rotation() const {
    if (_ignoreBodyRotation || !_b2Body) return QNSprite::rotation();
    return _b2Body->GetAngle() * 57.29578f;
}

void QNPhysicsSprite::setRotation(float degrees) {
    if (_ignoreBodyRotation || !_b2Body) {
        QNSprite::setRotation(degrees);
        return;
    }
    _b2Body->SetTransform(_b2Body->GetPosition(), degrees * 0.017453292f);
}

CGAffineTransform QNPhysicsSprite::nodeToParentTransform() {
    if (!_b2Body) return QNSprite::nodeToParentTransform();
    const b2Vec2 p = _b2Body->GetPosition();
    float x = p.x * _PTMRatio;
    float y = p.y * _PTMRatio;
    if (_ignoreAnchorPointForPosition) {
        x += _anchorPointInPoints.x;
        y += _anchorPointInPoints.y;
    }
    const float r = _b2Body->GetAngle();
    const float cr = std::cos(r), sr = std::sin(r);
    // Shifts the origin by the rotated, scaled anchor so that the anchor lands on the body. With
    // angle 0, scale 1 and anchor (10, 5), the origin moves by (-10, -5).
    if (_anchorPointInPoints.x != 0 || _anchorPointInPoints.y != 0) {
        const float ax = _anchorPointInPoints.x, ay = _anchorPointInPoints.y;
        x += cr * -ax * _scaleX + -sr * -ay * _scaleY;
        y += sr * -ax * _scaleX + cr * -ay * _scaleY;
    }
    _transform = {cr * _scaleX, sr * _scaleX, -sr * _scaleY, cr * _scaleY, x, y};
    return _transform;
}
