// Shape-definition files on arbitrary contents: every definition read must turn into bodies in a
// real world (mirrored and not, dynamic with density) without reaching an assertion of the library,
// and the world must step with them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "framework/physics/GameEnginePhysicShapeDefinition.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process: it points BRONDIX_RESOURCES at the scratch folder and creates the
    // physics singleton only if the global is still unset. ScratchFile writes shapes.plist into
    // that same folder, and initFromFile is given only that bare name.
    static const bool bundle = [] {
        const std::string& folder = fuzzsupport::scratchFolder();
        if (folder.empty() || setenv("BRONDIX_RESOURCES", folder.c_str(), 1) != 0) return false;
        if (!gameEnginePhysic) GameEnginePhysic::Instance();
        return true;
    }();
    // If setup failed, every input is skipped rather than read from some other folder.
    if (!bundle) return 0;
    fuzzsupport::ScratchFile file(data, size, "shapes.plist");
    if (file.path().empty()) return 0;

    auto* storage = new GameEnginePhysicShapeDefinitionStorage();
    storage->initFromFile("shapes.plist");
    GameEnginePhysicShapeDefinitionStorage::purgeCache();
    auto* world = new GameEnginePhysicWorld();
    world->initWithGravity(CGPointMake(0, -50));
    // Each definition is built four times: unmirrored, mirrored on either axis, and mirrored on
    // both with unequal scales.
    const CGPoint scales[] = {{1, 1}, {-1, 1}, {1, -1}, {-0.5f, -2}};
    {
        NSAutoreleasePool pool;
        for (const auto& entry : storage->definitions()) {
            for (const CGPoint& scale : scales) {
                auto* object = new GameEnginePhysicObject();
                object->initWithDelegate(nullptr);
                object->createFromDefintion(storage, entry.first, world, CGPointMake(10, 20), CGPointMake(2, -3),
                                            scale, 1, 0.5f, 0.2f, false, false, 3);
                // Every shape is also converted by hand to a circle and a polygon. The polygon is
                // added to the object directly, and the circle only when the object has a body.
                for (const auto& shape : entry.second->shapes()) {
                    b2CircleShape circle;
                    shape->toPhysicCircleShape(&circle);
                    b2PolygonShape box;
                    shape->toPhysicPolygonShape(&box);
                    object->addPolygon(&box, 1, 0, 0, false);
                    if (object->hasBody())
                        object->addCircleAtPosition(shape->position(), shape->radius(), 1, 0, 0, false);
                    volatile float sink = shape->length();
                    (void)sink;
                }
                object->autorelease();
            }
        }
        // Two steps with all the new bodies in the world, taken inside the pool, before any object
        // is let go.
        world->tick(1.0f / 60);
        world->tick(1.0f / 60);
    }  // the objects go while their world is here
    world->release();
    storage->release();
    return 0;
}
