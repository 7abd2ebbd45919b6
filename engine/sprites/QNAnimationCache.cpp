/*
 * Keeps named animations in one shared cache and loads them from property-list dictionaries. The
 * instance is made on first use and released by purge, after which the next call makes a fresh
 * empty cache. Loading a dictionary first adds the listed sprite sheets to the sprite frame cache,
 * because frames are then looked up there by name. Format 1 entries give frame names and one delay
 * per frame; format 2 entries give per-frame delay units and notifications, a delay per unit, a
 * loop count and the restore flag.
 */
#include "engine/sprites/QNAnimationCache.h"

#include <cstdio>
#include <vector>

#include "engine/textures/QNFileUtils.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "engine/sprites/QNSpriteFrameCache.h"

// Null until the first call to sharedAnimationCache and again after a purge.
QNAnimationCache* animationCacheInstance = nullptr;

QNAnimationCache* QNAnimationCache::sharedAnimationCache() {
    if (!animationCacheInstance) {
        animationCacheInstance = new QNAnimationCache();
        animationCacheInstance->init();
    }
    return animationCacheInstance;
}

void QNAnimationCache::purgeSharedAnimationCache() {
    if (animationCacheInstance) animationCacheInstance->release();
    animationCacheInstance = nullptr;
}

std::string QNAnimationCache::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "<QNAnimationCache = %p | num of animations =  %lu>", (const void*)this,
                  (unsigned long)_animations.size());
    return buf;
}

void QNAnimationCache::addAnimation(QNAnimation* animation, const std::string& name) {
    if (!animation) return;
    // A second animation with the same name replaces the first; a null animation is ignored.
    _animations[name] = animation;
}

void QNAnimationCache::removeAnimationByName(const std::string& name) { _animations.erase(name); }

QNAnimation* QNAnimationCache::animationByName(const std::string& name) const {
    auto it = _animations.find(name);
    // The pointer is not retained and stays valid only while the cache still holds that name.
    return it == _animations.end() ? nullptr : it->second.get();
}

void QNAnimationCache::addAnimationsWithFile(const std::string& plist) {
    QNFileUtils* fileUtils = QNFileUtils::sharedFileUtils();
    std::string path = fileUtils->fullPathForFilename(plist);
    std::optional<platform::PlistValue> dictionary;
    // Preset so that a path that cannot be resolved is logged as not found.
    std::string error = "file not found";
    if (!path.empty()) dictionary = platform::readPlistDictFile(path, &error);
    // The file read is named (a device variant may stand in for the name given).
    const std::string shown = path.empty() ? fileUtils->bundle() + "/" + plist : path;
    if (!dictionary) QNLog("quarnel: QNAnimationCache: could not read %s: %s", shown.c_str(), error.c_str());
    addAnimationsWithDictionary(dictionary ? *dictionary : platform::PlistValue());
}

void QNAnimationCache::addAnimationsWithDictionary(const platform::PlistValue& dictionary) {
    const platform::PlistValue& animations = dictionary["animations"];
    if (animations.isNone()) return;
    const platform::PlistValue& properties = dictionary["properties"];
    // A dictionary with no properties section is read as format 1.
    int format = properties.isNone() ? 1 : properties["format"].intValue();

    const platform::PlistValue& sheets = properties["spritesheets"];
    // A sheets value that is not an array is ignored, as are names that are not strings.
    if (const auto* names = sheets.array())
        for (const platform::PlistValue& name : *names)
            if (name.isString()) {
                // Sheets are named relative to the bundle, never as paths elsewhere.
                if (!platform::isPathBelowFolder(*name.string())) {
                    QNLog("quarnel: QNAnimationCache: the sprite sheet %s is outside the bundle", name.string()->c_str());
                    continue;
                }
                QNSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile(*name.string());
            }

    // Any other format number adds no animations, though the sheets have already been loaded.
    if (format == 1) parseVersion1(animations);
    else if (format == 2) parseVersion2(animations);
}

void QNAnimationCache::parseVersion1(const platform::PlistValue& animations) {
    const auto* entries = animations.dict();
    if (!entries) return;
    QNSpriteFrameCache* frameCache = QNSpriteFrameCache::sharedSpriteFrameCache();
    for (const auto& [name, entry] : *entries) {
        const platform::PlistValue& frameNames = entry["frames"];
        // Entries without frames are skipped; names missing from the sprite frame cache are
        // dropped.
        if (frameNames.isNone()) continue;
        // Every frame is one unit long, so this is the time per frame: 5 frames with delay 0.1
        // last 0.5.
        float delay = entry["delay"].floatValue();

        std::vector<Ref<QNAnimationFrame>> frames;
        if (const auto* list = frameNames.array()) {
            for (const platform::PlistValue& frameName : *list) {
                QNSpriteFrame* spriteFrame = frameCache->spriteFrameByName(frameName.stringValue());
                if (!spriteFrame) continue;
                auto frame = Ref<QNAnimationFrame>::adopt(new QNAnimationFrame());
                frame->initWithSpriteFrame(spriteFrame, 1, {});
                frames.push_back(frame);
            }
        }
        // An entry none of whose frames were found adds no animation.
        if (frames.empty()) continue;
        QNAnimation::AnimationFrames plain(frames.begin(), frames.end());
        addAnimation(QNAnimation::animationWithAnimationFrames(plain, delay, 1), name);
    }
}

void QNAnimationCache::parseVersion2(const platform::PlistValue& animations) {
    const auto* entries = animations.dict();
    if (!entries) return;
    QNSpriteFrameCache* frameCache = QNSpriteFrameCache::sharedSpriteFrameCache();
    for (const auto& [name, entry] : *entries) {
        const platform::PlistValue& frameArray = entry["frames"];
        if (frameArray.isNone()) continue;
        bool restore = entry["restoreOriginalFrame"].boolValue();

        std::vector<Ref<QNAnimationFrame>> frames;
        if (const auto* list = frameArray.array()) {
            for (const platform::PlistValue& f : *list) {
                QNSpriteFrame* spriteFrame = frameCache->spriteFrameByName(f["spriteframe"].stringValue());
                if (!spriteFrame) continue;
                const platform::PlistValue& notification = f["notification"];
                auto frame = Ref<QNAnimationFrame>::adopt(new QNAnimationFrame());
                frame->initWithSpriteFrame(spriteFrame, f["delayUnits"].floatValue(),
                                           notification.isDict() ? notification : platform::PlistValue());
                frames.push_back(frame);
            }
        }
        // A missing loop count means one loop.
        unsigned loops = entry.contains("loops") ? unsigned(entry["loops"].intValue()) : 1;
        QNAnimation::AnimationFrames plain(frames.begin(), frames.end());
        // Unlike format 1, an animation is added even when no frames were found.
        QNAnimation* animation = QNAnimation::animationWithAnimationFrames(plain, entry["delayPerUnit"].floatValue(), loops);
        animation->setRestoreOriginalFrame(restore);
        addAnimation(animation, name);
    }
}
