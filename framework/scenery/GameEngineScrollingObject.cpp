/*
 * Runs the scrolling objects and their manager. An object takes its frame from the shared frame
 * cache, reusing its own sprite, then runs its activation hook and joins the default sprite sheet.
 * Deactivation only detaches the sprite, so the pool can reuse the object. On each call, the
 * manager's tick spawns at most one free object once the camera's right edge passes the latest
 * spawn's right end plus the next distance, then ticks every pooled object.
 */
#include "framework/scenery/GameEngineScrollingObject.h"

#include <cctype>
#include <cstdio>

#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/foundation/Log.h"

namespace {

// Sentinel for _rightestObjectX, set by reset. Tick compares against it exactly, so the next tick
// spawns without waiting for the camera.
constexpr float kNothingSpawned = -1000;

// The pattern with its integer placeholder replaced by n; false when it has none. Only the
// placeholder's own text reaches the formatter.
bool formatPattern(const std::string& pattern, int n, std::string* out) {
    // Walks the pattern once. Plain characters are copied and %% becomes one %. A % followed by up
    // to three digits and d or i prints n with that width alone. A second placeholder, another
    // conversion or a trailing % answers false. Example: tree%02d.png with n 7 gives tree07.png.
    std::string result;
    bool replaced = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            result += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            result += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < pattern.size() && j - i <= 3 && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
        if (replaced || j >= pattern.size() || (pattern[j] != 'd' && pattern[j] != 'i')) return false;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, ("%" + pattern.substr(i + 1, j - i - 1) + "d").c_str(), n);
        result += buffer;
        replaced = true;
        i = j;
    }
    *out = result;
    return replaced;
}

}  // namespace

// ---- GameEngineScrollingObject ----

bool GameEngineScrollingObject::init() {
    _isActive = false;
    _zOrder = 0;
    return true;
}

GameEngineScrollingObject::~GameEngineScrollingObject() = default;

void GameEngineScrollingObject::setSprite(QNSprite* sprite) { _sprite = sprite; }

bool GameEngineScrollingObject::activateFrame(const std::string& frameName) {
    QNSpriteFrame* frame = QNSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(frameName);
    if (!frame) {
        QNLog("GameEngineScrollingObject: unknown sprite frame %s", frameName.c_str());
        return false;
    }
    // A sprite kept from an earlier activation only changes frame, keeping its scale. The first
    // activation creates the sprite.
    if (_sprite)
        _sprite->setDisplayFrame(frame);
    else
        _sprite = QNSprite::spriteWithSpriteFrame(frame);
    if (!_sprite) return false;
    _size = frame->rect().size;
    return true;
}

void GameEngineScrollingObject::activateWithFrameName(const std::string& frameName) {
    if (!activateFrame(frameName)) return;
    // The hook runs after the frame is set, so it sees the new sprite and size, and before the
    // object counts as active.
    activate();
    // Only a detached sprite is added, at _zOrder. Without a default sprite sheet the object still
    // becomes active, but this call attaches its sprite nowhere.
    if (gameEngineDefaultSpriteSheet && !_sprite->parent()) gameEngineDefaultSpriteSheet->addSprite(_sprite, _zOrder);
    _isActive = true;
}

void GameEngineScrollingObject::activateWithFrameName(const std::string& frameName, CGPoint p) {
    if (!activateFrame(frameName)) return;
    activateAt(p);
    if (gameEngineDefaultSpriteSheet && !_sprite->parent()) gameEngineDefaultSpriteSheet->addSprite(_sprite, _zOrder);
    _isActive = true;
}

float GameEngineScrollingObject::getWorldEndX() const {
    // Adds half the unscaled frame width times scaleX to the centre: x 100, width 64 and scaleX 2
    // give 164. Without a sprite the scale is 1.
    return _worldPos.x + _size.width * 0.5f * (_sprite ? _sprite->scaleX() : 1.0f);
}

void GameEngineScrollingObject::deactivate() {
    if (_isActive && _sprite) _sprite->removeFromParentAndCleanup(false);
    _isActive = false;
}

// ---- GameEngineScrollingObjectManager ----

bool GameEngineScrollingObjectManager::init() {
    initFrameNames();
    initObjects();
    return true;
}

void GameEngineScrollingObjectManager::initFrameNames() {
    _frameNames.clear();
    populateFrames();
}

void GameEngineScrollingObjectManager::initObjects() {
    _objects.clear();
    populateObjects();
}

void GameEngineScrollingObjectManager::addFrameNamesFromPattern(const std::string& pattern) {
    QNSpriteFrameCache* cache = QNSpriteFrameCache::sharedSpriteFrameCache();
    std::string name;
    // Numbers start at 1 and stop at the first name the cache lacks, so a gap ends the list. With
    // frames 1, 2 and 4, only 1 and 2 are taken.
    for (int i = 1; i < 1 << 20; ++i) {
        if (!formatPattern(pattern, i, &name)) {
            // Without a placeholder every number gives the same name: take it once at most.
            if (i == 1 && cache->spriteFrameByName(pattern)) _frameNames.push_back(pattern);
            return;
        }
        if (!cache->spriteFrameByName(name)) return;
        _frameNames.push_back(name);
    }
}

GameEngineScrollingObject* GameEngineScrollingObjectManager::getInactiveObject() const {
    for (const auto& object : _objects)
        if (!object->isActive()) return object;
    return nullptr;
}

void GameEngineScrollingObjectManager::spawnObject() {
    // The Ref keeps the object alive through the hooks. With no free object nothing changes, so
    // tick tries again on its next call.
    Ref<GameEngineScrollingObject> object(getInactiveObject());
    if (!object) return;
    activateObject(object);
    // Recorded before updateNextObjectDistance, so that hook can read the new right end.
    _rightestObjectX = object->getWorldEndX();
    updateNextObjectDistance();
}

void GameEngineScrollingObjectManager::spawnObjectAt(CGPoint p) {
    Ref<GameEngineScrollingObject> object(getInactiveObject());
    if (!object) return;
    activateObject(object, p);
    _rightestObjectX = object->getWorldEndX();
    updateNextObjectDistance();
}

void GameEngineScrollingObjectManager::tick(float dt) {
    if (_rightestObjectX == kNothingSpawned) {
        spawnObject();
    } else {
        // Example: camera x 1000 and width 480 give 1480, which is above 1300 + 150, so one object
        // spawns. No camera counts as x 0, and no device as width 480.
        const float cx = gameEngineCamera ? gameEngineCamera->position().x : 0.0f;
        const float w = gameEngineDevice ? gameEngineDevice->logicalScreenSize().width : 480.0f;
        if (cx + w > _rightestObjectX + _nextObjectDistance) spawnObject();
    }
    // Hooks may change the pool: walk a copy.
    const std::vector<Ref<GameEngineScrollingObject>> objects = _objects;
    for (const auto& object : objects) object->tick(dt);
}

void GameEngineScrollingObjectManager::reset(bool) {
    // The flag is not read. Every object is detached, and the sentinel makes the next tick spawn
    // at once.
    const std::vector<Ref<GameEngineScrollingObject>> objects = _objects;
    for (const auto& object : objects) object->deactivate();
    _rightestObjectX = kNothingSpawned;
    updateNextObjectDistance();
}

GameEngineScrollingObject* GameEngineScrollingObjectManager::getRightestActiveObject() const {
    GameEngineScrollingObject* rightest = nullptr;
    // Objects ending at or below -100000 are never picked. On equal ends, the first in pool order
    // stays.
    float best = -100000;
    for (const auto& object : _objects) {
        if (!object->isActive()) continue;
        const float end = object->getWorldEndX();
        if (end > best) {
            best = end;
            rightest = object;
        }
    }
    return rightest;
}

float GameEngineScrollingObjectManager::getRightestObjectX() const {
    GameEngineScrollingObject* object = getRightestActiveObject();
    // Also gives kNothingSpawned when no object is active, whatever _rightestObjectX holds.
    return object ? object->getWorldEndX() : kNothingSpawned;
}
