/*
 * Tests PVR texture loading. parse() hands raw file bytes to the v2 unpacker and, if that refuses
 * them, to the v3 one, then lists each mipmap's byte length, so header handling can be checked
 * from tables. The first two tests compare those lengths with hand-computed level sizes and expect
 * every malformed header to be refused. The remaining tests write fixtures into a temporary
 * directory and load them through QNTexturePVR or QNTexture2D. They cover plain, gzip and
 * container-wrapped files, formats that depend on the GL extensions, and how the
 * premultiplied-alpha flag is chosen. Each test first needs the shared GL context.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "engine/textures/PvrFixtures.h"
#include "engine/gl/QNConfiguration.h"
#include "engine/textures/QNTexture2D.h"
#include "engine/textures/QNTexturePVR.h"
#include "support/GLTestContext.h"
#include "support/TestSupport.h"

using namespace pvrfixture;

namespace {

// Whether either unpacker accepted the bytes, and the byte length of each mipmap level in order.
struct Parsed {
    bool ok;
    std::vector<unsigned> sizes;
};

// The || runs the v3 unpacker only when the v2 one refuses the bytes. Level lengths are read only
// on success, so a refused file gives an empty list.
Parsed parse(const std::string& file) {
    auto pvr = Ref<QNTexturePVR>::adopt(new QNTexturePVR());
    auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    bool ok = pvr->unpackPVRv2Data(bytes, unsigned(file.size())) || pvr->unpackPVRv3Data(bytes, unsigned(file.size()));
    Parsed p{ok, {}};
    if (ok)
        for (unsigned i = 0; i < pvr->numberOfMipmaps(); ++i) p.sizes.push_back(pvr->mipmap(i).len);
    return p;
}

constexpr uint32_t kRGBA = 0x61626772, k8888 = 0x08080808;

}  // namespace

TEST(QNTexturePVR, LevelTablesFromHeaders) {
    ASSERT_TRUE(testsupport::ensureGLContext());
    struct Case {
        const char* name;
        std::string file;
        std::vector<unsigned> sizes;
    };
    // The expected lengths follow from the data sizes. At 4 bits a pixel, 256x256 takes 32768
    // bytes, then 8192, 2048, 512 and 128. From 8x8 down, each level is held at 2x2 blocks of 8
    // bytes, 32 bytes, and the nine levels add up to the 43776 given. At 2 bits a pixel, 512x256
    // is exactly 32768, one level. The budget case, 4096x4096 at 4 bits a pixel, is 8 MiB.
    const Case cases[] = {
        // Block counts of PVRTC never drop below 2.
        {"v2 PVRTC4 256x256, 9 levels", v2(256, 256, 0x19, std::string(43776, 'x')),
         {32768, 8192, 2048, 512, 128, 32, 32, 32, 32}},
        {"v2 PVRTC2 512x256", v2(512, 256, 0x18, std::string(32768, 'x')), {32768}},
        // Uncompressed chains keep their 2x2 and 1x1 levels.
        {"v2 RGBA8888 4x4 chain", v2(4, 4, 0x12, std::string(64 + 16 + 4, 'x')), {64, 16, 4}},
        {"v2 RGB565 2x1 chain", v2(2, 1, 0x13, std::string(4 + 2, 'x')), {4, 2}},
        {"v2 RGB888 3x1", v2(3, 1, 0x15, std::string(9, 'x')), {9}},
        {"v2 no data", v2(8, 8, 0x12, ""), {}},
        {"v3 RGBA8888 2 levels after metadata", v3(2, 2, kRGBA, k8888, 2, std::string(20, 'x'), false, "meta1234"),
         {16, 4}},
        {"v3 PVRTC4 RGBA", v3(8, 8, 3, 0, 1, std::string(32, 'x')), {32}},
        {"v3 no levels", v3(2, 2, kRGBA, k8888, 0, ""), {}},
        {"v2 PVRTC4 at the pixel budget", v2(4096, 4096, 0x19, std::string(8 << 20, 'x')), {8u << 20}},
    };
    // All cases share one loop, so SCOPED_TRACE tags each failure with its case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = parse(c.file);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(p.sizes, c.sizes);
    }
}

// Malformed headers are refused before any byte outside the file is touched (ASan watches).
TEST(QNTexturePVR, MalformedHeadersAreRefused) {
    ASSERT_TRUE(testsupport::ensureGLContext());
    // A valid 4x4 RGBA8888 file. The truncation case keeps only its first 51 bytes, too few for a
    // v2 header.
    std::string good2 = v2(4, 4, 0x12, std::string(64, 'x'));
    // A 4x4 RGBA8888 level needs 64 bytes and its 2x2 level 16, so 10 bytes fail level 0 and 72
    // bytes fail level 1. Seventeen 4-byte 1x1 levels fit the data but exceed 16 levels. For v3,
    // three levels of 4x4 need 84 bytes against the 64 given. 65536x65536 at 4 bytes a pixel needs
    // 2^34 bytes, more than a 32-bit length holds.
    const std::pair<const char*, std::string> cases[] = {
        {"shorter than a header", good2.substr(0, 51)},
        {"bad tag", v2(4, 4, 0x12, std::string(64, 'x')).replace(44, 4, "PVR?")},
        {"unknown v2 format", v2(4, 4, 0x99, std::string(64, 'x'))},
        {"v2 data length past the file", v2(4, 4, 0x12, std::string(64, 'x'), 0xFF, 1000)},
        {"v2 level larger than the data", v2(4, 4, 0x12, std::string(10, 'x'))},
        {"v2 level 1 cut short", v2(4, 4, 0x12, std::string(64 + 8, 'x'))},
        {"v2 more than 16 levels", v2(1, 1, 0x12, std::string(17 * 4, 'x'))},
        {"v2 zero width", v2(0, 4, 0x12, std::string(64, 'x'))},
        {"unknown v3 format", v3(2, 2, 0x12345678, 0, 1, std::string(16, 'x'))},
        {"v3 more than 16 levels", v3(1, 1, kRGBA, k8888, 17, std::string(17 * 4, 'x'))},
        {"v3 metadata past the file", v3(2, 2, kRGBA, k8888, 1, std::string(16, 'x'), false, "", 0xFFFFFFF0u)},
        {"v3 levels past the file", v3(4, 4, kRGBA, k8888, 3, std::string(64, 'x'))},
        {"v3 huge size", v3(0x10000, 0x10000, kRGBA, k8888, 1, std::string(16, 'x'))},
        // A texture is held to the pixel budget every picture has, its data whole or not.
        {"v2 PVRTC4 4100 x 4096, past the pixel budget", v2(4100, 4096, 0x19, std::string(1025 * 1024 * 8, 'x'))},
        {"v3 PVRTC4 4096 x 4100, past the pixel budget", v3(4096, 4100, 3, 0, 1, std::string(1024 * 1025 * 8, 'x'))},
    };
    // Every case must fail to parse. The pixel-budget cases carry complete data: 4100 / 4 = 1025
    // block columns of 8 bytes by 1024 rows. Only their pixel count, above 4096 x 4096, refuses
    // them.
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(parse(file).ok);
    }
}

TEST(QNTexturePVR, LoadsPlainCompressedAndContainerFiles) {
    ASSERT_TRUE(testsupport::ensureGLContext());
    testsupport::TempDir dir;
    // 2x2 RGBA8888 with its 1x1 level: red, green / blue, white; then grey.
    std::string levels = std::string("\xFF\0\0\xFF\0\xFF\0\xFF\0\0\xFF\xFF\xFF\xFF\xFF\xFF", 16) + "\x80\x80\x80\xFF";
    // Two levels, 16 bytes for 2x2 and 4 for 1x1, so the loaded texture must report 2 mipmaps.
    std::string file = v2(2, 2, 0x12, levels);
    testsupport::writeFile(dir.file("t.pvr"), file);

    // gz is only the output buffer for compress(), sized compressBound plus slack so the stream
    // fits. The .gz file is written separately through gzopen, in gzip form.
    std::string gz(compressBound(uLong(file.size())) + 32, '\0');
    {
        gzFile g = gzopen(dir.file("t.pvr.gz").c_str(), "wb");
        gzwrite(g, file.data(), unsigned(file.size()));
        gzclose(g);
    }
    // compress() reads packedLen as the buffer capacity and overwrites it with the stream length.
    // The substr below uses that length to trim the slack.
    uLongf packedLen = uLongf(gz.size());
    compress(reinterpret_cast<Bytef*>(gz.data()), &packedLen, reinterpret_cast<const Bytef*>(file.data()), uLong(file.size()));
    // A 32-bit value as four bytes, most significant first.
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // The container file is an 8-byte prefix, a zero word, the unpacked length as a big-endian
    // word, then the zlib stream.
    testsupport::writeFile(dir.file("t.pvr.qnz"),
                           std::string("QNZ!\0\0\0\2", 8) + be32(0) + be32(uint32_t(file.size())) + gz.substr(0, packedLen));

    // All three files must load to the same 2x2 RGBA8888 texture with a GL name, leaving no GL
    // error.
    for (const char* name : {"t.pvr", "t.pvr.gz", "t.pvr.qnz"}) {
        SCOPED_TRACE(name);
        auto pvr = Ref<QNTexturePVR>::adopt(new QNTexturePVR());
        ASSERT_TRUE(pvr->initWithContentsOfFile(dir.file(name)));
        EXPECT_NE(pvr->name(), 0u);
        EXPECT_EQ(pvr->numberOfMipmaps(), 2u);
        EXPECT_EQ(pvr->width(), 2u);
        EXPECT_EQ(pvr->format(), kQNTexture2DPixelFormat_RGBA8888);
        EXPECT_FALSE(pvr->forcePremultipliedAlpha());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    EXPECT_FALSE(QNTexturePVR::pvrTextureWithContentsOfURL("http://example.invalid/t.pvr"));
    EXPECT_TRUE(QNTexturePVR::pvrTextureWithContentsOfURL("file://" + dir.file("t.pvr")));
}

// Mesa has no PVRTC; BGRA8888 loads only where the configuration reports the extension.
TEST(QNTexturePVR, FormatsFollowTheGLExtensions) {
    ASSERT_TRUE(testsupport::ensureGLContext());
    testsupport::TempDir dir;
    const std::pair<const char*, std::string> cases[] = {
        {"pvrtc4", v2(8, 8, 0x19, std::string(32, 'x'))},
        {"pvrtc2 v3", v3(16, 8, 1, 0, 1, std::string(32, 'x'))},
    };
    // Both a v2 and a v3 PVRTC file must be refused by initWithContentsOfFile.
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        testsupport::writeFile(dir.file("f.pvr"), file);
        auto pvr = Ref<QNTexturePVR>::adopt(new QNTexturePVR());
        EXPECT_FALSE(pvr->initWithContentsOfFile(dir.file("f.pvr")));
    }
    // Drains every GL error the refused loads left queued, so later glGetError checks see only
    // their own.
    while (glGetError() != GL_NO_ERROR) {
    }

    testsupport::writeFile(dir.file("bgra.pvr"), v2(1, 1, 0x1A, std::string("\x10\x20\x30\xFF", 4)));
    auto bgra = Ref<QNTexture2D>::adopt(new QNTexture2D());
    bool loaded = bgra->initWithPVRFile(dir.file("bgra.pvr"));
    // The load result must match the extension support the configuration reports, whichever way
    // that goes.
    EXPECT_EQ(loaded, QNConfiguration::sharedConfiguration()->supportsBGRA8888());
    if (loaded) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bgra->name(), 0);
        uint8_t px[4] = {};
        // Pixels are read back only when the texture attaches as a complete colour buffer.
        // Otherwise only the load result is checked.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            EXPECT_EQ(px[0], 0x30);  // blue and red change places
            EXPECT_EQ(px[2], 0x10);
        }
        // Rebinds the framebuffer the test context reports as its default, not 0.
        glBindFramebuffer(GL_FRAMEBUFFER, testsupport::ensureGLContext()->defaultFramebuffer());
        glDeleteFramebuffers(1, &fbo);
    }
}

TEST(QNTexturePVR, PremultipliedFlagOfV3BeatsTheGlobalSetting) {
    ASSERT_TRUE(testsupport::ensureGLContext());
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("v2.pvr"), v2(1, 1, 0x12, "abcd"));
    testsupport::writeFile(dir.file("v3p.pvr"), v3(1, 1, kRGBA, k8888, 1, "abcd", true));
    testsupport::writeFile(dir.file("v3n.pvr"), v3(1, 1, kRGBA, k8888, 1, "abcd", false));
    // Each file is loaded under both global settings. v2 follows the global flag, while each v3
    // file keeps the flag in its header either way.
    for (bool global : {false, true}) {
        SCOPED_TRACE(global);
        QNTexture2D::PVRImagesHavePremultipliedAlpha(global);
        const std::pair<const char*, bool> cases[] = {{"v2.pvr", global}, {"v3p.pvr", true}, {"v3n.pvr", false}};
        for (const auto& [name, expected] : cases) {
            SCOPED_TRACE(name);
            auto tex = Ref<QNTexture2D>::adopt(new QNTexture2D());
            ASSERT_TRUE(tex->initWithPVRFile(dir.file(name)));
            EXPECT_EQ(tex->hasPremultipliedAlpha(), expected);
            // A 1x1 texture fills its texture, so maxS is 1.
            EXPECT_EQ(tex->maxS(), 1.0f);
            EXPECT_NE(tex->name(), 0u);
        }
    }
    // Sets the global flag back to false so later tests start from false.
    QNTexture2D::PVRImagesHavePremultipliedAlpha(false);
    auto missing = Ref<QNTexture2D>::adopt(new QNTexture2D());
    EXPECT_FALSE(missing->initWithPVRFile(dir.file("none.pvr")));
}
