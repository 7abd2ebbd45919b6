/*
 * Builds Box2D bodies, fixtures and joints from a model file in the bundle and keeps them by name,
 * so they can be found, cloned, moved and destroyed. The model reads the file into a property-list
 * dictionary. parse() then makes each body with its fixtures, then each joint, then each image
 * that gives a body its sprite. Joints name bodies, and gears name earlier joints, by their index
 * in the lists made so far. Most numbers go through a Reader that falls back to defaults and
 * records unusable values, so a bad entry is logged and skipped or defaulted. Named parts are
 * offered to a subclass through a binding table, and removals clear the joint pointers the library
 * frees with a body before that body goes.
 */
#include "framework/physics/GameEnginePhysicModel.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "engine/sprites/QNSprite.h"
#include "framework/physics/Box2DShapeCheck.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "framework/services/GameEngineKeys.h"
#include "framework/services/GameEngineMath.h"
#include "framework/services/NSDataExtension.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

using platform::PlistValue;

namespace {

// Log prefixes, one for each class in this file.
constexpr const char* kModel = "GameEnginePhysicModel";
constexpr const char* kBody = "GameEnginePhysicModelBody";
constexpr const char* kFixture = "GameEnginePhysicModelFixture";
constexpr const char* kJoint = "GameEnginePhysicModelJoint";
// Bodies, fixtures and joints of one model: the largest is far below this.
constexpr size_t kModelBudget = 4u << 20;
// Turns the image angle into degrees for the sprite rotation offset.
constexpr float kDegreesPerRadian = 57.29578f;

// True only for a finite value whose magnitude is at most kB2MaxCoordinate; the vector form needs
// both coordinates to pass.
bool inRange(float v) { return std::isfinite(v) && std::fabs(v) <= kB2MaxCoordinate; }
bool inRange(const b2Vec2& v) { return inRange(v.x) && inRange(v.y); }

// Reads values the file's way (absent: 0, NO, (0, 0)) and notes whether every number was usable:
// finite, and vectors within the range the shape checks accept.
class Reader {
public:
    // Holds a reference to the dictionary, so the Reader must not outlive it.
    explicit Reader(const PlistValue& dict) : _d(dict) {}
    // A missing key gives absent, and so does a non-finite value after its key is recorded.
    // Callers therefore always get a usable number and check bad() once after a group of reads.
    float number(const char* key, float absent = 0) {
        const PlistValue& v = _d[key];
        if (v.isNone()) return absent;
        const float f = v.floatValue();
        if (!std::isfinite(f)) {
            _bad = key;
            return absent;
        }
        return f;
    }
    // A dictionary with "x"; anything else reads (0, 0).
    b2Vec2 vector(const char* key) {
        const PlistValue& v = _d[key];
        if (!v.isDict() || !v.contains("x")) return b2Vec2(0, 0);
        const b2Vec2 r(v["x"].floatValue(), v["y"].floatValue());
        // A present but out-of-range vector also records its key and reads (0, 0).
        if (!inRange(r)) {
            _bad = key;
            return b2Vec2(0, 0);
        }
        return r;
    }
    // Flags never record a bad key; any present value is taken through boolValue.
    bool flag(const char* key, bool absent = false) {
        const PlistValue& v = _d[key];
        return v.isNone() ? absent : v.boolValue();
    }
    bool has(const char* key) const { return _d.contains(key); }
    // The key of the last number that was not usable, or null.
    const char* bad() const { return _bad; }
    // Lets a caller judge a later group of reads on its own; the body does this before reading its
    // mass data.
    void clearBad() { _bad = nullptr; }

private:
    const PlistValue& _d;
    // Only the last failing key is kept, so a log names one key even when several failed.
    const char* _bad = nullptr;
};

// Vertices i = (x[i], y[i]) of a "vertices" dictionary; false (logged) when "y" is short or a point
// is not a usable number. The count is that of "x".
bool readVertices(const PlistValue& vertices, std::vector<b2Vec2>* out, const char* what) {
    const PlistValue::Array* xs = vertices["x"].array();
    const PlistValue::Array* ys = vertices["y"].array();
    // The count follows "x" alone, so extra "y" values are ignored.
    const size_t n = xs ? xs->size() : 0;
    out->clear();
    // A missing or empty "x" list succeeds with no points; callers refuse too few points
    // themselves.
    if (n == 0) return true;
    if (!ys || ys->size() < n) {
        QNLog("%s: %s refused (fewer y than x values)", kFixture, what);
        return false;
    }
    out->reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // Each point must pass inRange; one bad point refuses the whole list.
        const b2Vec2 p((*xs)[i].floatValue(), (*ys)[i].floatValue());
        if (!inRange(p)) {
            QNLog("%s: %s refused (point not a finite number in range)", kFixture, what);
            return false;
        }
        out->push_back(p);
    }
    return true;
}

// Counts points without reading them, so the polygon size limits are checked before any value is
// read.
size_t vertexCount(const PlistValue& vertices) {
    const PlistValue::Array* xs = vertices["x"].array();
    return xs ? xs->size() : 0;
}

// Keeps the low 16 bits of the integer. For example, 0x1FFFF and -1 both give 0xFFFF, and the
// group index then casts 0xFFFF to -1.
uint16_t low16(const PlistValue& v, uint16_t absent) {
    if (v.isNone()) return absent;
    return static_cast<uint16_t>(static_cast<uint64_t>(v.integerValue()) & 0xFFFF);
}

// Drops the directory and every "-hd" from the name, so "art/ball-hd.png" becomes "ball.png", the
// frame name looked up in the sheet.
std::string frameNameOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    for (size_t at; (at = name.find("-hd")) != std::string::npos;) name.erase(at, 3);
    return name;
}

// Truncated to an integer in [lo, hi]; NaN reads as fallback.
int32_t truncatedIn(float v, int32_t lo, int32_t hi, int32_t fallback) {
    if (std::isnan(v)) return fallback;
    // Clamps before casting, so out-of-range floats never reach the conversion. With lo 0 and hi
    // 255, 306 gives 255 and 127.5 gives 127.
    if (v <= static_cast<float>(lo)) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int32_t>(v);
}

// Whether the joint hangs on the body (read from the body's own list, never through the joint).
bool attached(b2Body* body, b2Joint* joint) {
    for (b2JointEdge* e = body ? body->GetJointList() : nullptr; e; e = e->next)
        if (e->joint == joint) return true;
    return false;
}

// Walks the world's own joint list and only compares addresses, so a joint the library may have
// freed is never dereferenced; a null world gives false.
bool inWorld(b2World* world, b2Joint* joint) {
    for (b2Joint* j = world ? world->GetJointList() : nullptr; j; j = j->GetNext())
        if (j == joint) return true;
    return false;
}

}  // namespace

// ---- fixture ----

GameEnginePhysicModelFixture* GameEnginePhysicModelFixture::fixtureWithDefinition(const PlistValue& definition,
                                                                                  GameEnginePhysicModelBody* body) {
    // init returns true on every path, so even a refused shape yields a fixture object, with
    // fixture() null.
    auto* f = new GameEnginePhysicModelFixture();
    return autoreleasedIf(f, f->initWithDefinition(definition, body));
}

bool GameEnginePhysicModelFixture::initWithDefinition(const PlistValue& definition, GameEnginePhysicModelBody* body) {
    Reader r(definition);
    _name = definition["name"].stringValue();
    b2FixtureDef def;
    def.restitution = r.number("restitution");
    def.friction = r.number("friction");
    def.density = r.number("density");
    def.isSensor = r.flag("sensor");
    // Absent filter keys take category 1, mask 0xFFFF and group 0.
    def.filter.categoryBits = low16(definition["filter-categoryBits"], 1);
    def.filter.maskBits = low16(definition["filter-maskBits"], 0xFFFF);
    def.filter.groupIndex = static_cast<int16_t>(low16(definition["filter-groupIndex"], 0));
    // The bad material key is kept here and reported only after the shape has passed its own
    // checks.
    const char* badMaterial = r.bad();

    // Without a b2Body (a missing body, or a world that was absent or locked), the shape is still
    // read and checked so its log lines appear, but no fixture is made.
    b2Body* b2body = body ? body->body() : nullptr;
    // The shape first, so its own lines come as the file's editor would expect them.
    b2PolygonShape polygon;
    b2EdgeShape edge;
    b2CircleShape circle;
    const b2Shape* shape = nullptr;
    if (definition.contains("polygon")) {
        const PlistValue& vertices = definition["polygon"]["vertices"];
        // The count is checked before any point is read: 2 points become an edge, and 3 up to
        // b2_maxPolygonVertices become a polygon.
        const size_t n = vertexCount(vertices);
        std::vector<b2Vec2> points;
        if (n > b2_maxPolygonVertices) {
            QNLog("GameEnginePhysicModelFixture: Ignoring polygon fixture with too many vertices");
            // Refusals return true, so the body still keeps this fixture object and binds its
            // name.
            return true;
        }
        if (n < 2) {
            QNLog("GameEnginePhysicModelFixture: Ignoring polygon fixture less than two vertices");
            return true;
        }
        if (!readVertices(vertices, &points, "polygon")) return true;
        if (n == 2) {
            QNLog("GameEnginePhysicModelFixture: Creating edge shape instead of polygon with two vertices");
            if (!b2CheckEdge(points[0], points[1], kFixture)) return true;
            b2SetEdge(edge, points[0], points[1]);
            shape = &edge;
        } else {
            // Points reach polygon.Set only after b2CheckPolygonPoints accepts them.
            if (!b2CheckPolygonPoints(points.data(), static_cast<int32_t>(n), kFixture)) return true;
            polygon.Set(points.data(), static_cast<int32_t>(n));
            shape = &polygon;
        }
    } else if (definition.contains("circle")) {
        // The circle has its own Reader, so its bad() reports only the radius or the centre.
        Reader c(definition["circle"]);
        circle.m_radius = c.number("radius");
        circle.m_p = c.vector("center");
        if (c.bad()) {
            QNLog("%s: circle refused (%s not a finite number in range)", kFixture, c.bad());
            return true;
        }
        if (!b2CheckCircle(circle.m_radius, circle.m_p, kFixture)) return true;
        shape = &circle;
    } else if (definition.contains("chain")) {
        const PlistValue& chain = definition["chain"];
        Reader c(chain);
        // Ghost vertices are read only when their flag is set; they are stored on the object for
        // makeChain.
        _hasPrevVertex = c.flag("hasPrevVertex");
        if (_hasPrevVertex) _prevVertex = c.vector("prevVertex");
        _hasNextVertex = c.flag("hasNextVertex");
        if (_hasNextVertex) _nextVertex = c.vector("nextVertex");
        std::vector<b2Vec2> points;
        if (!readVertices(chain["vertices"], &points, "chain")) return true;
        if (c.bad()) {
            QNLog("%s: chain refused (%s not a finite number in range)", kFixture, c.bad());
            return true;
        }
        if (points.size() < 2) {
            QNLog("%s: chain refused (needs 2 points or more)", kFixture);
            return true;
        }
        // Squared distance is compared with squared slop to avoid a square root; any one pair of
        // neighbours too close refuses the whole chain.
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            if (b2DistanceSquared(points[i], points[i + 1]) <= b2_linearSlop * b2_linearSlop) {
                QNLog("%s: chain refused (neighbouring points closer than %g m)", kFixture,
                      static_cast<double>(b2_linearSlop));
                return true;
            }
        }
        // The chain branch returns from inside, so it repeats here the material check the other
        // shapes meet below.
        if (badMaterial) {
            QNLog("%s: fixture refused (%s not a finite number)", kFixture, badMaterial);
            return true;
        }
        // makeChain's result is not used; init returns true whether or not any segment was made.
        makeChain(points, def, b2body);
        return true;
    } else {
        QNLog("GameEnginePhysicModelFixture: Unsupported or Invalid fixture type");
        return true;
    }

    if (badMaterial) {
        QNLog("%s: fixture refused (%s not a finite number)", kFixture, badMaterial);
        return true;
    }
    // Nothing to attach to: the checks above have logged, but nothing is created.
    if (!b2body) return true;
    // An edge has no mass whatever its density, so its density cannot upset the body's.
    const float checkedDensity = shape->GetType() == b2Shape::e_edge ? 0 : def.density;
    // A negative density on an edge would reach the check as 0 and pass, so it is refused here;
    // for other shapes the negative value goes to b2CheckFixture itself.
    if (def.density < 0 && checkedDensity == 0) {
        QNLog("%s: fixture refused (density negative or not a number)", kFixture);
        return true;
    }
    if (!b2CheckFixture(*shape, checkedDensity, def.friction, def.restitution, b2body, kFixture)) return true;
    def.shape = shape;
    _fixture = b2body->CreateFixture(&def);
    // The single fixture also goes into _fixtures, so one list covers every kind of shape.
    _fixtures.push_back(_fixture);
    return true;
}

// def is a copy, so pointing its shape at each local edge leaves the caller's definition
// untouched.
bool GameEnginePhysicModelFixture::makeChain(const std::vector<b2Vec2>& points, b2FixtureDef def, b2Body* body) {
    if (!body) return false;
    if (def.density < 0) {
        QNLog("%s: fixture refused (density negative or not a number)", kFixture);
        return false;
    }
    // Two-sided edges, as chains were before the library made them one-sided; the ghost vertices
    // are kept on the end segments as the file gives them.
    const size_t segments = points.size() - 1;
    for (size_t i = 0; i < segments; ++i) {
        b2EdgeShape edge;
        b2SetEdge(edge, points[i], points[i + 1]);
        // With points p0, p1, p2: segment 0 gets vertex0 = prevVertex if given, else p0, and
        // vertex3 = p2. Segment 1 gets vertex0 = p0, and vertex3 = nextVertex if given, else p2.
        edge.m_vertex0 = i > 0 ? points[i - 1] : (_hasPrevVertex ? _prevVertex : points[i]);
        edge.m_vertex3 = i + 2 < points.size() ? points[i + 2] : (_hasNextVertex ? _nextVertex : points[i + 1]);
        // A segment that fails the check is skipped while the rest are still made; edges are
        // checked with density 0.
        if (!b2CheckFixture(edge, 0, def.friction, def.restitution, body, kFixture)) continue;
        def.shape = &edge;
        _fixtures.push_back(body->CreateFixture(&def));
    }
    // fixture() then gives the first segment's b2Fixture, or null when every segment was refused.
    _fixture = _fixtures.empty() ? nullptr : _fixtures.front();
    return _fixture != nullptr;
}

// ---- body ----

GameEnginePhysicModelBody* GameEnginePhysicModelBody::bodyWithDefinition(const PlistValue& definition,
                                                                         GameEnginePhysicModel* model) {
    // init returns true on every path, so a body object is returned whether or not it got a
    // b2Body.
    auto* b = new GameEnginePhysicModelBody();
    return autoreleasedIf(b, b->initWithDefinition(definition, model));
}

bool GameEnginePhysicModelBody::initWithDefinition(const PlistValue& definition, GameEnginePhysicModel* model) {
    _model = model;
    _name = definition["name"].stringValue();
    Reader r(definition);
    // Every bad value falls back to its default: the body itself is always made, since joints
    // name bodies by their index.
    auto fallback = [&](const char* what) {
        QNLog("%s: body '%s': %s not usable, default taken", kBody, _name.c_str(), what);
    };
    const int64_t type = definition["type"].integerValue();
    // Types 0 to 2 are cast straight to b2BodyType; any other value keeps b2BodyDef's default
    // type.
    if (type < 0 || type > 2) fallback("type");
    else _bodyDef.type = static_cast<b2BodyType>(type);
    _bodyDef.position = r.vector("position");
    _bodyDef.angle = r.number("angle");
    _bodyDef.linearVelocity = r.vector("linearVelocity");
    _bodyDef.angularVelocity = r.number("angularVelocity");
    _bodyDef.linearDamping = r.number("linearDamping");
    _bodyDef.angularDamping = r.number("angularDamping");
    _bodyDef.gravityScale = r.number("gravityScale", 1);
    // Each bad number has already been replaced by its absent value (0, or 1 for gravityScale);
    // the log names only the last bad key.
    if (r.bad()) fallback(r.bad());
    // Negative damping passes the finite check, so it is reset to 0 here.
    if (_bodyDef.linearDamping < 0) {
        fallback("linearDamping");
        _bodyDef.linearDamping = 0;
    }
    if (_bodyDef.angularDamping < 0) {
        fallback("angularDamping");
        _bodyDef.angularDamping = 0;
    }
    // When absent, allowSleep and active default to true, while awake, fixedRotation and bullet
    // default to false.
    _bodyDef.allowSleep = r.flag("allowSleep", true);
    _bodyDef.awake = r.flag("awake");
    _bodyDef.fixedRotation = r.flag("fixedRotation");
    _bodyDef.bullet = r.flag("bullet");
    b2SetBodyDefActive(_bodyDef, r.flag("active", true));
    // Clears the bad key so that massUsable reflects only the three mass values.
    r.clearBad();
    b2MassData mass;
    mass.mass = r.number("massData-mass");
    mass.center = r.vector("massData-center");
    mass.I = r.number("massData-I");
    const bool massUsable = !r.bad();

    // A null model takes the default world; before parse() sets the model's world, physicWorld()
    // falls back to the default as well.
    GameEnginePhysicWorld* world = model ? model->physicWorld() : gameEngineDefaultPhysicWorld;
    // A missing world, or one inside a step, leaves _body null and no physic object; the fixtures
    // below then find no body and make nothing.
    if (world && world->world() && !world->isLocked()) {
        _body = world->world()->CreateBody(&_bodyDef);
        // The library asserts on a dynamic body left without positive inertia about its centre.
        const float m = mass.mass > 0 ? mass.mass : 1;
        if (!massUsable) {
            fallback("massData");
        } else if (mass.I > 0 && _bodyDef.type == b2_dynamicBody && !_bodyDef.fixedRotation &&
                   !(mass.I - m * b2Dot(mass.center, mass.center) > 0)) {
            QNLog("%s: body '%s': massData refused (no inertia left about its centre)", kBody, _name.c_str());
        } else {
            _body->SetMassData(&mass);
        }
        // The physic object wraps the new body with no delegate.
        _physicObject = GameEnginePhysicObject::objectWithDelegate(nullptr, world, _body);
    }

    // Fixtures need _body, so they are parsed after it; each named fixture is bound before the
    // body binds its own name.
    if (const PlistValue::Array* fixtures = definition["fixture"].array()) {
        for (const PlistValue& f : *fixtures) {
            GameEnginePhysicModelFixture* fixture = GameEnginePhysicModelFixture::fixtureWithDefinition(f, this);
            if (!fixture) continue;
            _fixtures.emplace_back(fixture);
            if (model && !fixture->name().empty()) model->setValueForKey(fixture, fixture->name());
        }
    }
    // Binding last means a body that shares a name with one of its fixtures ends up bound as the
    // body.
    if (model && !_name.empty()) model->setValueForKey(this, _name);
    return true;
}

GameEnginePhysicModelBody::~GameEnginePhysicModelBody() = default;

void GameEnginePhysicModelBody::setPhysicObject(GameEnginePhysicObject* object) { _physicObject = object; }

// Adds the file position scaled by 8 to the given point: point (100, 50) and file position (2, 1)
// give (116, 58). The body's current position plays no part.
void GameEnginePhysicModelBody::setPosition(CGPoint position) {
    if (!_physicObject || !_physicObject->hasBody()) return;
    _physicObject->setPos(
        CGPointMake(position.x + _bodyDef.position.x * 8, position.y + _bodyDef.position.y * 8));
}

// Returns the b2Fixture of the first fixture object with that name: the first segment for a chain,
// and null for a refused fixture.
b2Fixture* GameEnginePhysicModelBody::getFixture(const std::string& name) const {
    for (const auto& f : _fixtures)
        if (f->name() == name) return f->fixture();
    return nullptr;
}

// ---- joint ----

GameEnginePhysicModelJoint* GameEnginePhysicModelJoint::jointWithDefinition(const PlistValue& definition,
                                                                            GameEnginePhysicModel* model) {
    // init fails only without a model or with a body index out of range; other refusals still
    // return a joint object whose joint() is null.
    auto* j = new GameEnginePhysicModelJoint();
    return autoreleasedIf(j, j->initWithDefinition(definition, model));
}

bool GameEnginePhysicModelJoint::initWithDefinition(const PlistValue& definition, GameEnginePhysicModel* model) {
    if (!model) return false;
    const uint64_t count = model->bodies().size();
    // Indices are cast to unsigned, so -1 becomes 2^64 - 1 and fails the bound test like any index
    // past the last body.
    const uint64_t indexA = static_cast<uint64_t>(definition["bodyA"].integerValue());
    const uint64_t indexB = static_cast<uint64_t>(definition["bodyB"].integerValue());
    if (indexA >= count || indexB >= count) return false;
    _name = definition["name"].stringValue();
    const std::string type = definition["type"].stringValue();
    static const char* const kTypes[] = {"revolute", "prismatic", "distance", "pulley", "gear",
                                         "wheel",    "weld",      "friction", "rope"};
    bool known = false;
    for (const char* t : kTypes) known = known || type == t;
    // An unknown type gives a joint object with no b2Joint and no log.
    if (!known) return true;

    auto refuse = [&](const char* why) {
        QNLog("%s: %s joint '%s' refused (%s)", kJoint, type.c_str(), _name.c_str(), why);
        return true;
    };
    // From here on, refusals log and still return true.
    if (indexA == indexB) return refuse("the same body at both ends");
    b2Body* a = model->bodies()[indexA]->body();
    b2Body* b = model->bodies()[indexB]->body();
    GameEnginePhysicWorld* world = model->physicWorld();
    // Bodies made while the world was missing or locked have no b2Body, so their joints are
    // skipped without a log.
    if (!a || !b || !world || !world->world() || world->isLocked()) return true;

    Reader r(definition);
    const bool collide = r.flag("collideConnected");
    // make checks bad() only after the type's reads, so any unusable number among them refuses the
    // joint; snprintf truncates the reason to the buffer.
    auto make = [&](b2JointDef& def) {
        if (r.bad()) {
            char why[96];
            snprintf(why, sizeof why, "%s not a finite number in range", r.bad());
            return refuse(why);
        }
        def.bodyA = a;
        def.bodyB = b;
        def.collideConnected = collide;
        _joint = world->world()->CreateJoint(&def);
        return true;
    };
    // Both values must be non-negative; the Reader has already replaced non-finite values by 0.
    auto springOk = [&](float frequency, float ratio) { return frequency >= 0 && ratio >= 0; };

    if (type == "revolute") {
        b2RevoluteJointDef def;
        def.localAnchorA = r.vector("anchorA");
        def.localAnchorB = r.vector("anchorB");
        def.referenceAngle = r.number("refAngle");
        def.enableLimit = r.flag("enableLimit");
        def.lowerAngle = r.number("lowerLimit");
        def.upperAngle = r.number("upperLimit");
        def.enableMotor = r.flag("enableMotor");
        def.motorSpeed = r.number("motorSpeed");
        def.maxMotorTorque = r.number("maxMotorTorque");
        return make(def);
    }
    if (type == "prismatic") {
        b2PrismaticJointDef def;
        def.localAnchorA = r.vector("anchorA");
        def.localAnchorB = r.vector("anchorB");
        // localAxisA wins when present; otherwise localAxis1 is read, and neither key gives (0,
        // 0).
        def.localAxisA = r.has("localAxisA") ? r.vector("localAxisA") : r.vector("localAxis1");
        def.referenceAngle = r.number("refAngle");
        def.enableLimit = r.flag("enableLimit");
        def.lowerTranslation = r.number("lowerLimit");
        def.upperTranslation = r.number("upperLimit");
        def.enableMotor = r.flag("enableMotor");
        def.maxMotorForce = r.number("maxMotorForce");
        def.motorSpeed = r.number("motorSpeed");
        if (def.lowerTranslation > def.upperTranslation) return refuse("lower limit above the upper");
        return make(def);
    }
    if (type == "distance") {
        b2DistanceJointDef def;
        def.localAnchorA = r.vector("anchorA");
        def.localAnchorB = r.vector("anchorB");
        def.length = r.number("length");
        const float frequency = r.number("frequency"), ratio = r.number("dampingRatio");
        if (!springOk(frequency, ratio)) return refuse("negative frequency or damping");
        if (frequency == 0) {
            // Rigid, as a joint without a spring was.
            def.minLength = def.maxLength = def.length;
            def.stiffness = def.damping = 0;
        } else {
            // With a spring, stiffness and damping come from frequency, ratio and the masses of
            // both bodies.
            b2LinearStiffness(def.stiffness, def.damping, frequency, ratio, a, b);
        }
        return make(def);
    }
    if (type == "pulley") {
        b2PulleyJointDef def;
        def.groundAnchorA = r.vector("groundAnchorA");
        def.groundAnchorB = r.vector("groundAnchorB");
        def.localAnchorA = r.vector("anchorA");
        def.localAnchorB = r.vector("anchorB");
        def.lengthA = r.number("lengthA");
        def.lengthB = r.number("lengthB");
        def.ratio = r.number("ratio");
        // A zero ratio is refused before the library sees it.
        if (def.ratio == 0) return refuse("ratio 0");
        return make(def);
    }
    if (type == "gear") {
        b2GearJointDef def;
        // Gears name joints by index in the list made so far, so those joints must come earlier in
        // the file; joints whose init failed are not in that list.
        const std::vector<Ref<GameEnginePhysicModelJoint>>& made = model->joints();
        b2Joint* joints[2] = {nullptr, nullptr};
        const char* keys[2] = {"joint1", "joint2"};
        for (int k = 0; k < 2; ++k) {
            const uint64_t index = static_cast<uint64_t>(definition[keys[k]].integerValue());
            if (index >= made.size()) return refuse("names no joint made before it");
            joints[k] = made[index]->joint();
            // A joint object without a live b2Joint, because it was refused or went with its body,
            // is turned away here.
            if (!model->jointAlive(joints[k])) return refuse("names a joint that was not made");
            const b2JointType t = joints[k]->GetType();
            if (t != e_revoluteJoint && t != e_prismaticJoint) return refuse("names a joint neither revolute nor prismatic");
            // The gear drives the second body of each joint it leans on.
            if (joints[k]->GetBodyB()->GetType() != b2_dynamicBody)
                return refuse("names a joint whose second body is not dynamic");
        }
        def.joint1 = joints[0];
        def.joint2 = joints[1];
        // The gear ratio is not range-checked beyond the Reader's finite test.
        def.ratio = r.number("ratio");
        return make(def);
    }
    if (type == "wheel") {
        b2WheelJointDef def;
        def.localAnchorA = r.vector("anchorA");
        def.localAnchorB = r.vector("anchorB");
        def.localAxisA = r.vector("localAxisA");
        def.enableMotor = r.flag("enableMotor");
        def.motorSpeed = r.number("motorSpeed");
        def.maxMotorTorque = r.number("maxMotorTorque");
        const float frequency = r.number("springFrequency"), ratio = r.number("springDampingRatio");
        if (!springOk(frequency, ratio)) return refuse("negative frequency or damping");
        b2LinearStiffness(def.stiffness, def.damping, frequency, ratio, a, b);
        return make(def);
    }
    if (type == "weld") {
        b2WeldJointDef def;
        def.localAnchorA = r.vector("anchorA");
        def.localAnchorB = r.vector("anchorB");
        def.referenceAngle = r.number("refAngle");
        const float frequency = r.number("frequency"), ratio = r.number("dampingRatio");
        if (!springOk(frequency, ratio)) return refuse("negative frequency or damping");
        b2AngularStiffness(def.stiffness, def.damping, frequency, ratio, a, b);
        return make(def);
    }
    if (type == "friction") {
        b2FrictionJointDef def;
        def.localAnchorA = r.vector("anchorA");
        def.localAnchorB = r.vector("anchorB");
        def.maxForce = r.number("maxForce");
        def.maxTorque = r.number("maxTorque");
        return make(def);
    }
    // rope
    const b2Vec2 anchorA = r.vector("anchorA"), anchorB = r.vector("anchorB");
    // The rope is built as a distance joint by b2RopeJointDefinition, from the two bodies, both
    // anchors and maxLength.
    b2DistanceJointDef def = b2RopeJointDefinition(a, b, anchorA, anchorB, r.number("maxLength"));
    return make(def);
}

// ---- model ----

GameEnginePhysicModel* GameEnginePhysicModel::modelFromFile(const std::string& name) { return modelFromFile(name, true); }

// With parse false the file is loaded, but nothing is built until parse() is called.
GameEnginePhysicModel* GameEnginePhysicModel::modelFromFile(const std::string& name, bool parse) {
    auto* m = new GameEnginePhysicModel();
    return autoreleasedIf(m, m->initFromFile(name, parse));
}

bool GameEnginePhysicModel::initFromFile(const std::string& name) { return initFromFile(name, true); }

bool GameEnginePhysicModel::initFromFile(const std::string& name, bool parse) {
    _isParsed = false;
    // Plain names in the bundle only.
    const std::string path = platform::resourcePath(name + ".model");
    std::optional<PlistValue> root;
    if (!path.empty()) {
        std::string why;
        // The read stops at kModelBudget. An over-limit file is refused with its own log, and any
        // other failed read falls through to the load failure below.
        std::optional<std::string> bytes = platform::readFileBytes(path, kModelBudget, &why);
        if (!bytes && platform::isOverLimit(why)) {
            QNLog("GameEnginePhysicModel: model '%s' is larger than %zu bytes, refused", name.c_str(), kModelBudget);
            return false;
        }
        if (bytes) {
            // The bytes go through encrypt with the model key, and the result is parsed as a
            // property list whose root must be a dictionary.
            const std::vector<uint8_t> plain =
                encrypt(std::vector<uint8_t>(bytes->begin(), bytes->end()), kGameEngineKeyPhysicModel);
            root = platform::parsePlist(std::string(plain.begin(), plain.end()));
        }
    }
    if (!root || !root->isDict()) {
        QNLog("GameEnginePhysicModel: Unable to load physic model from '%s", name.c_str());
        return false;
    }
    // New data replaces the old and empties both part lists; with _isParsed cleared, parse()
    // builds everything afresh.
    _data = std::move(*root);
    _bodies.clear();
    _joints.clear();
    if (parse) this->parse();
    return true;
}

// Clears the pointers of joints the library frees with each body, and queues any gear leaning on
// those joints for destruction, before the lists release the parts.
GameEnginePhysicModel::~GameEnginePhysicModel() {
    // The subclass's members are gone already: nothing to unbind.
    for (const auto& body : _bodies) forgetJointsOf(body->body());
    _joints.clear();
    _bodies.clear();
}

GameEnginePhysicWorld* GameEnginePhysicModel::physicWorld() const {
    return _world ? _world : gameEngineDefaultPhysicWorld;
}

// Bodies, then joints, then images: joints and images find bodies by index, and gears find earlier
// joints, so this order is required.
void GameEnginePhysicModel::parse() {
    // Repeat calls do nothing until unparse() clears the flag.
    if (_isParsed) return;
    _world = gameEngineDefaultPhysicWorld;
    if (_world && _world->isLocked()) {
        // Bodies cannot be made inside a step: after it.
        Ref<GameEnginePhysicModel> self(this);
        _world->performWhenUnlocked([self] { self->parse(); });
        return;
    }
    // Parsing goes on without a world: bodies come out without a b2Body, and joints are skipped.
    if (!_world || !_world->world()) QNLog("%s: no physics world, the model's bodies are not built", kModel);
    if (const PlistValue::Array* list = _data["body"].array())
        for (const PlistValue& d : *list) parseBody(d);
    if (const PlistValue::Array* list = _data["joint"].array())
        for (const PlistValue& d : *list) parseJoint(d);
    if (const PlistValue::Array* list = _data["image"].array())
        for (const PlistValue& d : *list) parseImage(d);
    _isParsed = true;
}

GameEnginePhysicModelBody* GameEnginePhysicModel::parseBody(const PlistValue& definition) {
    GameEnginePhysicModelBody* body = GameEnginePhysicModelBody::bodyWithDefinition(definition, this);
    // Body init cannot fail, so a body's index is its place in the file, and clones come after
    // every file body.
    if (body) _bodies.emplace_back(body);
    return body;
}

void GameEnginePhysicModel::parseJoint(const PlistValue& definition) {
    GameEnginePhysicModelJoint* joint = GameEnginePhysicModelJoint::jointWithDefinition(definition, this);
    // Refused joint objects still join the list, which keeps the index order gears rely on; only a
    // null return is dropped.
    if (!joint) return;
    _joints.emplace_back(joint);
    if (!joint->name().empty()) setValueForKey(joint, joint->name());
}

void GameEnginePhysicModel::parseImage(const PlistValue& definition) {
    const int64_t index = definition["body"].integerValue();
    // Image indices refer to _bodies; a negative or too-large index is ignored.
    if (index < 0 || index >= static_cast<int64_t>(_bodies.size())) return;
    parseImage(definition, _bodies[static_cast<size_t>(index)].get());
}

void GameEnginePhysicModel::parseImage(const PlistValue& definition, GameEnginePhysicModelBody* body) {
    if (!body) return;
    const PlistValue& file = definition["file"];
    if (file.isNone()) return;
    const std::string frame = frameNameOf(file.stringValue());
    // The sprite key is stored before any sheet check, so clonePhysicObject can find this image
    // again by name.
    body->setSpriteKey(definition["name"].stringValue());
    GameEngineSpriteSheet* sheet = gameEngineDefaultSpriteSheet;
    GameEnginePhysicObject* object = body->physicObject();
    if (!sheet || !object || !sheet->containsFrameName(frame)) return;

    Reader r(definition);
    const b2Vec2 centre = r.vector("center");
    const float angle = r.number("angle");
    const PlistValue& opacityValue = definition["opacity"];
    // Opacity from 0 to 1 is scaled to 0..255 and truncated: 0.5 gives 127, 1.2 gives 255, and a
    // missing value gives 255.
    const uint8_t opacity =
        opacityValue.isNone() ? 255 : static_cast<uint8_t>(truncatedIn(opacityValue.floatValue() * 255, 0, 255, 255));
    // renderOrder is truncated into half the int32 range; NaN gives 0.
    const int32_t z = truncatedIn(definition["renderOrder"].floatValue(), std::numeric_limits<int32_t>::min() / 2,
                                  std::numeric_limits<int32_t>::max() / 2, 0);
    QNSprite* sprite = sheet->spriteWithFrame(frame, CGPointZero, z);
    if (!sprite) return;
    if (centre.x != 0 || centre.y != 0) {
        const CGSize size = sheet->getSizeForFrame(frame);
        // Half the frame size divided by 8, in the same units as the centre.
        const float hw = size.width * 0.125f * 0.5f, hh = size.height * 0.125f * 0.5f;
        // A side of no length keeps its anchor in the middle rather than dividing by zero.
        auto scale = [](float v, float half) {
            if (!(half > 0)) return 0.5f;
            return gameEngineMath ? gameEngineMath->scaleValueWithSource(v, -half, half, 0, 1)
                                  : (v + half) / (2 * half);
        };
        // Maps the negated centre from [-half, half] to [0, 1]. Width 64 gives half 4, and centre
        // x 1 gives (-1 + 4) / 8 = 0.375.
        sprite->setAnchorPoint(CGPointMake(scale(-centre.x, hw), scale(-centre.y, hh)));
    }
    sprite->setOpacity(opacity);
    sprite->setRotation(angle);
    // The offset is the image angle in degrees, negated; sprite updates are then switched on so
    // the sprite follows the body.
    object->setSpriteRotationOffset(angle * -kDegreesPerRadian);
    object->setEnableSpriteUpdate(true);
    // A second image on the same body takes the place of the first, which would otherwise stay
    // behind in the sheet, following nothing.
    if (QNSprite* old = object->sprite(); old && old != sprite) old->removeFromParentAndCleanup(true);
    object->setSprite(sprite);
}

GameEnginePhysicModelBody* GameEnginePhysicModel::clonePhysicObject(const std::string& name) {
    GameEnginePhysicWorld* world = physicWorld();
    // A clone makes a body, which the world cannot do inside a step, so the call is refused rather
    // than deferred.
    if (world && world->isLocked()) {
        QNLog("%s: no clone of '%s' during a physics step", kModel, name.c_str());
        return nullptr;
    }
    const PlistValue::Array* list = _data["body"].array();
    if (!list) return nullptr;
    for (const PlistValue& definition : *list) {
        // A definition with the name is used only if a body of that name already exists; a failed
        // attempt moves on to the next definition with the same name.
        if (definition["name"].stringValue() != name) continue;
        GameEnginePhysicModelBody* source = getModelBody(name);
        if (!source) continue;
        // Holds the source while the clone is made, since the clone binds its name over the
        // source's binding.
        Ref<GameEnginePhysicModelBody> kept(source);
        GameEnginePhysicModelBody* clone = parseBody(definition);
        if (!clone) continue;
        // Without both physic objects, the clone is returned as parsed, with no state copied from
        // the source and no image.
        if (!source->physicObject() || !clone->physicObject()) return clone;
        clone->physicObject()->makeLike(source->physicObject());
        // Each image whose name matches the source's sprite key is made afresh for the clone's
        // object.
        if (!source->spriteKey().empty()) {
            if (const PlistValue::Array* images = _data["image"].array())
                for (const PlistValue& image : *images)
                    if (image["name"].stringValue() == source->spriteKey()) parseImage(image, clone);
        }
        // A lookup by name still finds the source, which comes first in _bodies; the clone is
        // reached through this return value or the binding.
        return clone;
    }
    return nullptr;
}

// Must run while the body still exists: it reads the body's joint list to tell which model joints
// the library will free with it.
void GameEnginePhysicModel::forgetJointsOf(b2Body* body) {
    if (!body) return;
    GameEnginePhysicWorld* world = physicWorld();
    b2World* b2world = world ? world->world() : nullptr;
    for (const auto& j : _joints) {
        b2Joint* joint = j->joint();
        if (!joint) continue;
        if (attached(body, joint)) {
            // The library takes it with the body.
            j->setJoint(nullptr);
            continue;
        }
        if (joint->GetType() != e_gearJoint) continue;
        // A gear outlives the joints it leans on only as a dangling pointer: it goes first.
        auto* gear = static_cast<b2GearJoint*>(joint);
        // A gear counts as leaning on the body when either of its joints hangs on it.
        if (!attached(body, gear->GetJoint1()) && !attached(body, gear->GetJoint2())) continue;
        j->setJoint(nullptr);
        // The deferred step checks the world's list again, since the gear may be gone by then;
        // without a world only the pointer is cleared.
        if (world && b2world)
            world->performWhenUnlocked([b2world, joint] {
                if (inWorld(b2world, joint)) b2world->DestroyJoint(joint);
            });
    }
}

bool GameEnginePhysicModel::jointAlive(b2Joint* joint) const {
    GameEnginePhysicWorld* world = physicWorld();
    // False for a null joint, a missing world or a joint no longer in the world's list.
    return joint && world && inWorld(world->world(), joint);
}

void GameEnginePhysicModel::destroyModelJoint(GameEnginePhysicModelJoint* modelJoint) {
    b2Joint* joint = modelJoint->joint();
    // The model's pointer is cleared at once, while destruction waits until the world is unlocked.
    modelJoint->setJoint(nullptr);
    // Gone with its body, or never made.
    if (!jointAlive(joint)) return;
    GameEnginePhysicWorld* world = physicWorld();
    // world is not null here, because jointAlive needed it.
    b2World* b2world = world->world();
    // Gears leaning on it go first.
    for (const auto& j : _joints) {
        b2Joint* gear = j->joint();
        if (!gear || gear->GetType() != e_gearJoint) continue;
        auto* g = static_cast<b2GearJoint*>(gear);
        if (g->GetJoint1() != joint && g->GetJoint2() != joint) continue;
        j->setJoint(nullptr);
        world->performWhenUnlocked([b2world, gear] {
            if (inWorld(b2world, gear)) b2world->DestroyJoint(gear);
        });
    }
    world->performWhenUnlocked([b2world, joint] {
        if (inWorld(b2world, joint)) b2world->DestroyJoint(joint);
    });
}

void GameEnginePhysicModel::destroyBody(const std::string& name) {
    // Only the first body with the name is destroyed; the Ref keeps it alive after it leaves
    // _bodies.
    for (auto it = _bodies.begin(); it != _bodies.end(); ++it) {
        if ((*it)->name() != name) continue;
        Ref<GameEnginePhysicModelBody> body = *it;
        forgetJointsOf(body->body());
        // A name is cleared only while it still points at this body, so a name rebound to a clone
        // stays bound.
        unbindBody(body.get());
        _bodies.erase(it);
        // The body goes now even when someone else holds its physic object.
        if (GameEnginePhysicObject* object = body->physicObject()) object->destroyBody();
        return;
    }
}

void GameEnginePhysicModel::destroyJoint(const std::string& name) {
    for (auto it = _joints.begin(); it != _joints.end(); ++it) {
        if ((*it)->name() != name) continue;
        Ref<GameEnginePhysicModelJoint> joint = *it;
        // The b2Joint and any gears leaning on it are dealt with before the model lets go of the
        // joint object.
        destroyModelJoint(joint.get());
        _joints.erase(it);
        unbind(joint.get(), joint->name());
        return;
    }
}

// Undoes parse() but keeps _data, so a later parse() can build every part again from the file.
void GameEnginePhysicModel::unparse() {
    // Joint pointers are cleared while every body still exists, before any body is destroyed.
    for (const auto& body : _bodies) forgetJointsOf(body->body());
    for (const auto& joint : _joints) unbind(joint.get(), joint->name());
    for (const auto& body : _bodies) unbindBody(body.get());
    _joints.clear();
    // Bodies are moved out first, so _bodies is already empty while their b2Bodies are destroyed.
    std::vector<Ref<GameEnginePhysicModelBody>> bodies = std::move(_bodies);
    _bodies.clear();
    for (const auto& body : bodies)
        if (GameEnginePhysicObject* object = body->physicObject()) object->destroyBody();
    bodies.clear();
    _isParsed = false;
}

GameEnginePhysicModelBody* GameEnginePhysicModel::getModelBody(const std::string& name) const {
    // Returns the first match, so a name shared by a source and its clones finds the source.
    for (const auto& b : _bodies)
        if (b->name() == name) return b.get();
    return nullptr;
}

GameEnginePhysicModelJoint* GameEnginePhysicModel::getModelJoint(const std::string& name) const {
    for (const auto& j : _joints)
        if (j->name() == name) return j.get();
    return nullptr;
}

GameEnginePhysicObject* GameEnginePhysicModel::getPhysicObject(const std::string& name) const {
    GameEnginePhysicModelBody* body = getModelBody(name);
    return body ? body->physicObject() : nullptr;
}

b2Joint* GameEnginePhysicModel::getJoint(const std::string& name) const {
    GameEnginePhysicModelJoint* joint = getModelJoint(name);
    return joint ? joint->joint() : nullptr;
}

GameEnginePhysicObject* GameEnginePhysicModel::getPhysicObjectAt(int32_t index) const {
    // Out-of-range indices, negative ones included, give null.
    if (index < 0 || index >= getBodiesCount()) return nullptr;
    return _bodies[static_cast<size_t>(index)]->physicObject();
}

void GameEnginePhysicModel::setPosition(CGPoint position) {
    for (const auto& b : _bodies) b->setPosition(position);
}

// Bodies without a physic object or sprite are skipped.
void GameEnginePhysicModel::setSpritesOpacity(uint8_t opacity) {
    for (const auto& b : _bodies)
        if (GameEnginePhysicObject* o = b->physicObject(); o && o->sprite()) o->sprite()->setOpacity(opacity);
}

void GameEnginePhysicModel::setVisible(bool visible) {
    for (const auto& b : _bodies)
        if (GameEnginePhysicObject* o = b->physicObject(); o && o->sprite()) o->sprite()->setVisible(visible);
}

// Only bodies that still have a b2Body are touched; the angular reset below follows the same rule.
void GameEnginePhysicModel::resetLinearVelocity() {
    for (const auto& b : _bodies)
        if (GameEnginePhysicObject* o = b->physicObject(); o && o->hasBody()) o->setLinearVelocity(CGPointZero);
}

void GameEnginePhysicModel::resetAngularVelocity() {
    for (const auto& b : _bodies)
        if (GameEnginePhysicObject* o = b->physicObject(); o && o->hasBody()) o->setAngularVelocity(0);
}

// ---- bindings ----

const GameEnginePhysicModelBindings& GameEnginePhysicModel::bindableNames() const {
    // The base table is empty, so setting, reading and unbinding do nothing unless a subclass
    // returns its own table.
    static const GameEnginePhysicModelBindings none;
    return none;
}

void GameEnginePhysicModel::setValueForKey(NSObject* value, const std::string& key) {
    const GameEnginePhysicModelBindings& table = bindableNames();
    const auto it = table.find(key);
    // A key that is not in the table, or has no setter, is ignored.
    if (it == table.end() || !it->second.set) return;
    it->second.set(*this, value);
}

NSObject* GameEnginePhysicModel::valueForKey(const std::string& key) {
    const GameEnginePhysicModelBindings& table = bindableNames();
    const auto it = table.find(key);
    // A key that is not in the table, or has no getter, reads null.
    if (it == table.end() || !it->second.get) return nullptr;
    return it->second.get(*this);
}

void GameEnginePhysicModel::unbind(NSObject* value, const std::string& key) {
    if (key.empty() || !value) return;
    // The binding is cleared only when the key still holds this very object: unbinding a source
    // whose name now holds its clone leaves the clone bound.
    if (valueForKey(key) == value) setValueForKey(nullptr, key);
}

void GameEnginePhysicModel::unbindBody(GameEnginePhysicModelBody* body) {
    // Fixtures first, then the body, in the order they were bound.
    for (const auto& f : body->fixtures()) unbind(f.get(), f->name());
    unbind(body, body->name());
}
