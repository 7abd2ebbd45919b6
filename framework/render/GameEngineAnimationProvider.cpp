/*
 * Builds frame animations from the default sprite sheet's frame list. init reads the list's frame
 * dictionary and registers its frames in the shared frame cache against the default sheet's
 * texture. loadAnimationFames walks numbered names against that dictionary, looks each one up in
 * the cache and stores the result per prefix in _dictAnimations. getAnimationWithDelay turns a
 * stored list into an animation. A frame is used only if it is both listed and cached.
 */
#include "framework/render/GameEngineAnimationProvider.h"

#include "engine/sprites/QNAnimation.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "framework/render/GameEngineSpriteSheet.h"

// Instance sets this on first use. The destructor clears it only while it still points at the
// object being destroyed.
GameEngineAnimationProvider* gameEngineAnimationProvider = nullptr;

namespace {
const char* const kDefaultSheetList = "gameEngineSpriteSheetDefault.plist";
}

GameEngineAnimationProvider* GameEngineAnimationProvider::Instance() {
    if (!gameEngineAnimationProvider) {
        gameEngineAnimationProvider = new GameEngineAnimationProvider();
        gameEngineAnimationProvider->init();
    }
    return gameEngineAnimationProvider;
}

GameEngineAnimationProvider::~GameEngineAnimationProvider() {
    if (gameEngineAnimationProvider == this) gameEngineAnimationProvider = nullptr;
}

bool GameEngineAnimationProvider::init() {
    // Read through the frame cache, which reports a damaged list once for everyone who asks.
    if (auto list = QNSpriteFrameCache::readList(kDefaultSheetList))
        _dictFrames = (*list)["frames"].isDict() ? (*list)["frames"] : platform::PlistValue::makeDict();
    _frameCache = QNSpriteFrameCache::sharedSpriteFrameCache();
    // Frames are registered only when the default sheet and its batch node texture already exist.
    // Otherwise names stay listed but the cache does not know them, so lookups yield no frames.
    if (gameEngineDefaultSpriteSheet && gameEngineDefaultSpriteSheet->spriteBatchNode()) {
        if (QNTexture2D* texture = gameEngineDefaultSpriteSheet->spriteBatchNode()->texture())
            _frameCache->addSpriteFramesWithFile(kDefaultSheetList, texture);
    }
    // Dropping the stored lists makes a later init collect every prefix again against the newly
    // read list.
    _dictAnimations.clear();
    return true;
}

bool GameEngineAnimationProvider::listsFrame(const std::string& name) const {
    const platform::PlistValue::Dict* frames = _dictFrames.dict();
    return frames && frames->count(name) > 0;
}

const std::vector<Ref<QNSpriteFrame>>& GameEngineAnimationProvider::loadAnimationFames(const std::string& prefix) {
    std::vector<Ref<QNSpriteFrame>> frames;
    bool missed = false;
    for (int n = 0;; ++n) {
        const std::string name = prefix + std::to_string(n) + ".png";
        if (!listsFrame(name)) {
            // With a0, a1, a3 and a5 listed, n = 2 sets missed, a3 is taken, and n = 4 breaks, so
            // a5 is dropped because missed is never reset. A prefix with no frames stops at n = 1
            // and stores an empty list.
            if (missed) break;
            missed = true;
            continue;
        }
        // A frame the list names but the cache lacks is left out.
        if (QNSpriteFrame* frame = _frameCache ? _frameCache->spriteFrameByName(name) : nullptr)
            frames.emplace_back(frame);
    }
    // The returned reference points into the map, so it stays valid until init clears the map.
    return _dictAnimations[prefix] = std::move(frames);
}

QNAnimation* GameEngineAnimationProvider::getAnimation(const std::string& prefix) {
    return getAnimationWithDelay(prefix, 0.05f);
}

QNAnimation* GameEngineAnimationProvider::getAnimationWithDelay(const std::string& prefix, float delay) {
    auto it = _dictAnimations.find(prefix);
    const std::vector<Ref<QNSpriteFrame>>& frames = it != _dictAnimations.end() ? it->second : loadAnimationFames(prefix);
    QNAnimation::SpriteFrames list;
    list.reserve(frames.size());
    for (const Ref<QNSpriteFrame>& f : frames) list.push_back(f.get());
    return QNAnimation::animationWithFrames(list, delay);
}

QNSprite* GameEngineAnimationProvider::getSprite(const std::string& frameName) {
    return QNSprite::spriteWithSpriteFrameName(frameName);
}

CGRect GameEngineAnimationProvider::loadSingleFrame(const std::string& name) {
    const std::string frameName = name + ".png";
    if (!listsFrame(frameName) || !_frameCache) return CGRect{};
    QNSpriteFrame* frame = _frameCache->spriteFrameByName(frameName);
    return frame ? frame->rect() : CGRect{};
}
