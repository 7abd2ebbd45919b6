/*
 * Tests QNTMXMapInfo, the parsed form of a TMX map. Maps and external tilesets are written into
 * the fixture's bundle and read back through formatWithTMXFile or formatWithXML. Cases cover each
 * base64 compression, skipped encodings, attributes, properties and objects, and tile rectangles.
 * They also cover damaged or oversized data, names that must stay below the map's folder,
 * unreadable maps, and the budgets on what a map may build or read. Refusals are checked through
 * captured log lines, which name the file, the layer where there is one, and the reason.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/tilemaps/QNTMXMapInfo.h"
#include "engine/tilemaps/QNTMXTiledMap.h"
#include "engine/tilemaps/TileMapFixtures.h"
#include "support/TestSupport.h"

using namespace tilemaps;

namespace {

class TMXMapInfoTest : public SpriteTestBase {
protected:
    // Creates the parent folders first so names that include a folder can be written.
    void write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(bundle.file(name)).parent_path());
        testsupport::writeFile(bundle.file(name), text);
    }
    QNTMXMapInfo* read(const std::string& text) {
        write("m.tmx", text);
        // The bare name is passed, and the file is found in the bundle it was written to.
        return QNTMXMapInfo::formatWithTMXFile("m.tmx");
    }
    // Row-major GIDs with two empty cells and a horizontal flag on the third, used as the
    // well-formed layer throughout.
    const std::vector<uint32_t> gids{1, 0, 2 | kQNTMXTileHorizontalFlag, 3, 4, 0};  // 3 x 2
};

}  // namespace

TEST_F(TMXMapInfoTest, ReadsEachBase64FormWithAnExternalTileset) {
    // The tileset sits in a folder beside the map; its image is named from the map's folder.
    write("maps/tilesets/terrain.tsx",
          "<?xml version=\"1.0\"?>\n<tileset firstgid=\"1\" name=\"terrain\" tilewidth=\"8\" tileheight=\"8\" "
          "spacing=\"0\" margin=\"0\"><image source=\"art/tiles.png\" width=\"32\" height=\"8\"/>"
          "<tile id=\"1\"><properties><property name=\"kind\" value=\"grass\"/></properties></tile></tileset>");
    std::filesystem::create_directories(bundle.file("maps/art"));
    writeTilesPng(bundle.file("maps/art/tiles.png"));
    // The same map is read with plain, zlib and gzip base64 data.
    for (const char* compression : {"", "zlib", "gzip"}) {
        SCOPED_TRACE(compression);
        write("maps/level.tmx",
              map("<tileset firstgid=\"5\" source=\"tilesets/terrain.tsx\"/>\n" +
                      layer("ground", 3, 2, {5, 0, 6 | kQNTMXTileVerticalFlag, 7, 8, 0}, compression),
                  3, 2));
        QNTMXMapInfo* info = QNTMXMapInfo::formatWithTMXFile("maps/level.tmx");
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->tilesets().size(), 1u);
        QNTMXTilesetInfo* set = info->tilesets()[0];
        // The map's first GID wins over the one the tileset file gives.
        EXPECT_EQ(set->firstGid(), 5u);
        EXPECT_EQ(set->name(), "terrain");
        EXPECT_EQ(set->sourceImage(), "maps/art/tiles.png");
        ASSERT_EQ(info->layers().size(), 1u);
        // Flag bits stay in the tile array, while tileGIDAt on the built map gives the bare 6.
        EXPECT_EQ(info->layers()[0]->tiles(), (std::vector<uint32_t>{5, 0, 6 | kQNTMXTileVerticalFlag, 7, 8, 0}));
        // Tile id 1 of a tileset starting at GID 5 is GID 6.
        ASSERT_EQ(info->tileProperties().count(6), 1u);
        EXPECT_EQ(info->tileProperties()[6]["kind"], "grass");

        QNTMXTiledMap* tiled = QNTMXTiledMap::tiledMapWithTMXFile("maps/level.tmx");
        ASSERT_NE(tiled, nullptr);
        QNTMXLayer* ground = tiled->layerNamed("ground");
        ASSERT_NE(ground, nullptr);
        // Four quads, one for each nonzero GID among the six cells.
        EXPECT_EQ(ground->textureAtlas()->totalQuads(), 4u);
        EXPECT_EQ(ground->tileGIDAt(CGPointMake(2, 0)), 6u);
    }
}

TEST_F(TMXMapInfoTest, LayersInOtherEncodingsAreSkippedWithTheirName) {
    struct Case {
        const char* data;
        const char* expected;
    } cases[] = {
        {"<data encoding=\"csv\">1,2,0,\n3,4,0</data>", "\"csv\" holds csv data"},
        {"<data><tile gid=\"1\"/><tile gid=\"2\"/><tile/><tile/><tile/><tile/></data>", "holds XML data"},
        {"<data encoding=\"base64\" compression=\"zstd\">KLUv/QBYAAA=</data>", "holds base64 zstd data"},
        {"<data encoding=\"base64\"><chunk x=\"0\" y=\"0\" width=\"3\" height=\"2\">AQAAAA==</chunk></data>",
         "holds infinite-map chunk data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        testsupport::LogCapture log;
        // The csv case names its layer csv to match its expected text; the others use other.
        const std::string name = std::string(c.expected).find("csv") != std::string::npos ? "csv" : "other";
        QNTMXMapInfo* info = read(map(tileset(1) + "<layer name=\"" + name + "\" width=\"3\" height=\"2\">" + c.data +
                                          "</layer>" + layer("after", 3, 2, gids),
                                      3, 2));
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->layers().size(), 2u);
        // The skipped layer stays in the list, without tiles.
        EXPECT_FALSE(info->layers()[0]->hasTiles());
        // The next layer reads whole: nothing of the skipped data is left over.
        EXPECT_EQ(info->layers()[1]->tiles(), gids);
        // Exactly one line per skipped layer, naming the file, the layer and the form of its data.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("m.tmx"), std::string::npos) << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(std::string("layer \"") + name), std::string::npos) << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(c.expected), std::string::npos) << log.lines()[0];
    }
}

TEST_F(TMXMapInfoTest, AttributesPropertiesAndObjects) {
    QNTMXMapInfo* info = read(map(
        "<properties><property name=\"music\" value=\"night\"/></properties>\n"
        "<tileset firstgid=\"1\" name=\"a\" tilewidth=\"32\" tileheight=\"32\" spacing=\"2\" margin=\"1\">"
        "<image source=\"a.png\"/>"
        "<tile id=\"0\"><properties><property name=\"old\" value=\"1\"/></properties></tile>"
        "<tile id=\"0\"/><property name=\"late\" value=\"yes\"/>"
        // A tile's own object group is its collision shape.
        "<tile id=\"2\"><objectgroup><object x=\"1\" y=\"1\"><properties><property name=\"solid\" value=\"1\"/>"
        "</properties></object></objectgroup></tile>"
        "</tileset>\n"
        "<layer name=\"l\" width=\"3\" height=\"2\" opacity=\"0.5\" visible=\"0\" x=\"2\" y=\"-1\">"
        "<properties><property name=\"depth\" value=\"3\"/></properties>"
        "<data encoding=\"base64\" compression=\"zlib\">" +
            layerData(gids, "gzip") +
            "</data></layer>\n"
            "<layer name=\"m\" width=\"3\" height=\"2\" visible=\"1\" opacity=\"7\">"
            "<data encoding=\"base64\">" +
            layerData(gids) +
            "</data></layer>\n"
            "<objectgroup name=\"spawn\" x=\"1\" y=\"2\"><properties><property name=\"team\" value=\"home\"/>"
            "</properties><object name=\"keeper\" type=\"player\" x=\"4\" y=\"0\" width=\"16\" height=\"32\">"
            "<properties><property name=\"speed\" value=\"9\"/></properties><polyline points=\"0,0 4,4\"/></object>"
            "<object name=\"ball\" x=\"10\" y=\"300\"><polygon points=\"0,0 1,1 1,0\"/></object></objectgroup>",
        10, 10, 32, 32, "isometric"));
    // An isometric 10 x 10 map of 32-pixel tiles, 320 high, which the object y values below use.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->orientation(), QNTMXOrientationIso);
    EXPECT_EQ(info->mapSize(), CGSizeMake(10, 10));
    EXPECT_EQ(info->tileSize(), CGSizeMake(32, 32));
    EXPECT_EQ(info->properties(), (QNTMXProperties{{"music", "night"}}));

    QNTMXTilesetInfo* set = info->tilesets().at(0);
    EXPECT_EQ(set->spacing(), 2u);
    EXPECT_EQ(set->margin(), 1u);
    // A second tile of the same id starts over; a property after a tile's end still belongs to it.
    EXPECT_EQ(info->tileProperties()[1], (QNTMXProperties{{"late", "yes"}}));
    // GID 3's properties exist only inside its object group, and those do not count as tile
    // properties.
    EXPECT_TRUE(info->tileProperties()[3].empty());
    ASSERT_EQ(info->objectGroups().size(), 1u);

    QNTMXLayerInfo* l = info->layers().at(0);
    EXPECT_FALSE(l->visible());
    // Opacity 0.5 becomes 0.5 * 255 = 127.5, stored as 127.
    EXPECT_EQ(l->opacity(), 127);
    EXPECT_EQ(l->offset(), CGPointMake(2, -1));
    EXPECT_EQ(l->properties(), (QNTMXProperties{{"depth", "3"}}));
    // Either compression name reads either kind of data.
    EXPECT_EQ(l->tiles(), gids);
    QNTMXLayerInfo* m = info->layers().at(1);
    EXPECT_TRUE(m->visible());
    EXPECT_EQ(m->opacity(), 255);  // held to one byte
    EXPECT_EQ(m->tiles(), gids);

    QNTMXObjectGroup* spawn = info->objectGroups()[0];
    EXPECT_EQ(spawn->groupName(), "spawn");
    // Group offsets are in tiles: 1 and 2 times 32 give 32 and 64.
    EXPECT_EQ(spawn->positionOffset(), CGPointMake(32, 64));
    EXPECT_EQ(spawn->propertyNamed("team"), "home");
    const platform::PlistValue* keeper = spawn->objectNamed("keeper");
    ASSERT_NE(keeper, nullptr);
    // 4 plus the group's 32 gives 36.
    EXPECT_EQ((*keeper)["x"].intValue(), 36);
    // 320 - (0 + 64) - 32: the lower edge, counted up from the map's bottom.
    EXPECT_EQ((*keeper)["y"].intValue(), 224);
    EXPECT_EQ((*keeper)["type"].stringValue(), "player");
    EXPECT_EQ((*keeper)["width"].stringValue(), "16");
    EXPECT_EQ((*keeper)["speed"].stringValue(), "9");
    EXPECT_EQ((*keeper)["polylinePoints"].stringValue(), "0,0 4,4");
    // keeper gives no gid, so none is stored.
    EXPECT_FALSE(keeper->contains("gid"));
    const platform::PlistValue* ball = spawn->objectNamed("ball");
    ASSERT_NE(ball, nullptr);
    // Without a height: 320 - (300 + 64) - 0 = -44, below the map's bottom edge.
    EXPECT_EQ((*ball)["y"].intValue(), 320 - 364);
    EXPECT_EQ((*ball)["polygonPoints"].stringValue(), "0,0 1,1 1,0");
    EXPECT_EQ(spawn->objectNamed("nobody"), nullptr);
}

TEST_F(TMXMapInfoTest, ObjectYCountsFromTheBottomEdge) {
    QNTMXMapInfo* info =
        read(map("<objectgroup name=\"g\"><object name=\"o\" x=\"5\" y=\"0\" height=\"32\"/></objectgroup>", 10, 10,
                 32, 32));
    ASSERT_NE(info, nullptr);
    // 320 - (0 + 0) - 32 = 288.
    EXPECT_EQ((*info->objectGroups()[0]->objectNamed("o"))["y"].intValue(), 288);
}

TEST_F(TMXMapInfoTest, TileRectangles) {
    Ref<QNTMXTilesetInfo> set = Ref<QNTMXTilesetInfo>::adopt(new QNTMXTilesetInfo());
    set->setFirstGid(1);
    set->setTileSize(CGSizeMake(8, 8));
    set->setMargin(1);
    set->setSpacing(2);
    set->setImageSize(CGSizeMake(32, 20));  // (32 - 2 + 2) / 10: three columns
    const CGRect third = CGRectMake(1, 11, 8, 8);  // GID 4: column 0, row 1
    EXPECT_EQ(set->rectForGID(4), third);
    // Flag bits are masked off, so every flip gives the same rect.
    for (uint32_t flags : {kQNTMXTileHorizontalFlag, kQNTMXTileVerticalFlag, kQNTMXTileDiagonalFlag, kQNTMXFlippedAll}) {
        EXPECT_EQ(set->rectForGID(4 | flags), third);
    }
    // GID 3 is id 2: column 2, so x = 1 + 2 * (8 + 2) = 21, and row 0 is at y = 1.
    EXPECT_EQ(set->rectForGID(3), CGRectMake(21, 1, 8, 8));
    // An image narrower than a tile holds no column.
    set->setImageSize(CGSizeMake(4, 20));
    // (4 - 2 * 1 + 2) / (8 + 2) is 0 columns, so GID 4 has no rect.
    EXPECT_EQ(set->rectForGID(4), CGRectZero);
    set->setTileSize(CGSizeMake(0, 0));
    set->setSpacing(0);
    // With tile size and spacing 0 the column step is 0, and the result is still the zero rect.
    EXPECT_EQ(set->rectForGID(4), CGRectZero);
}

TEST_F(TMXMapInfoTest, DamagedDataRefusesTheLayerWithALogLine) {
    // The compressed six GIDs. Halving the stream gives the truncated case.
    const std::string zlib = deflated(gidBytes(gids), 15);
    struct Case {
        const char* what;
        std::string data;
        const char* expected;
    } cases[] = {
        {"truncated zlib", "<data encoding=\"base64\" compression=\"zlib\">" + base64(zlib.substr(0, zlib.size() / 2)) +
                               "</data>",
         "does not inflate"},
        {"short", "<data encoding=\"base64\">" + layerData({1, 2, 3, 4, 5}) + "</data>", "holds 5 tiles where 3 x 2 need 6"},
        {"long", "<data encoding=\"base64\" compression=\"gzip\">" + layerData({1, 2, 3, 4, 5, 6, 7}, "gzip") + "</data>",
         "holds more than 3 x 2 tiles"},
        {"16 MiB of zeros", "<data encoding=\"base64\" compression=\"zlib\">" +
                                base64(deflated(std::string(16u << 20, '\0'), 15)) + "</data>",
         "holds more than 3 x 2 tiles"},
        {"broken base64", "<data encoding=\"base64\">AQAAA=</data>", "does not decode"},
        {"not compressed", "<data encoding=\"base64\" compression=\"zlib\">" + layerData(gids) + "</data>",
         "does not inflate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        QNTMXMapInfo* info =
            read(map(tileset(1) + "<layer name=\"bad\" width=\"3\" height=\"2\">" + c.data + "</layer>", 3, 2));
        ASSERT_NE(info, nullptr);
        EXPECT_FALSE(info->layers().at(0)->hasTiles());
        ASSERT_FALSE(log.lines().empty());
        // The last line is checked, since a refusal may follow other lines.
        const std::string line = log.lines().back();
        EXPECT_NE(line.find("m.tmx: layer \"bad\""), std::string::npos) << line;
        EXPECT_NE(line.find(c.expected), std::string::npos) << line;
    }
    // Sizes whose tile count cannot be held are refused before anything is allocated.
    for (const char* size : {"width=\"100000\" height=\"100000\"", "width=\"-3\" height=\"-2\"",
                             "width=\"4294967296\" height=\"4294967296\""}) {
        SCOPED_TRACE(size);
        testsupport::LogCapture log;
        QNTMXMapInfo* info = read(map(tileset(1) + "<layer name=\"huge\" " + size + "><data encoding=\"base64\">" +
                                          layerData(gids) + "</data></layer>",
                                      3, 2));
        ASSERT_NE(info, nullptr);
        EXPECT_FALSE(info->layers().at(0)->hasTiles());
        EXPECT_TRUE(log.contains("layer \"huge\"")) << (log.lines().empty() ? "" : log.lines()[0]);
    }
}

// A small file may declare a layer far larger than anything drawn: the map's cells are bounded
// before its data is decoded, so the GID arrays stay a few MiB whatever the file says.
TEST_F(TMXMapInfoTest, LayersPastTheMapsCellBudgetAreRefused) {
    const auto zeros = [](int w, int h) { return std::vector<uint32_t>(size_t(w) * size_t(h), 0u); };
    struct Case {
        const char* what;
        std::string layers;
        std::vector<bool> read;
    };
    // A map holds at most 1024 x 1024 = 1,048,576 cells, counted over all its layers. a and b take
    // 524,288 each, so c's 64 cells are over. The 8192 x 8192 layer is refused from its declared
    // size even though its data has only 3 GIDs.
    const std::vector<Case> cases = {
        {"1024 x 1024, the most one map holds", layer("big", 1024, 1024, zeros(1024, 1024), "zlib"), {true}},
        {"2048 x 2048 of zeros, zlib", layer("big", 2048, 2048, zeros(2048, 2048), "zlib"), {false}},
        {"8192 x 8192 declared over a few bytes", layer("big", 8192, 8192, {1, 2, 3}, "zlib"), {false}},
        {"a second layer past the map's cells",
         layer("a", 1024, 512, zeros(1024, 512), "gzip") + layer("b", 1024, 512, zeros(1024, 512), "gzip") +
             layer("c", 8, 8, zeros(8, 8), "gzip"),
         {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        QNTMXMapInfo* info = read(map(tileset(1) + c.layers, 8, 8));
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->layers().size(), c.read.size());
        int refused = 0;
        for (size_t i = 0; i < c.read.size(); ++i) {
            EXPECT_EQ(info->layers()[i]->hasTiles(), c.read[i]) << i;
            refused += c.read[i] ? 0 : 1;
        }
        // Each refused layer logs one line naming the file and the layer and saying too many
        // tiles.
        EXPECT_EQ(log.count("m.tmx: layer \""), refused);
        EXPECT_EQ(log.count("too many tiles"), refused);
    }
}

TEST_F(TMXMapInfoTest, TilesetAndImageNamesStayBelowTheMapsFolder) {
    // self.tsx names itself from inside and points its image above the folder. notaset.tsx holds a
    // map, and broken.tsx is cut off mid-tag.
    write("maps/self.tsx", "<tileset name=\"self\" tilewidth=\"8\" tileheight=\"8\"><tileset source=\"self.tsx\"/>"
                           "<image source=\"../secret.png\"/></tileset>");
    write("maps/notaset.tsx", "<map width=\"99\" height=\"99\"/>");
    write("maps/broken.tsx", "<tileset name=\"broken\" tilewidth=\"8\"><image source=\"x.png\"");
    struct Case {
        const char* tileset;
        const char* expected;
    } cases[] = {
        {"<tileset firstgid=\"1\" source=\"../outside.tsx\"/>", "tileset \"../outside.tsx\" is not below the map's folder"},
        {"<tileset firstgid=\"1\" source=\"/etc/passwd\"/>", "tileset \"/etc/passwd\" is not below"},
        {"<tileset firstgid=\"1\" source=\"sub/../../x.tsx\"/>", "is not below"},
        {"<tileset firstgid=\"1\" name=\"t\"><image source=\"../../img.png\"/></tileset>", "image \"../../img.png\""},
        {"<tileset firstgid=\"1\" source=\"self.tsx\"/>", "maps/self.tsx: a tileset file cannot name another"},
        {"<tileset firstgid=\"1\" source=\"missing.tsx\"/>", "cannot read maps/missing.tsx"},
        {"<tileset firstgid=\"1\" source=\"notaset.tsx\"/>", "maps/notaset.tsx is not a tileset file"},
        {"<tileset firstgid=\"1\" source=\"broken.tsx\"/>", "maps/broken.tsx is not well-formed XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tileset);
        testsupport::LogCapture log;
        write("maps/m.tmx", map(std::string(c.tileset) + layer("l", 3, 2, gids), 3, 2));
        QNTMXMapInfo* info = QNTMXMapInfo::formatWithTMXFile("maps/m.tmx");
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(log.contains(c.expected)) << (log.lines().empty() ? "(no log)" : log.lines()[0]);
        EXPECT_EQ(info->mapSize(), CGSizeMake(3, 2));
        // Whatever was refused, no tileset kept a path with .. or came from the broken file.
        for (QNTMXTilesetInfo* set : info->tilesets()) {
            EXPECT_EQ(set->sourceImage().find(".."), std::string::npos);
            EXPECT_NE(set->name(), "broken");
        }
    }
    // The self-referencing tileset is read once, its nested name refused.
    testsupport::LogCapture log;
    // Read once, at firstgid 3. Its nested reference and its ../secret.png image each log a line,
    // and the image name is left empty.
    write("maps/m.tmx", map("<tileset firstgid=\"3\" source=\"self.tsx\"/>" + layer("l", 3, 2, gids), 3, 2));
    QNTMXMapInfo* info = QNTMXMapInfo::formatWithTMXFile("maps/m.tmx");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->tilesets().size(), 1u);
    EXPECT_EQ(info->tilesets()[0]->firstGid(), 3u);
    EXPECT_EQ(info->tilesets()[0]->sourceImage(), "");
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(TMXMapInfoTest, MapsThatCannotBeReadGiveNothing) {
    struct Case {
        const char* what;
        std::string text;
        const char* expected;
    } cases[] = {
        {"malformed", "<map width=\"3\" height=\"2\"><layer name=\"l\">", "m.tmx is not well-formed XML (line"},
        {"not a map", "<tileset name=\"x\"/>", "m.tmx is not a TMX map"},
        {"entities", "<!DOCTYPE map [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><map>&b;</map>",
         "entity declarations are not accepted"},
        {"empty", "", "not well-formed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        EXPECT_EQ(read(c.text), nullptr);
        // Building the map from the same file must also give null.
        EXPECT_EQ(QNTMXTiledMap::tiledMapWithTMXFile("m.tmx"), nullptr);
        ASSERT_FALSE(log.lines().empty());
        EXPECT_NE(log.lines()[0].find(c.expected), std::string::npos) << log.lines()[0];
    }
    testsupport::LogCapture log;
    EXPECT_EQ(QNTMXMapInfo::formatWithTMXFile("nowhere.tmx"), nullptr);
    // The whole line, prefix included, is compared.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"quarnel: QNTMXMapInfo: cannot read nowhere.tmx"}));
    // An external DTD is neither loaded nor refused.
    const std::string body = map(tileset(1) + layer("l", 3, 2, gids), 3, 2);
    // Drops map()'s text up to its first newline, so the new declaration and DOCTYPE come first.
    EXPECT_NE(read("<?xml version=\"1.0\"?><!DOCTYPE map SYSTEM \"http://example.invalid/map.dtd\">" +
                   body.substr(body.find('\n') + 1)),
              nullptr);
}

TEST_F(TMXMapInfoTest, ElementsBeforeTheirParentAreIgnoredOnce) {
    testsupport::LogCapture log;
    // Tile, object, polygon and data elements sit directly under map. Each kind is logged once,
    // four lines for five elements.
    QNTMXMapInfo* info = read(
        "<map width=\"3\" height=\"2\" tilewidth=\"8\" tileheight=\"8\">"
        "<tile id=\"1\"/><tile id=\"2\"/>"
        "<object name=\"o\"/><polygon points=\"1,1\"/><data encoding=\"base64\">AAAA</data>"
        "</map><!-- after the map, nothing is attached -->");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->tileProperties().empty());
    EXPECT_TRUE(info->objectGroups().empty());
    EXPECT_EQ(log.lines().size(), 4u);
    EXPECT_TRUE(log.contains("m.tmx: <tile> outside a tileset ignored"));
    EXPECT_TRUE(log.contains("<object> outside an object group ignored"));
    EXPECT_TRUE(log.contains("<polygon> outside an object ignored"));
    EXPECT_TRUE(log.contains("<data> outside a layer ignored"));

    // Read from text, names resolve below the given folder.
    write("maps/t.tsx", "<tileset name=\"t\" tilewidth=\"8\" tileheight=\"8\"><image source=\"t.png\"/></tileset>");
    // Read from text, the second argument is the folder that tileset and image names resolve
    // below, which gives maps/t.png.
    QNTMXMapInfo* fromText =
        QNTMXMapInfo::formatWithXML(map("<tileset firstgid=\"2\" source=\"t.tsx\"/>", 1, 1), "maps");
    ASSERT_NE(fromText, nullptr);
    ASSERT_EQ(fromText->tilesets().size(), 1u);
    EXPECT_EQ(fromText->tilesets()[0]->firstGid(), 2u);
    EXPECT_EQ(fromText->tilesets()[0]->sourceImage(), "maps/t.png");
}

// What a map builds and reads is counted, not only its bytes: layers (each drawn every frame),
// everything built from an element, and its tileset files at every reference. Past a budget the
// map is refused with one line.
TEST_F(TMXMapInfoTest, MapsPastWhatTheyMayBuildOrReadAreRefused) {
    // Repeats unit n times.
    const auto times = [](const std::string& unit, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += unit;
        return s;
    };
    const std::string padding = "<!-- padding of a tileset file -->";
    // 123361 copies of the 34-byte comment make 4,194,274 bytes. With 57 bytes of tileset tags,
    // the file is 4,194,331, just over 4 MiB.
    const std::string fourMiB = times(padding, (size_t(4) << 20) / padding.size());
    write("t.tsx", "<tileset name=\"t\" tilewidth=\"8\" tileheight=\"8\">" + fourMiB + "</tileset>");
    const std::string ref = "<tileset firstgid=\"1\" source=\"t.tsx\"/>";
    struct Case {
        const char* what;
        std::string body;
        const char* line;  // nullptr: read
    };
    // 1024 layers pass and 1025 refuse the map. One object group plus 65535 objects makes 65536
    // items, which passes, and one more object is over. Seven references read about 28 MiB of
    // tileset XML. Eight read 8 * 4,194,331 = 33,554,648 bytes, past the 33,554,432 of 32 MiB.
    const std::vector<Case> cases = {
        {"1024 layers", times("<layer/>", 1024), nullptr},
        {"1025 layers", times("<layer/>", 1025), "more than 1024 layers"},
        {"65,536 items", "<objectgroup>" + times("<object/>", 65535) + "</objectgroup>", nullptr},
        {"65,537 items", "<objectgroup>" + times("<object/>", 65536) + "</objectgroup>",
         "more than 65536 layers, tilesets, object groups, objects, properties and tiles in all"},
        {"a tileset file named 7 times", times(ref, 7), nullptr},
        {"a tileset file named 8 times", times(ref, 8),
         "its tileset files, at every reference, take it past 32 MiB of XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        QNTMXMapInfo* info = read(map(c.body, 8, 8));
        // A refused map gives null and exactly one log line; an accepted one logs nothing.
        EXPECT_EQ(info != nullptr, c.line == nullptr);
        const std::vector<std::string> expected =
            c.line ? std::vector<std::string>{std::string("quarnel: QNTMXMapInfo: m.tmx: ") + c.line + "; map not read"}
                   : std::vector<std::string>{};
        EXPECT_EQ(log.lines(), expected);
    }
}
