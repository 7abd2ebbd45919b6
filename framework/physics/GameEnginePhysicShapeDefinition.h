#pragma once
// Collision outlines for images, read from a shape-definition property list in the bundle: per image a
// list of circles, rectangles, lines and polygons in the image's own coordinates, each with a fixture
// tag. Editors write every length doubled, so the reader halves them. One storage per file, cached by
// file name for the whole run.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/physics/Box2DAdapter.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

class GameEnginePhysicShapeDefinitionShape : public NSObject {
public:
    enum { kCircle = 0, kPolygon = 1, kRectangle = 2, kLine = 3 };

    bool init() { return true; }
    // Metres: radius and centre times 0.125.
    void toPhysicCircleShape(b2CircleShape* shape) const;
    // The oriented box, in metres, centred on the shape's position or on the one given (points).
    void toPhysicPolygonShape(b2PolygonShape* shape) const;
    void toPhysicPolygonShape(b2PolygonShape* shape, CGPoint position) const;
    // Distance between the line's ends, in points.
    float length() const;

    int32_t type() const { return _type; }
    void setType(int32_t v) { _type = v; }
    const std::string& name() const { return _name; }
    void setName(const std::string& v) { _name = v; }
    CGPoint position() const { return _position; }
    void setPosition(CGPoint v) { _position = v; }
    CGPoint size() const { return _size; }
    void setSize(CGPoint v) { _size = v; }
    float radius() const { return _radius; }
    void setRadius(float v) { _radius = v; }
    int32_t pointCount() const { return static_cast<int32_t>(_points.size()); }
    // The polygon's points in file order, in points; pointCount() of them.
    const CGPoint* points() const { return _points.data(); }
    void setPoints(std::vector<CGPoint> v) { _points = std::move(v); }
    int32_t fixtureTag() const { return _fixtureTag; }
    void setFixtureTag(int32_t v) { _fixtureTag = v; }
    int32_t rotation() const { return _rotation; }
    void setRotation(int32_t v) { _rotation = v; }
    CGPoint p1() const { return _p1; }
    void setP1(CGPoint v) { _p1 = v; }
    CGPoint p2() const { return _p2; }
    void setP2(CGPoint v) { _p2 = v; }

protected:
    ~GameEnginePhysicShapeDefinitionShape() override = default;

private:
    int32_t _type = kCircle;
    std::string _name;
    CGPoint _position = CGPointZero;
    CGPoint _size = CGPointZero;
    float _radius = 0;
    std::vector<CGPoint> _points;
    int32_t _fixtureTag = 0;
    int32_t _rotation = 0;
    CGPoint _p1 = CGPointZero, _p2 = CGPointZero;
};

class GameEnginePhysicShapeDefinition : public NSObject {
public:
    bool init();
    // Reads the "shapes" of dict() into shapes(), in file order.
    void parse();
    // The first shape of that name, or nullptr.
    GameEnginePhysicShapeDefinitionShape* getShapeWithName(const std::string& name) const;

    const std::string& name() const { return _name; }
    void setName(const std::string& v) { _name = v; }
    const platform::PlistValue& dict() const { return _dict; }
    void setDict(platform::PlistValue v) { _dict = std::move(v); }
    const std::vector<Ref<GameEnginePhysicShapeDefinitionShape>>& shapes() const { return _shapes; }

protected:
    ~GameEnginePhysicShapeDefinition() override = default;

private:
    std::string _name;
    platform::PlistValue _dict;
    std::vector<Ref<GameEnginePhysicShapeDefinitionShape>> _shapes;
};

class GameEnginePhysicShapeDefinitionStorage : public NSObject {
public:
    // The cached storage of that file, or a new one (cached when the file loaded). File names are
    // plain names in the bundle.
    static GameEnginePhysicShapeDefinitionStorage* definitionFromFile(const std::string& fileName);
    // A file that cannot be read leaves the storage empty, logged and not cached.
    bool initFromFile(const std::string& fileName);
    // Reads the definitions from a property list already in memory (fileName only names it in logs).
    bool initWithDictionary(const platform::PlistValue& root, const std::string& fileName);
    GameEnginePhysicShapeDefinition* getPhysicShapeDefinitionFor(const std::string& imageName) const;

    const std::map<std::string, Ref<GameEnginePhysicShapeDefinition>>& definitions() const { return _definitions; }
    void setDefinitions(std::map<std::string, Ref<GameEnginePhysicShapeDefinition>> v) { _definitions = std::move(v); }

    // Empties the per-file cache (tests).
    static void purgeCache();

protected:
    ~GameEnginePhysicShapeDefinitionStorage() override = default;

private:
    std::map<std::string, Ref<GameEnginePhysicShapeDefinition>> _definitions;
};
