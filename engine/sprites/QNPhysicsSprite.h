#pragma once
// A sprite whose position and rotation are those of a physics body (not owned). Its quad is
// rewritten every frame in a batch, since the body moves without telling it.
#include "engine/sprites/QNSprite.h"

class b2Body;

class QNPhysicsSprite : public QNSprite {
public:
    static QNPhysicsSprite* spriteWithTexture(QNTexture2D* texture, CGRect rect);

    bool ignoreBodyRotation() const { return _ignoreBodyRotation; }
    void setIgnoreBodyRotation(bool ignore) { _ignoreBodyRotation = ignore; }
    ::b2Body* b2Body() const { return _b2Body; }
    void setB2Body(::b2Body* body) { _b2Body = body; }
    float PTMRatio() const { return _PTMRatio; }
    void setPTMRatio(float ratio) { _PTMRatio = ratio; }

    // Without a body these read and write the node's own values.
    CGPoint position() const;
    void setPosition(CGPoint position) override;
    float rotation() const;
    void setRotation(float degrees) override;
    CGAffineTransform nodeToParentTransform() override;
    bool dirty() const override { return true; }

protected:
    ~QNPhysicsSprite() override = default;

    bool _ignoreBodyRotation = false;
    ::b2Body* _b2Body = nullptr;
    float _PTMRatio = 0;
};
