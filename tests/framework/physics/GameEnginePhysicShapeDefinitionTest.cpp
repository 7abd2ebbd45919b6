// Shape-definition files as editors write them: doubled lengths, dotted single keys, point strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/physics/GameEnginePhysicShapeDefinition.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestSupport.h"

using platform::PlistValue;

namespace {

// Wraps one shape dictionary as a plist value so that the array literals below stay short.
PlistValue shape(PlistValue::Dict d) { return PlistValue(std::move(d)); }

// Builds an editor-style file with one image entry holding six shapes and one entry that is not a
// dictionary. Every length is written at twice the size the loader keeps.
PlistValue editorFile() {
    PlistValue::Array shapes;
    // Radius 20 and position (10, -4) should read back as 10 and (5, -2).
    shapes.push_back(shape({{"name", "head"}, {"type", "circle"}, {"radius", 20}, {"position.x", 10}, {"position.y", -4},
                            {"fixtureTag", 7}}));
    // Size 64x32 halves to 32x16. The rotation 30.9 is truncated to 30 instead of being halved.
    shapes.push_back(shape({{"name", "torso"}, {"type", "rect"}, {"size.x", 64}, {"size.y", 32}, {"position.x", 0},
                            {"position.y", 0}, {"rotation", 30.9}, {"fixtureTag", 3}}));
    // Polygon points are "{x, y}" strings rather than dotted keys. There is no fixtureTag, so the
    // tag reads as 0.
    shapes.push_back(shape({{"name", "foot"}, {"type", "poly"},
                            {"points", PlistValue::Array{"{4, -6}", "{20, -6}", "{20, 10}"}}}));
    // The endpoints halve to (0,0) and (3,4), so the line's length is the 3-4-5 hypotenuse, 5.
    shapes.push_back(shape({{"name", "stick"}, {"type", "line"}, {"p1.x", 0}, {"p1.y", 0}, {"p2.x", 6}, {"p2.y", 8}}));
    // Reuses the name "head" with an unknown type. The name lookup later shows that the first
    // shape with a name wins.
    shapes.push_back(shape({{"name", "head"}, {"type", "ellipse"}, {"radius", 40}, {"fixtureTag", 9}}));
    // With no type the entry still becomes a circle, and its radius 4 halves to 2.
    shapes.push_back(shape({{"name", "untyped"}, {"radius", 4}}));
    PlistValue::Array images;
    images.push_back(PlistValue(PlistValue::Dict{{"image", "player.png"}, {"shapes", shapes}}));
    // A non-dictionary image entry is skipped and produces the one "not dictionaries" log line.
    images.push_back(PlistValue("not an image entry"));
    return PlistValue(PlistValue::Dict{{"images", images}});
}

class ShapeDefinitionTest : public ::testing::Test {
protected:
    // Points BRONDIX_RESOURCES at the temp dir and remembers any earlier value. Purging the cache
    // stops a storage loaded by another test from being returned for the same file name.
    void SetUp() override {
        const char* old = std::getenv("BRONDIX_RESOURCES");
        hadResources = old != nullptr;
        if (old) savedResources = old;
        setenv("BRONDIX_RESOURCES", dir.path().c_str(), 1);
        GameEnginePhysicShapeDefinitionStorage::purgeCache();
    }
    // Purges before restoring the variable, so no storage read from this test's temp dir survives
    // into other tests.
    void TearDown() override {
        GameEnginePhysicShapeDefinitionStorage::purgeCache();
        if (hadResources)
            setenv("BRONDIX_RESOURCES", savedResources.c_str(), 1);
        else
            unsetenv("BRONDIX_RESOURCES");
    }
    testsupport::TempDir dir;
    std::string savedResources;
    bool hadResources = false;
    NSAutoreleasePool pool;
};

TEST_F(ShapeDefinitionTest, AnEditorFileReadsHalvedIntoPointsAndMetres) {
    ASSERT_TRUE(platform::writePlistFile(dir.file("shapes.plist"), editorFile()));
    testsupport::LogCapture log;
    auto* storage = GameEnginePhysicShapeDefinitionStorage::definitionFromFile("shapes.plist");
    // The count is 1 because only the string entry fails the dictionary check.
    EXPECT_TRUE(log.contains("shapes.plist has 1 image entries that are not dictionaries"));
    GameEnginePhysicShapeDefinition* def = storage->getPhysicShapeDefinitionFor("player.png");
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->shapes().size(), 6u);

    auto* circle = def->shapes()[0].get();
    EXPECT_EQ(circle->type(), GameEnginePhysicShapeDefinitionShape::kCircle);
    EXPECT_EQ(circle->radius(), 10);
    EXPECT_EQ(circle->position().x, 5);
    EXPECT_EQ(circle->position().y, -2);
    EXPECT_EQ(circle->fixtureTag(), 7);
    b2CircleShape b2circle;
    circle->toPhysicCircleShape(&b2circle);
    // The radius of 10 points at 8 points per metre gives 1.25 m. The x position of 5 points gives
    // 0.625 m.
    EXPECT_FLOAT_EQ(b2circle.m_radius, 1.25f);
    EXPECT_FLOAT_EQ(b2circle.m_p.x, 0.625f);

    auto* rect = def->shapes()[1].get();
    EXPECT_EQ(rect->type(), GameEnginePhysicShapeDefinitionShape::kRectangle);
    EXPECT_EQ(rect->size().x, 32);
    EXPECT_EQ(rect->size().y, 16);
    EXPECT_EQ(rect->rotation(), 30);  // an angle, not a length: truncated, not halved
    // Zero rotation keeps the box axis-aligned so that its vertices can be checked. The
    // half-extents are 32/2/8 = 2 m and 16/2/8 = 1 m, and vertex 2 is the (+,+) corner.
    rect->setRotation(0);
    b2PolygonShape box;
    rect->toPhysicPolygonShape(&box);
    ASSERT_EQ(box.m_count, 4);
    EXPECT_FLOAT_EQ(box.m_vertices[2].x, 2);
    EXPECT_FLOAT_EQ(box.m_vertices[2].y, 1);
    // The offset (8, 16) in points becomes (1, 2) in metres and moves the centroid there.
    rect->toPhysicPolygonShape(&box, CGPointMake(8, 16));
    EXPECT_FLOAT_EQ(box.m_centroid.x, 1);
    EXPECT_FLOAT_EQ(box.m_centroid.y, 2);

    auto* poly = def->shapes()[2].get();
    EXPECT_EQ(poly->type(), GameEnginePhysicShapeDefinitionShape::kPolygon);
    ASSERT_EQ(poly->pointCount(), 3);
    // The string "{4, -6}" is parsed and halved to (2, -3).
    EXPECT_EQ(poly->points()[0].x, 2);
    EXPECT_EQ(poly->points()[0].y, -3);
    EXPECT_EQ(poly->fixtureTag(), 0);

    auto* line = def->shapes()[3].get();
    EXPECT_EQ(line->type(), GameEnginePhysicShapeDefinitionShape::kLine);
    EXPECT_FLOAT_EQ(line->length(), 5);

    // An unknown type is a circle of radius 0 at the origin with tag 0; no type at all is a circle.
    auto* ellipse = def->shapes()[4].get();
    EXPECT_EQ(ellipse->type(), GameEnginePhysicShapeDefinitionShape::kCircle);
    EXPECT_EQ(ellipse->radius(), 0);
    EXPECT_EQ(ellipse->fixtureTag(), 0);
    EXPECT_EQ(def->shapes()[5]->radius(), 2);

    EXPECT_EQ(def->getShapeWithName("head"), circle);
    EXPECT_EQ(def->getShapeWithName("nothing"), nullptr);
    // An unknown image name gives nullptr rather than an empty definition.
    EXPECT_EQ(storage->getPhysicShapeDefinitionFor("other.png"), nullptr);
}

// A loaded file is cached by name and returns the same pointer. A missing file yields an empty
// storage that is not cached, so a later call reads the file once it exists.
TEST_F(ShapeDefinitionTest, AFileIsReadOnceAndAMissingOneIsTriedAgain) {
    ASSERT_TRUE(platform::writePlistFile(dir.file("shapes.plist"), editorFile()));
    auto* first = GameEnginePhysicShapeDefinitionStorage::definitionFromFile("shapes.plist");
    EXPECT_EQ(GameEnginePhysicShapeDefinitionStorage::definitionFromFile("shapes.plist"), first);

    testsupport::LogCapture log;
    auto* missing = GameEnginePhysicShapeDefinitionStorage::definitionFromFile("late.plist");
    EXPECT_TRUE(missing->definitions().empty());
    EXPECT_TRUE(log.contains("late.plist"));
    ASSERT_TRUE(platform::writePlistFile(dir.file("late.plist"), editorFile()));
    auto* late = GameEnginePhysicShapeDefinitionStorage::definitionFromFile("late.plist");
    EXPECT_NE(late, missing);
    EXPECT_NE(late->getPhysicShapeDefinitionFor("player.png"), nullptr);
}

// An absolute path, a parent reference and a subdirectory are each refused. Each refusal gives an
// empty storage and exactly one log line, even though the absolute file is a valid plist.
TEST_F(ShapeDefinitionTest, OnlyPlainNamesInTheBundleAreRead) {
    testsupport::TempDir outside;
    ASSERT_TRUE(platform::writePlistFile(outside.file("shapes.plist"), editorFile()));
    for (const std::string& name : {outside.file("shapes.plist"), std::string("../shapes.plist"), std::string("a/b.plist")}) {
        testsupport::LogCapture log;
        auto* storage = GameEnginePhysicShapeDefinitionStorage::definitionFromFile(name);
        EXPECT_TRUE(storage->definitions().empty()) << name;
        EXPECT_EQ(log.lines().size(), 1u) << name;
    }
}

TEST_F(ShapeDefinitionTest, DamagedFilesGiveAnEmptyStorageAndOneLine) {
    // A plist cut off mid-dictionary fails to parse. The result is an empty storage and a single
    // log line naming the file.
    testsupport::writeFile(dir.file("cut.plist"), "<?xml version=\"1.0\"?><plist><dict><key>images</key>");
    testsupport::LogCapture log;
    auto* storage = GameEnginePhysicShapeDefinitionStorage::definitionFromFile("cut.plist");
    EXPECT_TRUE(storage->definitions().empty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("cut.plist"), std::string::npos);
}

}  // namespace
