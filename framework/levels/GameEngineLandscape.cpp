/*
 * Loads a level into node descriptions and turns them into live nodes that become active as the
 * camera reaches them. load reads bytes from _data or a bundle file, decodes them with the level
 * key, inflates them under a budget, parses an XML property list, and keeps its dictionary node
 * entries in _nodesDict. createNode builds each entry through a class-name factory table. _nodes
 * owns every created node and _activeNodes holds those now active. tick activates nodes whose box
 * meets the camera rect and deactivates the rest after a lock time. The landscape also holds the
 * level's physics body, sprite sheets and shape definitions.
 */
#include "framework/levels/GameEngineLandscape.h"

#include <algorithm>
#include <map>

#include "engine/base/QNArray.h"
#include "engine/layers/QNLayer.h"
#include "engine/textures/QNFileUtils.h"
#include "framework/levels/GameEngineLandscapeGameObject.h"
#include "framework/levels/GameEngineLandscapeLabel.h"
#include "framework/levels/GameEngineLandscapeNode.h"
#include "framework/levels/GameEngineLandscapeShapeBezier.h"
#include "framework/levels/GameEngineLandscapeSprite.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "framework/physics/GameEnginePhysicShapeDefinition.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineKeys.h"
#include "framework/services/NSDataExtension.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

using platform::PlistValue;

namespace {

// Seconds a node stays active after leaving the camera rect. At dt 1/60 that is about 31 ticks
// before it drops below zero.
constexpr float kDeactivateLockTime = 0.5f;
// A level's XML list, inflated. The largest real level (one ground shape at the vertex maximum and a
// few hundred other nodes) is about 9.4 MB; see "Limits on outside bytes".
constexpr size_t kLevelInflateBudget = 16u << 20;
// A compressed stream is at most a little longer than what it holds.
constexpr size_t kLevelFileBudget = kLevelInflateBudget + (1u << 20);

std::map<std::string, GameEngineLandscapeNodeFactory>& nodeFactories() {
    // Built once on first use with the five built-in classes. registerNodeClass can later replace
    // any of them or add more, because every lookup goes through this same map.
    static std::map<std::string, GameEngineLandscapeNodeFactory> factories = [] {
        std::map<std::string, GameEngineLandscapeNodeFactory> f;
        // The templated lambda gives each class a factory that forwards the entry and landscape to
        // that class's nodeWithDict.
        auto add = [&f]<class T>(const char* name) {
            f[name] = [](const PlistValue& dict, GameEngineLandscape* landscape) -> GameEngineLandscapeNode* {
                return T::nodeWithDict(dict, landscape);
            };
        };
        add.operator()<GameEngineLandscapeSprite>("GameEngineLandscapeSprite");
        add.operator()<GameEngineLandscapeLabel>("GameEngineLandscapeLabel");
        add.operator()<GameEngineLandscapeGameObject>("GameEngineLandscapeGameObject");
        add.operator()<GameEngineLandscapeCamera>("GameEngineLandscapeCamera");
        add.operator()<GameEngineLandscapeShapeBezier>("GameEngineLandscapeShapeBezier");
        return f;
    }();
    return factories;
}

// The grown box holds the point (edges included).
bool boxHolds(CGRect box, CGPoint p, float tolerance) {
    // Grows the box by the tolerance on every side. Example: origin (10,10), size 20x20, tolerance
    // 5 holds x and y in [5,35].
    const float x0 = box.origin.x - tolerance, y0 = box.origin.y - tolerance;
    const float x1 = x0 + box.size.width + 2 * tolerance, y1 = y0 + box.size.height + 2 * tolerance;
    return x0 <= p.x && p.x <= x1 && y0 <= p.y && p.y <= y1;
}

}  // namespace

std::string gameEngineLandscapeFileName(const std::string& path) {
    std::string name = qnpath::lastPathComponent(path);
    // Removes every "-hd", not just one. For example, "levels/forest-hd.png" gives "forest.png".
    for (size_t at; (at = name.find("-hd")) != std::string::npos;) name.erase(at, 3);
    // A name the platform check rejects gives "", and callers treat that as no file.
    return platform::isPlainFileName(name) ? name : std::string();
}

std::string gameEngineLandscapeSheetName(const std::string& imagePath) {
    // The sheet name is the image's folder. For example, "sheets/forest/tree.png" gives "forest",
    // and a path with no slash gives "".
    const size_t slash = imagePath.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string folder = qnpath::lastPathComponent(imagePath.substr(0, slash));
    return platform::isPlainFileName(folder) ? folder : std::string();
}

// ---- node classes ----

void GameEngineLandscape::registerNodeClass(const std::string& className, GameEngineLandscapeNodeFactory factory) {
    // An empty name or an empty factory is ignored, so the table never maps a name to nothing.
    if (className.empty() || !factory) return;
    nodeFactories()[className] = std::move(factory);
}

void GameEngineLandscape::unregisterNodeClass(const std::string& className) { nodeFactories().erase(className); }

bool GameEngineLandscape::isNodeClassRegistered(const std::string& className) {
    return nodeFactories().count(className) != 0;
}

std::string GameEngineLandscape::classNameForType(const std::string& type) {
    // Maps the editor's Type values to class names. createNode asks for it only when an entry has
    // no className, and an unknown type gives "".
    if (type == "LandscapeNodeBezierCurve") return "GameEngineLandscapeShapeBezier";
    if (type == "LandscapeNodeImage") return "GameEngineLandscapeSprite";
    if (type == "LandscapeNodeObject") return "GameEngineLandscapeGameObject";
    if (type == "LandscapeNodeCamera") return "GameEngineLandscapeCamera";
    if (type == "LandscapeNodeText") return "GameEngineLandscapeLabel";
    return {};
}

// ---- life ----

GameEngineLandscape* GameEngineLandscape::landscape() {
    auto* l = new GameEngineLandscape();
    return autoreleasedIf(l, l->init());
}

bool GameEngineLandscape::init() {
    // Without the device service the screen size keeps its member defaults.
    _visible = true;
    _createNodesOnLoad = true;
    if (gameEngineDevice) {
        const CGSize screen = gameEngineDevice->logicalScreenSize();
        _screenWidth = static_cast<int32_t>(screen.width);
        _screenHeight = static_cast<int32_t>(screen.height);
    }
    return true;
}

GameEngineLandscape::~GameEngineLandscape() {
    // Nodes go first, while the physics object, sheets and shape definitions they may use in their
    // hooks still exist.
    destroyNodes();
    _nodesSortedByBoundingBoxX.clear();
    _nodesDict.clear();
    releasePhysicObject();
    _spriteSheets.clear();
    _physicShapeDefinitionStorage = nullptr;
}

void GameEngineLandscape::destroyNodes() {
    // Snapshots: a node's hooks may reach back into the landscape.
    const std::vector<Ref<GameEngineLandscapeNode>> nodes = _nodes;
    for (const auto& node : nodes) deactivateNode(node.get());
    for (const auto& node : nodes) node->onDestroy();
    while (!_nodes.empty()) {
        // Each node is unhooked from the landscape before the list drops its reference, so nothing
        // left alive points back here.
        _nodes.back()->setLandscape(nullptr);
        _nodes.pop_back();
    }
    _activeNodes.clear();
    // Only the current count is zeroed here. _createdObjects and _mostActiveObjects keep their
    // values.
    _activeObjects = 0;
}

void GameEngineLandscape::releasePhysicObject() {
    if (!_physicObject) return;
    // An autorelease pool may keep the object a while: it must not call back into this landscape.
    _physicObject->setDelegate(nullptr);
    // The delegate is cleared before the body is destroyed, so no callback from that teardown
    // reaches the landscape.
    _physicObject->destroyBody();
    _physicObject = nullptr;
}

void GameEngineLandscape::setPhysicObject(GameEnginePhysicObject* v) { _physicObject = v; }
void GameEngineLandscape::setLayer(QNLayer* v) { _layer = v; }
void GameEngineLandscape::setSpriteSheets(std::vector<Ref<GameEngineSpriteSheet>> v) { _spriteSheets = std::move(v); }
void GameEngineLandscape::setPhysicShapeDefinitionStorage(GameEnginePhysicShapeDefinitionStorage* v) {
    _physicShapeDefinitionStorage = v;
}

void GameEngineLandscape::setPhysicType(int32_t v) {
    _physicType = v;
    // The value is also kept in _physicType, which load hands to the new physics object it
    // creates.
    if (_physicObject) _physicObject->setPhysicType(v);
}

// ---- loading ----

bool GameEngineLandscape::readLevelBytes(std::vector<uint8_t>& bytes, std::string& source) const {
    // _data, when set, wins over _filePath, and the file is never read then.
    if (!_data.empty()) {
        // The level's container: a keyed archive of a flat dictionary with the level bytes under
        // "Data" (no class named by the data is built), or the plain property list of such a
        // dictionary that earlier tools wrote.
        source = "level data";
        const std::string container(reinterpret_cast<const char*>(_data.data()), _data.size());
        std::optional<PlistValue> archive =
            platform::unarchiveKeyedDictionary(container, platform::KeyedArchiveValues::StringsNumbersAndData);
        // A keyed archive is tried first; only when that fails is the container parsed as a plain
        // property list.
        if (!archive) archive = platform::parsePlist(container);
        const PlistValue::Data* inner = archive ? (*archive)["Data"].data() : nullptr;
        if (!inner) {
            QNLog("GameEngineLandscape: level data is no archive with \"Data\" bytes");
            return false;
        }
        bytes = *inner;
        return true;
    }
    source = _filePath + ".landscape";
    // The level name gets ".landscape" appended. An empty name, or a path the platform says leaves
    // its folder, is refused before anything is read.
    if (_filePath.empty() || !platform::isPathBelowFolder(source)) {
        QNLog("GameEngineLandscape: invalid level name '%s'", _filePath.c_str());
        return false;
    }
    std::string why;
    // The read is capped at kLevelFileBudget. The reason text tells a missing file apart from any
    // other failure in the log.
    const std::optional<std::string> file = platform::readFileBytes(platform::bundlePath() + "/" + source, kLevelFileBudget, &why);
    if (!file) {
        if (why == "file not found")
            QNLog("GameEngineLandscape: level file %s not found", source.c_str());
        else
            QNLog("GameEngineLandscape: level file %s cannot be read: %s", source.c_str(), why.c_str());
        return false;
    }
    bytes.assign(file->begin(), file->end());
    return true;
}

void GameEngineLandscape::load() {
    // These two counters are zeroed even when the load then fails, and a "Keys" entry may set them
    // again at the end.
    _triangularPointsFrame = 0;
    _triangularPoints = 0;

    std::vector<uint8_t> bytes;
    std::string source;
    // Every refusal from here until destroyNodes returns early, so a failed load leaves the
    // previous level's nodes and body in place.
    if (!readLevelBytes(bytes, source)) return;
    bool overBudget = false;
    const std::optional<std::vector<uint8_t>> inflated =
        gzipInflate(encrypt(bytes, kGameEngineKeyLevel), kLevelInflateBudget, &overBudget);
    if (overBudget) {
        QNLog("GameEngineLandscape: %s inflates to more than %zu bytes, refused", source.c_str(), kLevelInflateBudget);
        return;
    }
    if (!inflated) {
        QNLog("GameEngineLandscape: %s is no level file (not compressed with the level key)", source.c_str());
        return;
    }
    // Levels are XML lists. A binary list lets one byte of reference stand for a whole value, so a
    // budget sized for XML would let it unfold into millions of values.
    if (platform::isBinaryPlist(inflated->data(), inflated->size())) {
        QNLog("GameEngineLandscape: %s is no level file (a binary property list, not XML)", source.c_str());
        return;
    }
    std::string error;
    const std::optional<PlistValue> root =
        platform::parsePlist(std::string(reinterpret_cast<const char*>(inflated->data()), inflated->size()), &error);
    if (!root || !root->isDict()) {
        QNLog("GameEngineLandscape: %s is no level file (no property list with a dictionary root: %s)", source.c_str(),
              root ? "another root" : error.c_str());
        return;
    }

    // The new level replaces the old one: its nodes go with their drawables and bodies.
    destroyNodes();
    _nodesDict.clear();

    // Every levelSize value is halved. For example, a width of 2048 becomes 1024; missing keys
    // give 0.
    _landscapeSize = CGRectMake((*root)["levelSize.x"].floatValue() * 0.5f, (*root)["levelSize.y"].floatValue() * 0.5f,
                                (*root)["levelSize.width"].floatValue() * 0.5f,
                                (*root)["levelSize.height"].floatValue() * 0.5f);

    releasePhysicObject();
    // The old body is released first, so each load leaves exactly one physics object whose
    // delegate is this landscape.
    _physicObject = GameEnginePhysicObject::objectWithDelegate(this);
    _physicObject->setPhysicType(_physicType);
    _physicObject->createRawBodyInWorld(gameEngineDefaultPhysicWorld, CGPointZero);

    // The key is spelled so by the level editor.
    std::string shapes = qnpath::lastPathComponent((*root)["physicShapeDefitionFile"].stringValue());
    // Only the last path component is kept, and a name the platform rejects means no shape
    // definitions.
    if (!platform::isPlainFileName(shapes)) shapes.clear();
    _physicShapeDefinitionStorage =
        shapes.empty() ? nullptr : GameEnginePhysicShapeDefinitionStorage::definitionFromFile(shapes);

    int skipped = 0;
    if (const PlistValue::Array* nodes = (*root)["nodes"].array()) {
        for (const PlistValue& node : *nodes) {
            // Only dictionary entries are kept, so indices into _nodesDict count the kept entries
            // and not the file's.
            if (node.isDict())
                _nodesDict.push_back(node);
            else
                ++skipped;
        }
    }
    if (skipped) QNLog("GameEngineLandscape: %s has %d node entries that are not dictionaries", source.c_str(), skipped);

    // With createNodesOnLoad off, the entries wait in _nodesDict for createAllNodes or
    // createNodeWithIndex.
    if (_createNodesOnLoad) createAllNodes();

    // After the nodes: values set here reach only nodes made later.
    if (const PlistValue::Array* keys = (*root)["Keys"].array()) {
        for (const PlistValue& entry : *keys) {
            // Each array entry that is a dictionary applies its pairs in turn. Unknown names
            // return false and are ignored, and non-dictionary entries are skipped.
            if (const PlistValue::Dict* pairs = entry.dict())
                for (const auto& [name, value] : *pairs) setValueForKey(name, value);
        }
    }
}

bool GameEngineLandscape::setValueForKey(const std::string& name, const PlistValue& value) {
    if (name == "bezierBaseZOrder") setBezierBaseZOrder(value.intValue());
    else if (name == "bezierMinimumFriction") setBezierMinimumFriction(value.floatValue());
    else if (name == "bezierMaximumRestitution") setBezierMaximumRestitution(value.floatValue());
    else if (name == "minimumSpritePhysicsFriction") setMinimumSpritePhysicsFriction(value.floatValue());
    else if (name == "minimumSpritePhysicsDensity") setMinimumSpritePhysicsDensity(value.floatValue());
    else if (name == "physicType") setPhysicType(value.intValue());
    else if (name == "physicFilterGroupIndex") setPhysicFilterGroupIndex(value.intValue());
    else if (name == "debugShowBoundingBoxes") setDebugShowBoundingBoxes(value.boolValue());
    else if (name == "debugShowStatistics") setDebugShowStatistics(value.boolValue());
    else if (name == "createNodesOnLoad") setCreateNodesOnLoad(value.boolValue());
    else if (name == "triangularPointsFrame") setTriangularPointsFrame(value.intValue());
    else if (name == "triangularPoints") setTriangularPoints(value.intValue());
    else if (name == "visible") setVisible(value.boolValue());
    else return false;
    // Returns false for any name not listed above, and nothing is changed then.
    return true;
}

void GameEngineLandscape::createAllNodes() { createAdditionalNodes(_nodesDict, true); }

GameEngineLandscapeNode* GameEngineLandscape::addNode(const PlistValue& dict) {
    // A persistant node is already active here, because createNode activates it. Its onCreate runs
    // before it joins _nodes and before onLandscapeReady and onLandscapeReset.
    GameEngineLandscapeNode* node = createNode(dict);
    if (!node) return nullptr;
    _nodes.push_back(Ref<GameEngineLandscapeNode>(node));
    node->onLandscapeReady();
    node->onLandscapeReset();
    return node;
}

void GameEngineLandscape::createAdditionalNodes(const std::vector<PlistValue>& dicts, bool sort) {
    for (const PlistValue& dict : dicts) addNode(dict);
    // Without sort the new nodes stay out of _nodesSortedByBoundingBoxX until sortBoundingBoxes
    // runs.
    if (sort) sortBoundingBoxes();
}

QNArray* GameEngineLandscape::createAndReturnAdditionalNodes(const std::vector<PlistValue>& dicts) {
    QNArray* created = nullptr;
    for (const PlistValue& dict : dicts) {
        GameEngineLandscapeNode* node = addNode(dict);
        if (!node) continue;
        if (!created) created = QNArray::array();
        created->addObject(node);
    }
    // nullptr, not an empty array, when no entry produced a node.
    return created;
}

GameEngineLandscapeNode* GameEngineLandscape::createNode(const PlistValue& dict) {
    const std::string type = dict["Type"].stringValue();
    std::string className = dict["className"].stringValue();

    if (gameEngineDevice) {
        const uint32_t performance = gameEngineDevice->devicePerformance();
        const char* gate = performance == 1   ? "enableIPhone3GS"
                           : performance == 2 ? "enableIPhone4"
                           : performance == 3 ? "enableIPhone5"
                                              : nullptr;
        // Only a present gate key set to false skips the entry. A missing key, or a performance
        // level outside 1 to 3, creates the node.
        if (gate && dict.contains(gate) && !dict[gate].boolValue()) return nullptr;
    }

    if (className.empty()) {
        const std::string byType = classNameForType(type);
        // An explicit className always wins over Type, and an unknown Type leaves className empty
        // so the lookup below fails.
        if (!byType.empty()) className = byType;
    }

    GameEngineLandscapeNode* node = nullptr;
    const auto& factories = nodeFactories();
    const auto found = factories.find(className);
    if (found != factories.end()) node = found->second(dict, this);
    if (!node) {
        QNLog("GameEngineLandscape: Unable to instance class %s", className.c_str());
        return nullptr;
    }
    node->markPersistantData();
    node->setClassName(className);
    // Persistant nodes are activated at once, because tick never activates them by camera
    // position.
    if (node->persistant()) activateNode(node);
    return node;
}

GameEngineLandscapeNode* GameEngineLandscape::createNodeWithIndex(int index) {
    if (index < 0 || index >= count()) return nullptr;
    // The node is built and may be activated, but it is not added to _nodes, so tick does not run
    // it and destroyNodes does not touch it.
    return createNode(_nodesDict[static_cast<size_t>(index)]);
}

// ---- queries ----

GameEngineLandscapeNode* GameEngineLandscape::getNodeWithName(const std::string& name) const {
    // Searches every created node, active or not, and the first one made under that name wins.
    for (const auto& node : _nodes)
        if (node->name() == name) return node.get();
    return nullptr;
}

QNArray* GameEngineLandscape::getNodeArrayWithNodesOfClass(const std::string& className) const {
    // Always an array, empty when nothing matches, unlike activeNodesMatching which returns
    // nullptr then.
    QNArray* found = QNArray::array();
    for (const auto& node : _nodes)
        if (node->className() == className) found->addObject(node.get());
    return found;
}

GameEngineLandscapeNode* GameEngineLandscape::getFirstNodeOfClass(const std::string& className) const {
    for (const auto& node : _nodes)
        if (node->className() == className) return node.get();
    return nullptr;
}

GameEngineLandscapeNode* GameEngineLandscape::getActiveNodeAt(CGPoint point, int32_t type, float rotation,
                                                              int32_t distanceTolerance, bool excludePhysics) const {
    for (const auto& node : _activeNodes) {
        // Rotation must equal exactly, as a float compare, and the first match in activation order
        // is returned.
        if (node->type() != type || node->rotation() != rotation) continue;
        if (excludePhysics && node->enablePhysics()) continue;
        if (boxHolds(node->virtualBoundingBox(), point, static_cast<float>(distanceTolerance))) return node.get();
    }
    return nullptr;
}

QNArray* GameEngineLandscape::activeNodesMatching(const std::function<bool(GameEngineLandscapeNode*)>& match,
                                                  const CGPoint* point, int32_t tolerance) const {
    QNArray* found = nullptr;
    for (const auto& node : _activeNodes) {
        if (!match(node.get())) continue;
        // With no point given, every node the predicate accepts is included.
        if (point && !boxHolds(node->virtualBoundingBox(), *point, static_cast<float>(tolerance))) continue;
        if (!found) found = QNArray::array();
        found->addObject(node.get());
    }
    return found;
}

QNArray* GameEngineLandscape::getActiveSpriteNodeWithPhysicsEnabled() const {
    return activeNodesMatching(
        [](GameEngineLandscapeNode* node) {
            auto* sprite = dynamic_cast<GameEngineLandscapeSprite*>(node);
            return node->type() == GameEngineLandscapeNode::kTypeSprite && node->enablePhysics() && sprite &&
                   sprite->physicObject();
        },
        nullptr, 0);
}

GameEngineLandscapeNode* GameEngineLandscape::getActiveSpriteNodeWithPhysicsEnabledAt(CGPoint point) const {
    for (const auto& node : _activeNodes) {
        auto* sprite = dynamic_cast<GameEngineLandscapeSprite*>(node.get());
        if (!sprite || node->type() != GameEngineLandscapeNode::kTypeSprite || !node->enablePhysics()) continue;
        // Uses the body's own point test, not the bounding box, so a point in a box corner outside
        // the shape finds nothing.
        if (sprite->physicObject() && sprite->physicObject()->containsWorldPoint(point)) return sprite;
    }
    return nullptr;
}

// ---- running ----

void GameEngineLandscape::activateNode(GameEngineLandscapeNode* node) {
    if (!node || node->active()) return;
    // The reference keeps the node alive through onCreate and the landscape's hook, either of
    // which may drop it elsewhere.
    Ref<GameEngineLandscapeNode> keep(node);
    node->setActive(true);
    node->onCreate();
    onCreate(node);
    // The lock time is restarted only here. A node that is already active returns above, so its
    // countdown is not reset by this call.
    node->setDeactivateLockTime(kDeactivateLockTime);
    ++_activeObjects;
    ++_createdObjects;
    _activeNodes.push_back(keep);
    // _mostActiveObjects is the highest _activeObjects has reached since the landscape was made.
    _mostActiveObjects = std::max(_mostActiveObjects, _activeObjects);
}

void GameEngineLandscape::deactivateNode(GameEngineLandscapeNode* node) {
    if (!node || !node->active()) return;
    Ref<GameEngineLandscapeNode> keep(node);
    node->setActive(false);
    // The landscape's hook runs before the node's own onRemove, and applyPersistantData follows
    // both.
    onRemove(node);
    node->onRemove();
    node->applyPersistantData();
    --_activeObjects;
    const auto at = std::find_if(_activeNodes.begin(), _activeNodes.end(),
                                 [node](const Ref<GameEngineLandscapeNode>& n) { return n.get() == node; });
    // The node leaves _activeNodes but stays in _nodes, so tick can activate it again.
    if (at != _activeNodes.end()) _activeNodes.erase(at);
}

void GameEngineLandscape::tick(float dt) {
    const CGRect view = gameEngineCamera ? gameEngineCamera->rect() : CGRectZero;
    // By index, counted again each step: a node's tick may add nodes.
    for (size_t i = 0; i < _nodes.size(); ++i) {
        Ref<GameEngineLandscapeNode> node = _nodes[i];
        if (!node->persistant()) {
            // Nodes created or run by hand are never activated or deactivated by the camera here,
            // but they still tick while active.
            const bool byHand = node->manualCreate() || node->manual();
            if (CGRectIntersectsRect(node->virtualBoundingBox(), view) && !byHand) {
                activateNode(node.get());
            } else if (node->active() && node->allowedToRemove() && !byHand) {
                node->setDeactivateLockTime(node->deactivateLockTime() - dt);
                if (node->deactivateLockTime() < 0) deactivateNode(node.get());
            }
        }
        // Persistant nodes tick even while inactive.
        if (node->active() || node->persistant()) node->tick(dt);
    }
}

void GameEngineLandscape::setVisible(bool visible) {
    if (_visible == visible) return;
    _visible = visible;
    updateVisability();
}

void GameEngineLandscape::updateVisability() {
    // Only active nodes are changed. An inactive node takes the landscape's visibility from
    // whatever its activation does.
    const std::vector<Ref<GameEngineLandscapeNode>> active = _activeNodes;
    for (const auto& node : active) node->setVisible(_visible);
}

void GameEngineLandscape::reset() {
    const std::vector<Ref<GameEngineLandscapeNode>> nodes = _nodes;
    // Every node is deactivated but kept in _nodes, so the next tick activates again those the
    // camera sees.
    for (const auto& node : nodes) deactivateNode(node.get());
    for (const auto& node : nodes) node->onLandscapeReset();
    _createdObjects = 0;
}

GameEngineSpriteSheet* GameEngineLandscape::spriteSheetForIndex(int index) const {
    // An index out of range is logged and gives nullptr.
    if (index < 0 || static_cast<size_t>(index) >= _spriteSheets.size()) {
        QNLog("GameEngineLandscape: no sprite sheet for index %d", index);
        return nullptr;
    }
    return _spriteSheets[static_cast<size_t>(index)].get();
}
