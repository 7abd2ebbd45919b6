#pragma once
// A drawn rope between two points or two Box2D bodies: a chain of Verlet points held together by
// sticks, one stretched sprite of the default sprite sheet per stick. The owner calls tick() once
// per frame; the rope follows its ends but never acts on the bodies. It can shorten itself when
// its ends come closer, grow by whole segments when they move apart (allowStretch), and fade out.
// Every rope keeps at least two points (one stick).
#include <cstdint>
#include <string>
#include <vector>

#include "framework/physics/Box2DAdapter.h"
#include "framework/physics/GameEngineVerletStick.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class QNSprite;

class GameEngineVerletRope : public NSObject {
public:
    // frame: a frame of the default sprite sheet, "rope.png" when empty. A frame the sheet does
    // not hold gives no rope (nullptr, one log line).
    static GameEngineVerletRope* ropeWithBody(b2Body* body1, b2Body* body2, const std::string& frame,
                                              CGPoint bodyAOffset, int32_t z);
    static GameEngineVerletRope* ropeWithBody(b2Body* body1, b2Body* body2, const std::string& frame);
    // The rope of ropeWithBody(body1, body2, frame), then extraNumPoints NO (for a later createRope).
    static GameEngineVerletRope* ropeWithBody(b2Body* body1, b2Body* body2, const std::string& frame,
                                              bool addExtraPoints);
    static GameEngineVerletRope* ropeWithPoints(CGPoint pointA, CGPoint pointB, const std::string& frame, int32_t z);
    static GameEngineVerletRope* ropeWithPoints(CGPoint pointA, CGPoint pointB, const std::string& frame);

    bool init(b2Body* body1, b2Body* body2, const std::string& frame, CGPoint bodyAOffset, int32_t z);
    bool initWithPoints(CGPoint pointA, CGPoint pointB, const std::string& frame, int32_t z);
    // Builds points, sticks and sprites between the two ends; NO when the frame is not in the sheet.
    bool createRope(CGPoint pointA, CGPoint pointB, const std::string& frame, int32_t z);

    void tick(float dt);
    void updateWithPoints(CGPoint pointA, CGPoint pointB, float dt);
    void updateSprites(float dt);
    CGPoint getPositionBodyAWithOffset() const;
    // Back to the ends (the bodies', or the stored points of a rope without bodies), fully opaque.
    void reset();
    void resetWithPoints(CGPoint pointA, CGPoint pointB);
    void setGravity(float gravity);
    void fadeOutWithSpeed(int32_t speed) { _fadeOutSpeed = speed; }
    void show(bool visible);
    int32_t getSpriteCount() const { return static_cast<int32_t>(_ropeSprites.size()); }
    GameEngineVerletStick* getLastStick() const { return _vSticks.empty() ? nullptr : _vSticks.back().get(); }
    // Always NO, as callers expect; an index outside the sprites or an unknown frame changes nothing.
    bool exchangeSpriteAt(int32_t index, const std::string& frame);
    void exchangeFirstSpriteFrame(const std::string& frame);
    CGPoint getEndPoint() const;
    CGPoint getEndPointFixed() const;
    void removeSprites();
    void debugDraw();

    int32_t numPoints() const { return _numPoints; }
    const std::vector<Ref<GameEngineVerletPoint>>& vPoints() const { return _vPoints; }
    const std::vector<Ref<GameEngineVerletStick>>& vSticks() const { return _vSticks; }
    const std::vector<Ref<QNSprite>>& ropeSprites() const { return _ropeSprites; }
    void setRopeSprites(std::vector<Ref<QNSprite>> sprites) { _ropeSprites = std::move(sprites); }
    CGPoint _pointA() const { return _ptA; }
    void set_pointA(CGPoint p) { _ptA = p; }
    CGPoint _pointB() const { return _ptB; }
    void set_pointB(CGPoint p) { _ptB = p; }
    bool allowLengthReduction() const { return _allowLengthReduction; }
    void setAllowLengthReduction(bool v) { _allowLengthReduction = v; }
    bool allowStretch() const { return _allowStretch; }
    void setAllowStretch(bool v) { _allowStretch = v; }
    const std::string& strFrame() const { return _strFrame; }
    void setStrFrame(const std::string& v) { _strFrame = v; }
    float forcedLengthReduction() const { return _forcedLengthReduction; }
    void setForcedLengthReduction(float v) { _forcedLengthReduction = v; }
    float segmentLength() const { return _segmentLength; }
    void setSegmentLength(float v) { _segmentLength = v; }
    bool extraNumPoints() const { return _extraNumPoints; }
    void setExtraNumPoints(bool v) { _extraNumPoints = v; }
    CGPoint bodyAOffset() const { return _bodyAOffset; }
    void setBodyAOffset(CGPoint v) { _bodyAOffset = v; }
    b2Body* bodyA() const { return _bodyA; }
    void setBodyA(b2Body* b) { _bodyA = b; }
    b2Body* bodyB() const { return _bodyB; }
    void setBodyB(b2Body* b) { _bodyB = b; }
    float opacity() const { return _opacity; }
    void setOpacity(float v) { _opacity = v; }
    int32_t fadeOutSpeed() const { return _fadeOutSpeed; }
    float antiSagHack() const { return _antiSagHack; }
    float ropeLength() const { return _ropeLength; }
    float initLength() const { return _initLength; }
    float multiplier() const { return _multiplier; }

protected:
    ~GameEngineVerletRope() override;

private:
    void setDefaults(const std::string& frame);
    // A sprite of frame for the stick, placed and turned over it; nullptr without one.
    QNSprite* makeSegmentSprite(GameEngineVerletStick* stick, const std::string& frame, int32_t z);
    void removeLastSegment();

    int32_t _numPoints = 0;
    std::vector<Ref<GameEngineVerletPoint>> _vPoints;
    std::vector<Ref<GameEngineVerletStick>> _vSticks;
    std::vector<Ref<QNSprite>> _ropeSprites;
    float _antiSagHack = 0.1f;
    b2Body* _bodyA = nullptr;
    b2Body* _bodyB = nullptr;
    float _segmentLength = 0;
    float _ropeLength = 0;
    CGPoint _ptA = CGPointZero, _ptB = CGPointZero;
    bool _allowLengthReduction = true;
    int32_t _fadeOutSpeed = -1;
    float _opacity = 255;
    bool _allowStretch = false;
    float _initLength = 0;
    float _multiplier = 0;
    std::string _strFrame;
    float _forcedLengthReduction = 0;
    bool _extraNumPoints = true;
    CGPoint _bodyAOffset = CGPointZero;
};
