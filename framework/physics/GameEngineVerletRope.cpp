/*
 * Builds a rope as three parallel lists: points, one stick between each neighbouring pair, and one
 * sprite per stick, which is null when the sheet gives none. createRope lays out the points. Each
 * tick reads the ends from the bodies (metres times 8) or from the stored points and passes them
 * to updateWithPoints. That call first drops or adds whole segments to match the end distance,
 * then pins both end points, moves the inner points under gravity, relaxes the sticks, and has
 * updateSprites stretch, turn and fade each sprite. removeLastSegment and the stretch branch
 * change all three lists together.
 */
#include "framework/physics/GameEngineVerletRope.h"

#include <algorithm>
#include <cmath>

#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "platform/foundation/Log.h"

namespace {

constexpr float kPointsPerMetre = 8;
constexpr float kDegreesPerRadian = 57.29578f;
const char* const kDefaultFrame = "rope.png";

// Segments stretch along their texture, which the sheet repeats.
void setSegmentTexParameters(QNSprite* sprite) {
    if (!sprite || !sprite->texture()) return;
    const _qnTexParams params = {GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT};
    sprite->texture()->setTexParameters(&params);
}

// The unit vector from a to b; zero when they coincide (everything then sits at a).
CGPoint unitFrom(CGPoint a, CGPoint b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float d = std::hypot(dx, dy);
    // The negated test also catches a NaN distance.
    if (!(d > 0)) return CGPointZero;
    return CGPointMake(dx / d, dy / d);
}

float distance(CGPoint a, CGPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

GameEngineVerletPoint* restingPoint(float x, float y) {
    auto* p = new GameEngineVerletPoint();
    p->init();
    p->setPos(x, y);
    return autoreleased(p);
}

GameEngineVerletStick* stickBetween(GameEngineVerletPoint* a, GameEngineVerletPoint* b) {
    auto* s = new GameEngineVerletStick();
    return autoreleasedIf(s, s->initWith(a, b));
}

float stickAngle(const GameEngineVerletStick* s) {
    // Direction from B towards A, in radians; sprites use it negated and in degrees.
    return std::atan2(s->pointA()->y() - s->pointB()->y(), s->pointA()->x() - s->pointB()->x());
}

CGPoint stickMiddle(const GameEngineVerletStick* s) {
    return CGPointMake((s->pointA()->x() + s->pointB()->x()) / 2, (s->pointA()->y() + s->pointB()->y()) / 2);
}

void removeFromSheet(QNSprite* sprite) {
    if (!sprite) return;
    // The sheet is tried first. A sprite that still has a parent afterwards hangs elsewhere and is
    // detached directly.
    if (gameEngineDefaultSpriteSheet && sprite->parent()) {
        gameEngineDefaultSpriteSheet->removeSprite(sprite);
        if (!sprite->parent()) return;
    }
    sprite->removeFromParentAndCleanup(true);
}

}  // namespace

GameEngineVerletRope* GameEngineVerletRope::ropeWithBody(b2Body* body1, b2Body* body2, const std::string& frame,
                                                         CGPoint bodyAOffset, int32_t z) {
    auto* r = new GameEngineVerletRope();
    return autoreleasedIf(r, r->init(body1, body2, frame, bodyAOffset, z));
}

GameEngineVerletRope* GameEngineVerletRope::ropeWithBody(b2Body* body1, b2Body* body2, const std::string& frame) {
    return ropeWithBody(body1, body2, frame, CGPointZero, 1);
}

GameEngineVerletRope* GameEngineVerletRope::ropeWithBody(b2Body* body1, b2Body* body2, const std::string& frame,
                                                         bool addExtraPoints) {
    (void)addExtraPoints;  // the rope is built before the flag could matter
    GameEngineVerletRope* rope = ropeWithBody(body1, body2, frame);
    if (rope) rope->setExtraNumPoints(false);
    return rope;
}

GameEngineVerletRope* GameEngineVerletRope::ropeWithPoints(CGPoint pointA, CGPoint pointB, const std::string& frame,
                                                           int32_t z) {
    auto* r = new GameEngineVerletRope();
    return autoreleasedIf(r, r->initWithPoints(pointA, pointB, frame, z));
}

GameEngineVerletRope* GameEngineVerletRope::ropeWithPoints(CGPoint pointA, CGPoint pointB, const std::string& frame) {
    return ropeWithPoints(pointA, pointB, frame, 1);
}

void GameEngineVerletRope::setDefaults(const std::string& frame) {
    // Stretched segments use this name too, so an empty one means the default frame everywhere.
    _strFrame = frame.empty() ? kDefaultFrame : frame;
    _allowLengthReduction = true;
    _extraNumPoints = true;
    _allowStretch = false;
    _fadeOutSpeed = -1;
    _opacity = 255;
    _forcedLengthReduction = 0;
}

bool GameEngineVerletRope::init(b2Body* body1, b2Body* body2, const std::string& frame, CGPoint bodyAOffset,
                                int32_t z) {
    if (!body1 || !body2) {
        QNLog("GameEngineVerletRope: a rope between bodies needs two bodies");
        return false;
    }
    setDefaults(frame);
    _bodyA = body1;
    _bodyB = body2;
    _bodyAOffset = bodyAOffset;
    const b2Vec2 b = _bodyB->GetPosition();
    // Body B's position is in metres and becomes points through the factor of 8; body A also gets
    // its offset, which is in points.
    return createRope(getPositionBodyAWithOffset(), CGPointMake(b.x * kPointsPerMetre, b.y * kPointsPerMetre), frame,
                      z);
}

bool GameEngineVerletRope::initWithPoints(CGPoint pointA, CGPoint pointB, const std::string& frame, int32_t z) {
    setDefaults(frame);
    _ptA = pointA;
    _ptB = pointB;
    return createRope(pointA, pointB, frame, z);
}

bool GameEngineVerletRope::createRope(CGPoint pointA, CGPoint pointB, const std::string& frame, int32_t z) {
    // Recomputed here because createRope can be called directly with an empty frame.
    const std::string f = frame.empty() ? kDefaultFrame : frame;
    // One segment is as long as the frame is wide.
    _segmentLength = gameEngineDefaultSpriteSheet ? gameEngineDefaultSpriteSheet->getRectForFrame(f).size.width : 0;
    if (!(_segmentLength > 0)) {
        // Every segment count divides by this width.
        QNLog("GameEngineVerletRope: no frame %s in the default sprite sheet", f.c_str());
        return false;
    }
    // A missing frame returns before this and leaves the old rope intact. A length refused below
    // returns after it and leaves the rope empty.
    removeSprites();
    _vPoints.clear();
    _vSticks.clear();
    _ropeLength = _initLength = distance(pointA, pointB);
    const float lengthInSegments = _ropeLength / _segmentLength;
    // Far beyond any screen: damaged ends, not a rope of millions of points.
    if (!std::isfinite(lengthInSegments) || lengthInSegments > 10000) {
        QNLog("GameEngineVerletRope: ends %f points apart refused", static_cast<double>(_ropeLength));
        return false;
    }
    _numPoints = static_cast<int32_t>(lengthInSegments);
    // Example: ends 100 apart with a 16-wide frame give 6.25, truncated to 6, plus one for
    // extraNumPoints, so 7 points and 6 sticks. Ends 10 apart give 0, which becomes 1 here and
    // then 2 below.
    if (_extraNumPoints || _numPoints <= 1) _numPoints += 1;
    // One stick at least, so the spacing below has something to divide by.
    _numPoints = std::max(_numPoints, 2);
    // The spacing that spans the whole distance, here 100 / 6 ≈ 16.7.
    _multiplier = _ropeLength / static_cast<float>(_numPoints - 1);
    _antiSagHack = 0.1f;
    const CGPoint u = unitFrom(pointA, pointB);
    for (int32_t i = 0; i < _numPoints; ++i) {
        // Points sit at 90 % of that spacing, so the chain first reaches 90 of the 100, and the
        // first update pins the last point onto pointB. This matches 1 - _antiSagHack in
        // resetWithPoints.
        const float along = 0.9f * _multiplier * static_cast<float>(i);
        _vPoints.emplace_back(restingPoint(pointA.x + u.x * along, pointA.y + u.y * along));
    }
    for (int32_t i = 0; i + 1 < _numPoints; ++i) _vSticks.emplace_back(stickBetween(_vPoints[i], _vPoints[i + 1]));
    // Sprites follow stick order, so sprite i draws stick i.
    for (const auto& stick : _vSticks) _ropeSprites.emplace_back(makeSegmentSprite(stick, f, z));
    return true;
}

QNSprite* GameEngineVerletRope::makeSegmentSprite(GameEngineVerletStick* stick, const std::string& frame, int32_t z) {
    QNSprite* sprite =
        gameEngineDefaultSpriteSheet ? gameEngineDefaultSpriteSheet->spriteWithFrame(frame, CGPointZero, z) : nullptr;
    if (!sprite) return nullptr;
    setSegmentTexParameters(sprite);
    sprite->setPosition(stickMiddle(stick));
    sprite->setRotation(-(stickAngle(stick) * kDegreesPerRadian));
    return sprite;
}

GameEngineVerletRope::~GameEngineVerletRope() {
    // Takes the sprites off the sheet so they do not stay on screen after the rope is gone.
    removeSprites();
    _vSticks.clear();
    _vPoints.clear();
    _strFrame.clear();
}

CGPoint GameEngineVerletRope::getPositionBodyAWithOffset() const {
    // Without a body, the offset alone is the end.
    if (!_bodyA) return _bodyAOffset;
    const b2Vec2 a = _bodyA->GetPosition();
    return CGPointMake(a.x * kPointsPerMetre + _bodyAOffset.x, a.y * kPointsPerMetre + _bodyAOffset.y);
}

void GameEngineVerletRope::tick(float dt) {
    // Only a rope with both bodies follows them; any other rope uses the stored points.
    if (_bodyA && _bodyB) {
        const b2Vec2 b = _bodyB->GetPosition();
        updateWithPoints(getPositionBodyAWithOffset(), CGPointMake(b.x * kPointsPerMetre, b.y * kPointsPerMetre), dt);
    } else {
        updateWithPoints(_ptA, _ptB, dt);
    }
}

void GameEngineVerletRope::removeLastSegment() {
    // The point, the stick and the sprite go together. The length drops by one full segment
    // whatever the stick's real length.
    _vPoints.pop_back();
    _vSticks.pop_back();
    if (!_ropeSprites.empty()) {
        removeFromSheet(_ropeSprites.back());
        _ropeSprites.pop_back();
    }
    _numPoints -= 1;
    _ropeLength -= _segmentLength;
}

void GameEngineVerletRope::updateWithPoints(CGPoint pointA, CGPoint pointB, float dt) {
    if (_numPoints < 2) return;  // never built
    // Positive when the ends are farther apart than the rope is long, negative when they are
    // closer.
    float d = distance(pointA, pointB) - _ropeLength;
    if (_allowLengthReduction || _forcedLengthReduction != 0) {
        if (d < 0) {
            // Example: rope 100, segment 16, ends 60 apart gives d = -40, which becomes 40. Two
            // segments go (40, then 24, leaving 8), and the rope is 68 long. A forced reduction
            // replaces the measured shortfall but acts only when d is negative.
            d = _forcedLengthReduction != 0 ? std::fabs(_forcedLengthReduction) : std::trunc(std::fabs(d));
            // The last stick stays: a reduction beyond the rope shortens it to one segment.
            while (_segmentLength <= d && _numPoints > 2) {
                removeLastSegment();
                d -= _segmentLength;
            }
        }
        // A forced reduction lasts one update, whether it was used or not.
        _forcedLengthReduction = 0;
    }
    // The remainder of d after a reduction is below one segment, so a rope never shrinks and grows
    // in the same update. At most one segment is added per update.
    if (_allowStretch && d >= _segmentLength) {
        Ref<GameEngineVerletPoint> from = _vSticks.empty() ? Ref<GameEngineVerletPoint>(restingPoint(pointA.x, pointA.y))
                                                          : Ref<GameEngineVerletPoint>(_vSticks.back()->pointB());
        const CGPoint q = CGPointMake(from->x(), from->y());
        const CGPoint u = unitFrom(q, pointB);
        // The new point sits one segment from the last point towards pointB; its sprite uses the
        // stored frame at z 1.
        _vPoints.emplace_back(restingPoint(q.x + u.x * _segmentLength, q.y + u.y * _segmentLength));
        _numPoints += 1;
        GameEngineVerletStick* stick = stickBetween(_vPoints[_numPoints - 2], _vPoints[_numPoints - 1]);
        _vSticks.emplace_back(stick);
        _ropeSprites.emplace_back(makeSegmentSprite(stick, _strFrame, 1));
        _ropeLength += _segmentLength;
    }
    // setPos also sets the old position, so the ends carry no velocity into the next step.
    _vPoints.front()->setPos(pointA.x, pointA.y);
    _vPoints.back()->setPos(pointB.x, pointB.y);
    // Inner points only; the two ends stay pinned.
    for (int32_t i = 1; i + 1 < _numPoints; ++i) {
        _vPoints[i]->applyGravity(dt);
        _vPoints[i]->update();
    }
    // Four passes in chain order, run after the ends are pinned, so the sticks work against the
    // new end positions.
    for (int pass = 0; pass < 4; ++pass)
        for (const auto& stick : _vSticks) stick->contract();
    updateSprites(dt);
}

void GameEngineVerletRope::updateSprites(float dt) {
    // A speed of -1 or 0 means no fade. Speed 255 at dt 0.5 takes 255 to 127.5, and opacity never
    // goes below 0.
    if (_fadeOutSpeed > 0 && _opacity > 0) _opacity = std::max(0.0f, _opacity - dt * static_cast<float>(_fadeOutSpeed));
    // The minimum guards against a sprite list of another length set through setRopeSprites.
    const size_t n = std::min(_vSticks.size(), _ropeSprites.size());
    for (size_t i = 0; i < n; ++i) {
        QNSprite* sprite = _ropeSprites[i];
        if (!sprite) continue;
        const GameEngineVerletStick* stick = _vSticks[i];
        const float length = std::hypot(stick->pointB()->x() - stick->pointA()->x(),
                                        stick->pointB()->y() - stick->pointA()->y());
        sprite->setPosition(stickMiddle(stick));
        sprite->setRotation(-(stickAngle(stick) * kDegreesPerRadian));
        // A tenth of overlap hides the joins between neighbours.
        sprite->setScaleX(length * 1.1f / _segmentLength);
        // The float opacity is truncated, so 127.5 shows as 127.
        sprite->setOpacity(static_cast<uint8_t>(static_cast<int>(_opacity)));
    }
}

void GameEngineVerletRope::reset() {
    // Stops any fade before the points are laid out again.
    _fadeOutSpeed = -1;
    if (_bodyA && _bodyB) {
        const b2Vec2 b = _bodyB->GetPosition();
        resetWithPoints(getPositionBodyAWithOffset(), CGPointMake(b.x * kPointsPerMetre, b.y * kPointsPerMetre));
    } else {
        resetWithPoints(_ptA, _ptB);
    }
    if (_opacity < 255) _opacity = 255;
}

void GameEngineVerletRope::resetWithPoints(CGPoint pointA, CGPoint pointB) {
    if (_numPoints < 2) return;
    // The spacing comes from the current end distance; the point count and _ropeLength stay as
    // they are.
    _multiplier = distance(pointA, pointB) / static_cast<float>(_numPoints - 1);
    const CGPoint u = unitFrom(pointA, pointB);
    for (int32_t i = 0; i < _numPoints; ++i) {
        // The same 0.9 layout as createRope.
        const float along = (1 - _antiSagHack) * (static_cast<float>(i) * _multiplier);
        _vPoints[i]->setPos(pointA.x + u.x * along, pointA.y + u.y * along);
    }
}

void GameEngineVerletRope::setGravity(float gravity) {
    for (const auto& p : _vPoints) p->setGravity(gravity);
}

void GameEngineVerletRope::show(bool visible) {
    for (const auto& s : _ropeSprites)
        if (s) s->setVisible(visible);
}

bool GameEngineVerletRope::exchangeSpriteAt(int32_t index, const std::string& frame) {
    if (index < 0 || index >= getSpriteCount() || !gameEngineDefaultSpriteSheet) return false;
    QNSprite* old = _ropeSprites[index];
    // The new sprite takes the old one's position and rotation. The old sprite is removed only
    // once the new one exists, so an unknown frame leaves it in place.
    const CGPoint position = old ? old->position() : CGPointZero;
    const float rotation = old ? old->rotation() : 0;
    QNSprite* sprite = gameEngineDefaultSpriteSheet->spriteWithFrame(frame, position, 1);
    if (!sprite) {
        QNLog("GameEngineVerletRope: no frame %s in the default sprite sheet", frame.c_str());
        return false;
    }
    removeFromSheet(old);
    sprite->setRotation(rotation);
    setSegmentTexParameters(sprite);
    _ropeSprites[index] = sprite;
    return false;
}

void GameEngineVerletRope::exchangeFirstSpriteFrame(const std::string& frame) {
    if (!_ropeSprites.empty() && gameEngineDefaultSpriteSheet)
        gameEngineDefaultSpriteSheet->setFrame(frame, _ropeSprites.front());
}

namespace {

CGPoint endOf(const GameEngineVerletStick* stick, const QNSprite* sprite, float angle) {
    if (!stick || !sprite) return CGPointZero;
    // Half the sprite's drawn width: a 16-wide frame at scale 1.1 gives 8.8, so a centre at (50,0)
    // with angle 0 gives (58.8, 0).
    const float h = sprite->textureRect().size.width / 2 * sprite->scaleX();
    const CGPoint p = sprite->position();
    return CGPointMake(p.x + std::cos(angle) * h, p.y + std::sin(angle) * h);
}

}  // namespace

CGPoint GameEngineVerletRope::getEndPoint() const {
    if (_numPoints < 2 || _ropeSprites.size() < static_cast<size_t>(_numPoints - 1)) return CGPointZero;
    const GameEngineVerletStick* s = _vSticks[_numPoints - 2];
    // stickAngle points from B to A, so this reaches from the last sprite's centre towards its
    // stick's inner point. getEndPointFixed uses B minus A and reaches towards the rope's far end.
    return endOf(s, _ropeSprites[_numPoints - 2], stickAngle(s));
}

CGPoint GameEngineVerletRope::getEndPointFixed() const {
    if (_numPoints < 2 || _ropeSprites.size() < static_cast<size_t>(_numPoints - 1)) return CGPointZero;
    const GameEngineVerletStick* s = _vSticks[_numPoints - 2];
    const float a = std::atan2(s->pointB()->y() - s->pointA()->y(), s->pointB()->x() - s->pointA()->x());
    return endOf(s, _ropeSprites[_numPoints - 2], a);
}

void GameEngineVerletRope::removeSprites() {
    for (const auto& s : _ropeSprites) removeFromSheet(s);
    _ropeSprites.clear();
}

// Only logs a line; nothing is drawn.
void GameEngineVerletRope::debugDraw() { QNLog("QUARNEL: UNIMPLEMENTED"); }
