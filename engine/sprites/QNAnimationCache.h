#pragma once
// Animations by name, built in code or read from animation property lists (formats 1 and 2),
// whose frames come from the shared sprite-frame cache.
#include <map>
#include <string>

#include "engine/sprites/QNAnimation.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

class QNAnimationCache : public NSObject {
public:
    static QNAnimationCache* sharedAnimationCache();
    // The next use makes a new, empty cache.
    static void purgeSharedAnimationCache();

    bool init() { return true; }
    std::string description() const override;

    // Replaces an animation of that name.
    void addAnimation(QNAnimation* animation, const std::string& name);
    void removeAnimationByName(const std::string& name);
    QNAnimation* animationByName(const std::string& name) const;
    // Nothing when the list is missing or not a dictionary.
    void addAnimationsWithFile(const std::string& plist);
    void addAnimationsWithDictionary(const platform::PlistValue& dictionary);
    void parseVersion1(const platform::PlistValue& animations);
    void parseVersion2(const platform::PlistValue& animations);

    size_t count() const { return _animations.size(); }

protected:
    ~QNAnimationCache() override = default;

    std::map<std::string, Ref<QNAnimation>> _animations;
};

extern QNAnimationCache* animationCacheInstance;
