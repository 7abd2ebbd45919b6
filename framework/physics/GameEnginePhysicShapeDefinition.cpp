/*
 * Turns shape-definition property lists into per-image shape lists and converts those shapes into
 * Box2D circles and boxes. definitionFromFile first checks a process-wide cache keyed by file
 * name. On a miss it builds a storage: initFromFile reads the plist, initWithDictionary makes one
 * definition per image dictionary, and parse turns each definition's entries into shape objects.
 * Only a storage whose file was read enters the cache, so a name that failed is tried again on the
 * next call.
 */
#include "framework/physics/GameEnginePhysicShapeDefinition.h"

#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace {

// Allocated once and never freed, so the map is never destroyed at exit; its Refs keep every
// cached storage alive until purgeCache.
std::map<std::string, Ref<GameEnginePhysicShapeDefinitionStorage>>& cache() {
    static auto* c = new std::map<std::string, Ref<GameEnginePhysicShapeDefinitionStorage>>();
    return *c;
}

// Reads the key as a float and halves it, e.g. a "radius" of 20 gives 10.
float half(const platform::PlistValue& shape, const char* key) { return shape[key].floatValue() / 2; }

int32_t truncated(float v) {
    // Out-of-range or non-numbers read 0 rather than overflow.
    if (!std::isfinite(v) || std::fabs(v) > 2.0e9f) return 0;
    // The cast truncates toward zero: 45.9 gives 45, -45.9 gives -45; the 2e9 bound stays below
    // the int32 maximum of 2147483647.
    return static_cast<int32_t>(v);
}

}  // namespace

// ---- shape ----

void GameEnginePhysicShapeDefinitionShape::toPhysicCircleShape(b2CircleShape* shape) const {
    if (!shape) return;
    // 0.125 is 1/8, so a radius of 16 points becomes 2 metres.
    shape->m_radius = _radius * 0.125f;
    shape->m_p.Set(_position.x * 0.125f, _position.y * 0.125f);
}

void GameEnginePhysicShapeDefinitionShape::toPhysicPolygonShape(b2PolygonShape* shape) const {
    toPhysicPolygonShape(shape, _position);
}

void GameEnginePhysicShapeDefinitionShape::toPhysicPolygonShape(b2PolygonShape* shape, CGPoint position) const {
    if (!shape) return;
    // SetAsBox takes half extents, so a 32 by 16 size gives 2 by 1 metres; 0.017453292 converts
    // the whole-degree rotation to radians.
    shape->SetAsBox(_size.x * 0.5f * 0.125f, _size.y * 0.5f * 0.125f, b2Vec2(position.x * 0.125f, position.y * 0.125f),
                    static_cast<float>(_rotation) * 0.017453292f);
}

float GameEnginePhysicShapeDefinitionShape::length() const {
    // Measured in points, before any metre scaling.
    return std::hypot(_p2.x - _p1.x, _p2.y - _p1.y);
}

// ---- definition ----

bool GameEnginePhysicShapeDefinition::init() {
    _shapes.clear();
    return true;
}

void GameEnginePhysicShapeDefinition::parse() {
    // parse only appends to _shapes, so init() is what empties the list; a missing or non-array
    // "shapes" leaves it unchanged.
    const platform::PlistValue::Array* list = _dict["shapes"].array();
    if (!list) return;
    for (const platform::PlistValue& entry : *list) {
        Ref<GameEnginePhysicShapeDefinitionShape> shape = Ref<GameEnginePhysicShapeDefinitionShape>::adopt(
            new GameEnginePhysicShapeDefinitionShape());
        shape->init();
        shape->setName(entry["name"].stringValue());
        const platform::PlistValue& typeValue = entry["type"];
        // An entry without "type" is read as a circle; an unknown type string matches no branch,
        // yet its shape is still appended with type kCircle and zero fields.
        const std::string type = typeValue.isNone() ? "circle" : typeValue.stringValue();
        if (type == "circle") {
            shape->setType(GameEnginePhysicShapeDefinitionShape::kCircle);
            shape->setRadius(half(entry, "radius"));
            shape->setPosition(CGPointMake(half(entry, "position.x"), half(entry, "position.y")));
            shape->setFixtureTag(entry["fixtureTag"].intValue());
        } else if (type == "rect") {
            shape->setType(GameEnginePhysicShapeDefinitionShape::kRectangle);
            shape->setSize(CGPointMake(half(entry, "size.x"), half(entry, "size.y")));
            shape->setPosition(CGPointMake(half(entry, "position.x"), half(entry, "position.y")));
            shape->setRotation(truncated(entry["rotation"].floatValue()));
            shape->setFixtureTag(entry["fixtureTag"].intValue());
        } else if (type == "line") {
            // Lines read no fixtureTag, so theirs stays 0.
            shape->setType(GameEnginePhysicShapeDefinitionShape::kLine);
            shape->setP1(CGPointMake(half(entry, "p1.x"), half(entry, "p1.y")));
            shape->setP2(CGPointMake(half(entry, "p2.x"), half(entry, "p2.y")));
        } else if (type == "poly") {
            shape->setType(GameEnginePhysicShapeDefinitionShape::kPolygon);
            std::vector<CGPoint> points;
            if (const platform::PlistValue::Array* strings = entry["points"].array()) {
                points.reserve(strings->size());
                for (const platform::PlistValue& s : *strings) {
                    // Each point is stored as a point string and halved after parsing.
                    const CGPoint p = CGPointFromString(s.stringValue());
                    points.push_back(CGPointMake(p.x / 2, p.y / 2));
                }
            }
            shape->setPoints(std::move(points));
            shape->setFixtureTag(entry["fixtureTag"].intValue());
        }
        _shapes.push_back(shape);
    }
}

GameEnginePhysicShapeDefinitionShape* GameEnginePhysicShapeDefinition::getShapeWithName(const std::string& name) const {
    // Linear scan; with duplicate names the earliest shape in file order wins.
    for (const auto& shape : _shapes)
        if (shape->name() == name) return shape.get();
    return nullptr;
}

// ---- storage ----

GameEnginePhysicShapeDefinitionStorage* GameEnginePhysicShapeDefinitionStorage::definitionFromFile(
    const std::string& fileName) {
    auto it = cache().find(fileName);
    // A cache hit returns the cached storage without reading the file again.
    if (it != cache().end()) return it->second.get();
    auto* storage = new GameEnginePhysicShapeDefinitionStorage();
    storage->initFromFile(fileName);
    // On success the cache's Ref keeps the storage alive after this autorelease; on failure only
    // the autorelease pool holds it.
    storage->autorelease();
    return storage;
}

bool GameEnginePhysicShapeDefinitionStorage::initFromFile(const std::string& fileName) {
    _definitions.clear();
    // Level and character data name these files: plain names in the bundle only.
    const std::string path = platform::isPlainFileName(fileName) ? platform::resourcePath(fileName) : "";
    if (path.empty()) {
        QNLog("GameEnginePhysicShapeDefinitionStorage: %s is not a plain file name, not read", fileName.c_str());
        return true;
    }
    std::string error;
    std::optional<platform::PlistValue> root = platform::readPlistDictFile(path, &error);
    if (!root) {
        QNLog("GameEnginePhysicShapeDefinitionStorage: cannot read %s (%s)", path.c_str(), error.c_str());
        return true;
    }
    initWithDictionary(*root, fileName);
    // Keyed by the requested name, so later calls with the same name hit the cache.
    cache()[fileName] = this;
    return true;
}

bool GameEnginePhysicShapeDefinitionStorage::initWithDictionary(const platform::PlistValue& root,
                                                                const std::string& fileName) {
    _definitions.clear();
    const platform::PlistValue::Array* images = root["images"].array();
    // A root without an "images" array leaves the storage empty.
    if (!images) return true;
    int skipped = 0;
    for (const platform::PlistValue& image : *images) {
        if (!image.isDict()) {
            ++skipped;
            continue;
        }
        Ref<GameEnginePhysicShapeDefinition> definition =
            Ref<GameEnginePhysicShapeDefinition>::adopt(new GameEnginePhysicShapeDefinition());
        definition->init();
        definition->setName(image["image"].stringValue());
        definition->setDict(image);
        definition->parse();
        // A later image with the same name replaces the earlier definition.
        _definitions[definition->name()] = definition;
    }
    if (skipped)
        QNLog("GameEnginePhysicShapeDefinitionStorage: %s has %d image entries that are not dictionaries, skipped",
              fileName.c_str(), skipped);
    return true;
}

GameEnginePhysicShapeDefinition* GameEnginePhysicShapeDefinitionStorage::getPhysicShapeDefinitionFor(
    const std::string& imageName) const {
    auto it = _definitions.find(imageName);
    return it == _definitions.end() ? nullptr : it->second.get();
}

// Drops the cache's references; a storage returned earlier may be freed unless something else
// still holds it.
void GameEnginePhysicShapeDefinitionStorage::purgeCache() { cache().clear(); }
