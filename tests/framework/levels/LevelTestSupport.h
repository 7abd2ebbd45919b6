/*
 * Sets up and undoes the shared state that a level test runs against. SetUp saves the resource
 * variable and each engine global (device, camera, physics service and default physic world)
 * before installing objects that the fixture holds by Ref. TearDown writes each saved value back
 * before dropping the fixture's own reference. All three kFrames names are cut from one 64×64
 * white texture, but shapes.plist in the bundle describes only the first two. load writes a
 * LevelWriter into the bundle and builds a landscape over the test sheet; bodies and sheetSprites
 * then count what loading produced.
 */
#pragma once
// A level test's world: a bundle folder of its own, a device of a chosen performance class, the
// framework camera, a physics world and one white sheet with the frames the levels name. Every
// global it replaces is put back afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/base/QNArray.h"
#include "engine/fixtures/NodeFixture.h"
#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/levels/GameEngineLandscape.h"
#include "framework/physics/GameEnginePhysic.h"
#include "framework/physics/GameEnginePhysicShapeDefinition.h"
#include "framework/physics/GameEnginePhysicWorld.h"
#include "framework/render/GameEngineCamera.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/levels/LevelFixture.h"
#include "platform/display/DeviceProfile.h"
#include "support/GLTestContext.h"
#include "support/TestSupport.h"

// Lines that hold the needle.
inline int countLines(const testsupport::LogCapture& log, const std::string& needle) {
    // Counts matching lines, not occurrences: a line holding the needle twice adds one, because
    // the comparison yields 0 or 1.
    int n = 0;
    for (const std::string& line : log.lines()) n += line.find(needle) != std::string::npos;
    return n;
}

class LevelTest : public NodeTest {
protected:
    // TearDown removes this same list from the shared frame cache, so a name added here is also
    // cleaned up.
    static constexpr const char* kFrames[] = {"tree.png", "rock.png", "missingImage.png"};

    void SetUp() override {
        NodeTest::SetUp();
        // The texture below needs a current GL context; on failure ASSERT_TRUE returns from SetUp
        // at this point.
        ASSERT_TRUE(testsupport::ensureGLContext());
        // When the variable is unset, savedResources stays empty, and TearDown then unsets the
        // variable instead of setting it to an empty string.
        if (const char* old = std::getenv("BRONDIX_RESOURCES")) savedResources = old;
        setenv("BRONDIX_RESOURCES", bundle.path().c_str(), 1);
        QNFileUtils::sharedFileUtils()->setBundle(bundle.path());
        // Both caches are purged after the bundle changes, so nothing resolved from an earlier
        // bundle carries into this test.
        QNFileUtils::sharedFileUtils()->purgeCachedEntries();
        GameEnginePhysicShapeDefinitionStorage::purgeCache();

        // Saved before useDevice, which overwrites gameEngineDevice.
        savedDevice = gameEngineDevice;
        // The default device is performance class 3, going by the note above useDevice; a test
        // calls useDevice again to choose another class.
        useDevice("retina-phone", "iPhone4,1");
        savedCamera = gameEngineCamera;
        camera = Ref<GameEngineCamera>::adopt(new GameEngineCamera());
        camera->init();
        gameEngineCamera = camera;
        savedPhysic = gameEnginePhysic;
        physic = Ref<GameEnginePhysic>::adopt(new GameEnginePhysic());
        gameEnginePhysic = physic;
        savedWorld = gameEngineDefaultPhysicWorld;
        // Gravity pulls down the y axis at 50 units.
        world = GameEnginePhysicWorld::worldWithGravity(CGPointMake(0, -50));
        gameEngineDefaultPhysicWorld = world;

        // 64 × 64 pixels at 4 bytes each, every byte 255: opaque white RGBA.
        std::vector<uint8_t> white(64 * 64 * 4, 255);
        texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
        ASSERT_TRUE(texture->initWithData(white.data(), kQNTexture2DPixelFormat_RGBA8888, 64, 64, CGSizeMake(64, 64)));
        // Every frame covers the same 32×32 region from the origin, so the frames differ only by
        // name.
        for (const char* name : kFrames)
            QNSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(
                QNSpriteFrame::frameWithTexture(texture, CGRectMake(0, 0, 32, 32)), name);
        sheet = GameEngineSpriteSheet::spriteSheetWithTexture(texture);
        // Shapes are written for tree.png and rock.png only, at size 32, so missingImage.png has a
        // frame but no shape.
        ASSERT_TRUE(platform::writePlistFile(bundle.file("shapes.plist"),
                                             levelfixture::shapeFile({"tree.png", "rock.png"}, 32)));
    }
    void TearDown() override {
        // The landscape is released first, ahead of the sheet, world and frames it was built from.
        landscape = nullptr;
        for (const char* name : kFrames) QNSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFrameByName(name);
        sheet = nullptr;
        // Each global gets its saved value back before the fixture's Ref is cleared, so no global
        // is left naming the object that is released next.
        gameEngineDefaultPhysicWorld = savedWorld;
        world = nullptr;
        gameEnginePhysic = savedPhysic;
        physic = nullptr;
        gameEngineCamera = savedCamera;
        camera = nullptr;
        gameEngineDevice = savedDevice;
        device = nullptr;
        GameEnginePhysicShapeDefinitionStorage::purgeCache();
        QNTextureCache::purgeSharedTextureCache();
        if (savedResources.empty())
            unsetenv("BRONDIX_RESOURCES");
        else
            setenv("BRONDIX_RESOURCES", savedResources.c_str(), 1);
        // The bundle is set back to the platform bundle path, not to a saved value.
        QNFileUtils::sharedFileUtils()->setBundle(platform::bundlePath());
        QNFileUtils::sharedFileUtils()->purgeCachedEntries();
        NodeTest::TearDown();
    }

    // "iPhone2,1" is performance class 1, "iPhone3,1" class 2, "iPhone4,1" class 3; "tall-phone" is
    // the 4-inch screen.
    void useDevice(const char* profile, const char* machine) {
        // Whatever device setup logs goes into this capture, which ends when the function returns.
        testsupport::LogCapture quiet;
        device = Ref<GameEngineDevice>::adopt(new GameEngineDevice());
        // The profile lookup is dereferenced unchecked, so profile must name a known profile.
        device->initWithProfile(*platform::findDeviceProfile(profile), machine);
        gameEngineDevice = device;
    }

    // A landscape with the test sheet at index 0, loaded from `level`.
    GameEngineLandscape* load(const levelfixture::LevelWriter& level, bool createNodes = true) {
        // Each load overwrites the same level.landscape in the bundle; setFilePath below gives the
        // matching stem "level".
        EXPECT_TRUE(level.write(bundle.file("level.landscape")));
        // The new landscape replaces the one held in the field, and TearDown releases whichever is
        // held last.
        landscape = GameEngineLandscape::landscape();
        layer = QNLayer::node();
        landscape->setLayer(layer);
        landscape->setSpriteSheets({sheet});
        landscape->setFilePath("level");
        // The flag must be set before load(), the call that reads the file.
        landscape->setCreateNodesOnLoad(createNodes);
        landscape->load();
        return landscape;
    }

    void moveCameraTo(float x, float y) { camera->setPosition(CGPointMake(x, y)); }
    int bodies() const { return world->world()->GetBodyCount(); }
    int sheetSprites() const {
        QNArray* children = sheet->spriteBatchNode()->children();
        // A batch node that has no children array counts as 0.
        return children ? static_cast<int>(children->count()) : 0;
    }

    testsupport::TempDir bundle;
    std::string savedResources;
    // These hold whatever was installed before SetUp ran, which may be null.
    GameEngineDevice* savedDevice = nullptr;
    GameEngineCamera* savedCamera = nullptr;
    GameEnginePhysicWorld* savedWorld = nullptr;
    GameEnginePhysic* savedPhysic = nullptr;
    Ref<GameEnginePhysic> physic;
    Ref<GameEngineDevice> device;
    Ref<GameEngineCamera> camera;
    Ref<GameEnginePhysicWorld> world;
    Ref<QNTexture2D> texture;
    Ref<GameEngineSpriteSheet> sheet;
    Ref<QNLayer> layer;
    Ref<GameEngineLandscape> landscape;
};
