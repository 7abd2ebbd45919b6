// Levels on arbitrary bytes: the input is read as a level file as it is, and (after the first byte)
// as the property list inside a well-formed level, from the bundle and from a data container. Every
// node made is then swept by the camera, activated, ticked with its physics world and destroyed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/levels/GameEngineLandscape.h"
#include "framework/levels/GameEngineLandscapeNode.h"
#include "framework/physics/GameEnginePhysicShapeDefinition.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineKeys.h"
#include "framework/services/NSDataExtension.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyList.h"

namespace {

// A level inflates to at most 16 MiB of list, read at the list reader's budget; the nodes it makes,
// the input's copies (raw, wrapped, in a container) and the world come on top.
constexpr size_t kLevelInflated = 16u << 20;
size_t budget(size_t size) {
    const size_t list = fuzzsupport::inflatedAtMost(size, kLevelInflated);
    return fuzzsupport::plistCost(list) + list + 8 * size + (8u << 20);
}

void sweep(GameEngineLandscape* landscape) {
    for (int i = 0; i < 6; ++i) {
        gameEngineCamera->setPosition(CGPointMake(-400.0f + 300.0f * i, 40.0f * (i % 3)));
        landscape->tick(0.3f);
        gameEngineDefaultPhysicWorld->tick(1.0f / 60);
    }
    for (const auto& node : landscape->nodes()) landscape->activateNode(node.get());
    landscape->tick(0.1f);
    landscape->reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        const std::string& folder = fuzzsupport::scratchFolder();
        if (folder.empty() || setenv("BRONDIX_RESOURCES", folder.c_str(), 1) != 0) return false;
        if (!gameEngineDevice) GameEngineDevice::Instance();
        if (!gameEngineCamera) GameEngineCamera::Instance();
        gameEngineDefaultPhysicWorld = GameEnginePhysicWorld::worldWithGravity(CGPointMake(0, -50));
        gameEngineDefaultPhysicWorld->retain();
        return true;
    }();
    if (!ready) return 0;

    fuzzsupport::CostMeter meter(size, budget(size), "levels");
    const std::vector<uint8_t> raw(data, data + size);
    std::vector<uint8_t> wrapped;
    if (size > 0) {
        const std::optional<std::vector<uint8_t>> packed = gzipDeflate(std::vector<uint8_t>(data + 1, data + size));
        if (packed) wrapped = encrypt(*packed, kGameEngineKeyLevel);
    }
    {
        NSAutoreleasePool pool;
        for (const std::vector<uint8_t>* bytes : {&raw, static_cast<const std::vector<uint8_t>*>(&wrapped)}) {
            fuzzsupport::ScratchFile file(bytes->data(), bytes->size(), "level.landscape");
            if (file.path().empty()) continue;
            GameEngineLandscape* landscape = GameEngineLandscape::landscape();
            landscape->setFilePath("level");
            landscape->setCreateNodesOnLoad(size % 2 == 0);
            landscape->load();
            if (!landscape->createNodesOnLoad()) landscape->createAllNodes();
            sweep(landscape);
        }
        // The same level in a data container (a keyed archive or a plain list), loaded over a level
        // already there.
        GameEngineLandscape* landscape = GameEngineLandscape::landscape();
        const platform::PlistValue dict(platform::PlistValue::Dict{{"Data", platform::PlistValue(wrapped)}});
        const std::string container =
            size % 3 == 0 ? platform::serializePlist(dict) : platform::archiveKeyedDictionary(dict);
        landscape->setData(std::vector<uint8_t>(container.begin(), container.end()));
        landscape->load();
        landscape->load();
        sweep(landscape);
    }
    GameEnginePhysicShapeDefinitionStorage::purgeCache();
    return 0;
}
