/*
 * Checks how a sprite fills its quad: texture coordinates for plain, flipped and rotated rects,
 * vertex positions for a trimmed frame with an offset, colours and blend function for
 * premultiplied and straight textures, and the null results of failed loads. Each test builds a
 * sprite through a factory, changes it with setters and then reads back the quad. So the tests
 * cover the order of creating the sprite, setting its rect or frame, flipping it and reading it.
 * Table cases run under SCOPED_TRACE so that a failing expectation names its case.
 */
#include <gtest/gtest.h>

#include "engine/fixtures/SpriteFixture.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteFrame.h"

namespace {

class SpriteTest : public SpriteTestBase {};

struct UV {
    float u, v;
};

// Compares one corner's texture coordinates; the corner name is pushed as a trace so a mismatch
// says which of the four vertices failed.
void expectUV(const _qnV3F_C4B_T2F& vertex, UV expected, const char* corner) {
    SCOPED_TRACE(corner);
    EXPECT_FLOAT_EQ(vertex.texCoords.u, expected.u);
    EXPECT_FLOAT_EQ(vertex.texCoords.v, expected.v);
}

}  // namespace

TEST_F(SpriteTest, TextureCoordinatesPlainFlippedAndRotated) {
    struct Case {
        const char* what;
        unsigned textureSize;
        float scale;
        CGRect rect;  // points
        bool rotated, flipX, flipY;
        UV bl, br, tl, tr;
    };
    // Coordinates are pixel positions divided by the texture size, with v = 0 at the top. Plain: a
    // 32 x 16 rect in a 64 texture spans u 0 to 0.5 and v 0 to 0.25. Rotated: the rect's height
    // sets the u span and its width the v span, so (10, 20, 30, 40) in a 100 texture gives u 0.1
    // to 0.5 and v 0.2 to 0.5.
    const Case cases[] = {
        {"plain", 64, 1, {{0, 0}, {32, 16}}, false, false, false, {0, 0.25f}, {0.5f, 0.25f}, {0, 0}, {0.5f, 0}},
        {"flip x", 64, 1, {{0, 0}, {32, 16}}, false, true, false, {0.5f, 0.25f}, {0, 0.25f}, {0.5f, 0}, {0, 0}},
        {"flip y", 64, 1, {{0, 0}, {32, 16}}, false, false, true, {0, 0}, {0.5f, 0}, {0, 0.25f}, {0.5f, 0.25f}},
        {"points at scale 2", 64, 2, {{0, 0}, {16, 8}}, false, false, false, {0, 0.25f}, {0.5f, 0.25f}, {0, 0}, {0.5f, 0}},
        {"rotated", 100, 1, {{10, 20}, {30, 40}}, true, false, false, {0.1f, 0.2f}, {0.1f, 0.5f}, {0.5f, 0.2f}, {0.5f, 0.5f}},
        {"rotated, flip x", 100, 1, {{10, 20}, {30, 40}}, true, true, false, {0.1f, 0.5f}, {0.1f, 0.2f}, {0.5f, 0.5f}, {0.5f, 0.2f}},
        {"rotated, flip y", 100, 1, {{10, 20}, {30, 40}}, true, false, true, {0.5f, 0.2f}, {0.5f, 0.5f}, {0.1f, 0.2f}, {0.1f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The content scale is set before the sprite is made so the points rect is converted at
        // that scale; at 2 the 16 x 8 points rect covers the same 32 x 16 pixels as the plain
        // case.
        globalContentScale = c.scale;
        QNSprite* s = QNSprite::spriteWithTexture(texture(c.textureSize, c.textureSize), c.rect);
        ASSERT_TRUE(s);
        // The rect is set again here because this call takes the rotation flag and the factory
        // call does not.
        s->setTextureRect(c.rect, c.rotated, c.rect.size);
        s->setFlipX(c.flipX);
        s->setFlipY(c.flipY);
        const _qnV3F_C4B_T2F_Quad q = s->quad();
        expectUV(q.bl, c.bl, "bl");
        expectUV(q.br, c.br, "br");
        expectUV(q.tl, c.tl, "tl");
        expectUV(q.tr, c.tr, "tr");
    }
}

TEST_F(SpriteTest, TrimmedFrameSitsAtItsOffset) {
    QNTexture2D* t = texture(64, 64);
    QNSpriteFrame* frame =
        QNSpriteFrame::frameWithTexture(t, CGRectMake(0, 0, 30, 20), false, CGPointMake(2, -3), CGSizeMake(40, 40));
    QNSprite* s = QNSprite::spriteWithSpriteFrame(frame);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->contentSize(), CGSizeMake(40, 40));
    // The trimmed rect is centred in its original 40 x 40 size and then moved by the offset: x =
    // (40 - 30) / 2 + 2 = 7 and y = (40 - 20) / 2 - 3 = 7. The top-right corner is 30 and 20
    // further, at (37, 27).
    EXPECT_EQ(s->offsetPosition(), CGPointMake(7, 7));
    _qnV3F_C4B_T2F_Quad q = s->quad();
    EXPECT_EQ(q.bl.vertices.x, 7);
    EXPECT_EQ(q.bl.vertices.y, 7);
    EXPECT_EQ(q.tr.vertices.x, 37);
    EXPECT_EQ(q.tr.vertices.y, 27);
    EXPECT_TRUE(s->isFrameDisplayed(frame));

    // Flipping on x mirrors the offset: (40 - 30) / 2 - 2 = 3, while y stays 7.
    s->setFlipX(true);
    EXPECT_EQ(s->offsetPosition(), CGPointMake(3, 7));
    EXPECT_EQ(s->quad().bl.vertices.x, 3);

    // What is shown comes back as an equal frame.
    QNSpriteFrame* shown = s->displayFrame();
    EXPECT_EQ(shown->rectInPixels(), frame->rectInPixels());
    EXPECT_EQ(shown->offsetInPixels(), frame->offsetInPixels());
    EXPECT_EQ(shown->originalSizeInPixels(), frame->originalSizeInPixels());
    EXPECT_TRUE(s->isFrameDisplayed(shown));
    // A frame whose rect differs by one pixel in height does not count as displayed.
    EXPECT_FALSE(s->isFrameDisplayed(QNSpriteFrame::frameWithTexture(t, CGRectMake(0, 0, 30, 21))));
}

TEST_F(SpriteTest, OpacityIsPremultipliedIntoColourOnlyForPremultipliedTextures) {
    struct Case {
        const char* what;
        bool premultiplied;
        _qnColor3B color;
        uint8_t opacity;
        _qnColor4B expected;
        _qnBlendFunc blend;
    };
    // With premultiplied textures the colour is scaled by opacity / 255: 255 at 128 gives 128, and
    // the tint 200, 100, 0 at 51 gives 40, 20, 0. Straight textures keep the colour and blend with
    // source alpha instead of one.
    const Case cases[] = {
        {"premultiplied", true, {255, 255, 255}, 128, {128, 128, 128, 128}, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}},
        {"straight", false, {255, 255, 255}, 128, {255, 255, 255, 128}, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}},
        {"premultiplied tint", true, {200, 100, 0}, 51, {40, 20, 0, 51}, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QNTexture2D* t = c.premultiplied ? premultipliedTexture(8, 8) : texture(8, 8);
        QNSprite* s = QNSprite::spriteWithTexture(t);
        s->setColor(c.color);
        s->setOpacity(c.opacity);
        const _qnV3F_C4B_T2F_Quad q = s->quad();
        EXPECT_EQ(q.bl.colors, c.expected);
        EXPECT_EQ(q.tr.colors, c.expected);
        EXPECT_EQ(s->blendFunc().src, c.blend.src);
        EXPECT_EQ(s->blendFunc().dst, c.blend.dst);
        EXPECT_EQ(s->doesOpacityModifyRGB(), c.premultiplied);
    }
}

// Each failing path returns nullptr: a missing file, an unknown frame name and a null frame.
TEST_F(SpriteTest, FilesThatDoNotLoadGiveNoSprite) {
    testsupport::LogCapture log;
    EXPECT_EQ(QNSprite::spriteWithFile("missing.png"), nullptr);
    EXPECT_EQ(QNSprite::spriteWithSpriteFrameName("nothing.png"), nullptr);
    EXPECT_EQ(QNSprite::spriteWithSpriteFrame(nullptr), nullptr);
    testsupport::writeSolidPng(bundle.file("ok.png"), 6, 4, 255, 0, 0, 255);
    QNSprite* s = QNSprite::spriteWithFile("ok.png");
    ASSERT_TRUE(s);
    // A 6 x 4 image written into the bundle gives a texture rect of its full size.
    EXPECT_EQ(s->textureRect(), CGRectMake(0, 0, 6, 4));
    EXPECT_NE(s->description().find("| Rect = (0.00,0.00,6.00,4.00) | tag = -1 | atlasIndex = 4294967295>"),
              std::string::npos);
}
