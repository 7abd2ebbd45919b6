/*
 * Tests QNTMXLayer on maps generated by the tile-map fixtures. It covers tile placement for each
 * orientation, vertex depth and the alpha-test shader taken from layer properties, and edits that
 * must keep the atlas and the tile sprites consistent. It also covers flag bits turned into flips
 * and turns, headless rendering, how a map numbers its drawable layers, and the per-layer quad
 * limit. Most tests build through single(), a one-layer map. expectConsistent checks the invariant
 * tying the tile array, the atlas index array, the atlas and each child sprite together. Matrix
 * stacks are freed around every test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fixtures/GLTestHelpers.h"
#include "engine/fixtures/NodeFixture.h"
#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/support/matrixStack.h"
#include "engine/tilemaps/QNTMXTiledMap.h"
#include "engine/tilemaps/TileMapFixtures.h"
#include "support/TestSupport.h"

using namespace tilemaps;

namespace {

constexpr uint32_t H = kQNTMXTileHorizontalFlag, V = kQNTMXTileVerticalFlag, D = kQNTMXTileDiagonalFlag;

class TMXLayerTest : public SpriteTestBase {
protected:
    // Frees the matrix stacks before and after the test so no stack state passes between tests,
    // and writes the tileset image into the bundle each time.
    void SetUp() override {
        SpriteTestBase::SetUp();
        freeMatrixStacks();
        writeTilesPng(bundle.file("tiles.png"));
    }
    void TearDown() override {
        freeMatrixStacks();
        SpriteTestBase::TearDown();
    }
    // Builds from XML text with an empty folder. Gives null when the map cannot be read.
    QNTMXTiledMap* build(const std::string& text) { return QNTMXTiledMap::tiledMapWithXML(text, ""); }
    // One layer "l" of w x h tiles on 8 x 8 tiles of a 32 x 8 image.
    QNTMXLayer* single(int w, int h, const std::vector<uint32_t>& gids, const std::string& properties = "",
                       int tw = 8, int th = 8, const std::string& orientation = "orthogonal") {
        // Gives null if the map is refused or the layer was not built, for instance when its tiles
        // exceed the layer limit.
        QNTMXTiledMap* m = build(map(tileset(1) + layer("l", w, h, gids, "zlib", "", properties), w, h, tw, th,
                                     orientation));
        return m ? m->layerNamed("l") : nullptr;
    }
    // The invariant: one quad per non-empty tile in tile-index order, and every tile sprite at its quad.
    static void expectConsistent(QNTMXLayer* l) {
        std::vector<uint32_t> expected;
        // A tile counts as non-empty when its bits under kQNTMXFlippedMask are nonzero. Those
        // indices, in order, are what the atlas index array must hold.
        for (uint32_t i = 0; i < l->tiles().size(); ++i)
            if (l->tiles()[i] & kQNTMXFlippedMask) expected.push_back(i);
        const qnValueArray* a = l->atlasIndexArray();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(a->arr, a->arr + a->num), expected);
        EXPECT_EQ(l->textureAtlas()->totalQuads(), expected.size());
        // Each child sprite's atlasIndex must point at the entry holding its own tile index, which
        // is kept in its tag.
        for (uint32_t i = 0; i < l->children()->count(); ++i) {
            auto* s = static_cast<QNSprite*>(l->children()->objectAtIndex(i));
            ASSERT_LT(s->atlasIndex(), a->num);
            EXPECT_EQ(int(a->arr[s->atlasIndex()]), s->tag());
        }
    }
    static _qnTex2F texCoordsOf(QNTMXLayer* l, unsigned quad) {
        return l->textureAtlas()->quadsForReading()[quad].bl.texCoords;
    }
};

}  // namespace

TEST_F(TMXLayerTest, PlacesTilesByOrientation) {
    std::vector<uint32_t> full(3 * 10, 1);
    QNTMXLayer* ortho = single(3, 10, full, "", 32, 32);
    ASSERT_NE(ortho, nullptr);
    // Orthogonal: x is the column times 32, and y counts rows from the top. Row 0 is at (10 - 1 -
    // 0) * 32 = 288, row 9 at 0.
    expectPoint(ortho->positionAt(CGPointMake(0, 0)), 0, 288, "ortho (0, 0)");
    expectPoint(ortho->positionAt(CGPointMake(2, 9)), 64, 0, "ortho (2, 9)");
    const _qnV3F_C4B_T2F_Quad& first = ortho->textureAtlas()->quadsForReading()[0];
    expectPoint(CGPointMake(first.bl.vertices.x, first.bl.vertices.y), 0, 288, "quad of tile (0, 0)");
    EXPECT_EQ(ortho->contentSize(), CGSizeMake(96, 320));
    EXPECT_EQ(ortho->vertexZForPos(CGPointMake(1, 1)), 0);

    std::vector<uint32_t> square(100, 1);
    QNTMXLayer* iso = single(10, 10, square, "", 32, 16, "isometric");
    ASSERT_NE(iso, nullptr);
    // Each step in x moves 16 right and 8 down. (0, 0) is at 144, 144, and (9, 0) at 144 + 9 * 16,
    // 144 - 9 * 8. The one-column offset shows the same step, 16, -8.
    expectPoint(iso->positionAt(CGPointMake(0, 0)), 144, 144, "iso (0, 0)");
    expectPoint(iso->positionAt(CGPointMake(9, 0)), 288, 72, "iso (9, 0)");
    expectPoint(iso->calculateLayerOffset(CGPointMake(1, 0)), 16, -8, "iso offset");

    QNTMXLayer* hex = single(10, 10, square, "", 32, 32, "hexagonal");
    ASSERT_NE(hex, nullptr);
    // Columns step 24, three quarters of 32. The odd column sits half a tile below the even ones,
    // 272 against 288 in row 0.
    expectPoint(hex->positionAt(CGPointMake(1, 0)), 24, 272, "hex odd column");
    expectPoint(hex->positionAt(CGPointMake(2, 0)), 48, 288, "hex even column");
    expectPoint(hex->calculateLayerOffset(CGPointMake(1, 1)), 0, 0, "hex offset");

    // An orientation that no file can name places everything at the origin.
    hex->setLayerOrientation(7);
    expectPoint(hex->positionAt(CGPointMake(3, 3)), 0, 0, "unknown");

    // Offsets in tiles; points follow the content scale.
    QNTMXTiledMap* m = build(map(tileset(1) + layer("l", 2, 2, {1, 1, 1, 1}, "", " x=\"2\" y=\"-1\""), 2, 2, 32, 32));
    ASSERT_NE(m, nullptr);
    expectPoint(m->layerNamed("l")->position(), 64, 32, "ortho offset");
    // At content scale 2, pixel sizes halve in points. Column 2 is at 64 / 2 = 32, and the 8-pixel
    // tile rect becomes 4 x 4.
    globalContentScale = 2;
    QNTMXLayer* retina = single(3, 10, full, "", 32, 32);
    ASSERT_NE(retina, nullptr);
    expectPoint(retina->positionAt(CGPointMake(2, 9)), 32, 0, "scale 2");
    EXPECT_EQ(retina->reusedTile()->textureRect(), CGRectMake(0, 0, 4, 4));
}

TEST_F(TMXLayerTest, VertexDepthFromTheLayerProperty) {
    const std::string automatic =
        "<property name=\"qn_vertexz\" value=\"automatic\"/><property name=\"qn_alpha_func\" value=\"0.5\"/>";
    QNTMXLayer* ortho = single(3, 10, std::vector<uint32_t>(30, 1), automatic, 32, 32);
    ASSERT_NE(ortho, nullptr);
    EXPECT_TRUE(ortho->useAutomaticVertexZ());
    // Automatic depth on an orthogonal layer is -(rows - y), so row 0 is at -10 and row 9 at -1.
    // Quad y * 3 is the first tile of row y, and its vertices carry that depth.
    for (unsigned y : {0u, 4u, 9u}) {
        EXPECT_EQ(ortho->vertexZForPos(CGPointMake(1, float(y))), -(10 - int(y)));
        EXPECT_EQ(ortho->textureAtlas()->quadsForReading()[y * 3].bl.vertices.z, -(10.0f - float(y)));
    }
    // qn_alpha_func switches the layer to the alpha-test program and sets its alpha uniform to the
    // property's value.
    QNGLProgram* alphaTest = QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColorAlphaTest);
    ASSERT_NE(alphaTest, nullptr);
    EXPECT_EQ(ortho->shaderProgram(), alphaTest);
    GLfloat alpha = -1;
    glGetUniformfv(alphaTest->program(), alphaTest->uniformLocationForName(kQNUniformAlphaTestValue), &alpha);
    EXPECT_EQ(alpha, 0.5f);
    // The program is shared through the shader cache, so its uniform is set back to 0 afterwards.
    // use() comes first because GL sets uniforms on the bound program.
    alphaTest->use();
    alphaTest->setUniformLocationWithF1(alphaTest->uniformLocationForName(kQNUniformAlphaTestValue), 0);

    QNTMXLayer* iso = single(10, 10, std::vector<uint32_t>(100, 1), automatic, 32, 16, "isometric");
    ASSERT_NE(iso, nullptr);
    // Isometric automatic depth here is -(w + h - x - y): -(20 - 3 - 4) = -13, and -20 at the
    // origin.
    EXPECT_EQ(iso->vertexZForPos(CGPointMake(3, 4)), -(20 - 3 - 4));
    EXPECT_EQ(iso->vertexZForPos(CGPointMake(0, 0)), -20);

    // A fixed qn_vertexz applies to all three quads of the three non-empty tiles. Without
    // qn_alpha_func the layer keeps the plain textured program.
    QNTMXLayer* fixed = single(2, 2, {1, 1, 0, 1}, "<property name=\"qn_vertexz\" value=\"-5\"/>");
    ASSERT_NE(fixed, nullptr);
    EXPECT_FALSE(fixed->useAutomaticVertexZ());
    EXPECT_EQ(fixed->vertexZvalue(), -5);
    for (unsigned q = 0; q < 3; ++q) EXPECT_EQ(fixed->textureAtlas()->quadsForReading()[q].tr.vertices.z, -5.0f);
    EXPECT_EQ(fixed->shaderProgram(), QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColor));
}

TEST_F(TMXLayerTest, EditsKeepOneQuadPerTileInIndexOrder) {
    // 4 x 3; tiles at indices 0, 2, 5 and 11.
    QNTMXLayer* l = single(4, 3, {1, 0, 2, 0, 0, 3, 0, 0, 0, 0, 0, 4});
    ASSERT_NE(l, nullptr);
    expectConsistent(l);
    EXPECT_FALSE(l->setupTiles());  // once only
    expectConsistent(l);
    EXPECT_EQ(l->minGID(), 1u);
    EXPECT_EQ(l->maxGID(), 4u);
    EXPECT_EQ(l->tileAt(CGPointMake(1, 2)), nullptr);

    // Tile (3, 2) is index 2 * 4 + 3 = 11, the fourth non-empty tile, so its sprite takes atlas
    // index 3. tileAt hands back the same sprite on a second call.
    QNSprite* last = l->tileAt(CGPointMake(3, 2));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(l->tileAt(CGPointMake(3, 2)), last);
    EXPECT_EQ(last->tag(), 11);
    EXPECT_EQ(last->atlasIndex(), 3u);
    QNSprite* second = l->tileAt(CGPointMake(2, 0));
    EXPECT_EQ(second->atlasIndex(), 1u);
    // Tile (2, 0) sits at 2 * 8 = 16 across and (3 - 1 - 0) * 8 = 16 up.
    EXPECT_EQ(second->position(), CGPointMake(16, 16));

    // A new tile's quad goes in tile order; the tile sprites behind it move up.
    l->setTileGID(2, CGPointMake(1, 0));
    expectConsistent(l);
    EXPECT_EQ(second->atlasIndex(), 2u);
    EXPECT_EQ(last->atlasIndex(), 4u);
    EXPECT_EQ(l->tileGIDAt(CGPointMake(1, 0)), 2u);
    // Quads 1 and 2 now both show GID 2, so their texture coordinates match.
    EXPECT_EQ(texCoordsOf(l, 1).u, texCoordsOf(l, 2).u);

    // The same GID and flags again change nothing.
    std::vector<_qnV3F_C4B_T2F_Quad> before(l->textureAtlas()->quadsForReading(),
                                            l->textureAtlas()->quadsForReading() + 5);
    l->setTileGID(2, CGPointMake(1, 0));
    EXPECT_EQ(std::memcmp(before.data(), l->textureAtlas()->quadsForReading(), before.size() * sizeof before[0]), 0);

    l->removeTileAt(CGPointMake(1, 0));
    expectConsistent(l);
    // Removing the tile takes out quad 1, and the sprites behind it move back down by one.
    EXPECT_EQ(second->atlasIndex(), 1u);
    EXPECT_EQ(last->atlasIndex(), 3u);

    // A tile without a sprite gets its quad rewritten in place.
    l->setTileGID(4, CGPointMake(0, 0));
    // GID 4 is the last of four 8-pixel tiles across the 32-pixel image, so its u starts at 24 /
    // 32 = 0.75.
    EXPECT_FLOAT_EQ(texCoordsOf(l, 0).u, 0.75f);
    expectConsistent(l);

    // Flags on a tile sprite, then flags 0: the old flip goes.
    l->setTileGID(3, CGPointMake(2, 0), H);
    EXPECT_TRUE(second->flipX());
    uint32_t flags = 0;
    EXPECT_EQ(l->tileGIDAt(CGPointMake(2, 0), &flags), 3u);
    EXPECT_EQ(flags, H);
    l->setTileGID(3, CGPointMake(2, 0));
    EXPECT_FALSE(second->flipX());
    // GID 3 is column 2, so its rect starts at x = 16.
    EXPECT_EQ(second->textureRect(), CGRectMake(16, 0, 8, 8));

    // Removing a tile sprite empties its tile.
    last->removeFromParentAndCleanup(true);
    EXPECT_EQ(l->tileGIDAt(CGPointMake(3, 2)), 0u);
    expectConsistent(l);
    l->setTileGID(0, CGPointMake(2, 0));
    EXPECT_EQ(l->children()->count(), 0u);
    expectConsistent(l);

    // Children come only from tileAt.
    testsupport::LogCapture log;
    // A sprite added directly is refused with a log line. That line and the four below make the
    // five counted.
    l->addChild(QNSprite::spriteWithTexture(l->texture()), 0, 0);
    EXPECT_EQ(l->children()->count(), 0u);
    // Outside the layer: nothing, with a line each.
    EXPECT_EQ(l->tileAt(CGPointMake(4, 0)), nullptr);
    EXPECT_EQ(l->tileGIDAt(CGPointMake(0, 3)), 0u);
    l->setTileGID(1, CGPointMake(-1, 0));
    l->removeTileAt(CGPointMake(0, 99));
    EXPECT_EQ(log.lines().size(), 5u);
    expectConsistent(l);

    // After releaseMap, reads give 0 and setTileGID adds no quad. The two quads left are those of
    // tiles 0 and 5.
    l->releaseMap();
    EXPECT_EQ(l->tileGIDAt(CGPointMake(0, 0)), 0u);
    l->setTileGID(1, CGPointMake(1, 1));
    EXPECT_EQ(l->textureAtlas()->totalQuads(), 2u);
}

TEST_F(TMXLayerTest, FlipsAndTurnsByTheFlagBits) {
    // Expected results for each flag set. D alone becomes a 270-degree turn with a horizontal
    // flip, and D with both H and V a 90-degree turn with a horizontal flip.
    struct Case {
        uint32_t flags;
        float rotation;
        bool flipX, flipY;
    } cases[] = {
        {H, 0, true, false},      {V, 0, false, true},     {H | V, 0, true, true},
        {D, 270, true, false},    {D | H, 90, false, false}, {D | V, 270, false, false},
        {D | H | V, 90, true, false},
    };
    std::vector<uint32_t> gids;
    // Every tile uses GID 4 with one flag set, in case order, so tile i and quad i belong to case
    // i.
    for (const Case& c : cases) gids.push_back(4 | c.flags);
    QNTMXLayer* l = single(int(gids.size()), 1, gids);
    ASSERT_NE(l, nullptr);
    for (unsigned i = 0; i < gids.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // Copied before the tile's sprite exists, so the quad the layer built can be compared with
        // what the sprite writes after updateTransform.
        const _qnV3F_C4B_T2F_Quad built = l->textureAtlas()->quadsForReading()[i];
        QNSprite* s = l->tileAt(CGPointMake(float(i), 0));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->rotation(), c.rotation);
        EXPECT_EQ(s->flipX(), c.flipX);
        EXPECT_EQ(s->flipY(), c.flipY);
        if (c.flags & D) {
            EXPECT_EQ(s->anchorPoint(), CGPointMake(0.5f, 0.5f));
            // Diagonal tiles turn about their centre, 8 * i + 4 across and 4 up.
            EXPECT_EQ(s->position(), CGPointMake(8.0f * float(i) + 4, 4));
        }
        // The tile's sprite draws the tile exactly as the layer built it.
        s->updateTransform();
        EXPECT_EQ(std::memcmp(&built, &l->textureAtlas()->quadsForReading()[i], sizeof built), 0);
    }
}

TEST_F(TMXLayerTest, RendersTilesHeadless) {
    // Each tile covers an 8 x 8 quarter of the 16 x 16 target, with tile row 0 at the top. y 12
    // samples the top row and y 4 the bottom one.
    REQUIRE_GL(16, 16);
    // Top row red, green; bottom row blue and the half-and-half tile mirrored.
    QNTMXTiledMap* m = build(map(tileset(1) + layer("l", 2, 2, {1, 2, 3, 4 | H}, "gzip"), 2, 2));
    ASSERT_NE(m, nullptr);
    m->visit();
    using P = std::array<uint8_t, 4>;
    EXPECT_EQ(gltest::pixelAt(4, 12), (P{255, 0, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(12, 12), (P{0, 255, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(4, 4), (P{0, 0, 255, 255}));
    // x 10 and 14 sample the two halves of the mirrored tile.
    EXPECT_EQ(gltest::pixelAt(10, 4), (P{0, 255, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(14, 4), (P{255, 0, 0, 255}));

    // An edit shows at the next draw.
    m->layerNamed("l")->setTileGID(3, CGPointMake(1, 0));
    m->layerNamed("l")->removeTileAt(CGPointMake(0, 0));
    glClear(GL_COLOR_BUFFER_BIT);
    m->visit();
    // Tile (0, 0) is gone, so the clear colour shows there, and tile (1, 0) now shows GID 3.
    EXPECT_EQ(gltest::pixelAt(4, 12), (P{0, 0, 0, 255}));
    EXPECT_EQ(gltest::pixelAt(12, 12), (P{0, 0, 255, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TMXLayerTest, TheMapNumbersTheLayersItCanDraw) {
    testsupport::LogCapture log;
    QNTMXTiledMap* m = build(map(
        "<properties><property name=\"weather\" value=\"rain\"/></properties>" + tileset(1) +
            "<tileset firstgid=\"5\" name=\"second\" tilewidth=\"8\" tileheight=\"8\">"
            "<image source=\"tiles.png\"/><tile id=\"1\"><properties><property name=\"goal\" value=\"1\"/>"
            "</properties></tile></tileset>" +
            layer("first", 2, 2, {1, 0, 0, 2}) + layer("hidden", 2, 2, {1, 1, 1, 1}, "", " visible=\"0\"") +
            "<layer name=\"csv\" width=\"2\" height=\"2\"><data encoding=\"csv\">1,1,1,1</data></layer>" +
            layer("empty", 2, 2, {0, 0, 0, 0}) + layer("third", 3, 1, {6, 5, 6}) +
            "<objectgroup name=\"marks\"><object name=\"spot\" x=\"1\" y=\"1\"/></objectgroup>",
        3, 2));
    ASSERT_NE(m, nullptr);
    // Only first and third are built. hidden is not visible, csv has no data that was read, and
    // empty uses no tileset.
    ASSERT_EQ(m->children()->count(), 2u);
    QNTMXLayer* first = m->layerNamed("first");
    QNTMXLayer* third = m->layerNamed("third");
    ASSERT_TRUE(first && third);
    // Tags and z order count the built layers only, so third gets 1 though it is the fifth layer
    // in the file.
    EXPECT_EQ(first->tag(), 0);
    EXPECT_EQ(first->zOrder(), 0);
    EXPECT_EQ(third->tag(), 1);
    EXPECT_EQ(third->zOrder(), 1);
    EXPECT_EQ(m->layerNamed("hidden"), nullptr);
    // The last tileset that the layer's tiles reach.
    EXPECT_EQ(first->tileset()->firstGid(), 1u);
    // Third's GIDs 5 and 6 fall in the second tileset, which starts at 5.
    EXPECT_EQ(third->tileset()->name(), "second");
    EXPECT_EQ(m->contentSize(), CGSizeMake(24, 16));
    EXPECT_EQ(m->mapSize(), CGSizeMake(3, 2));
    EXPECT_EQ(m->tileSize(), CGSizeMake(8, 8));
    EXPECT_EQ(m->propertyNamed("weather"), "rain");
    EXPECT_EQ(m->propertyNamed("wind"), "");
    // GID 6 is tile id 1 of the tileset starting at 5, the tile with the goal property. GID 7 has
    // no properties.
    ASSERT_NE(m->propertiesForGID(6), nullptr);
    EXPECT_EQ(m->propertiesForGID(6)->at("goal"), "1");
    EXPECT_EQ(m->propertiesForGID(7), nullptr);
    ASSERT_NE(m->objectGroupNamed("marks"), nullptr);
    EXPECT_EQ(m->objectGroupNamed("none"), nullptr);
    // The layers that cannot be drawn said so.
    EXPECT_TRUE(log.contains("layer \"csv\" holds csv data"));
    EXPECT_TRUE(log.contains("layer \"csv\" has no tile data that was read, skipped"));
    EXPECT_TRUE(log.contains("layer \"empty\" has no tile of any tileset, skipped"));
    EXPECT_EQ(log.lines().size(), 3u);

    // A missing tileset image: the layer is left out with its line.
    log.clear();
    QNTMXTiledMap* noImage = build(map(tileset(1, "nothere.png") + layer("l", 1, 1, {1}), 1, 1));
    ASSERT_NE(noImage, nullptr);
    EXPECT_EQ(noImage->children(), nullptr);
    EXPECT_TRUE(log.contains("layer \"l\": cannot load the tileset image \"nothere.png\""));
}

TEST_F(TMXLayerTest, LayersBeyondOneAtlasAreRefused) {
    testsupport::LogCapture log;
    // 130 x 130 = 16900 tiles, above 16384, so the layer is not built and single() gives null.
    EXPECT_EQ(single(130, 130, std::vector<uint32_t>(130 * 130, 1)), nullptr);
    EXPECT_TRUE(log.contains("layer \"l\" has 16900 tiles, more than the 16384 one layer can draw"));

    // A full layer takes no more tiles.
    std::vector<uint32_t> gids(128 * 129, 1);
    std::fill(gids.end() - 128, gids.end(), 0u);
    QNTMXLayer* full = single(128, 129, gids);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->textureAtlas()->totalQuads(), 16384u);
    log.clear();
    // A new tile in the empty last row would need one quad more than 16384, so it is refused and
    // stays 0.
    full->setTileGID(2, CGPointMake(0, 128));
    EXPECT_EQ(full->tileGIDAt(CGPointMake(0, 128)), 0u);
    EXPECT_TRUE(log.contains("already draws 16384 tiles, the most one layer can; tile refused"));
    // Changing a tile that has a quad still works.
    full->setTileGID(2, CGPointMake(5, 5));
    EXPECT_EQ(full->tileGIDAt(CGPointMake(5, 5)), 2u);
    EXPECT_EQ(full->textureAtlas()->totalQuads(), 16384u);
}
