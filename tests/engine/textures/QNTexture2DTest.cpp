#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <vector>

#include "engine/gl/QNGLStateCache.h"
#include "engine/textures/QNTexture2D.h"
#include "engine/support/matrixStack.h"
#include "platform/image/Image.h"
#include "platform/text/Font.h"
#include "support/GLTestContext.h"
#include "support/TestSupport.h"

namespace {

// Reads the texture's storage back as RGBA bytes through a framebuffer.
std::vector<uint8_t> readBack(QNTexture2D* tex) {
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->name(), 0);
    std::vector<uint8_t> px;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        px.resize(size_t(tex->pixelsWide()) * tex->pixelsHigh() * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(tex->pixelsWide()), GLsizei(tex->pixelsHigh()), GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &fbo);
    return px;
}

std::vector<uint8_t> pixelAt(const std::vector<uint8_t>& px, QNTexture2D* tex, unsigned x, unsigned y) {
    size_t i = (size_t(y) * tex->pixelsWide() + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

Ref<CGImage> image(size_t w, size_t h, CGImageAlphaInfo info, std::vector<uint8_t> rgba, bool colorSpace = true) {
    return Ref<CGImage>::adopt(CGImage::create(w, h, info, colorSpace, std::move(rgba)));
}

Ref<QNTexture2D> fromImage(const CGImage* img) {
    auto tex = Ref<QNTexture2D>::adopt(new QNTexture2D());
    if (!tex->initWithCGImage(img, 2)) return nullptr;
    return tex;
}

// Each test restores the class-wide default it changes.
struct DefaultFormat {
    explicit DefaultFormat(QNTexture2DPixelFormat f) { QNTexture2D::setDefaultAlphaPixelFormat(f); }
    ~DefaultFormat() { QNTexture2D::setDefaultAlphaPixelFormat(kQNTexture2DPixelFormat_RGBA8888); }
};

}  // namespace

// Conversions keep the high bits; RGB5A1 turns alpha below 128 into transparent black.
TEST(QNTexture2D, ConvertsDecodedPixelsAndReadsBack) {
    ASSERT_TRUE(testsupport::ensureGLContext());
    struct Case {
        const char* name;
        QNTexture2DPixelFormat defaultFormat;
        CGImageAlphaInfo info;
        std::vector<uint8_t> pixel;  // premultiplied when the info says so
        QNTexture2DPixelFormat format;
        bool premultiplied;
        std::vector<uint8_t> readBack;
    };
    const Case cases[] = {
        {"RGBA8888 with alpha", kQNTexture2DPixelFormat_RGBA8888, kCGImageAlphaPremultipliedLast, {100, 50, 25, 128},
         kQNTexture2DPixelFormat_RGBA8888, true, {100, 50, 25, 128}},
        {"straight alpha is premultiplied", kQNTexture2DPixelFormat_RGBA8888, kCGImageAlphaLast, {200, 100, 50, 128},
         kQNTexture2DPixelFormat_RGBA8888, true, {100, 50, 25, 128}},
        {"opaque stays RGBA8888", kQNTexture2DPixelFormat_RGBA8888, kCGImageAlphaNoneSkipLast, {15, 200, 7, 0},
         kQNTexture2DPixelFormat_RGBA8888, false, {15, 200, 7, 255}},
        // 15 keeps its top 5 bits (1 -> 8); rounding would give 16.
        {"opaque under RGBA4444 becomes RGB565", kQNTexture2DPixelFormat_RGBA4444, kCGImageAlphaNoneSkipLast,
         {15, 0x7F, 0xFF, 0}, kQNTexture2DPixelFormat_RGB565, false, {8, 125, 255, 255}},
        {"RGBA4444", kQNTexture2DPixelFormat_RGBA4444, kCGImageAlphaPremultipliedLast, {0x1F, 0xF0, 0x48, 0x80},
         kQNTexture2DPixelFormat_RGBA4444, true, {0x11, 0xFF, 0x44, 0x88}},
        {"RGB5A1 opaque enough", kQNTexture2DPixelFormat_RGB5A1, kCGImageAlphaPremultipliedLast, {0x7F, 0x0F, 0x80, 128},
         kQNTexture2DPixelFormat_RGB5A1, true, {0x7B, 0x08, 0x84, 255}},
        {"RGB5A1 alpha below 128", kQNTexture2DPixelFormat_RGB5A1, kCGImageAlphaPremultipliedLast, {0x7F, 0x7F, 0x7F, 127},
         kQNTexture2DPixelFormat_RGB5A1, true, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultFormat f(c.defaultFormat);
        auto tex = fromImage(image(1, 1, c.info, c.pixel));
        ASSERT_TRUE(tex);
        EXPECT_EQ(tex->pixelFormat(), c.format);
        EXPECT_EQ(tex->hasPremultipliedAlpha(), c.premultiplied);
        EXPECT_EQ(tex->resolutionType(), 2);
        auto px = readBack(tex);
        ASSERT_FALSE(px.empty());
        auto got = pixelAt(px, tex, 0, 0);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.readBack[k], 1) << "channel " << k;
    }
}

// The image sits at the top of its storage, top row first; storage widths follow the row rules.
TEST(QNTexture2D, StorageSizesAndLayout) {
    ASSERT_TRUE(testsupport::ensureGLContext());
    struct Case {
        const char* name;
        QNTexture2DPixelFormat defaultFormat;
        CGImageAlphaInfo info;
        bool colorSpace;
        QNTexture2DPixelFormat format;
        unsigned storageWidth;
    };
    const Case cases[] = {
        {"RGB565 33 wide is stored 34", kQNTexture2DPixelFormat_RGBA4444, kCGImageAlphaNoneSkipLast, true,
         kQNTexture2DPixelFormat_RGB565, 34},
        {"RGBA8888 33 wide stays", kQNTexture2DPixelFormat_RGBA8888, kCGImageAlphaPremultipliedLast, true,
         kQNTexture2DPixelFormat_RGBA8888, 33},
        {"RGB888 never widens", kQNTexture2DPixelFormat_RGB888, kCGImageAlphaPremultipliedLast, true,
         kQNTexture2DPixelFormat_RGB888, 33},
        {"A8 mask 33 wide is stored 36", kQNTexture2DPixelFormat_RGBA8888, kCGImageAlphaOnly, false,
         kQNTexture2DPixelFormat_A8, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultFormat f(c.defaultFormat);
        // Top row red, bottom row blue.
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 33; ++x) {
                if (c.colorSpace) rgba.insert(rgba.end(), {uint8_t(y == 0 ? 255 : 0), 0, uint8_t(y == 2 ? 255 : 0), 255});
                else rgba.push_back(uint8_t(y == 0 ? 255 : 60));
            }
        auto tex = fromImage(image(33, 3, c.info, rgba, c.colorSpace));
        ASSERT_TRUE(tex);
        EXPECT_EQ(tex->pixelFormat(), c.format);
        EXPECT_EQ(tex->pixelsWide(), c.storageWidth);
        EXPECT_EQ(tex->pixelsHigh(), 3u);
        EXPECT_EQ(tex->contentSizeInPixels(), CGSizeMake(33, 3));
        EXPECT_FLOAT_EQ(tex->maxS(), 33.0f / float(c.storageWidth));
        EXPECT_FALSE(tex->hasPremultipliedAlpha() && !c.colorSpace);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        auto px = readBack(tex);
        if (px.empty()) continue;  // alpha-only textures cannot be read through a framebuffer
        // GL's row 0 is the first row in memory: the image's top row.
        EXPECT_EQ(pixelAt(px, tex, 5, 0)[0], 255);
        EXPECT_EQ(pixelAt(px, tex, 5, 2)[2], 255);
    }
}

TEST(QNTexture2D, RawUploadAndFailures) {
    ASSERT_TRUE(testsupport::ensureGLContext());
    // Rows of 6 bytes (power-of-two sides) must not be read as whole words.
    std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 10, 20, 30, 40, 50, 60};
    auto tex = Ref<QNTexture2D>::adopt(new QNTexture2D());
    ASSERT_TRUE(tex->initWithData(rgb.data(), kQNTexture2DPixelFormat_RGB888, 2, 2, CGSizeMake(2, 2)));
    auto px = readBack(tex);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(pixelAt(px, tex, 1, 0), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(pixelAt(px, tex, 0, 1), (std::vector<uint8_t>{10, 20, 30, 255}));
    EXPECT_EQ(pixelAt(px, tex, 1, 1), (std::vector<uint8_t>{40, 50, 60, 255}));
    EXPECT_EQ(tex->stringForFormat(), "RGB888");
    EXPECT_NE(tex->description().find("| Dimensions = 2x2 | Pixel format = RGB888 | Coordinates = (1.00, 1.00)>"),
              std::string::npos);

    EXPECT_EQ(QNTexture2D::bitsPerPixelForFormat(QNTexture2DPixelFormat(10)), 0xFFFFFFFFu);
    EXPECT_EQ(QNTexture2D::bitsPerPixelForFormat(kQNTexture2DPixelFormat_RGB888), 32u);

    auto i8 = Ref<QNTexture2D>::adopt(new QNTexture2D());
    EXPECT_THROW(i8->initWithData(rgb.data(), kQNTexture2DPixelFormat_I8, 2, 2, CGSizeMake(2, 2)), QNInternalInconsistency);
    {
        DefaultFormat f(kQNTexture2DPixelFormat_AI88);
        auto img = image(1, 1, kCGImageAlphaPremultipliedLast, {1, 2, 3, 4});
        auto t = Ref<QNTexture2D>::adopt(new QNTexture2D());
        EXPECT_THROW(t->initWithCGImage(img, 0), QNInternalInconsistency);
    }
    auto none = Ref<QNTexture2D>::adopt(new QNTexture2D());
    EXPECT_FALSE(none->initWithCGImage(nullptr, 0));

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    auto wide = image(size_t(maxSize) + 1, 1, kCGImageAlphaNoneSkipLast, std::vector<uint8_t>((size_t(maxSize) + 1) * 4, 9));
    auto big = Ref<QNTexture2D>::adopt(new QNTexture2D());
    EXPECT_FALSE(big->initWithCGImage(wide, 0));
}

TEST(QNTexture2D, TextTextures) {
    ASSERT_TRUE(testsupport::ensureGLContext());
    auto font = platform::fontWithName("Helvetica", 24);
    ASSERT_TRUE(font);
    CGSize measured = platform::sizeWithFont("Score 2:1", *font, CGSizeMake(FLT_MAX, FLT_MAX), 0);

    auto fitted = Ref<QNTexture2D>::adopt(new QNTexture2D());
    ASSERT_TRUE(fitted->initWithString("Score 2:1", "Helvetica", 24));
    EXPECT_EQ(fitted->contentSizeInPixels(), measured);
    EXPECT_EQ(fitted->pixelFormat(), kQNTexture2DPixelFormat_AI88);
    EXPECT_EQ(fitted->pixelsWide(), 128u);  // next power of two of the measured width
    EXPECT_FALSE(fitted->hasPremultipliedAlpha());

    auto boxed = Ref<QNTexture2D>::adopt(new QNTexture2D());
    ASSERT_TRUE(boxed->initWithString("Score", "Marker Felt", 20, CGSizeMake(100, 40), kQNTextAlignmentCenter,
                                      kQNVerticalTextAlignmentBottom, kQNLineBreakModeTailTruncation));
    EXPECT_EQ(boxed->contentSizeInPixels(), CGSizeMake(100, 40));
    EXPECT_EQ(boxed->pixelsWide(), 128u);
    EXPECT_EQ(boxed->pixelsHigh(), 64u);

    auto empty = Ref<QNTexture2D>::adopt(new QNTexture2D());
    ASSERT_TRUE(empty->initWithString("", "Helvetica", 24));
    EXPECT_EQ(empty->contentSizeInPixels(), CGSizeMake(1, 1));
    EXPECT_EQ(empty->pixelsWide(), 1u);

    auto unknown = Ref<QNTexture2D>::adopt(new QNTexture2D());
    EXPECT_FALSE(unknown->initWithString("x", "NoSuchFont", 24));
    auto huge = Ref<QNTexture2D>::adopt(new QNTexture2D());
    EXPECT_FALSE(huge->initWithString("x", "Helvetica", 24, CGSizeMake(1e9f, 10), kQNTextAlignmentLeft,
                                      kQNVerticalTextAlignmentTop));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A label that cannot fit in a texture is drawn empty and says why, once for the same request.
TEST(QNTexture2D, TextTooLargeForATextureSaysWhy) {
    ASSERT_TRUE(testsupport::ensureGLContext());
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);
    const std::string wide(size_t(maxSize) / 64, 'W');  // about twice the largest side at 128 pixels
    const std::string box = "Box";
    struct Case {
        const char* name;
        std::function<bool(QNTexture2D*)> init;
        std::string shown;
    };
    const Case cases[] = {
        {"measured", [&](QNTexture2D* t) { return t->initWithString(wide, "Helvetica", 128); },
         "the label \"" + wide.substr(0, 40) + "...\" needs "},
        {"boxed", [&](QNTexture2D* t) {
             return t->initWithString(box, "Helvetica", 24, CGSizeMake(float(maxSize) * 2, 10), kQNTextAlignmentLeft,
                                      kQNVerticalTextAlignmentTop);
         },
         "the label \"Box\" needs " + std::to_string(maxSize * 2) + " x 10 pixels, above the largest texture (" +
             std::to_string(maxSize) + "): it is drawn empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        for (int i = 0; i < 3; ++i) {
            auto texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
            EXPECT_FALSE(c.init(texture));
        }
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("quarnel: QNTexture2D: " + c.shown), std::string::npos) << log.lines()[0];
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(QNTexture2D, DrawInRectCoversTheRect) {
    platform::GLContext* ctx = testsupport::ensureGLContext(16, 16);
    ASSERT_TRUE(ctx);
    // Other GL tests leave a projection and cached state behind.
    glCacheInvalidate();
    setMatrixMode(QN_GL_PROJECTION);
    loadIdentityMatrix();
    setMatrixMode(QN_GL_MODELVIEW);
    loadIdentityMatrix();
    auto img = image(1, 1, kCGImageAlphaNoneSkipLast, {200, 10, 20, 255});
    auto tex = fromImage(img);
    ASSERT_TRUE(tex);
    ASSERT_TRUE(tex->shaderProgram());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // With identity matrices the rect is in clip space: (-1,-1)-(0,1) is the left half.
    tex->drawInRect(CGRectMake(-1, -1, 1, 2));
    uint8_t left[4], right[4];
    glReadPixels(2, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(13, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
    EXPECT_EQ(left[0], 200);
    EXPECT_EQ(left[1], 10);
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
