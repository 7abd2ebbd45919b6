#pragma once
// A level: a large scrolling world read from a ".landscape" file (enciphered, gzip-compressed XML
// property list) that lists every object as a description. Each description becomes a level node;
// once per tick the nodes the camera sees are activated (drawable and physics made) and those out
// of view for 0.5 s in total are deactivated. The landscape owns a static body at the world origin
// for its ground shapes, the level's shape definitions, the sheets image nodes draw from and the
// layer labels and ground drawables join. Main thread only.
//
// Node classes come from a registry of factories by class name, never from anything else: the
// level's kinds (the ground "LandscapeNodeBezierCurve" -> "GameEngineLandscapeShapeBezier" among
// them) register themselves, a game registers its own subclasses.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

class GameEngineLandscapeNode;
class GameEnginePhysicObject;
class GameEnginePhysicShapeDefinitionStorage;
class GameEngineSpriteSheet;
class QNArray;
class QNLayer;

// The last path component of an editor's path with every "-hd" removed; "" when that is no plain
// file name (empty, "." or "..").
std::string gameEngineLandscapeFileName(const std::string& path);
// The last component of an editor's image folder (a sheet's name); "" without folder or for "..".
std::string gameEngineLandscapeSheetName(const std::string& imagePath);

using GameEngineLandscapeNodeFactory =
    std::function<GameEngineLandscapeNode*(const platform::PlistValue& dict, class GameEngineLandscape* landscape)>;

class GameEngineLandscape : public NSObject {
public:
    static GameEngineLandscape* landscape();
    bool init();

    // ---- node classes by name ----
    // A factory answers a new autoreleased node, or nullptr when it refuses the description.
    static void registerNodeClass(const std::string& className, GameEngineLandscapeNodeFactory factory);
    template <class T>
    static void registerNodeClass(const std::string& className) {
        registerNodeClass(className, [](const platform::PlistValue& dict, GameEngineLandscape* landscape)
                                         -> GameEngineLandscapeNode* { return T::nodeWithDict(dict, landscape); });
    }
    static void unregisterNodeClass(const std::string& className);
    static bool isNodeClassRegistered(const std::string& className);
    // The node class of a "Type", or "" for a type that names none.
    static std::string classNameForType(const std::string& type);

    // ---- loading ----
    // Reads filePath + ".landscape" from the bundle, or the level in `data`. Bytes that do not
    // decode keep the previous contents whole; a level that decodes replaces them.
    void load();
    void createAllNodes();
    void createAdditionalNodes(const std::vector<platform::PlistValue>& dicts, bool sortBoundingBoxes);
    // The created nodes, or nullptr when none was created.
    QNArray* createAndReturnAdditionalNodes(const std::vector<platform::PlistValue>& dicts);
    void sortBoundingBoxes() {}
    GameEngineLandscapeNode* createNode(const platform::PlistValue& dict);
    GameEngineLandscapeNode* createNodeWithIndex(int index);

    // ---- queries ----
    GameEngineLandscapeNode* getNodeWithName(const std::string& name) const;
    // Nodes whose class name is exactly that; an empty array when none.
    QNArray* getNodeArrayWithNodesOfClass(const std::string& className) const;
    GameEngineLandscapeNode* getFirstNodeOfClass(const std::string& className) const;
    GameEngineLandscapeNode* getActiveNodeAt(CGPoint point, int32_t type, float rotation, int32_t distanceTolerance,
                                             bool excludePhysics) const;
    // Active nodes of class T or a subclass (whose grown box holds the point); nullptr when none.
    template <class T>
    QNArray* getActiveNodesAt(CGPoint point, int32_t distanceTolerance) const {
        return activeNodesMatching([](GameEngineLandscapeNode* n) { return dynamic_cast<T*>(n) != nullptr; }, &point,
                                   distanceTolerance);
    }
    template <class T>
    QNArray* getActiveNodesWithlass() const {
        return activeNodesMatching([](GameEngineLandscapeNode* n) { return dynamic_cast<T*>(n) != nullptr; }, nullptr, 0);
    }
    // Active image nodes with physics and a physic object; nullptr when none.
    QNArray* getActiveSpriteNodeWithPhysicsEnabled() const;
    GameEngineLandscapeNode* getActiveSpriteNodeWithPhysicsEnabledAt(CGPoint point) const;

    // ---- running ----
    void activateNode(GameEngineLandscapeNode* node);
    void deactivateNode(GameEngineLandscapeNode* node);
    // Hooks for subclasses, around a node's activation and deactivation.
    virtual void onCreate(GameEngineLandscapeNode* node) { (void)node; }
    virtual void onRemove(GameEngineLandscapeNode* node) { (void)node; }
    void tick(float dt);
    int count() const { return static_cast<int>(_nodesDict.size()); }
    void draw() {}
    bool visible() const { return _visible; }
    void setVisible(bool visible);
    void updateVisability();
    void reset();
    // nullptr, with a log line, for an index that has no sheet.
    GameEngineSpriteSheet* spriteSheetForIndex(int index) const;

    // "Keys": the landscape's fields that a level may set by name; NO for any other name.
    bool setValueForKey(const std::string& name, const platform::PlistValue& value);

    // ---- properties ----
    const std::vector<platform::PlistValue>& nodesDict() const { return _nodesDict; }
    void setNodesDict(std::vector<platform::PlistValue> v) { _nodesDict = std::move(v); }
    const std::vector<Ref<GameEngineLandscapeNode>>& nodes() const { return _nodes; }
    GameEnginePhysicObject* physicObject() const { return _physicObject.get(); }
    void setPhysicObject(GameEnginePhysicObject* v);
    CGRect landscapeSize() const { return _landscapeSize; }
    void setLandscapeSize(CGRect v) { _landscapeSize = v; }
    bool debugShowStatistics() const { return _debugShowStatistics; }
    void setDebugShowStatistics(bool v) { _debugShowStatistics = v; }
    bool debugShowBoundingBoxes() const { return _debugShowBoundingBoxes; }
    void setDebugShowBoundingBoxes(bool v) { _debugShowBoundingBoxes = v; }
    QNLayer* layer() const { return _layer.get(); }
    void setLayer(QNLayer* v);
    const std::string& filePath() const { return _filePath; }
    void setFilePath(const std::string& v) { _filePath = v; }
    // A property list whose root dictionary holds the level bytes as "Data"; empty: the bundle file.
    const std::vector<uint8_t>& data() const { return _data; }
    void setData(std::vector<uint8_t> v) { _data = std::move(v); }
    const std::vector<Ref<GameEngineSpriteSheet>>& spriteSheets() const { return _spriteSheets; }
    void setSpriteSheets(std::vector<Ref<GameEngineSpriteSheet>> v);
    int32_t bezierBaseZOrder() const { return _bezierBaseZOrder; }
    void setBezierBaseZOrder(int32_t v) { _bezierBaseZOrder = v; }
    float bezierMinimumFriction() const { return _bezierMinimumFriction; }
    void setBezierMinimumFriction(float v) { _bezierMinimumFriction = v; }
    float bezierMaximumRestitution() const { return _bezierMaximumRestitution; }
    void setBezierMaximumRestitution(float v) { _bezierMaximumRestitution = v; }
    float minimumSpritePhysicsFriction() const { return _minimumSpritePhysicsFriction; }
    void setMinimumSpritePhysicsFriction(float v) { _minimumSpritePhysicsFriction = v; }
    float minimumSpritePhysicsDensity() const { return _minimumSpritePhysicsDensity; }
    void setMinimumSpritePhysicsDensity(float v) { _minimumSpritePhysicsDensity = v; }
    int32_t triangularPointsFrame() const { return _triangularPointsFrame; }
    void setTriangularPointsFrame(int32_t v) { _triangularPointsFrame = v; }
    int32_t triangularPoints() const { return _triangularPoints; }
    void setTriangularPoints(int32_t v) { _triangularPoints = v; }
    GameEnginePhysicShapeDefinitionStorage* physicShapeDefinitionStorage() const {
        return _physicShapeDefinitionStorage.get();
    }
    void setPhysicShapeDefinitionStorage(GameEnginePhysicShapeDefinitionStorage* v);
    int32_t physicType() const { return _physicType; }
    void setPhysicType(int32_t v);
    int32_t physicFilterGroupIndex() const { return _physicFilterGroupIndex; }
    void setPhysicFilterGroupIndex(int32_t v) { _physicFilterGroupIndex = v; }
    const std::vector<Ref<GameEngineLandscapeNode>>& activeNodes() const { return _activeNodes; }
    bool createNodesOnLoad() const { return _createNodesOnLoad; }
    void setCreateNodesOnLoad(bool v) { _createNodesOnLoad = v; }
    int32_t activeObjects() const { return _activeObjects; }
    int32_t createdObjects() const { return _createdObjects; }
    int32_t mostActiveObjects() const { return _mostActiveObjects; }
    int32_t screenWidth() const { return _screenWidth; }
    int32_t screenHeight() const { return _screenHeight; }

protected:
    ~GameEngineLandscape() override;

private:
    // A node made from its dictionary, kept, readied and reset; nullptr when none was made.
    GameEngineLandscapeNode* addNode(const platform::PlistValue& dict);
    // The level bytes from `data` or the bundle; false (logged) when there are none.
    bool readLevelBytes(std::vector<uint8_t>& bytes, std::string& source) const;
    // Deactivates every node, tells it onDestroy and lets it go.
    void destroyNodes();
    void releasePhysicObject();
    QNArray* activeNodesMatching(const std::function<bool(GameEngineLandscapeNode*)>& match, const CGPoint* point,
                                 int32_t tolerance) const;

    std::vector<Ref<GameEngineLandscapeNode>> _nodes;
    std::vector<Ref<GameEngineLandscapeNode>> _nodesSortedByBoundingBoxX;
    std::vector<platform::PlistValue> _nodesDict;
    Ref<GameEnginePhysicObject> _physicObject;
    bool _visible = true;
    CGRect _landscapeSize = CGRectZero;
    bool _debugShowBoundingBoxes = false;
    bool _debugShowStatistics = false;
    int32_t _activeObjects = 0;
    int32_t _createdObjects = 0;
    int32_t _mostActiveObjects = 0;
    int32_t _screenWidth = 0;
    int32_t _screenHeight = 0;
    std::string _filePath;
    std::vector<uint8_t> _data;
    Ref<QNLayer> _layer;
    std::vector<Ref<GameEngineSpriteSheet>> _spriteSheets;
    int32_t _bezierBaseZOrder = 0;
    float _bezierMinimumFriction = 0;
    float _bezierMaximumRestitution = 0;
    float _minimumSpritePhysicsFriction = 0;
    float _minimumSpritePhysicsDensity = 0;
    int32_t _triangularPointsFrame = 0;
    int32_t _triangularPoints = 0;
    int32_t _physicType = 0;
    int32_t _physicFilterGroupIndex = 0;
    Ref<GameEnginePhysicShapeDefinitionStorage> _physicShapeDefinitionStorage;
    std::vector<Ref<GameEngineLandscapeNode>> _activeNodes;
    bool _createNodesOnLoad = true;
};
