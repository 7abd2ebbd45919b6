/*
 * Tests QNTextureAtlas edits on atlases built without a texture. make() tags each quad by its
 * top-left x, and tags() reads the order back after each insert, move, remove or resize. A second
 * test checks that edits past the capacity, or past the used quads, are refused with one log line
 * each. A third test counts buffer refills and draw calls to show the buffer is uploaded again
 * only after the quads change.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/gl/QNGLStateCache.h"
#include "engine/textures/QNTextureAtlas.h"
#include "support/GLTestContext.h"
#include "support/TestSupport.h"

namespace {

// Quad i is tagged by its top-left x.
_qnV3F_C4B_T2F_Quad tagged(float tag) {
    _qnV3F_C4B_T2F_Quad q{};
    q.tl.vertices.x = tag;
    return q;
}

class TextureAtlasTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testsupport::ensureGLContext()); }
    // An atlas of the given capacity holding quads tagged 0 .. n-1.
    Ref<QNTextureAtlas> make(unsigned capacity, unsigned n) {
        // The atlas takes a null texture here. Each updateQuad at index i raises totalQuads to i +
        // 1, so n updates leave n quads.
        Ref<QNTextureAtlas> a = Ref<QNTextureAtlas>::adopt(new QNTextureAtlas());
        EXPECT_TRUE(a->initWithTexture(nullptr, capacity));
        for (unsigned i = 0; i < n; ++i) {
            const auto q = tagged(float(i));
            a->updateQuad(&q, i);
        }
        return a;
    }
    static std::vector<int> tags(QNTextureAtlas* a) {
        std::vector<int> out;
        for (unsigned i = 0; i < a->totalQuads(); ++i) out.push_back(int(a->quadsForReading()[i].tl.vertices.x));
        return out;
    }
};

}  // namespace

TEST_F(TextureAtlasTest, EditsMoveTheRightQuads) {
    struct Case {
        const char* what;
        void (*edit)(QNTextureAtlas*);
        std::vector<int> expected;
    };
    // Every case starts from 10 quads in 12 slots, leaving room for the two-quad insert.
    // insertQuadFromIndex(from, to) takes one quad out and puts it at to, shifting the quads
    // between by one. moveQuadsFromIndex(from, amount, to) does the same for a run: quads 5 and 6
    // moved to index 2 push 2, 3 and 4 up by two. Resizing to 4 keeps only the first four.
    const Case cases[] = {
        {"insertQuadFromIndex 5 -> 2", [](QNTextureAtlas* a) { a->insertQuadFromIndex(5, 2); },
         {0, 1, 5, 2, 3, 4, 6, 7, 8, 9}},
        {"insertQuadFromIndex 2 -> 5", [](QNTextureAtlas* a) { a->insertQuadFromIndex(2, 5); },
         {0, 1, 3, 4, 5, 2, 6, 7, 8, 9}},
        {"move 2 quads 5 -> 2", [](QNTextureAtlas* a) { a->moveQuadsFromIndex(5, 2, 2); },
         {0, 1, 5, 6, 2, 3, 4, 7, 8, 9}},
        {"move 2 quads 2 -> 5", [](QNTextureAtlas* a) { a->moveQuadsFromIndex(2, 2, 5); },
         {0, 1, 4, 5, 6, 2, 3, 7, 8, 9}},
        {"remove at 3", [](QNTextureAtlas* a) { a->removeQuadAtIndex(3); }, {0, 1, 2, 4, 5, 6, 7, 8, 9}},
        {"remove 3 at 7", [](QNTextureAtlas* a) { a->removeQuadsAtIndex(7, 3); }, {0, 1, 2, 3, 4, 5, 6}},
        {"insert at 0", [](QNTextureAtlas* a) { auto q = tagged(42); a->insertQuad(&q, 0); },
         {42, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"insert at the end", [](QNTextureAtlas* a) { auto q = tagged(42); a->insertQuad(&q, 10); },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 42}},
        // Every quad behind the index moves, the last one included.
        {"insert two at 8", [](QNTextureAtlas* a) { _qnV3F_C4B_T2F_Quad q[2] = {tagged(40), tagged(41)};
                                                     a->insertQuads(q, 8, 2); },
         {0, 1, 2, 3, 4, 5, 6, 7, 40, 41, 8, 9}},
        {"resize to 4", [](QNTextureAtlas* a) { EXPECT_TRUE(a->resizeCapacity(4)); }, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<QNTextureAtlas> a = make(12, 10);
        c.edit(a);
        EXPECT_EQ(tags(a), c.expected);
    }
}

TEST_F(TextureAtlasTest, UpdateExtendsTheTotalAndEditsPastTheCapacityAreRefused) {
    Ref<QNTextureAtlas> a = make(10, 0);
    const auto q = tagged(7);
    // Updating index 9 of an empty atlas raises totalQuads to 10, filling it.
    a->updateQuad(&q, 9);
    EXPECT_EQ(a->totalQuads(), 10u);

    // Five refused edits follow, one log line each. They are an insert into the full atlas, an
    // update at index 10 (past capacity 10), growing the total past capacity, three quads into b
    // (2 used of 4), and an insert at index 3 past b's 2 used quads.
    testsupport::LogCapture log;
    a->insertQuad(&q, 3);  // full
    a->updateQuad(&q, 10);
    a->increaseTotalQuadsWith(1);
    Ref<QNTextureAtlas> b = make(4, 2);
    _qnV3F_C4B_T2F_Quad three[3] = {q, q, q};
    b->insertQuads(three, 0, 3);
    b->insertQuad(&q, 3);  // beyond the used ones
    EXPECT_EQ(a->totalQuads(), 10u);
    EXPECT_EQ(tags(b), (std::vector<int>{0, 1}));
    EXPECT_EQ(log.lines().size(), 5u);

    Ref<QNTextureAtlas> big = Ref<QNTextureAtlas>::adopt(new QNTextureAtlas());
    // A capacity above kQNTextureAtlasMaxQuads is refused both at init and on resize, and a
    // refused resize keeps the old capacity.
    EXPECT_FALSE(big->initWithTexture(nullptr, kQNTextureAtlasMaxQuads + 1));
    EXPECT_FALSE(b->resizeCapacity(kQNTextureAtlasMaxQuads + 1));
    EXPECT_EQ(b->capacity(), 4u);
}

TEST_F(TextureAtlasTest, TheBufferIsRefilledOnlyWhenNeeded) {
    Ref<QNTextureAtlas> a = make(8, 8);
    // drawCallsThisFrame is global, so it is reset before counting.
    drawCallsThisFrame = 0;
    a->drawNumberOfQuads(2);
    // The second draw finds nothing changed and draws without another upload.
    a->drawNumberOfQuads(2);
    EXPECT_EQ(a->bufferRefills(), 1u);
    // A larger draw finds its quads uploaded already.
    a->drawQuads();
    EXPECT_EQ(a->bufferRefills(), 1u);
    // Calling quads() counts as a change, so the next draw refills: four draws, two refills.
    a->quads();
    a->drawQuads();
    EXPECT_EQ(a->bufferRefills(), 2u);
    EXPECT_EQ(drawCallsThisFrame, 4u);

    // Removing everything is no edit, and drawing nothing draws nothing.
    a->removeAllQuads();
    EXPECT_FALSE(a->isDirty());
    a->drawQuads();
    EXPECT_EQ(drawCallsThisFrame, 4u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The description reports the emptied atlas as holding zero quads.
    EXPECT_NE(a->description().find("| totalQuads =  0>"), std::string::npos);
}
