// Animated-character files from arbitrary bytes. An input starting with "R" is the ".character"
// file itself (cipher and gzip included); any other input is the property list inside, which is
// compressed and enciphered here so that the tree, keyframe and image code is reached without a
// corpus. The animation is played at several times, morphed into itself, remapped, switched to
// bodies in a real world that then steps, and reset. The bundle holds one image, "a.png".
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "engine/textures/QNFileUtils.h"
#include "framework/characters/GameEngineAnimatedCharacter.h"
#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/services/GameEngineKeys.h"
#include "framework/services/NSDataExtension.h"
#include "platform/display/GLContext.h"
#include "platform/display/Screenshot.h"
#include "platform/foundation/Log.h"

namespace {

// A character file inflates to at most 8 MiB of list, read at the list reader's budget; its
// components, sprites and bodies, and the input's copies come on top, and the first input also pays
// for what is set up lazily (an empty input took 7.2 MB).
constexpr size_t kCharacterInflated = 8u << 20;
size_t budget(size_t size) {
    const size_t list = fuzzsupport::inflatedAtMost(size, kCharacterInflated);
    return fuzzsupport::plistCost(list) + list + 8 * size + (16u << 20);
}

void quiet(const std::string&, void*) {}

const std::string& bundleFolder() {
    static const std::string folder = [] {
        // The process's scratch folder, gone when the process ends.
        std::string f = fuzzsupport::scratchFolder();
        const std::vector<uint8_t> pixels(16 * 8 * 4, 200);
        platform::writeRGBAPNG(f + "/a.png", pixels.data(), 16, 8);
        return f;
    }();
    return folder;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty vector's data() may be null, which fwrite must not be given even for no bytes.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::GLContext* context = [] {
        platform::setLogSink(&quiet, nullptr);
        platform::GLContext* c = platform::openMainGLContext(true);
        if (c) c->makeCurrent();
        QNFileUtils::sharedFileUtils()->setBundle(bundleFolder());
        if (!gameEnginePhysic) GameEnginePhysic::Instance();
        return c;
    }();
    (void)context;  // without GL no image loads; the rest still runs
    fuzzsupport::CostMeter meter(size, budget(size), "characters");
    std::vector<uint8_t> file;
    if (size > 0 && data[0] == 'R') {
        file.assign(data + 1, data + size);
    } else {
        std::optional<std::vector<uint8_t>> gz = gzipDeflate(std::vector<uint8_t>(data, data + size));
        if (!gz) return 0;
        file = encrypt(*gz, kGameEngineKeyCharacter);
    }
    if (!writeFile(bundleFolder() + "/fuzz.character", file)) return 0;

    auto* world = new GameEnginePhysicWorld();
    world->initWithGravity(CGPointMake(0, -50));
    GameEnginePhysicWorld* savedWorld = gameEngineDefaultPhysicWorld;
    gameEngineDefaultPhysicWorld = world;
    {
        NSAutoreleasePool pool;
        Ref<QNNode> layer(QNNode::node());
        Ref<GameEngineAnimatedCharacter> character(GameEngineAnimatedCharacter::character());
        layer->addChild(character);
        character->playAnimation("fuzz");
        if (character->activeAnimation()) {
            for (float t : {0.0f, 0.05f, 0.5f, 1.5f, 100.0f}) character->setAnimationTime(t);
            character->blendAnimationBy("fuzz", 0.2f);
            character->tick(0.1f);
            character->tick(0.2f);
            platform::PlistValue map = platform::PlistValue::makeDict();
            map.set("a.png", platform::PlistValue::makeDict());
            character->applySpriteMappingByDict(&map);
            character->setPosition(CGPointMake(40, 30));
            character->toPhysic();
            character->setLinearVelocity(CGPointMake(2, 3), 50, 150, true);
            character->solveJointsWithChance(50);
            for (int i = 0; i < 20; ++i) world->tick(1 / 60.0f);
            character->reset();
            character->toSprites();
            character->reset();
        }
        layer->removeAllChildrenWithCleanup(true);
    }
    gameEngineDefaultPhysicWorld = savedWorld;
    world->release();
    return 0;
}
