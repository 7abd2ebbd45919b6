#pragma once
// Whole Box2D scenes from enciphered ".model" files: bodies with their fixtures, joints between
// them and images shown as sprites of the default sheet, all built in the shared world
// (gameEngineDefaultPhysicWorld). Values in the file are Box2D's units and go to Box2D unconverted;
// only sprite placement converts, at 8 points per metre.
//
// Named bodies, fixtures and joints are handed to the model's own members of the same name, but only
// to names the model's class lists in its binding table (bindableNames); other names are ignored.
//
// Anything in a file that the library would abort on is refused with a log line before Box2D sees
// it: a refused shape leaves its model fixture without a Box2D fixture, a refused joint stays in
// the joint list without a Box2D joint (so the indices gears count keep their meaning), and a body
// is always made (joints name bodies by index), with bad values replaced by their defaults.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/physics/Box2DAdapter.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

class GameEnginePhysicModel;
class GameEnginePhysicModelBody;
class GameEnginePhysicObject;
class GameEnginePhysicWorld;

class GameEnginePhysicModelFixture : public NSObject {
public:
    static GameEnginePhysicModelFixture* fixtureWithDefinition(const platform::PlistValue& definition,
                                                               GameEnginePhysicModelBody* body);
    bool initWithDefinition(const platform::PlistValue& definition, GameEnginePhysicModelBody* body);

    const std::string& name() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    // The Box2D fixture; for a chain the first of its segments. Null when refused.
    b2Fixture* fixture() const { return _fixture; }
    // Every Box2D fixture made for this one (a chain is one two-sided edge per segment).
    const std::vector<b2Fixture*>& fixtures() const { return _fixtures; }
    // The chain's neighbours as the file gives them.
    bool hasPrevVertex() const { return _hasPrevVertex; }
    bool hasNextVertex() const { return _hasNextVertex; }
    b2Vec2 prevVertex() const { return _prevVertex; }
    b2Vec2 nextVertex() const { return _nextVertex; }

private:
    bool makeChain(const std::vector<b2Vec2>& points, b2FixtureDef def, b2Body* body);

    std::string _name;
    b2Fixture* _fixture = nullptr;
    std::vector<b2Fixture*> _fixtures;
    bool _hasPrevVertex = false, _hasNextVertex = false;
    b2Vec2 _prevVertex{0, 0}, _nextVertex{0, 0};
};

class GameEnginePhysicModelBody : public NSObject {
public:
    static GameEnginePhysicModelBody* bodyWithDefinition(const platform::PlistValue& definition,
                                                         GameEnginePhysicModel* model);
    bool initWithDefinition(const platform::PlistValue& definition, GameEnginePhysicModel* model);

    float getBodyDefAngleR() const { return _bodyDef.angle; }
    float getBodyDefAngleD() const { return _bodyDef.angle * 57.29578f; }
    // The point (in points) plus the defined position.
    void setPosition(CGPoint position);
    b2Fixture* getFixture(const std::string& name) const;

    GameEnginePhysicObject* physicObject() const { return _physicObject.get(); }
    void setPhysicObject(GameEnginePhysicObject* object);
    GameEnginePhysicModel* model() const { return _model; }
    void setModel(GameEnginePhysicModel* model) { _model = model; }
    const std::string& name() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    b2Body* body() const { return _body; }
    void setBody(b2Body* body) { _body = body; }
    const b2BodyDef& bodyDef() const { return _bodyDef; }
    const std::vector<Ref<GameEnginePhysicModelFixture>>& fixtures() const { return _fixtures; }
    const std::string& spriteKey() const { return _spriteKey; }
    void setSpriteKey(const std::string& key) { _spriteKey = key; }

protected:
    ~GameEnginePhysicModelBody() override;

private:
    Ref<GameEnginePhysicObject> _physicObject;
    GameEnginePhysicModel* _model = nullptr;  // not retained
    std::string _name;
    b2Body* _body = nullptr;
    b2BodyDef _bodyDef;
    std::string _spriteKey;
    std::vector<Ref<GameEnginePhysicModelFixture>> _fixtures;
};

class GameEnginePhysicModelJoint : public NSObject {
public:
    // nullptr when "bodyA" or "bodyB" names no body of the model.
    static GameEnginePhysicModelJoint* jointWithDefinition(const platform::PlistValue& definition,
                                                           GameEnginePhysicModel* model);
    bool initWithDefinition(const platform::PlistValue& definition, GameEnginePhysicModel* model);

    const std::string& name() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    // Null for an unknown type, a refused joint, or one gone with its body.
    b2Joint* joint() const { return _joint; }
    void setJoint(b2Joint* joint) { _joint = joint; }

private:
    std::string _name;
    b2Joint* _joint = nullptr;
};

// How a model class receives a named element: set stores it (answering false when the element is
// not of the member's kind), get reads the member back.
struct GameEnginePhysicModelBinding {
    std::function<bool(GameEnginePhysicModel&, NSObject*)> set;
    std::function<NSObject*(GameEnginePhysicModel&)> get;
};
using GameEnginePhysicModelBindings = std::map<std::string, GameEnginePhysicModelBinding>;

class GameEnginePhysicModel : public NSObject {
public:
    // name: without extension; the file is name + ".model" in the bundle.
    static GameEnginePhysicModel* modelFromFile(const std::string& name);
    static GameEnginePhysicModel* modelFromFile(const std::string& name, bool parse);
    bool initFromFile(const std::string& name);
    bool initFromFile(const std::string& name, bool parse);

    // Builds everything in the file once.
    void parse();
    GameEnginePhysicModelBody* parseBody(const platform::PlistValue& definition);
    void parseJoint(const platform::PlistValue& definition);
    void parseImage(const platform::PlistValue& definition);
    void parseImage(const platform::PlistValue& definition, GameEnginePhysicModelBody* body);
    // A new body from the first definition of that name, placed and moving like the existing one.
    GameEnginePhysicModelBody* clonePhysicObject(const std::string& name);
    void destroyBody(const std::string& name);
    void destroyJoint(const std::string& name);

    GameEnginePhysicModelBody* getModelBody(const std::string& name) const;
    GameEnginePhysicModelJoint* getModelJoint(const std::string& name) const;
    GameEnginePhysicObject* getPhysicObject(const std::string& name) const;
    b2Joint* getJoint(const std::string& name) const;
    int32_t getBodiesCount() const { return static_cast<int32_t>(_bodies.size()); }
    GameEnginePhysicObject* getPhysicObjectAt(int32_t index) const;

    void setPosition(CGPoint position);
    void setSpritesOpacity(uint8_t opacity);
    void setVisible(bool visible);
    void resetLinearVelocity();
    void resetAngularVelocity();
    // Releases every body and joint (their Box2D bodies and joints go); parse builds them again.
    void unparse();

    const platform::PlistValue& data() const { return _data; }
    bool isParsed() const { return _isParsed; }
    const std::vector<Ref<GameEnginePhysicModelBody>>& bodies() const { return _bodies; }
    void setBodies(std::vector<Ref<GameEnginePhysicModelBody>> bodies) { _bodies = std::move(bodies); }
    const std::vector<Ref<GameEnginePhysicModelJoint>>& joints() const { return _joints; }
    void setJoints(std::vector<Ref<GameEnginePhysicModelJoint>> joints) { _joints = std::move(joints); }

    // Hands a named element to the member bound to that name, when this class binds it.
    void setValueForKey(NSObject* value, const std::string& key);
    NSObject* valueForKey(const std::string& key);

    // The world the model builds in: the shared one, as it was when the model was parsed. Models
    // go before their world.
    GameEnginePhysicWorld* physicWorld() const;

protected:
    ~GameEnginePhysicModel() override;
    // The names this class binds; a subclass answers its own table, usually built once with bind():
    //   static const GameEnginePhysicModelBindings table = {{"wheel", bind(&Car::_wheel)}};
    virtual const GameEnginePhysicModelBindings& bindableNames() const;
    template <class M, class T>
    static GameEnginePhysicModelBinding bind(T* M::*member) {
        return {[member](GameEnginePhysicModel& model, NSObject* value) {
                    M* self = dynamic_cast<M*>(&model);
                    T* typed = dynamic_cast<T*>(value);
                    if (!self || (value && !typed)) return false;
                    self->*member = typed;
                    return true;
                },
                [member](GameEnginePhysicModel& model) -> NSObject* {
                    M* self = dynamic_cast<M*>(&model);
                    return self ? self->*member : nullptr;
                }};
    }

private:
    friend class GameEnginePhysicModelJoint;
    // Clears the members bound to an element that leaves the model.
    void unbind(NSObject* value, const std::string& key);
    void unbindBody(GameEnginePhysicModelBody* body);
    // Forgets the joints the library takes with a body, destroying first the gears that lean on them.
    void forgetJointsOf(b2Body* body);
    bool jointAlive(b2Joint* joint) const;
    void destroyModelJoint(GameEnginePhysicModelJoint* joint);

    GameEnginePhysicWorld* _world = nullptr;  // not retained
    platform::PlistValue _data;
    std::vector<Ref<GameEnginePhysicModelBody>> _bodies;
    std::vector<Ref<GameEnginePhysicModelJoint>> _joints;
    bool _isParsed = false;
};
