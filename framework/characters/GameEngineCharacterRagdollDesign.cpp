/*
 * Turns a RagdollDesign into Box2D bodies, fixtures, physic objects and revolute joints.
 * buildFromDesign works in two passes. The first computes and checks every shape and body position
 * without touching the world, so a refusal leaves nothing half built. The second creates bodies in
 * row order: rows with a part become physic objects, stored in the part table and appended to
 * physicObjects. Joints are then made between the body rows. Metrics converts table values to
 * metres for both unit systems.
 */
#include "framework/characters/GameEngineCharacterRagdollDesign.h"

#include <cmath>
#include <vector>

#include "engine/base/QNArray.h"
#include "framework/physics/Box2DShapeCheck.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "platform/foundation/Log.h"

namespace {

constexpr double kMetresPerPoint = 0.125;  // the world's 8 points per metre
constexpr double kRadiansPerDegree = M_PI / 180.0;

// unit already includes the figure's scale. Example in points: unit = 0.285 x 2 = 0.57, position
// (80, 40), row (10, 0). Then x = (80 + 5.7) x 0.125 = 10.7125 m and y = 40 x 0.125 = 5 m.
struct Metrics {
    RagdollUnits units;
    double unit;  // u points, or v metres
    CGPoint position;

    b2Vec2 place(float x, float y) const {
        if (units == RagdollUnits::Points)
            return b2Vec2(static_cast<float>((position.x + x * unit) * kMetresPerPoint),
                          static_cast<float>((position.y + y * unit) * kMetresPerPoint));
        // In metres only the position is converted from points; the offset is already metres. At
        // detailed scale 1, v = 3, so a row x of 0.023 adds 0.069 m.
        return b2Vec2(static_cast<float>(position.x * kMetresPerPoint + x * unit),
                      static_cast<float>(position.y * kMetresPerPoint + y * unit));
    }
    // Lengths take no position and follow the same two branches as place.
    float length(float k) const {
        return static_cast<float>(units == RagdollUnits::Points ? k * unit * kMetresPerPoint : k * unit);
    }
};

// The shape of one row, in metres, or NO (logged) when the library would refuse it.
bool shapeFor(const RagdollBodyRow& row, const Metrics& m, const char* who, b2CircleShape* circle,
              b2PolygonShape* polygon) {
    switch (row.shape) {
        case RagdollShape::Circle:
            circle->m_radius = m.length(row.a);
            circle->m_p.SetZero();
            // A radius of zero or below is refused, whatever b2CheckCircle returns.
            return b2CheckCircle(circle->m_radius, circle->m_p, who) && circle->m_radius > 0;
        case RagdollShape::Box: {
            const float hx = m.length(row.a), hy = m.length(row.b);
            // The box's four corners are checked as a polygon before SetAsBox builds the same
            // outline.
            const b2Vec2 corners[4] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
            if (!b2CheckPolygonPoints(corners, 4, who)) return false;
            polygon->SetAsBox(hx, hy);
            return true;
        }
        case RagdollShape::Polygon: {
            b2Vec2 points[b2_maxPolygonVertices];
            // Fewer than three or more than b2_maxPolygonVertices points are refused before
            // anything is written to the fixed array.
            if (row.vertexCount < 3 || row.vertexCount > b2_maxPolygonVertices) return false;
            for (int32_t i = 0; i < row.vertexCount; ++i)
                points[i] = b2Vec2(m.length(row.vertices[2 * i]), m.length(row.vertices[2 * i + 1]));
            if (!b2CheckPolygonPoints(points, row.vertexCount, who)) return false;
            polygon->Set(points, row.vertexCount);
            return true;
        }
    }
    // Reached only for a shape value outside the enum.
    return false;
}

// Refuses NaN, infinity, or a coordinate beyond kB2MaxCoordinate on either axis.
bool inRange(const b2Vec2& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= kB2MaxCoordinate &&
           std::fabs(p.y) <= kB2MaxCoordinate;
}

}  // namespace

bool GameEngineCharacterRagdoll::buildFromDesign(const RagdollDesign& design, CGPoint position) {
    const char* who = design.who;
    GameEnginePhysicWorld* owner = physicsWorld();
    b2World* world = owner ? owner->world() : nullptr;
    if (!world) {
        QNLog("%s: no physics world", who);
        return false;
    }
    if (owner->isLocked()) {
        // The library aborts on bodies and joints made inside its step.
        QNLog("%s: cannot build inside a world step", who);
        return false;
    }
    // !(x > 0) refuses zero and negative scales.
    if (!std::isfinite(_initialScale) || !(_initialScale > 0)) {
        QNLog("%s: scale %f refused", who, static_cast<double>(_initialScale));
        return false;
    }
    // Scale enters only through unit. The detailed figure at scale 2 gets 3 x 2 = 6 metres per
    // table unit.
    const Metrics m{design.units, static_cast<double>(design.unitsPerScale) * _initialScale, position};

    // One circle slot and one polygon slot per row, indexed like the rows. The second pass points
    // each fixture at the shape checked here.
    std::vector<b2CircleShape> circles(static_cast<size_t>(design.bodyCount));
    std::vector<b2PolygonShape> polygons(static_cast<size_t>(design.bodyCount));
    for (int32_t i = 0; i < design.bodyCount; ++i) {
        const RagdollBodyRow& row = design.bodies[i];
        if (!shapeFor(row, m, who, &circles[i], &polygons[i])) {
            QNLog("%s: body %d refused at scale %f", who, i, static_cast<double>(_initialScale));
            return false;
        }
        if (!inRange(m.place(row.x, row.y))) {
            // The log shows the figure's position, since the row offsets come from a constant
            // table.
            QNLog("%s: position (%f, %f) refused", who, static_cast<double>(position.x),
                  static_cast<double>(position.y));
            return false;
        }
    }

    std::vector<b2Body*> bodies(static_cast<size_t>(design.bodyCount));
    // Rows with part None fill _bareBodies in order. Beyond its two slots, further bare bodies are
    // kept only in the local list.
    int32_t bare = 0;
    for (int32_t i = 0; i < design.bodyCount; ++i) {
        const RagdollBodyRow& row = design.bodies[i];
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position = m.place(row.x, row.y);
        def.angle = 0;
        def.allowSleep = true;
        def.awake = true;
        b2SetBodyDefActive(def, true);
        def.bullet = false;
        def.fixedRotation = false;
        def.gravityScale = 1;
        b2Body* body = world->CreateBody(&def);
        b2FixtureDef fixture;
        // The fixture uses the shape prepared in the first pass. Density is the figure's density
        // times the row factor, for example 2 x 1 = 2 in the detailed figure.
        fixture.shape = row.shape == RagdollShape::Circle ? static_cast<const b2Shape*>(&circles[i]) : &polygons[i];
        fixture.density = _initialDensity * row.densityFactor;
        fixture.friction = _initialFriction;
        fixture.restitution = _initialRestitution;
        fixture.isSensor = false;
        fixture.filter.categoryBits = row.category;
        fixture.filter.maskBits = row.mask;
        fixture.filter.groupIndex = row.group;
        body->CreateFixture(&fixture);
        bodies[i] = body;
        if (row.part == RagdollPart::None) {
            if (bare < static_cast<int32_t>(_bareBodies.size())) _bareBodies[bare++] = body;
            continue;
        }
        // The physic object is stored by part and also appended to physicObjects, so that array
        // follows row order.
        GameEnginePhysicObject* object = GameEnginePhysicObject::objectWithDelegate(this, owner, body);
        setPart(row.part, object);
        physicObjects()->addObject(object);
    }

    for (int32_t i = 0; i < design.jointCount; ++i) {
        const RagdollJointRow& row = design.joints[i];
        b2RevoluteJointDef def;
        // Initialize takes the anchor in world coordinates, so the joint offset is placed like a
        // body's. bodyA and bodyB are row numbers into the local list, not parts.
        def.Initialize(bodies[row.bodyA], bodies[row.bodyB], m.place(row.x, row.y));
        def.enableLimit = true;
        // Table limits are in degrees: -30 becomes about -0.524 radians.
        def.lowerAngle = static_cast<float>(row.lower * kRadiansPerDegree);
        def.upperAngle = static_cast<float>(row.upper * kRadiansPerDegree);
        def.enableMotor = false;
        def.collideConnected = false;
        auto* joint = static_cast<b2RevoluteJoint*>(world->CreateJoint(&def));
        setJoint(row.joint, joint);
        // The same joint is stored under its name and in its slot of the joints table.
        _joints[static_cast<size_t>(row.index)] = joint;
    }
    // Listed slots are cleared after all joints exist, so a listed slot stays empty even if a
    // joint row used it.
    for (int32_t i = 0; i < design.nullCount; ++i) _joints[static_cast<size_t>(design.nullIndices[i])] = nullptr;

    // Corners are looked up only after every object exists. A corner of None yields nullptr.
    _LTop = part(design.lTop);
    _RTop = part(design.rTop);
    _LBottom = part(design.lBottom);
    _RBottom = part(design.rBottom);
    return true;
}

void GameEngineCharacterRagdoll::addSpritesFromTable(const RagdollSpriteRow* rows, int32_t count) {
    // part can be nullptr for a part the design lacks. The sprite is still made and kept, just not
    // tied to a body.
    for (int32_t i = 0; i < count; ++i) addSpriteFor(part(rows[i].part), rows[i].frame);
}
