// Physics-model files on arbitrary contents: the input is the property list before enciphering (the
// cipher has its own target), so the fuzzer works on the model's structure. Whatever it holds must
// load into the shared world without reaching an assertion of the library, and the world must step,
// clone, move, unparse, parse again and drop elements by name with it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicModel.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/services/GameEngineKeys.h"
#include "framework/services/NSDataExtension.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool bundle = [] {
        const std::string& folder = fuzzsupport::scratchFolder();
        if (folder.empty() || setenv("BRONDIX_RESOURCES", folder.c_str(), 1) != 0) return false;
        if (!gameEnginePhysic) GameEnginePhysic::Instance();
        return true;
    }();
    if (!bundle) return 0;
    const std::vector<uint8_t> enciphered =
        encrypt(std::vector<uint8_t>(data, data + size), kGameEngineKeyPhysicModel);
    fuzzsupport::ScratchFile file(enciphered.data(), enciphered.size(), "fuzz.model");
    if (file.path().empty()) return 0;

    auto* world = new GameEnginePhysicWorld();
    world->initWithGravity(CGPointMake(0, -50));
    gameEngineDefaultPhysicWorld = world;
    {
        NSAutoreleasePool pool;
        auto* model = new GameEnginePhysicModel();
        if (model->initFromFile("fuzz")) {
            world->tick(1.0f / 60);
            std::vector<std::string> bodies, joints;
            for (const auto& b : model->bodies()) bodies.push_back(b->name());
            for (const auto& j : model->joints()) joints.push_back(j->name());
            for (const std::string& name : bodies) model->clonePhysicObject(name);
            model->setPosition(CGPointMake(16, -8));
            model->resetLinearVelocity();
            world->tick(1.0f / 60);
            model->unparse();
            model->parse();
            for (size_t i = 0; i < bodies.size(); i += 2) model->destroyBody(bodies[i]);
            world->tick(1.0f / 60);
            for (const std::string& name : joints) model->destroyJoint(name);
            world->tick(1.0f / 60);
        }
        model->release();
    }  // the model's bodies go while their world is here
    gameEngineDefaultPhysicWorld = nullptr;
    world->release();
    return 0;
}
