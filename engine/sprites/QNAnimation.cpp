/*
 * Implements the animation frame, the animation that holds frames and the QNAnimate action that
 * plays one. An animation keeps reference-counted frames, each with delay units, and lasts
 * delayPerUnit times the total of those units. QNAnimate turns the units into split times, the
 * start of each frame as a fraction of one loop. On every update it scales the time by the loop
 * count, rewinds its frame cursor when a new loop begins, and shows each frame whose split time
 * has passed. startWithTarget has to run before update or stop, since it records the original
 * frame and resets the cursor.
 */
#include "engine/sprites/QNAnimation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTextureCache.h"
#include "platform/foundation/NotificationCenter.h"

// ---- QNAnimationFrame ----

bool QNAnimationFrame::initWithSpriteFrame(QNSpriteFrame* spriteFrame, float delayUnits,
                                           const platform::PlistValue& userInfo) {
    setSpriteFrame(spriteFrame);
    setDelayUnits(delayUnits);
    setUserInfo(userInfo);
    return true;
}

QNAnimationFrame* QNAnimationFrame::copy() const {
    auto* f = new QNAnimationFrame();
    // The sprite frame's copy is adopted so the Ref is its only owner; a null sprite frame stays
    // null.
    Ref<QNSpriteFrame> frame = _spriteFrame ? Ref<QNSpriteFrame>::adopt(_spriteFrame->copy()) : Ref<QNSpriteFrame>();
    f->initWithSpriteFrame(frame, _delayUnits, _userInfo);
    return f;
}

std::string QNAnimationFrame::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "<QNAnimationFrame = %p | SpriteFrame = %p, delayUnits = %0.2f >", (const void*)this,
                  (const void*)_spriteFrame.get(), _delayUnits);
    return buf;
}

// ---- QNAnimation ----

QNAnimation* QNAnimation::animation() {
    auto* a = new QNAnimation();
    return autoreleasedIf(a, a->init());
}

QNAnimation* QNAnimation::animationWithSpriteFrames(const SpriteFrames& frames) {
    auto* a = new QNAnimation();
    return autoreleasedIf(a, a->initWithSpriteFrames(frames));
}

QNAnimation* QNAnimation::animationWithSpriteFrames(const SpriteFrames& frames, float delay) {
    auto* a = new QNAnimation();
    return autoreleasedIf(a, a->initWithSpriteFrames(frames, delay));
}

QNAnimation* QNAnimation::animationWithAnimationFrames(const AnimationFrames& frames, float delayPerUnit,
                                                       unsigned loops) {
    auto* a = new QNAnimation();
    return autoreleasedIf(a, a->initWithAnimationFrames(frames, delayPerUnit, loops));
}

bool QNAnimation::initWithSpriteFrames(const SpriteFrames& frames, float delay) {
    _loops = 1;
    _delayPerUnit = delay;
    _frames.clear();
    _frames.reserve(frames.size());
    for (QNSpriteFrame* spriteFrame : frames) {
        // adopt takes over the reference from new, so the vector's Ref alone keeps the frame
        // alive.
        auto frame = Ref<QNAnimationFrame>::adopt(new QNAnimationFrame());
        frame->initWithSpriteFrame(spriteFrame, 1, {});
        _frames.push_back(frame);
    }
    _totalDelayUnits = float(_frames.size());
    return true;
}

bool QNAnimation::initWithAnimationFrames(const AnimationFrames& frames, float delayPerUnit, unsigned loops) {
    _delayPerUnit = delayPerUnit;
    _loops = loops;
    // The same frame objects are kept; the total is summed from them, e.g. units 1, 2 and 1 give
    // 4.
    _frames.assign(frames.begin(), frames.end());
    _totalDelayUnits = 0;
    for (QNAnimationFrame* frame : frames) _totalDelayUnits += frame->delayUnits();
    return true;
}

QNAnimation* QNAnimation::copy() const {
    auto* a = new QNAnimation();
    // The copy shares frame objects with this animation, so changing one frame's units affects
    // both.
    AnimationFrames frames(_frames.begin(), _frames.end());
    a->initWithAnimationFrames(frames, _delayPerUnit, _loops);
    a->setRestoreOriginalFrame(_restoreOriginalFrame);
    return a;
}

std::string QNAnimation::description() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "<QNAnimation = %p | frames=%lu, totalDelayUnits=%f, delayPerUnit=%f, loops=%lu>",
                  (const void*)this, (unsigned long)_frames.size(), _totalDelayUnits, _delayPerUnit,
                  (unsigned long)_loops);
    return buf;
}

void QNAnimation::addSpriteFrame(QNSpriteFrame* spriteFrame) {
    auto frame = Ref<QNAnimationFrame>::adopt(new QNAnimationFrame());
    frame->initWithSpriteFrame(spriteFrame, 1, {});
    _frames.push_back(frame);
    // Keeps the total in step with the appended one-unit frame, so duration grows by delayPerUnit.
    _totalDelayUnits += 1;
}

void QNAnimation::addSpriteFrameWithFilename(const std::string& filename) {
    QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addImage(filename);
    if (!texture) return;
    // The frame covers the whole texture, from the origin to its content size.
    CGRect rect{CGPointZero, texture->contentSize()};
    addSpriteFrame(QNSpriteFrame::frameWithTexture(texture, rect));
}

void QNAnimation::addSpriteFrameWithTexture(QNTexture2D* texture, CGRect rect) {
    addSpriteFrame(QNSpriteFrame::frameWithTexture(texture, rect));
}

// ---- QNAnimate ----

QNAnimate* QNAnimate::actionWithAnimation(QNAnimation* animation) {
    auto* a = new QNAnimate();
    return autoreleasedIf(a, a->initWithAnimation(animation));
}

QNAnimate* QNAnimate::actionWithAnimation(QNAnimation* animation, bool restoreOriginalFrame) {
    auto* a = new QNAnimate();
    return autoreleasedIf(a, a->initWithAnimation(animation, restoreOriginalFrame));
}

QNAnimate* QNAnimate::actionWithDuration(float duration, QNAnimation* animation, bool restoreOriginalFrame) {
    auto* a = new QNAnimate();
    return autoreleasedIf(a, a->initWithDuration(duration, animation, restoreOriginalFrame));
}

bool QNAnimate::initWithAnimation(QNAnimation* animation) {
    if (!animation) return false;
    const float single = animation->duration();
    // One loop's duration times the loop count: 0.4 with 3 loops runs 1.2; zero loops gives a
    // zero-length action.
    if (!QNActionInterval::initWithDuration(single * float(animation->loops()))) return false;
    _nextFrame = 0;
    _animation = animation;
    _origFrame = nullptr;
    _executedLoops = 0;

    // Where each frame begins inside one loop, as a fraction of the loop.
    _splitTimes.clear();
    _splitTimes.reserve(animation->frames().size());
    const float total = animation->totalDelayUnits();
    // Guards against dividing by a zero total of units.
    const float unit = total != 0 ? single / total : 0;
    float accumulated = 0;
    for (const Ref<QNAnimationFrame>& frame : animation->frames()) {
        // With units 1, 2 and 1 and delayPerUnit 0.1: single 0.4, unit 0.1, split times 0, 0.25
        // and 0.75. A zero duration puts every split time at 0, so all frames show on the first
        // update.
        _splitTimes.push_back(single != 0 ? (accumulated * unit) / single : 0);
        accumulated += frame->delayUnits();
    }
    return true;
}

bool QNAnimate::initWithAnimation(QNAnimation* animation, bool restoreOriginalFrame) {
    if (!animation) return false;
    // Setting the flag on a copy leaves the caller's animation unchanged; the local Ref gives up
    // its hold on return.
    Ref<QNAnimation> copy = Ref<QNAnimation>::adopt(animation->copy());
    copy->setRestoreOriginalFrame(restoreOriginalFrame);
    return initWithAnimation(copy);
}

bool QNAnimate::initWithDuration(float duration, QNAnimation* animation, bool restoreOriginalFrame) {
    if (!animation) return false;
    Ref<QNAnimation> copy = Ref<QNAnimation>::adopt(animation->copy());
    copy->setRestoreOriginalFrame(restoreOriginalFrame);
    // Spreads the duration over the frame count: 1.2 over 4 frames gives 0.3 per unit.
    if (!copy->frames().empty()) copy->setDelayPerUnit(duration / float(copy->frames().size()));
    return initWithAnimation(copy);
}

QNAnimate* QNAnimate::copy() const {
    auto* a = new QNAnimate();
    Ref<QNAnimation> animation = Ref<QNAnimation>::adopt(_animation->copy());
    a->initWithAnimation(animation);
    return a;
}

void QNAnimate::startWithTarget(NSObject* target) {
    QNActionInterval::startWithTarget(target);
    // Cleared on every start so a reused action never restores a frame captured on an earlier
    // target.
    _origFrame = nullptr;
    auto* sprite = dynamic_cast<QNSprite*>(target);
    if (_animation->restoreOriginalFrame() && sprite) _origFrame = sprite->displayFrame();
    _nextFrame = 0;
    _executedLoops = 0;
}

void QNAnimate::stop() {
    auto* sprite = dynamic_cast<QNSprite*>(_target);
    // Only a frame captured at start is put back, and only on a sprite target.
    if (_animation->restoreOriginalFrame() && sprite && _origFrame) sprite->setDisplayFrame(_origFrame);
    QNActionInterval::stop();
}

void QNAnimate::update(float t) {
    // At t of exactly 1 the wrap is skipped, since fmod would give 0; t stays 1 so every remaining
    // frame of the last loop is shown.
    if (t < 1.0f) {
        t *= float(_animation->loops());
        // With 3 loops and t 0.5, the scaled time is 1.5: loop 1 exceeds the 0 loops done, so the
        // cursor rewinds and the time within the loop becomes 0.5. The count of executed loops
        // rises by at most one per update.
        unsigned loopNumber = unsigned(t);
        if (loopNumber > _executedLoops) {
            _nextFrame = 0;
            _executedLoops++;
        }
        t = std::fmod(t, 1.0f);
    }

    auto* sprite = dynamic_cast<QNSprite*>(_target);
    const auto& frames = _animation->frames();
    // The shorter length is used in case frames were replaced after the split times were computed.
    const int count = int(std::min(frames.size(), _splitTimes.size()));
    // Starting at the cursor keeps frames already shown in this loop from showing again; one
    // update can pass several split times, showing each in turn and posting each frame's
    // notification.
    for (int i = _nextFrame; i < count; ++i) {
        if (_splitTimes[size_t(i)] > t) break;
        QNAnimationFrame* frame = frames[size_t(i)];
        if (sprite) sprite->setDisplayFrame(frame->spriteFrame());
        if (!frame->userInfo().isNone())
            platform::NotificationCenter::defaultCenter().postNotification(QNAnimationFrameDisplayedNotification,
                                                                          _target, frame->userInfo());
        _nextFrame = i + 1;
    }
}

QNAnimate* QNAnimate::reverse() const {
    QNAnimation::AnimationFrames reversed;
    // Holds the adopted copies alive until the new animation takes its own references to them.
    std::vector<Ref<QNAnimationFrame>> keep;
    for (auto it = _animation->frames().rbegin(); it != _animation->frames().rend(); ++it) {
        keep.push_back(Ref<QNAnimationFrame>::adopt((*it)->copy()));
        reversed.push_back(keep.back());
    }
    // Each frame copy carries its own delay units, so the reversed animation keeps the frame
    // lengths in reverse order.
    QNAnimation* animation =
        QNAnimation::animationWithAnimationFrames(reversed, _animation->delayPerUnit(), _animation->loops());
    animation->setRestoreOriginalFrame(_animation->restoreOriginalFrame());
    return QNAnimate::actionWithAnimation(animation);
}
