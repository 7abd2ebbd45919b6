/*
 * Writes background plists into the fixture's bundle and loads them with backgroundFromFile under
 * different device profiles. A plist holds a DeviceConfigurations array, and each configuration
 * has a DeviceTypes entry, a sprite sheet name and Layers of frame names with optional settings.
 * The tests check how layer settings scale with the device, which configuration a device picks,
 * how colour strings parse and reach the device and GL clear colour, where a strip's vertices and
 * texture coordinates land, that all strips draw in one call, how bad files and sheets are
 * handled, and when the sheet's texture leaves the shared texture cache.
 */
#include <gtest/gtest.h>

#include "engine/fixtures/GLTestHelpers.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/scenery/GameEngineBackground.h"
#include "SceneryFixture.h"

using platform::PlistValue;

namespace {

// A layer entry: the given settings plus its FrameName.
PlistValue layer(const std::string& frame, PlistValue::Dict extra = {}) {
    PlistValue d(std::move(extra));
    d.set("FrameName", frame);
    return d;
}

// One device configuration for every device.
PlistValue config(std::vector<PlistValue> layers, PlistValue::Dict extra = {}) {
    PlistValue c(std::move(extra));
    c.set("DeviceTypes", "default");
    // Defaults the sheet to "bg" unless the caller names one.
    if (!c.contains("spriteSheetName")) c.set("spriteSheetName", "bg");
    PlistValue list = PlistValue::makeArray();
    for (auto& l : layers) list.push(l);
    c.set("Layers", list);
    return c;
}

class BackgroundTest : public SceneryTest {
protected:
    // Wraps the configurations in a DeviceConfigurations array. Any file-level keys, such as
    // scale, sit beside it.
    void writeBackground(const std::string& name, std::vector<PlistValue> configs, PlistValue::Dict extra = {}) {
        PlistValue root(std::move(extra));
        PlistValue list = PlistValue::makeArray();
        for (auto& c : configs) list.push(c);
        root.set("DeviceConfigurations", list);
        ASSERT_TRUE(platform::writePlistFile(bundle.file(name), root));
    }
};

}  // namespace

TEST_F(BackgroundTest, LayerSettingsFollowTheDevice) {
    writeBackground("b.plist", {config({layer("sky.png", {{"cameraScaleFactor", "{0.5, 0}"},
                                                          {"Position", "{100, 40}"},
                                                          {"offset", "{3, 4}"}}),
                                        layer("ground.png")})});
    const struct {
        const char* profile;
        float r;
        CGPoint position;
        float nodeScale;
    } cases[] = {
        {"phone", 1, {50, 20}, 1},
        {"retina-phone", 2, {100, 40}, 1},
        {"tablet", 2, {100, 40}, 1.2f},
    };
    for (const auto& c : cases) {
        useDevice(c.profile);
        GameEngineBackground* b = GameEngineBackground::backgroundFromFile("b.plist");
        ASSERT_NE(b, nullptr) << c.profile;
        ASSERT_EQ(b->layers().size(), 2u) << c.profile;
        EXPECT_FLOAT_EQ(b->scale(), c.nodeScale) << c.profile;
        GameEngineBackgroundLayerInfo* sky = b->layers()[0];
        expectPoint(sky->cameraScaleFactor(), 0.5f * c.r, 0, c.profile);
        expectPoint(sky->position(), c.position.x, c.position.y, c.profile);
        expectPoint(sky->offset(), 3 * c.r, -4 * c.r, c.profile);
        expectPoint(b->layers()[1]->cameraScaleFactor(), 0.2f * c.r, 0.2f * c.r, std::string("default ") + c.profile);
        EXPECT_FLOAT_EQ(sky->sizeInSheetPX().height, 32 * c.r) << c.profile;
        // The strip width in pixels is the screen width x r / node scale. For the tablet that is
        // 480 x 2 / 1.2 = 800.
        EXPECT_FLOAT_EQ(sky->spriteWidthPX(), device->logicalScreenSize().width * c.r / c.nodeScale) << c.profile;
        EXPECT_EQ(b->blendFunc().src, unsigned(GL_ONE));
    }
}

TEST_F(BackgroundTest, TheDeviceChoosesItsConfigurationAndScales) {
    // The iPad configuration comes first with its own scale of 2. Other devices fall through to
    // the "default" one, which has no scale, so the file's 0.5 applies, layers included.
    PlistValue tablet = config({layer("ground.png")}, {{"scale", 2.0}});
    tablet.set("DeviceTypes", "iPad");
    writeBackground("b.plist", {tablet, config({layer("sky.png"), layer("ground.png")})}, {{"scale", 0.5}});
    GameEngineBackground* phone = GameEngineBackground::backgroundFromFile("b.plist");
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->layers().size(), 2u);
    EXPECT_FLOAT_EQ(phone->scale(), 0.5f) << "the file's scale";
    EXPECT_FLOAT_EQ(phone->layers()[0]->scale(), 0.5f);

    useDevice("tablet");
    GameEngineBackground* pad = GameEngineBackground::backgroundFromFile("b.plist");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->layers().size(), 1u);
    // The tablet takes the iPad configuration: 2 from the configuration, then 1.2 from the device.
    EXPECT_FLOAT_EQ(pad->scale(), 2 * 1.2f) << "the configuration's scale, then the tablet factor";
}

TEST_F(BackgroundTest, ColourStringsAndTheScreensClearColour) {
    const struct {
        const char* text;
        _qnColor4B colour;
        bool defined;
    } cases[] = {
        {"10, 20, 30, 255", {10, 20, 30, 255}, true},
        {"1,2,3", {255, 255, 255, 255}, false},
        {"", {255, 255, 255, 255}, false},
        {"1,2,3,4,5", {255, 255, 255, 255}, false},
        {" 300 ,0,0, 1", {44, 0, 0, 1}, true},
    };
    for (const auto& c : cases) {
        writeBackground("b.plist", {config({layer("sky.png")}, {{"backgroundColor", c.text}})});
        GameEngineBackground* b = GameEngineBackground::backgroundFromFile("b.plist");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->backgroundColor(), c.colour) << c.text;
        EXPECT_EQ(b->backgroundColorDefined(), c.defined) << c.text;
    }

    writeBackground("b.plist", {config({layer("sky.png")}, {{"backgroundColor", "10, 20, 30, 255"}})});
    GameEngineBackground* b = GameEngineBackground::backgroundFromFile("b.plist");
    QNNode* parent = QNNode::node();
    // Attaching sets the device's background colour and the GL clear colour. Removing sets the
    // device colour back to all zeros.
    parent->addChild(b);
    EXPECT_EQ(device->backgroundColor().g, 20);
    EXPECT_EQ(device->backgroundColor().a, 255);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_NEAR(clear[2], 30 / 255.0f, 1e-6);
    parent->removeChild(b, true);
    EXPECT_EQ(device->backgroundColor().g, 0);
    EXPECT_EQ(device->backgroundColor().a, 0);

    writeBackground("b.plist", {config({layer("sky.png")})});
    device->setBackgroundColor({1, 2, 3, 4});
    // A background without a colour also resets the device colour when attached, so the earlier
    // {1, 2, 3, 4} does not survive.
    parent->addChild(GameEngineBackground::backgroundFromFile("b.plist"));
    EXPECT_EQ(device->backgroundColor().a, 0) << "attaching one without a colour clears it";
}

// Strip geometry: camera, shift, drift, parallax factors and offsets move the texture window.
TEST_F(BackgroundTest, StripsSlideWithTheCameraAndDrift) {
    writeBackground("b.plist", {config({layer("sky.png", {{"cameraScaleFactor", "{0.5, 0.25}"},
                                                          {"offset", "{1, -2}"},
                                                          {"autoScrollSpeed", "{2, 0}"},
                                                          {"Position", "{20, 10}"}})})});
    GameEngineBackground* b = GameEngineBackground::backgroundFromFile("b.plist");
    ASSERT_NE(b, nullptr);
    camera->setPosition(CGPointMake(6, 20));
    b->setPositionShift(CGPointMake(2, 0));
    GameEngineBackgroundLayerInfo* sky = b->layers()[0];
    std::vector<GLFloatPoint> v(6), t(6);
    sky->drawToColorArray(nullptr, t.data(), v.data());
    // sx = (6 + 2 + 2) x 0.5 + 1 = 6; sy = 20 x 0.25 + 2 = 7; Hs = 32, Oy = 32, w = 480.
    expectPoint(sky->autoScrollOffset(), 2, 0, "drift");
    // The strip's height is the frame height above sy, 32 - 7 = 25, halved on the phone to 12.5.
    // Its left edge is Position x 20 halved to 10, and its bottom is 5.
    const float h = (32 - 7) / 2.0f;
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[0].y, 5 + h);
    EXPECT_FLOAT_EQ(v[5].x, 10 + 240);
    EXPECT_FLOAT_EQ(v[5].y, 5);
    // Texture x is measured back from 1 in units of the 64-wide texture: the left edge at sx 6,
    // the right edge 480 pixels further.
    EXPECT_FLOAT_EQ(t[0].x, 1 - 6 / 64.0f);
    EXPECT_FLOAT_EQ(t[1].x, 1 - (6 + 480) / 64.0f);
    EXPECT_FLOAT_EQ(t[0].y, 1 - (32 + 32) / 64.0f);
    EXPECT_FLOAT_EQ(t[2].y, 1 - (7 + 32) / 64.0f);

    // Scrolled up past the frame, the strip keeps a sliver of height.
    camera->setPosition(CGPointMake(0, 400));
    sky->drawToColorArray(nullptr, t.data(), v.data());
    EXPECT_FLOAT_EQ(v[0].y - v[2].y, -0.5f);

    b->setCameraScaleFactor(CGPointMake(1, 1), 1);
    // An out-of-range layer index is ignored rather than failing.
    expectPoint(sky->cameraScaleFactor(), 0.5f, 0.25f, "an index past the layers changes nothing");
    b->setCameraScaleFactor(CGPointMake(1, 1), 0);
    expectPoint(sky->cameraScaleFactor(), 1, 1, "layer 0");
}

// On the phone a strip is w / 2 = 240 points wide and half its frame's pixel height.
TEST_F(BackgroundTest, TwoLayersDrawInOneCall) {
    writeBackground("b.plist", {config({layer("sky.png"), layer("ground.png", {{"Position", "{0, 100}"}})})});
    GameEngineBackground* b = GameEngineBackground::backgroundFromFile("b.plist");
    ASSERT_NE(b, nullptr);
    // Needs a 480x320 GL context, and reads pixels from it.
    REQUIRE_GL(480, 320);
    const uint32_t calls = drawCallsThisFrame;
    b->visit();
    EXPECT_EQ(drawCallsThisFrame, calls + 1);
    // The sky is red from y 0, and the ground is green from its Position y 100 halved to 50.
    // Between them at y 30 nothing is drawn, and x 300 lies past the 240-wide strips.
    EXPECT_EQ(gltest::pixelAt(100, 8), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(100, 58), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(100, 30)[0], 0);
    EXPECT_EQ(gltest::pixelAt(300, 8)[0], 0) << "beyond the strip's width";

    b->setOpacity(0);
    glClear(GL_COLOR_BUFFER_BIT);
    b->visit();
    EXPECT_EQ(gltest::pixelAt(100, 8)[0], 0) << "transparent strips";
}

TEST_F(BackgroundTest, BadFilesAreLoggedAndHarmless) {
    testsupport::LogCapture log;
    EXPECT_EQ(GameEngineBackground::backgroundFromFile("nothere.plist"), nullptr);
    EXPECT_TRUE(log.contains("GameEngineBackground: invalid background file nothere.plist"));
    testsupport::writeFile(bundle.file("broken.plist"), "<?xml version=\"1.0\"?><plist><dict><key>a</key>");
    EXPECT_EQ(GameEngineBackground::backgroundFromFile("broken.plist"), nullptr);
    EXPECT_TRUE(log.contains("GameEngineBackground: invalid background file broken.plist"));
    // A name that leaves the bundle is turned down like a missing file.
    EXPECT_EQ(GameEngineBackground::backgroundFromFile("../b.plist"), nullptr);

    // Still a background, but without strips.
    const struct {
        const char* what;
        PlistValue config;
        const char* logged;
    } cases[] = {
        {"no sheet", PlistValue(PlistValue::Dict{{"DeviceTypes", "default"}}), nullptr},
        {"sheet outside the bundle", config({layer("sky.png")}, {{"spriteSheetName", "../bg"}}),
         "GameEngineBackground: refusing sprite sheet name ../bg in b.plist"},
        {"missing sheet", config({layer("sky.png")}, {{"spriteSheetName", "nosheet"}}),
         "GameEngineBackground: no sprite sheet nosheet for b.plist"},
        {"unknown frame", config({layer("cloud.png"), PlistValue(PlistValue::Dict{{"Position", "{1, 1}"}})}), nullptr},
    };
    for (const auto& c : cases) {
        writeBackground("b.plist", {c.config});
        log.clear();
        GameEngineBackground* b = GameEngineBackground::backgroundFromFile("b.plist");
        ASSERT_NE(b, nullptr) << c.what;
        EXPECT_TRUE(b->layers().empty()) << c.what;
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.what;
        }
        const uint32_t calls = drawCallsThisFrame;
        // With no strips, draw issues no GL draw call.
        b->draw();
        EXPECT_EQ(drawCallsThisFrame, calls) << c.what;
    }

    // A scale of 0 would make endless strips.
    writeBackground("b.plist", {config({layer("sky.png")}, {{"scale", 0.0}})}, {{"scale", 0.0}});
    log.clear();
    GameEngineBackground* b = GameEngineBackground::backgroundFromFile("b.plist");
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->scale(), 1);
    EXPECT_FLOAT_EQ(b->layers()[0]->spriteWidthPX(), 480);
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.contains("GameEngineBackground: ignoring scale 0 in b.plist"));
}

// The texture leaves the cache with the last background that used it.
TEST_F(BackgroundTest, TheLastBackgroundTakesItsTextureFromTheCache) {
    writeBackground("b.plist", {config({layer("sky.png")})});
    GameEngineBackground* b = GameEngineBackground::backgroundFromFile("b.plist");
    ASSERT_NE(b, nullptr);
    // The background is retained and the pool drained and renewed, so the background is the only
    // remaining owner of the bg texture.
    b->retain();
    pool.reset();
    pool = std::make_unique<NSAutoreleasePool>();
    ASSERT_NE(QNTextureCache::sharedTextureCache()->textureForKey("bg.png"), nullptr);
    // Releasing that last background takes "bg.png" out of the shared texture cache.
    b->release();
    EXPECT_EQ(QNTextureCache::sharedTextureCache()->textureForKey("bg.png"), nullptr);
}
