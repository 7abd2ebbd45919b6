/*
 * Loads particle systems from property lists written into the test bundle. It checks how list keys
 * map onto system properties and how textures are found: beside the list, embedded as compressed
 * base64, or both. It also checks how broken or oversized input fails. solidPng and editorList
 * build the inputs, and the fixture's writeList and embedded helpers store and encode them. Failed
 * loads are expected to return nil and log a line naming the list. Texture names must stay inside
 * the list's folder, and embedded data is capped at kQNParticleImageMaxBytes once inflated.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/particles/ParticleFixture.h"
#include "engine/particles/QNParticleSystemQuad.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

namespace {

// Builds a PNG of colour type 6, four samples per pixel, with every sample set to 200.
std::string solidPng(int w, int h) {
    testsupport::PngFixture f;
    f.width = w;
    f.height = h;
    f.colorType = 6;
    f.samples.assign(size_t(w) * h * 4, 200);
    return testsupport::pngBytes(f);
}

// A list as particle editors write it, in gravity mode.
PlistValue editorList(const std::string& textureName, const std::string& imageData = "") {
    // Values differ from one another so that a key routed to the wrong property shows up. Keys
    // left out of this list are expected to load as 0.
    PlistValue list = dict({
        {"maxParticles", 50},
        {"angle", 90.0},
        {"angleVariance", 10.0},
        {"duration", -1.0},
        {"blendFuncSource", 770},
        {"blendFuncDestination", 1},
        {"startColorRed", 1.0},
        {"startColorGreen", 0.5},
        {"startColorBlue", 0.25},
        {"startColorAlpha", 1.0},
        {"startColorVarianceAlpha", 0.1},
        {"finishColorRed", 0.0},
        {"finishColorAlpha", 0.5},
        {"finishColorVarianceBlue", 0.2},
        {"startParticleSize", 32.0},
        {"startParticleSizeVariance", 4.0},
        {"finishParticleSize", -1.0},
        {"finishParticleSizeVariance", 2.0},
        {"sourcePositionx", 160.0},
        {"sourcePositiony", 240.0},
        {"sourcePositionVariancex", 7.0},
        {"sourcePositionVariancey", 3.0},
        {"rotationStart", 10.0},
        {"rotationStartVariance", 1.0},
        {"rotationEnd", 20.0},
        {"rotationEndVariance", 2.0},
        {"emitterType", 0},
        {"gravityx", 0.0},
        {"gravityy", -50.0},
        {"speed", 100.0},
        {"speedVariance", 30.0},
        {"radialAcceleration", 5.0},
        {"tangentialAccelVariance", 1.5},
        {"maxRadius", 99.0},
        {"particleLifespan", 2.0},
        {"particleLifespanVariance", 0.5},
        {"textureFileName", textureName},
    });
    // The embedded image is added only when given, so the default list names a file and nothing
    // else.
    if (!imageData.empty()) list.set("textureImageData", imageData);
    return list;
}

class ParticleFileTest : public ParticleTest {
protected:
    QNParticleSystemQuad* load(const std::string& name) { return QNParticleSystemQuad::particleWithFile(name); }
    // Creates a directory inside the bundle for the folder lookup tests.
    void subfolder(const std::string& name) { ::mkdir(bundle.file(name).c_str(), 0755); }
};

}  // namespace

// 50 particles with a 2 s lifespan give an emission rate of 50 / 2 = 25. The blend pair 770 / 1
// reads back as additive. The radial acceleration variance is absent from the list and stays 0.
TEST_F(ParticleFileTest, ListValuesLandInTheirPropertiesAndMoveTheNode) {
    testsupport::writeFile(bundle.file("dot.png"), solidPng(4, 4));
    writeList("smoke.plist", editorList("dot.png"));
    QNParticleSystemQuad* s = load("smoke.plist");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->totalParticles(), 50u);
    EXPECT_EQ(s->angle(), 90);
    EXPECT_EQ(s->angleVar(), 10);
    EXPECT_EQ(s->duration(), -1);
    EXPECT_TRUE(s->blendAdditive());
    EXPECT_EQ(s->startColor(), (_qnColor4F{1, 0.5f, 0.25f, 1}));
    EXPECT_EQ(s->startColorVar(), (_qnColor4F{0, 0, 0, 0.1f}));
    EXPECT_EQ(s->endColor(), (_qnColor4F{0, 0, 0, 0.5f}));
    EXPECT_EQ(s->endColorVar(), (_qnColor4F{0, 0, 0.2f, 0}));
    EXPECT_EQ(s->startSize(), 32);
    EXPECT_EQ(s->endSize(), -1);
    EXPECT_EQ(s->endSizeVar(), 2);
    // The editor's source position places the node; emission starts at the node.
    EXPECT_EQ(s->position(), CGPointMake(160, 240));
    EXPECT_EQ(s->sourcePosition(), CGPointZero);
    EXPECT_EQ(s->posVar(), CGPointMake(7, 3));
    EXPECT_EQ(s->startSpin(), 10);
    EXPECT_EQ(s->endSpinVar(), 2);
    EXPECT_EQ(s->emitterMode(), kQNParticleModeGravity);
    EXPECT_EQ(s->gravity(), CGPointMake(0, -50));
    EXPECT_EQ(s->speed(), 100);
    EXPECT_EQ(s->speedVar(), 30);
    EXPECT_EQ(s->radialAccel(), 5);
    EXPECT_EQ(s->radialAccelVar(), 0);
    EXPECT_EQ(s->tangentialAccelVar(), 1.5f);
    EXPECT_EQ(s->life(), 2);
    EXPECT_EQ(s->lifeVar(), 0.5f);
    EXPECT_EQ(s->emissionRate(), 25);

    PlistValue radius = editorList("dot.png");
    // Emitter type 1 reads the radius keys. maxRadius and its variance become the start radius 99
    // and 4, and minRadius becomes the end radius 10, whose missing variance stays 0.
    radius.set("emitterType", 1);
    radius.set("maxRadiusVariance", 4.0);
    radius.set("minRadius", 10.0);
    radius.set("rotatePerSecond", 45.0);
    writeList("ring.plist", radius);
    QNParticleSystemQuad* ring = load("ring.plist");
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->startRadius(), 99);
    EXPECT_EQ(ring->startRadiusVar(), 4);
    EXPECT_EQ(ring->endRadius(), 10);
    EXPECT_EQ(ring->endRadiusVar(), 0);
    EXPECT_EQ(ring->rotatePerSecond(), 45);

    // Another emitter type reads neither mode's keys.
    radius.set("emitterType", 3);
    // Type 3 matches neither mode, so speed and start radius stay 0 while the system still loads.
    writeList("odd.plist", radius);
    QNParticleSystemQuad* odd = load("odd.plist");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->speed(), 0);
    EXPECT_EQ(odd->startRadius(), 0);
}

// Editors embed the image as base64 of gzip (or zlib) data, usually a TIFF.
TEST_F(ParticleFileTest, FileTextureAndEmbeddedImagesLoadAlike) {
    testsupport::writeFile(bundle.file("dot.png"), solidPng(4, 4));
    // The TIFF and JPEG hold the same 4×4 grey as the PNG. Passing false to embedded gives the
    // zlib variant instead of gzip.
    const std::string tiff = testsupport::tiffBytes(4, 4, 4, std::vector<uint8_t>(64, 200));
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16; ++i) rgb.insert(rgb.end(), {200, 200, 200});
    const std::pair<const char*, PlistValue> cases[] = {
        {"file", editorList("dot.png")},
        {"embedded png", editorList("png.png", embedded(solidPng(4, 4)))},
        {"embedded tiff", editorList("tiff.tiff", embedded(tiff))},
        {"embedded tiff, zlib", editorList("zlib.tiff", embedded(tiff, false))},
        {"embedded jpeg", editorList("jpeg.jpg", embedded(testsupport::jpegBytes(4, 4, rgb)))},
        {"embedded, unnamed", editorList("", embedded(tiff))},
    };
    // Every case must give a 4-wide texture and place the node at the editor's source position,
    // with quads whose texture coordinates span the whole image.
    for (const auto& [what, list] : cases) {
        SCOPED_TRACE(what);
        writeList("p.plist", list);
        QNParticleSystemQuad* s = load("p.plist");
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->texture());
        EXPECT_EQ(s->texture()->pixelsWide(), 4u);
        EXPECT_EQ(s->texture()->contentSize(), CGSizeMake(4, 4));
        EXPECT_EQ(s->position(), CGPointMake(160, 240));
        // Texture coordinates span the whole image, v running down.
        EXPECT_EQ(s->quads()[0].bl.texCoords.v, 1);
        EXPECT_EQ(s->quads()[0].tr.texCoords.u, 1);
    }
    // A named embedded image is cached under its name; an unnamed one is not.
    QNTextureCache* cache = QNTextureCache::sharedTextureCache();
    EXPECT_TRUE(cache->textureForKey("tiff.tiff"));
    EXPECT_FALSE(cache->textureForKey(""));
}

// Editors write the name of the image they embed; the file itself is often not shipped. The
// embedded image then serves without a word; a shipped file still wins, and a damaged one is named.
TEST_F(ParticleFileTest, AnEmbeddedImageServesQuietlyForANameNotShipped) {
    testsupport::writeFile(bundle.file("shipped.png"), solidPng(4, 4));
    testsupport::writeFile(bundle.file("damaged.png"), "not an image");
    // The embedded image is 2 wide and the shipped file 4, so the texture width shows which one
    // served.
    const std::string image = embedded(solidPng(2, 2));
    struct Case {
        const char* textureName;
        unsigned width;
        const char* line;  // part of the one line logged; nullptr for none
    };
    const Case cases[] = {
        {"spark.png", 2, nullptr},
        {"shipped.png", 4, nullptr},
        {"damaged.png", 2, "damaged.png: not a PNG, JPEG or TIFF image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textureName);
        writeList("p.plist", editorList(c.textureName, image));
        testsupport::LogCapture log;
        QNParticleSystemQuad* s = load("p.plist");
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->texture());
        EXPECT_EQ(s->texture()->pixelsWide(), c.width);
        // Cases without an expected line require the log to stay empty.
        if (!c.line) {
            EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
            continue;
        }
        // The damaged file falls back to the embedded image but logs exactly one line naming it.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(c.line), std::string::npos) << log.lines()[0];
    }
}

// The embedded image inflates within what an image file of a drawable particle holds: a
// 1024 x 1024 image stored uncompressed loads, a few kB that inflate past that are refused.
TEST_F(ParticleFileTest, EmbeddedImagesInflateWithinTheirBudget) {
    // 1024 × 1024 × 4 bytes of raw TIFF samples must fit the budget, so the largest drawable image
    // still loads.
    const std::string largest = testsupport::tiffBytes(1024, 1024, 4, std::vector<uint8_t>(1024 * 1024 * 4, 200));
    ASSERT_LE(largest.size(), size_t(kQNParticleImageMaxBytes));
    writeList("largest.plist", editorList("", embedded(largest)));
    QNParticleSystemQuad* s = load("largest.plist");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->texture());
    EXPECT_EQ(s->texture()->pixelsWide(), 1024u);

    // A small image followed by zeros: the decoder would take it, the budget does not.
    std::string bomb = solidPng(2, 2);
    // Zero padding to one byte past the budget deflates to little but inflates past it. The load
    // fails with a single line naming the list.
    bomb.resize(kQNParticleImageMaxBytes + 1);
    writeList("bomb.plist", editorList("", embedded(bomb)));
    testsupport::LogCapture log;
    EXPECT_FALSE(load("bomb.plist"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("bomb.plist: the embedded image inflates to more than"), std::string::npos)
        << log.lines()[0];
}

TEST_F(ParticleFileTest, TextureNamesAreLookedUpBesideTheList) {
    // Names resolve against the list's own folder. A bare name is joined to that folder, and a
    // name that already starts with it is kept. Neither the bundle root nor another folder is
    // searched. With nothing embedded, a failed lookup gives nil and a line naming the list.
    subfolder("fx");
    testsupport::writeFile(bundle.file("fx/t.png"), solidPng(8, 8));
    testsupport::writeFile(bundle.file("root.png"), solidPng(2, 2));
    struct Case {
        const char* list;
        const char* textureName;
        unsigned expectedWidth;  // 0: no texture, so no system
    };
    const Case cases[] = {
        {"fx/bare.plist", "t.png", 8},       // joined to the list's folder
        {"fx/full.plist", "fx/t.png", 8},    // already in the list's folder: unchanged
        {"top.plist", "t.png", 0},           // not beside this list
        {"fx/root.plist", "root.png", 0},    // the bundle's root is not the list's folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        writeList(c.list, editorList(c.textureName));
        testsupport::LogCapture log;
        QNParticleSystemQuad* s = load(c.list);
        if (c.expectedWidth == 0) {
            EXPECT_FALSE(s);
            EXPECT_TRUE(log.contains(c.list));
            continue;
        }
        ASSERT_TRUE(s);
        EXPECT_EQ(s->texture()->pixelsWide(), c.expectedWidth);
    }
}

// A list may only name files inside its own folder; the embedded image still serves.
TEST_F(ParticleFileTest, TextureNamesLeavingTheFolderAreRefused) {
    subfolder("fx");
    testsupport::writeFile(bundle.file("outside.png"), solidPng(8, 8));
    const std::string image = embedded(solidPng(2, 2));
    // A parent step, an absolute path and a climb out through a subfolder are each refused with a
    // log line. With an embedded image the system still loads from it; without one the load fails.
    for (const char* name : {"../outside.png", "/etc/outside.png", "a/../../outside.png"}) {
        SCOPED_TRACE(name);
        writeList("fx/p.plist", editorList(name, image));
        testsupport::LogCapture log;
        QNParticleSystemQuad* s = load("fx/p.plist");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->texture()->pixelsWide(), 2u);
        EXPECT_TRUE(log.contains("outside the list's folder"));

        writeList("fx/q.plist", editorList(name));
        EXPECT_FALSE(load("fx/q.plist"));
    }
}

TEST_F(ParticleFileTest, BrokenListsGiveNilWithALineNamingTheList) {
    const std::string png = solidPng(2, 2);
    // No case has a usable image: a missing file with nothing embedded, text that is not base64,
    // base64 of an uncompressed PNG, a cut-off deflate stream, and data in no supported format.
    const std::pair<const char*, PlistValue> cases[] = {
        {"neither texture", editorList("missing.png")},
        {"not base64", editorList("a.png", "!!!!")},
        {"not compressed", editorList("b.png", base64(png))},
        {"truncated stream", editorList("c.png", base64(deflated(png).substr(0, 20)))},
        {"not an image", editorList("d.png", embedded("GIF89a, not supported"))},
    };
    // Scheduler targets are counted first, so the loop can show that a failed load leaves nothing
    // scheduled.
    const size_t scheduledBefore = director._scheduler->scheduledTargets().size();
    for (const auto& [what, list] : cases) {
        SCOPED_TRACE(what);
        writeList("broken.plist", list);
        testsupport::LogCapture log;
        EXPECT_FALSE(load("broken.plist"));
        // A failed set-up leaves nothing scheduled, so the caller's release frees the system.
        auto* system = new QNParticleSystemQuad();
        EXPECT_FALSE(system->initWithFile("broken.plist"));
        EXPECT_EQ(system->retainCount(), 1u);
        system->release();
        EXPECT_EQ(director._scheduler->scheduledTargets().size(), scheduledBefore);
        bool named = false;
        // At least one logged line must name the list; others may appear too.
        for (const std::string& line : log.lines()) named = named || line.find("broken.plist") != std::string::npos;
        EXPECT_TRUE(named);
    }

    testsupport::LogCapture log;
    // A missing file and a list whose root is an array both give nil and log the file's name.
    EXPECT_FALSE(load("nothing.plist"));
    EXPECT_TRUE(log.contains("nothing.plist"));
    testsupport::writeFile(bundle.file("array.plist"), platform::serializePlist(PlistValue(PlistValue::Array{1, 2})));
    EXPECT_FALSE(load("array.plist"));
    EXPECT_TRUE(log.contains("array.plist"));

    log.clear();
    PlistValue negative = editorList("", embedded(png));
    // A negative count still loads, as a system of 0 particles with a log line quoting -5, and
    // updating it emits nothing.
    negative.set("maxParticles", -5);
    writeList("negative.plist", negative);
    QNParticleSystemQuad* none = load("negative.plist");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->totalParticles(), 0u);
    EXPECT_TRUE(log.contains("-5 particles"));
    none->update(1);
    EXPECT_EQ(none->particleCount(), 0u);
}
