/*
 * Prepares a scenery test in a fixed order. It sets content scale 1 and a 480 x 320 GL context
 * first, then points the file lookup and the resources variable at a temporary bundle. Next it
 * saves the global device, camera, frame hook and default sheet, and the test's own camera and
 * device replace them. Last it writes the sheet files into the bundle. TearDown undoes these
 * steps: it drains autoreleased objects before the globals go back, and it restores the content
 * scale before the file lookup rebuilds its order from it.
 */
#pragma once
// Scenery tests: a bundle of the test's own (resources and file lookup), a device service of a
// chosen profile, a camera, and a small sprite sheet "bg" whose 64 x 64 image is red above and
// green below, with the frames "sky.png" (top half) and "ground.png" (bottom half).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/fixtures/NodeFixture.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/display/DeviceProfile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "support/GLTestContext.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

// This is the shared content scale, forced to 1 for the test and restored before the lookup order
// is rebuilt.
extern float globalContentScale;

class SceneryTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        // The sheet's files are plain (not "-hd"): points are pixels.
        savedScale = globalContentScale;
        globalContentScale = 1;
        ASSERT_TRUE(testsupport::ensureGLContext(480, 320));
        glCacheInvalidate();
        // Only a variable that is set is remembered; an empty saved value makes TearDown unset it.
        if (const char* resources = std::getenv("BRONDIX_RESOURCES")) savedResources = resources;
        setenv("BRONDIX_RESOURCES", bundle.path().c_str(), 1);
        QNFileUtils* fu = QNFileUtils::sharedFileUtils();
        fu->setBundle(bundle.path());
        // Sets the search order for the plain phone resolution, which matches the non-hd sheet
        // files.
        fu->buildSearchResolutionsOrder(kQNDeviceiPhone);
        // Drops lookups cached against the previous bundle.
        fu->purgeCachedEntries();

        savedDevice = gameEngineDevice;
        // The hook is not replaced here; it is saved so that a test which changes it gets it back.
        savedHook = gameEngineFrameHook;
        savedCamera = gameEngineCamera;
        camera = Ref<GameEngineCamera>::adopt(new GameEngineCamera());
        camera->init();
        gameEngineCamera = camera;
        // Saved before any test publishes its own sheet as the default.
        savedSheet = gameEngineDefaultSpriteSheet;
        useDevice("phone");
        writeSheet();
    }
    void TearDown() override {
        // Draining the pool here releases objects autoreleased during the test while the test's
        // camera, device and sheet are still published, and it leaves a fresh pool for the base
        // TearDown.
        pool.reset();
        pool = std::make_unique<NSAutoreleasePool>();
        gameEngineDefaultSpriteSheet = savedSheet;
        gameEngineCamera = savedCamera;
        gameEngineDevice = savedDevice;
        gameEngineFrameHook = savedHook;
        device = nullptr;
        camera = nullptr;
        glClearColor(0, 0, 0, 1);
        // The next test writes a new bg.png in a new folder, so the frames and textures from this
        // one are dropped.
        QNSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFramesFromFile("bg.plist");
        QNTextureCache::purgeSharedTextureCache();
        // The bundle path is read from the environment: put it back first.
        if (savedResources.empty())
            unsetenv("BRONDIX_RESOURCES");
        else
            setenv("BRONDIX_RESOURCES", savedResources.c_str(), 1);
        QNFileUtils* fu = QNFileUtils::sharedFileUtils();
        globalContentScale = savedScale;  // before the file lookup rebuilds its order from it
        fu->setBundle(platform::bundlePath());
        fu->buildSearchResolutionsOrder();
        fu->purgeCachedEntries();
        NodeTest::TearDown();
    }

    // The profile must exist, and its init logs are swallowed. The Ref keeps the device alive
    // while it is published, and TearDown puts the old pointer back before releasing it.
    void useDevice(const std::string& profile) {
        const platform::DeviceProfile* p = platform::findDeviceProfile(profile);
        ASSERT_NE(p, nullptr);
        testsupport::LogCapture quiet;
        device = Ref<GameEngineDevice>::adopt(new GameEngineDevice());
        device->initWithProfile(*p, "x86_64");
        gameEngineDevice = device;
    }

    // Samples go row-major with y outer. The first 32 rows, 32 * 64 * 4 = 8192 bytes, are red and
    // the rest are green, for 16384 bytes in all.
    void writeSheet() {
        testsupport::PngFixture png;
        png.width = png.height = 64;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool top = y < 32;
                png.samples.insert(png.samples.end(), {uint8_t(top ? 255 : 0), uint8_t(top ? 0 : 255), 0, 255});
            }
        testsupport::writePng(bundle.file("bg.png"), png);
        platform::PlistValue frames = platform::PlistValue::makeDict();
        // Every frame is 64 x 32, unrotated and without offset; only the rect differs between
        // them.
        auto frame = [](const std::string& rect) {
            platform::PlistValue f;
            f.set("frame", rect);
            f.set("offset", "{0,0}");
            f.set("rotated", false);
            f.set("sourceColorRect", "{{0,0},{64,32}}");
            f.set("sourceSize", "{64,32}");
            return f;
        };
        frames.set("sky.png", frame("{{0,0},{64,32}}"));
        frames.set("ground.png", frame("{{0,32},{64,32}}"));
        platform::PlistValue meta;
        meta.set("format", 2);
        meta.set("textureFileName", "bg.png");
        platform::PlistValue list;
        list.set("frames", frames);
        list.set("metadata", meta);
        ASSERT_TRUE(platform::writePlistFile(bundle.file("bg.plist"), list));
    }

    testsupport::TempDir bundle;
    Ref<GameEngineDevice> device;
    Ref<GameEngineCamera> camera;

private:
    float savedScale = 1;
    std::string savedResources;
    GameEngineDevice* savedDevice = nullptr;
    void (*savedHook)(float) = nullptr;
    GameEngineCamera* savedCamera = nullptr;
    GameEngineSpriteSheet* savedSheet = nullptr;
};
