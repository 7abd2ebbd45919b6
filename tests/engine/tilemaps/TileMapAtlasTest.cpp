/*
 * Checks that QNTileMapAtlas reads a TGA map image as tile cells, builds one quad per non-empty
 * cell from a shared tile image, and rejects maps it cannot read. The fixture writes the 32 x 8
 * tile image before each test. writeMap writes the 4 x 3 map that both tests then load by name.
 * quad reads the atlas's quads by index. The first test repeats under both pixel depths and both
 * content scales; the second checks exceptions, log lines and ignored cell lookups.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tilemaps/QNTileMapAtlas.h"
#include "engine/tilemaps/TileMapFixtures.h"
#include "support/TestSupport.h"

using namespace tilemaps;

namespace {

class TileMapAtlasTest : public SpriteTestBase {
protected:
    void SetUp() override {
        SpriteTestBase::SetUp();
        writeTilesPng(bundle.file("tiles.png"));
    }
    // A 4 x 3 map whose only tiles are 5 at (0, 2) and 2 at (1, 0); extra bytes 7, 9 on the first.
    void writeMap(int bits) {
        // Each cell adds blue, green, red, plus alpha 255 at 32 bits, so the map holds 36 or 48
        // bytes; the red byte is the tile number.
        std::string pixels;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                uint8_t r = 0, g = 0, b = 0;
                if (x == 0 && y == 2) r = 5, g = 7, b = 9;
                if (x == 1 && y == 0) r = 2;
                pixels += {char(b), char(g), char(r)};
                if (bits == 32) pixels += char(255);
            }
        }
        testsupport::writeFile(bundle.file("map.tga"), tga(4, 3, bits, pixels));
    }
    static const _qnV3F_C4B_T2F_Quad& quad(QNTileMapAtlas* a, unsigned i) {
        return a->textureAtlas()->quadsForReading()[i];
    }
};

}  // namespace

TEST_F(TileMapAtlasTest, NumbersCellsColumnByColumn) {
    for (int bits : {24, 32}) {
        for (float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, scale " + std::to_string(scale));
            globalContentScale = scale;
            writeMap(bits);
            // Tiles of 8 x 8 pixels: points shrink with the scale, texture coordinates do not.
            const unsigned t = unsigned(8 / scale);
            QNTileMapAtlas* a = QNTileMapAtlas::tileMapAtlasWithTileFile("tiles.png", "map.tga", t, t);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->itemsToRender(), 2);
            // Index 0 goes to (0, 2) even though (1, 0) comes first in the file, because cells are
            // numbered column by column.
            EXPECT_EQ(a->posToAtlasIndex(), (std::unordered_map<std::string, unsigned>{{"0,2", 0}, {"1,0", 1}}));
            EXPECT_EQ(a->textureAtlas()->totalQuads(), 2u);
            EXPECT_EQ(a->contentSize(), CGSizeMake(4.0f * float(t), 3.0f * float(t)));

            // Tile 5 of 4 per row: column 1, row 1.
            const float T = float(t);
            EXPECT_EQ(quad(a, 0).bl.vertices.x, 0);
            EXPECT_EQ(quad(a, 0).bl.vertices.y, 2 * T);
            EXPECT_EQ(quad(a, 0).tr.vertices.x, T);
            EXPECT_EQ(quad(a, 0).tr.vertices.y, 3 * T);
            // With 32 / 8 = 4 tiles per row, u runs from 1/4 to 2/4 and v from 1 to 2.
            EXPECT_EQ(quad(a, 0).tl.texCoords.u, 0.25f);
            EXPECT_EQ(quad(a, 0).tl.texCoords.v, 1.0f);
            EXPECT_EQ(quad(a, 0).br.texCoords.u, 0.5f);
            EXPECT_EQ(quad(a, 0).br.texCoords.v, 2.0f);
            // Tile 2 is column 2, so u starts at 2/4 = 0.5, and its cell (1, 0) starts at x = T.
            EXPECT_EQ(quad(a, 1).bl.vertices.x, T);
            EXPECT_EQ(quad(a, 1).bl.texCoords.u, 0.5f);

            EXPECT_EQ(a->tileAt(CGPointMake(0, 2)), (_qnColor3B{5, 7, 9}));
            // Cell (3, 1) lies inside the map but holds no tile, so all three bytes read back as
            // zero.
            EXPECT_EQ(a->tileAt(CGPointMake(3, 1)), (_qnColor3B{0, 0, 0}));

            // Only cells that hold a tile change.
            a->setTile({3, 0, 0}, CGPointMake(2, 2));
            EXPECT_EQ(a->tileAt(CGPointMake(2, 2)), (_qnColor3B{0, 0, 0}));
            a->setTile({3, 1, 1}, CGPointMake(1, 0));
            EXPECT_EQ(a->tileAt(CGPointMake(1, 0)), (_qnColor3B{3, 1, 1}));
            // The cell keeps quad index 1, and tile 3 moves its u to 3/4.
            EXPECT_EQ(quad(a, 1).bl.texCoords.u, 0.75f);
            // Tile 0 is drawn, and the cell then counts as empty.
            a->setTile({0, 0, 0}, CGPointMake(1, 0));
            EXPECT_EQ(quad(a, 1).bl.texCoords.u, 0.0f);
            // Once the cell reads as empty, setting tile 2 leaves both the cell and quad 1 as tile
            // 0 left them.
            a->setTile({2, 0, 0}, CGPointMake(1, 0));
            EXPECT_EQ(a->tileAt(CGPointMake(1, 0)), (_qnColor3B{0, 0, 0}));
            EXPECT_EQ(quad(a, 1).bl.texCoords.u, 0.0f);
        }
    }
}

TEST_F(TileMapAtlasTest, MapsThatCannotBeUsed) {
    // Map images that cannot be read as cells raise the named exception, with a line naming the file.
    testsupport::writeFile(bundle.file("gray.tga"), tga(2, 2, 8, std::string(4, '\1'), 3));
    testsupport::writeFile(bundle.file("short.tga"), tga(2, 2, 16, std::string(8, '\1')));
    testsupport::writeFile(bundle.file("cut.tga"), tga(4, 4, 24, std::string(5, '\1')));
    for (const char* name : {"gray.tga", "short.tga", "cut.tga", "missing.tga"}) {
        SCOPED_TRACE(name);
        testsupport::LogCapture log;
        try {
            QNTileMapAtlas::tileMapAtlasWithTileFile("tiles.png", name, 8, 8);
            // Reached only if loading returns instead of throwing.
            ADD_FAILURE() << "no exception";
        } catch (const QNTileMapAtlasLoadTGAException& e) {
            EXPECT_STREQ(e.name(), "TileMapAtlasLoadTGA");
            EXPECT_STREQ(e.what(), "TileMapAtas cannot load TGA file");
        }
        // Each failed load logs exactly one line, and that line must name the file.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(name), std::string::npos) << log.lines()[0];
    }

    // A tile image narrower than one tile cuts nothing.
    writeMap(24);
    testsupport::LogCapture log;
    // A tile width of 40 against the 32-pixel-wide image leaves no whole tile per row, so no atlas
    // is made.
    EXPECT_EQ(QNTileMapAtlas::tileMapAtlasWithTileFile("tiles.png", "map.tga", 40, 8), nullptr);
    EXPECT_TRUE(log.contains("tile image tiles.png is narrower than one tile of 40 points"));

    // Cells outside the map, and any after releaseMap, are ignored with a line.
    QNTileMapAtlas* a = QNTileMapAtlas::tileMapAtlasWithTileFile("tiles.png", "map.tga", 8, 8);
    ASSERT_NE(a, nullptr);
    log.clear();
    // x = 4 is one past the last of the 4 columns.
    EXPECT_EQ(a->tileAt(CGPointMake(4, 0)), (_qnColor3B{0, 0, 0}));
    a->setTile({1, 1, 1}, CGPointMake(0, -1));
    a->releaseMap();
    EXPECT_EQ(a->tgaInfo(), nullptr);
    EXPECT_EQ(a->tileAt(CGPointMake(0, 2)), (_qnColor3B{0, 0, 0}));
    // The three lines come from the two out-of-map cells and the lookup after releaseMap; the
    // quads built at load stay at 2.
    EXPECT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(a->textureAtlas()->totalQuads(), 2u);
}
