#pragma once
// Sprite-frame animations: a list of frames, each shown for a number of time units, and the
// interval action QNAnimate that plays one on a sprite (looping, optionally restoring the frame
// the sprite showed before). Frames with user info announce themselves when shown.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sprites/QNSpriteFrame.h"
#include "engine/textures/QNTexture2D.h"
#include "engine/actions/QNAction.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

// Posted with the sprite as sender and the frame's user info.
inline constexpr const char* QNAnimationFrameDisplayedNotification = "QNAnimationFrameDisplayedNotification";

class QNAnimationFrame : public NSObject {
public:
    QNAnimationFrame() = default;
    // userInfo: a dictionary, or None for no notification.
    bool initWithSpriteFrame(QNSpriteFrame* spriteFrame, float delayUnits, const platform::PlistValue& userInfo);
    // Owned: a copy of the sprite frame, the same delay units and user info.
    QNAnimationFrame* copy() const;
    std::string description() const override;

    QNSpriteFrame* spriteFrame() const { return _spriteFrame; }
    void setSpriteFrame(QNSpriteFrame* frame) { _spriteFrame = frame; }
    float delayUnits() const { return _delayUnits; }
    void setDelayUnits(float units) { _delayUnits = units; }
    const platform::PlistValue& userInfo() const { return _userInfo; }
    void setUserInfo(const platform::PlistValue& userInfo) { _userInfo = userInfo; }

protected:
    ~QNAnimationFrame() override = default;

    Ref<QNSpriteFrame> _spriteFrame;
    float _delayUnits = 0;
    platform::PlistValue _userInfo;
};

class QNAnimation : public NSObject {
public:
    using SpriteFrames = std::vector<QNSpriteFrame*>;
    using AnimationFrames = std::vector<QNAnimationFrame*>;

    // Autoreleased.
    static QNAnimation* animation();
    static QNAnimation* animationWithSpriteFrames(const SpriteFrames& frames);
    static QNAnimation* animationWithSpriteFrames(const SpriteFrames& frames, float delay);
    static QNAnimation* animationWithAnimationFrames(const AnimationFrames& frames, float delayPerUnit, unsigned loops);
    // Older names.
    static QNAnimation* animationWithFrames(const SpriteFrames& frames) { return animationWithSpriteFrames(frames); }
    static QNAnimation* animationWithFrames(const SpriteFrames& frames, float delay) {
        return animationWithSpriteFrames(frames, delay);
    }

    QNAnimation() = default;
    bool init() { return initWithSpriteFrames({}, 0); }
    bool initWithSpriteFrames(const SpriteFrames& frames) { return initWithSpriteFrames(frames, 0); }
    // One delay unit per frame, one loop.
    bool initWithSpriteFrames(const SpriteFrames& frames, float delay);
    // The frames themselves, not copies.
    bool initWithAnimationFrames(const AnimationFrames& frames, float delayPerUnit, unsigned loops);
    bool initWithFrames(const SpriteFrames& frames) { return initWithSpriteFrames(frames); }
    bool initWithFrames(const SpriteFrames& frames, float delay) { return initWithSpriteFrames(frames, delay); }
    // Owned; shares the frames.
    QNAnimation* copy() const;
    std::string description() const override;

    float duration() const { return _delayPerUnit * _totalDelayUnits; }
    void addSpriteFrame(QNSpriteFrame* frame);
    // The whole image as one frame; nothing when it does not load.
    void addSpriteFrameWithFilename(const std::string& filename);
    void addSpriteFrameWithTexture(QNTexture2D* texture, CGRect rect);
    void addFrame(QNSpriteFrame* frame) { addSpriteFrame(frame); }
    void addFrameWithFilename(const std::string& filename) { addSpriteFrameWithFilename(filename); }
    void addFrameWithTexture(QNTexture2D* texture, CGRect rect) { addSpriteFrameWithTexture(texture, rect); }

    const std::vector<Ref<QNAnimationFrame>>& frames() const { return _frames; }
    // The total of delay units stays as it was.
    void setFrames(const std::vector<Ref<QNAnimationFrame>>& frames) { _frames = frames; }
    float totalDelayUnits() const { return _totalDelayUnits; }
    float delayPerUnit() const { return _delayPerUnit; }
    void setDelayPerUnit(float delay) { _delayPerUnit = delay; }
    bool restoreOriginalFrame() const { return _restoreOriginalFrame; }
    void setRestoreOriginalFrame(bool restore) { _restoreOriginalFrame = restore; }
    unsigned loops() const { return _loops; }
    void setLoops(unsigned loops) { _loops = loops; }

protected:
    ~QNAnimation() override = default;

    std::vector<Ref<QNAnimationFrame>> _frames;
    float _totalDelayUnits = 0;
    float _delayPerUnit = 0;
    bool _restoreOriginalFrame = false;
    unsigned _loops = 0;
};

// Plays an animation on a sprite target.
class QNAnimate : public QNActionInterval {
public:
    static QNAnimate* actionWithAnimation(QNAnimation* animation);
    // Older forms: play a copy of the animation with the restore flag given (and, with a duration,
    // the delay per unit that spreads the frames over it).
    static QNAnimate* actionWithAnimation(QNAnimation* animation, bool restoreOriginalFrame);
    static QNAnimate* actionWithDuration(float duration, QNAnimation* animation, bool restoreOriginalFrame);

    using QNActionInterval::initWithDuration;
    bool initWithAnimation(QNAnimation* animation);
    bool initWithAnimation(QNAnimation* animation, bool restoreOriginalFrame);
    bool initWithDuration(float duration, QNAnimation* animation, bool restoreOriginalFrame);

    QNAnimate* copy() const override;
    void startWithTarget(NSObject* target) override;
    void stop() override;
    void update(float t) override;
    // Copies of the frames in reverse order.
    QNAnimate* reverse() const override;

    QNAnimation* animation() const { return _animation; }
    void setAnimation(QNAnimation* animation) { _animation = animation; }
    const std::vector<float>& splitTimes() const { return _splitTimes; }

protected:
    ~QNAnimate() override = default;

    std::vector<float> _splitTimes;
    int _nextFrame = 0;
    Ref<QNAnimation> _animation;
    Ref<QNSpriteFrame> _origFrame;
    unsigned _executedLoops = 0;
};
