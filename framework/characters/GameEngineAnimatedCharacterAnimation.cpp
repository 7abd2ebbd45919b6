/*
 * Loads one animation from its bundle file. The bytes are read under a size budget, passed through
 * encrypt with the character key, gzip-inflated under a second budget, parsed as an XML property
 * list, and built into a tree of components. Components are also kept in a flat list in parse
 * order, which every bulk method walks. activate hangs the root under the character and deactivate
 * takes it off. toPhysic runs separate full passes that create the physics objects, then the
 * joints, then the finalize step, each pass finishing over all components before the next begins.
 */
#include "framework/characters/GameEngineAnimatedCharacterAnimation.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "engine/textures/QNFileUtils.h"
#include "framework/characters/GameEngineAnimatedCharacter.h"
#include "framework/physics/GameEnginePhysicShapeDefinition.h"
#include "framework/services/GameEngineKeys.h"
#include "framework/services/NSDataExtension.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace {

// An animation's XML list, inflated. A large real character (31 components, every one with all 100
// keyframes and every key) is about 7 MB; see "Limits on outside bytes".
constexpr size_t kCharacterInflateBudget = 8u << 20;
// A compressed stream is at most a little longer than what it holds.
constexpr size_t kCharacterFileBudget = kCharacterInflateBudget + (1u << 20);

void logInvalid(const std::string& name) {
    QNLog("GameEngineAnimationCharacterAnimation: Invalid animation '%s'", name.c_str());
}

}  // namespace

GameEngineAnimatedCharacterAnimation* GameEngineAnimatedCharacterAnimation::animationWithName(
    const std::string& name, GameEngineAnimatedCharacter* character) {
    auto* a = new GameEngineAnimatedCharacterAnimation();
    return autoreleasedIf(a, a->initWithName(name, character));
}

GameEngineAnimatedCharacterAnimation::~GameEngineAnimatedCharacterAnimation() {
    // Each component is detached from its parent with cleanup, so the tree leaves the scene when
    // the animation is freed.
    for (const auto& c : _components) c->removeFromParentAndCleanup(true);
    _components.clear();
}

bool GameEngineAnimatedCharacterAnimation::initWithName(const std::string& name,
                                                        GameEngineAnimatedCharacter* character) {
    _character = character;
    _name = name;
    const std::string file = name + ".character";
    std::optional<std::string> bytes;
    std::string why;
    // Only plain file names are read. Any other name fails the same way as a missing file.
    if (platform::isPlainFileName(file))
        bytes = platform::readFileBytes(qnpath::appendingPathComponent(QNFileUtils::sharedFileUtils()->bundle(), file),
                                        kCharacterFileBudget, &why);
    if (!bytes) {
        // The reason is logged only when the read failed because the file was over its budget.
        if (platform::isOverLimit(why)) QNLog("Could not load animation with name: %s (%s)", name.c_str(), why.c_str());
        else QNLog("Could not load animation with name: %s", name.c_str());
        return false;
    }
    const std::vector<std::uint8_t> clear =
        encrypt(std::vector<std::uint8_t>(bytes->begin(), bytes->end()), kGameEngineKeyCharacter);
    bool overBudget = false;
    std::optional<std::vector<std::uint8_t>> inflated = gzipInflate(clear, kCharacterInflateBudget, &overBudget);
    if (overBudget) {
        QNLog("GameEngineAnimationCharacterAnimation: Invalid animation '%s' (inflates to more than %zu bytes)",
              name.c_str(), kCharacterInflateBudget);
        return false;
    }
    std::optional<platform::PlistValue> root;
    // The default reason covers an empty inflate, and a failed inflate is reported as the wrong
    // key.
    std::string error = inflated ? "empty" : "not compressed with the character key";
    // Characters are XML lists: in a binary one a byte of reference stands for a whole value, so
    // the budget above would let it unfold into millions of values.
    if (inflated && platform::isBinaryPlist(inflated->data(), inflated->size()))
        error = "a binary property list, not XML";
    else if (inflated && !inflated->empty()) root = platform::parsePlist(std::string(inflated->begin(), inflated->end()), &error);
    if (!root) {
        QNLog("GameEngineAnimationCharacterAnimation: Invalid animation '%s' (%s)", name.c_str(), error.c_str());
        return false;
    }
    return initWithPropertyList(*root, name, character);
}

bool GameEngineAnimatedCharacterAnimation::initWithPropertyList(const platform::PlistValue& root,
                                                                const std::string& name,
                                                                GameEngineAnimatedCharacter* character) {
    _character = character;
    _name = name;
    // Without a frame time no time addresses a keyframe, and without a root nothing can be shown.
    if (!root.isDict() || !root["component"].isDict() || root["FrameTime"].integerValue() <= 0) {
        logInvalid(name);
        return false;
    }
    const int64_t length = root["AnimationTime"].integerValue();
    // AnimationTime is clamped to int32 and kept in seconds as well, so 2500 gives 2.5. FrameTime
    // is capped at INT32_MAX.
    _internalMaxAnimationTime = static_cast<int32_t>(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
    _maxAnimationTime = static_cast<float>(_internalMaxAnimationTime / 1000.0);
    _frameTime = static_cast<int32_t>(std::min<int64_t>(root["FrameTime"].integerValue(), INT32_MAX));
    if (root.contains("physicShapeDefitionFile")) {
        const std::string path = root["physicShapeDefitionFile"].stringValue();
        // Only the last path component is used: "a/b/shapes.plist" loads "shapes.plist".
        const size_t slash = path.find_last_of('/');
        setPhysicShapeDefintionStorage(GameEnginePhysicShapeDefinitionStorage::definitionFromFile(
            slash == std::string::npos ? path : path.substr(slash + 1)));
    }
    // Success needs only a root. A failing child stops the parse, but the components built so far
    // stay in the list.
    parseComponent(root, nullptr);
    return _root != nullptr;
}

void GameEngineAnimatedCharacterAnimation::setPhysicShapeDefintionStorage(GameEnginePhysicShapeDefinitionStorage* s) {
    _physicShapeDefintionStorage = s;
}

bool GameEngineAnimatedCharacterAnimation::parseComponent(const platform::PlistValue& entry,
                                                          GameEngineAnimatedCharacterComponent* parent) {
    const platform::PlistValue& dict = entry["component"];
    if (!dict.isDict()) return false;
    GameEngineAnimatedCharacterComponent* component =
        GameEngineAnimatedCharacterComponent::componentWithDict(dict, parent, _character);
    if (!component) return false;
    if (parent) {
        // Children are added to their parent node with the file's zOrder. The root is added
        // nowhere until activate.
        parent->addChild(component, dict["zOrder"].intValue());
    } else {
        _root = component;
    }
    // Each component is appended before its children are parsed, which gives the parents-first
    // order.
    _components.emplace_back(component);
    if (const platform::PlistValue::Array* children = dict["children"].array())
        for (const platform::PlistValue& child : *children)
            if (!parseComponent(child, component)) return false;
    return true;
}

GameEngineAnimatedCharacterComponent* GameEngineAnimatedCharacterAnimation::findComponentByName(
    const std::string& name) const {
    // With duplicate names, the first component in parse order wins.
    for (const auto& c : _components)
        if (c->name() == name) return c.get();
    return nullptr;
}

CGPoint GameEngineAnimatedCharacterAnimation::getScreenPositionOfComponentWithName(const std::string& name) const {
    GameEngineAnimatedCharacterComponent* c = findComponentByName(name);
    return c ? c->convertToWorldSpaceAR(CGPointZero) : CGPointZero;
}

void GameEngineAnimatedCharacterAnimation::updateAllComponents() {
    for (const auto& c : _components) c->updateComponent();
}

void GameEngineAnimatedCharacterAnimation::activate() {
    // Components are activated before the root is attached, and the root is attached only if it
    // has no parent yet.
    for (const auto& c : _components) c->activate();
    if (_character && _root && !_root->parent()) _character->addChild(_root.get());
}

void GameEngineAnimatedCharacterAnimation::deactivate() {
    // The root is removed only when the character is its parent.
    if (_root && _character && _root->parent() == _character) _character->removeChild(_root.get(), true);
}

void GameEngineAnimatedCharacterAnimation::toPhysic() {
    for (const auto& c : _components) c->physicCreate();
    // In sprites-only mode, components get physics objects but no joint or finalize pass.
    if (_character && _character->switchToSpritesOnly()) return;
    for (const auto& c : _components) c->physicJoint();
    for (const auto& c : _components) c->physicFinalize();
}

void GameEngineAnimatedCharacterAnimation::removePhysicObjects() {
    for (const auto& c : _components) c->removePhysicObjects();
}

void GameEngineAnimatedCharacterAnimation::updateMapping() {
    for (const auto& c : _components) c->updateMapping();
}
