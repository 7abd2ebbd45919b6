/*
 * Implements the character node. Animations load on first use into a cache keyed by name, one of
 * them is active at a time, and its component tree hangs under the node while it is active. tick
 * advances a signed millisecond clock scaled by the playback speed. forwardAnimationTimeBy counts
 * a morph down and snaps to its target, and updateAllComponents wraps or ends the clock against
 * the animation length and tells the delegate before posing the components. Once the physics
 * switch has run, play calls are refused and the force, velocity and joint calls act, until reset
 * clears the flag.
 */
#include "framework/characters/GameEngineAnimatedCharacter.h"

#include <cmath>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "framework/ghosts/GameEngineGhost.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "framework/services/GameEngineMath.h"
#include "platform/foundation/Log.h"

namespace {

// Milliseconds from a float, truncated and held inside the clock's range (NaN reads as 0).
int32_t clampedMs(double ms) {
    // Casting NaN to an integer is undefined, so NaN is caught before the clamp. Otherwise the
    // value truncates toward zero: -2.7 becomes -2, and 3e9 becomes INT32_MAX.
    if (std::isnan(ms)) return 0;
    return static_cast<int32_t>(std::clamp(ms, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

}  // namespace

GameEngineAnimatedCharacter* GameEngineAnimatedCharacter::characterWithSpriteSheet(GameEngineSpriteSheet* sheet) {
    auto* c = new GameEngineAnimatedCharacter();
    return autoreleasedIf(c, c->initCharacterWithSpriteSheet(sheet));
}

GameEngineAnimatedCharacter* GameEngineAnimatedCharacter::character() {
    auto* c = new GameEngineAnimatedCharacter();
    return autoreleasedIf(c, c->initCharacter());
}

bool GameEngineAnimatedCharacter::initCharacterWithSpriteSheet(GameEngineSpriteSheet* sheet) {
    // A null sheet or a failed batch-node init fails creation, and the sheet is stored only after
    // both checks pass.
    if (!sheet || !initWithBatchNode(sheet->spriteBatchNode(), CGRectZero)) return false;
    _spriteSheet = sheet;
    setUpDefaults();
    return true;
}

bool GameEngineAnimatedCharacter::initCharacter() {
    if (!init()) return false;
    _spriteSheet = nullptr;
    setUpDefaults();
    return true;
}

// Both init paths end here. Because _animationEnded starts true and _loopAnimation starts false,
// tick does nothing until an animation is played.
void GameEngineAnimatedCharacter::setUpDefaults() {
    _delegate = nullptr;
    _map.clear();
    _physicObjects.clear();
    _dictAnimations.clear();
    _playbackSpeed = 1;
    _animationEnded = true;
}

GameEngineAnimatedCharacter::~GameEngineAnimatedCharacter() {
    // reset first strips the active animation's physics objects. The tree is then detached from
    // the node before the cache releases the animations.
    reset();
    _ghostRecord = nullptr;
    if (_activeAnimation) _activeAnimation->deactivate();
    _activeAnimation = nullptr;
    _dictAnimations.clear();
}

void GameEngineAnimatedCharacter::resetAnimation() {
    if (_activeAnimation) _activeAnimation->removePhysicObjects();
}

void GameEngineAnimatedCharacter::reset() {
    resetAnimation();
    _isPhysics = false;
    setRotation(0);
    setPosition(CGPointZero);
    setVisible(true);
    // This leaves a non-looping character stopped under tick. The next play clears the flag again.
    _animationEnded = true;
}

void GameEngineAnimatedCharacter::resetWithAnimation(const std::string& name) {
    reset();
    playAnimation(name);
}

void GameEngineAnimatedCharacter::preloadAnimation(const std::string& name) {
    // Only successful loads are cached, so a name that fails is read from disk again on every
    // call.
    if (_dictAnimations.count(name)) return;
    if (GameEngineAnimatedCharacterAnimation* a = GameEngineAnimatedCharacterAnimation::animationWithName(name, this))
        _dictAnimations[name] = a;
}

void GameEngineAnimatedCharacter::preloadAnimations(std::initializer_list<std::string> names) {
    for (const std::string& name : names) preloadAnimation(name);
}

void GameEngineAnimatedCharacter::playAnimation(const std::string& name,
                                                const GameEngineAnimatedCharacterTransition& transition) {
    // While bodies drive the components, switching animation is refused. Only reset clears the
    // flag.
    if (_isPhysics) {
        QNLog("GameEngineAnimatedCharacter: can't play animation while physics active");
        return;
    }
    // An animation that does not load leaves the character as it was (and nothing is recorded).
    preloadAnimation(name);
    auto it = _dictAnimations.find(name);
    if (it == _dictAnimations.end()) {
        QNLog("GameEngineAnimatedCharacter: can't play animation '%s', it does not load", name.c_str());
        return;
    }
    Ref<GameEngineAnimatedCharacterAnimation> next = it->second;

    // The record is sent before any state changes and carries the transition as the caller passed
    // it, so for blendAnimationBy its morphTarget is still -1.
    if (_ghostRecord) {
        if (GameEngineGhostRecordAnimationChange* record = _ghostRecord->newAnimationChange()) {
            record->head.identifier = _ghostRecordIdentifier;
            record->transition = transition;
            GameEngineGhostRecordSetAnimationName(record, name);
            _ghostRecord->sendMultiplayerRecord(&record->head);
        }
    }
    // Every play restarts the clock and the finish count at 0. Only a morph with an animation
    // already playing moves the clock to startTime.
    _animationFinishCount = 0;
    _internalAnimationTime = 0;
    _transition = transition;

    // With no animation playing there is nothing to morph from, so the morph times are zeroed
    // while the type stays 2.
    if (_transition.transitionType == 2) {
        if (_activeAnimation) {
            _internalAnimationTime = _transition.startTime;
            // -1 asks for the target to be computed as the current time plus the morph time,
            // wrapped by the new animation's length. For example, startTime 900, morphTime 300 and
            // length 1000 give target 200. A length of 0 keeps the clamped sum instead.
            if (_transition.morphTarget == -1) {
                // The sum is taken in 64 bits so that two large int32 values cannot overflow
                // before the modulo.
                const int64_t sum = static_cast<int64_t>(_transition.morphTime) + _internalAnimationTime;
                const int32_t length = next->internalMaxAnimationTime();
                _transition.morphTarget = length != 0 ? static_cast<int32_t>(sum % length) : clampedMs(static_cast<double>(sum));
            }
            // Components pair by index; the ones of the new animation without a partner hold the
            // target pose during the morph.
            const auto& from = _activeAnimation->components();
            const auto& to = next->components();
            for (size_t i = 0; i < to.size(); ++i) {
                if (i < from.size()) {
                    from[i]->copyMorphKeyframe(to[i].get(), static_cast<float>(_transition.morphTarget), next.get());
                } else {
                    to[i]->copyMorphKeyframe(to[i].get(), static_cast<float>(_transition.morphTarget), next.get());
                    to[i]->setMorphStartKeyframe(to[i]->morphEndKeyframe());
                }
            }
        } else {
            _transition.morphTime = 0;
            _transition.morphTimeInitial = 0;
        }
    }

    // The old tree is detached before the new one attaches. Looping is forced on for every play,
    // so call setLoopAnimation(false) afterwards for a one-shot. tick(0) poses the new animation
    // at once without moving the clock, and it is not skipped because pause was just cleared.
    if (_activeAnimation) _activeAnimation->deactivate();
    _activeAnimation = next;
    _activeAnimation->activate();
    _loopAnimation = true;
    _animationEnded = false;
    _animationPaused = false;
    tick(0);
}

void GameEngineAnimatedCharacter::blendAnimationTo(const std::string& name, float morphTime, float morphTarget) {
    // Seconds become milliseconds, and the clock starts morphTime before the target so that it
    // reaches the target as the morph ends. For example, 0.25 and 1.0 give morphTime 250, target
    // 1000 and startTime 750. A morphTime of 0 or less plays at once from 0 and ignores the
    // target.
    GameEngineAnimatedCharacterTransition t{};
    if (morphTime > 0) {
        t.transitionType = 2;
        t.morphTime = t.morphTimeInitial = clampedMs(morphTime * 1000);
        t.morphTarget = clampedMs(morphTarget * 1000);
        t.startTime = clampedMs(static_cast<double>(t.morphTarget) - t.morphTime);
    }
    playAnimation(name, t);
}

void GameEngineAnimatedCharacter::blendAnimationBy(const std::string& name, float morphTime) {
    GameEngineAnimatedCharacterTransition t{};
    // -1 is kept even without a morph, but playAnimation reads it only for type 2.
    t.morphTarget = -1;
    if (morphTime > 0) {
        t.transitionType = 2;
        t.morphTime = t.morphTimeInitial = clampedMs(morphTime * 1000);
        // The old animation's current clock becomes the start, so the new animation picks up at
        // the same time.
        t.startTime = _internalAnimationTime;
    }
    playAnimation(name, t);
}

void GameEngineAnimatedCharacter::playAnimation(const std::string& name) {
    playAnimation(name, GameEngineAnimatedCharacterTransition{});
}

void GameEngineAnimatedCharacter::playAnimationFrom(const std::string& name, float seconds) {
    GameEngineAnimatedCharacterTransition t{};
    t.startTime = clampedMs(seconds * 1000);
    playAnimation(name, t);
}

void GameEngineAnimatedCharacter::forwardAnimationTimeBy(float seconds) {
    // A negative step runs the clock backward, and a single wrap by the length is applied below
    // zero: 100 ms minus 250 ms gives -150, which becomes 850 with length 1000. The morph
    // countdown uses the absolute step, so rewinding also shortens a morph. When the countdown
    // reaches 0, the transition ends and the clock jumps to morphTarget.
    const float d = seconds * 1000;
    _internalAnimationTime = clampedMs(static_cast<double>(_internalAnimationTime) + clampedMs(d));
    if (_internalAnimationTime < 0 && _activeAnimation)
        _internalAnimationTime = clampedMs(static_cast<double>(_internalAnimationTime) + _activeAnimation->internalMaxAnimationTime());
    if (_transition.transitionType == 2 && _transition.morphTime > 0) {
        _transition.morphTime = clampedMs(static_cast<double>(_transition.morphTime) - clampedMs(std::fabs(d)));
        if (_transition.morphTime <= 0) {
            _transition.transitionType = 0;
            _transition.morphTime = 0;
            _internalAnimationTime = _transition.morphTarget;
        }
    }
}

void GameEngineAnimatedCharacter::updateAllComponents() {
    if (!_activeAnimation) return;
    const int32_t length = _activeAnimation->internalMaxAnimationTime();
    // The end is passed only when the clock is strictly greater than the length, so a time equal
    // to the length is still posed. Looping resets the clock to 0, dropping the overshoot, then
    // counts a finish and calls animationRestarted. A one-shot keeps its clock and calls
    // animationEnded before the flag is set. The delegate is called only if it is a
    // GameEngineAnimatedCharacterDelegate.
    if (_internalAnimationTime > length) {
        if (_loopAnimation) {
            ++_animationFinishCount;
            _internalAnimationTime = 0;
            if (auto* d = dynamic_cast<GameEngineAnimatedCharacterDelegate*>(_delegate.get())) d->animationRestarted(this);
        } else {
            if (auto* d = dynamic_cast<GameEngineAnimatedCharacterDelegate*>(_delegate.get())) d->animationEnded(this);
            _animationEnded = true;
        }
    }
    // The delegate may have replaced the animation.
    if (_activeAnimation) _activeAnimation->updateAllComponents();
}

void GameEngineAnimatedCharacter::setAnimationTime(float seconds) {
    // The ended flag is cleared so that a finished one-shot can be scrubbed and resumed. No morph
    // countdown happens here.
    _internalAnimationTime = clampedMs(seconds * 1000);
    _animationEnded = false;
    updateAllComponents();
}

// Integer milliseconds become seconds, so 1250 gives 1.25.
float GameEngineAnimatedCharacter::animationTime() const { return static_cast<float>(_internalAnimationTime / 1000.0); }

void GameEngineAnimatedCharacter::tick(float dt) {
    if (_isPhysics || !_activeAnimation || _animationPaused || (!_loopAnimation && _animationEnded)) return;
    // The step is scaled by speed: dt 0.5 at speed 2 advances 1000 ms. Fractions of a millisecond
    // are dropped on each tick.
    forwardAnimationTimeBy(dt * _playbackSpeed);
    updateAllComponents();
}

// ---- sprite mapping ----

void GameEngineAnimatedCharacter::updateMappingForAllAnimations() {
    // Every cached animation re-reads the map, not just the active one.
    for (const auto& [name, animation] : _dictAnimations) animation->updateMapping();
}

void GameEngineAnimatedCharacter::clearSpriteMapping() {
    _map.clear();
    updateMappingForAllAnimations();
}

void GameEngineAnimatedCharacter::applySpriteMapping(const std::string& imageName, const platform::PlistValue& mapping) {
    if (mapping.isNone()) {
        _map.erase(imageName);
    } else {
        _map[imageName] = mapping;
    }
}

void GameEngineAnimatedCharacter::applySpriteMappingByDict(const platform::PlistValue* mappings) {
    if (!mappings || !mappings->dict()) return;
    for (const auto& [name, mapping] : *mappings->dict())
        if (!mapping.isNone()) applySpriteMapping(name, mapping);
    updateMappingForAllAnimations();
}

// ---- queries ----

bool GameEngineAnimatedCharacter::hitsScreenRect(CGRect rect) const {
    if (!_activeAnimation || !gameEngineMath) return false;
    for (const auto& c : _activeAnimation->components()) {
        // The box origin is added to the component's anchor in world space, and
        // gameEngineMath->rect decides the overlap. The first hit returns true.
        const CGRect box = c->boundingBox();
        const CGPoint at = c->convertToWorldSpaceAR(CGPointZero);
        const CGRect r = CGRectMake(at.x + box.origin.x, at.y + box.origin.y, box.size.width, box.size.height);
        if (gameEngineMath->rect(r, rect)) return true;
    }
    return false;
}

CGPoint GameEngineAnimatedCharacter::getComponentScreenPosition(const std::string& name) const {
    // An unknown name and no active animation both give (0, 0), which cannot be told apart from a
    // component at the origin.
    GameEngineAnimatedCharacterComponent* c = _activeAnimation ? _activeAnimation->findComponentByName(name) : nullptr;
    return c ? c->convertToWorldSpaceAR(CGPointZero) : CGPointZero;
}

void GameEngineAnimatedCharacter::setColorR(int r, int g, int b) {
    if (!_activeAnimation) return;
    // Values are cast to uint8_t, so they wrap modulo 256: 300 becomes 44. Without an active
    // animation, not even the node's own colour is set.
    const _qnColor3B colour = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    setColor(colour);
    for (const auto& c : _activeAnimation->components())
        if (c->sprite()) c->sprite()->setColor(colour);
}

CGPoint GameEngineAnimatedCharacter::getComponentWorldPosition(const std::string& name) const {
    const CGPoint p = getComponentScreenPosition(name);
    // The camera position is added to the screen position. Without a camera, the screen position
    // is returned as it is.
    const CGPoint camera = gameEngineCamera ? gameEngineCamera->position() : CGPointZero;
    return CGPointMake(p.x + camera.x, p.y + camera.y);
}

void GameEngineAnimatedCharacter::setOpacity(uint8_t opacity) {
    if (!_activeAnimation) return;
    for (const auto& c : _activeAnimation->components()) c->setOpacity(opacity);
}

void GameEngineAnimatedCharacter::setGhostRecord(GameEngineGhost* ghost) { _ghostRecord = ghost; }

// ---- physics switch ----

void GameEngineAnimatedCharacter::doToPhysics() {
    // Only the first call acts. The flag set by toSprites or toPhysic is read by the animation's
    // toPhysic.
    if (_isPhysics || !_activeAnimation) return;
    _isPhysics = true;
    _activeAnimation->toPhysic();
    if (_ghostRecord) _ghostRecord->record(true);
}

void GameEngineAnimatedCharacter::toSprites() {
    _switchToSpritesOnly = true;
    doToPhysics();
}

void GameEngineAnimatedCharacter::toPhysic() {
    _switchToSpritesOnly = false;
    doToPhysics();
}

float GameEngineAnimatedCharacter::randomFactor(int minPercent, int maxPercent) const {
    // The shared math object is used when set, and the instance otherwise. A draw of 80 gives a
    // factor of 0.8.
    GameEngineMath* math = gameEngineMath ? gameEngineMath : GameEngineMath::Instance();
    return static_cast<float>(math->getRandomFrom(minPercent, maxPercent)) * 0.01f;
}

void GameEngineAnimatedCharacter::applyForce(CGPoint force, int minPercent, int maxPercent, bool wildMode) {
    if (!_isPhysics) return;
    for (const auto& o : _physicObjects) {
        if (!o->hasBody()) continue;
        const float kx = randomFactor(minPercent, maxPercent);
        // Without wild mode both directions share one factor.
        const float ky = wildMode ? randomFactor(minPercent, maxPercent) : kx;
        // The force is multiplied by each body's mass, so before the random factor every body in
        // the character's own list gets the same acceleration.
        const float m = o->body()->GetMass();
        o->applyForce(CGPointMake(force.x * m * kx, force.y * m * ky));
    }
}

void GameEngineAnimatedCharacter::setLinearVelocity(CGPoint velocity) {
    if (!_isPhysics) return;
    // Every body gets the same velocity, with no random factor.
    for (const auto& o : _physicObjects)
        if (o->hasBody()) o->setLinearVelocity(velocity);
}

void GameEngineAnimatedCharacter::setAngularVelocity(float velocity, int minPercent, int maxPercent) {
    if (!_isPhysics || !_activeAnimation) return;
    // Each component body draws its own factor.
    for (const auto& c : _activeAnimation->components())
        if (c->physicObject() && c->physicObject()->hasBody())
            c->physicObject()->setAngularVelocity(velocity * randomFactor(minPercent, maxPercent));
}

void GameEngineAnimatedCharacter::setLinearVelocity(CGPoint velocity, int minPercent, int maxPercent, bool wildMode) {
    if (!_isPhysics || !_activeAnimation) return;
    for (const auto& c : _activeAnimation->components()) {
        if (!c->physicObject() || !c->physicObject()->hasBody()) continue;
        const float kx = randomFactor(minPercent, maxPercent);
        const float ky = wildMode ? randomFactor(minPercent, maxPercent) : kx;
        c->physicObject()->setLinearVelocity(CGPointMake(velocity.x * kx, velocity.y * ky));
    }
}

void GameEngineAnimatedCharacter::setLinearVelocity(CGPoint velocity, int minPercentX, int maxPercentX,
                                                    int minPercentY, int maxPercentY) {
    if (!_isPhysics || !_activeAnimation) return;
    for (const auto& c : _activeAnimation->components()) {
        if (!c->physicObject() || !c->physicObject()->hasBody()) continue;
        // X and Y draw from separate ranges, and each body draws again.
        const float kx = randomFactor(minPercentX, maxPercentX);
        const float ky = randomFactor(minPercentY, maxPercentY);
        c->physicObject()->setLinearVelocity(CGPointMake(velocity.x * kx, velocity.y * ky));
    }
}

bool GameEngineAnimatedCharacter::solveJointsWithChance(int percent) {
    if (!_isPhysics) return false;
    GameEngineMath* math = gameEngineMath ? gameEngineMath : GameEngineMath::Instance();
    bool broke = false;
    // Each body in the list rolls the chance once. On success only the first joint in its list is
    // destroyed, and a body without joints still uses up its roll.
    for (const auto& o : _physicObjects) {
        if (!math->getRandomBoolWithChance(percent)) continue;
        b2Body* body = o->body();
        if (!body || !body->GetJointList()) continue;
        b2Joint* joint = body->GetJointList()->joint;
        // Components holding the joint have it cleared before it is destroyed, so none keeps a
        // pointer to it.
        if (_activeAnimation)
            for (const auto& c : _activeAnimation->components())
                if (c->joint() == joint) c->setJoint(nullptr);
        body->GetWorld()->DestroyJoint(joint);
        broke = true;
    }
    return broke;
}
