#pragma once
// Frame-by-frame animations cut from the default sprite sheet: the numbered frames of a name prefix
// (prefix0.png, prefix1.png, ...) make an animation with a fixed delay per frame. Frame lists are
// collected once per prefix. Needs the default sprite sheet to exist first.
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

class QNAnimation;
class QNSprite;
class QNSpriteFrame;
class QNSpriteFrameCache;

class GameEngineAnimationProvider : public NSObject {
public:
    // First call: creates it into gameEngineAnimationProvider.
    static GameEngineAnimationProvider* Instance();

    bool init();

    // The prefix's frames in number order; one missing number is passed over, a second ends the list.
    const std::vector<Ref<QNSpriteFrame>>& loadAnimationFames(const std::string& prefix);
    // 0.05 s per frame.
    QNAnimation* getAnimation(const std::string& prefix);
    QNAnimation* getAnimationWithDelay(const std::string& prefix, float delay);
    QNSprite* getSprite(const std::string& frameName);
    // The rectangle of name + ".png" in points, or the zero rectangle.
    CGRect loadSingleFrame(const std::string& name);

    // Frame name -> description, the "frames" of the default sheet's list.
    const platform::PlistValue& dictFrames() const { return _dictFrames; }
    void setDictFrames(const platform::PlistValue& frames) { _dictFrames = frames; }

protected:
    ~GameEngineAnimationProvider() override;

private:
    bool listsFrame(const std::string& name) const;

    QNSpriteFrameCache* _frameCache = nullptr;  // not retained
    std::map<std::string, std::vector<Ref<QNSpriteFrame>>> _dictAnimations;
    platform::PlistValue _dictFrames;
};

extern GameEngineAnimationProvider* gameEngineAnimationProvider;
