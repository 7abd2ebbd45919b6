// Level nodes from their descriptions: file units, names, colours, floors and the physics they make.
#include "framework/levels/LevelTestSupport.h"

#include <cmath>

#include "engine/sprites/QNSprite.h"
#include "framework/levels/GameEngineLandscapeGameObject.h"
#include "framework/levels/GameEngineLandscapeLabel.h"
#include "framework/levels/GameEngineLandscapeSprite.h"
#include "framework/physics/GameEnginePhysicObject.h"

using levelfixture::LevelWriter;
using levelfixture::with;
using platform::PlistValue;

namespace {

// Looks up the i-th loaded node as type T. It gives nullptr both when the index is past the end
// and when the node is of another kind, so one ASSERT_NE covers both failures.
template <class T>
T* nodeAt(GameEngineLandscape* l, size_t i) {
    return i < l->nodes().size() ? dynamic_cast<T*>(l->nodes()[i].get()) : nullptr;
}

}  // namespace

// Each case puts an object, an image and a text at the same file coordinate. File units are halved
// and truncated toward zero: 301 and -301 give 150 and -150, while 1 and -1 both give 0 rather
// than rounding away from zero.
TEST_F(LevelTest, FileUnitsHalveTowardZeroAndRotationsTurnClockwise) {
    const struct {
        int file;
        float points;
    } cases[] = {{301, 150}, {-301, -150}, {300, 150}, {1, 0}, {-1, 0}};
    for (const auto& c : cases) {
        LevelWriter level;
        level.node(levelfixture::object(c.file, -c.file, 2, 2))
            .node(levelfixture::image("tree.png", c.file, c.file, 64, 64))
            .node(levelfixture::text("font.fnt", "x", c.file, 0));
        GameEngineLandscape* l = load(level);
        ASSERT_EQ(l->nodes().size(), 3u);
        // The className in the failure message tells which of the three node kinds got the wrong
        // x.
        for (const auto& node : l->nodes()) EXPECT_EQ(node->position().x, c.points) << c.file << node->className();
        // Only the object was given y = -file, so only node 0 has a known nonzero y; file 301
        // gives y -150.
        EXPECT_EQ(l->nodes()[0]->position().y, -c.points);
    }

    // A file rotation of 30 becomes -30 on the node and on its sprite, yet the body reports +30
    // degrees. Margins are halved like positions, so left 20 becomes 10 and top 7 becomes 3.5.
    LevelWriter level;
    level.shapes("shapes.plist")
        .node(with(levelfixture::image("tree.png", 200, 200, 64, 64),
                   {{"rotation", 30}, {"enablePhysics", true}, {"margin.left", 20}, {"margin.top", 7}}));
    GameEngineLandscape* l = load(level);
    auto* tree = nodeAt<GameEngineLandscapeSprite>(l, 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->rotation(), -30);
    EXPECT_EQ(tree->margin(), CGRectMake(10, 0, 0, 3.5f));
    // Sprite and body are checked only after activateNode, which builds them from the node's
    // description.
    l->activateNode(tree);
    ASSERT_NE(tree->sprite(), nullptr);
    EXPECT_EQ(tree->sprite()->rotation(), -30);
    ASSERT_NE(tree->physicObject(), nullptr);
    // The body's angle comes back through a conversion to degrees, so it is compared within 1e-3
    // rather than exactly.
    EXPECT_NEAR(tree->physicObject()->getAngleInDegress(), 30, 1e-3);
}

// Each name feeds both an image and a text node. The plain name drops directories and every "-hd"
// suffix. The sheet is the directory just above the file, and is empty for ".." or no directory.
// So "sheets/forest/tree-hd.png" gives "tree.png" in "forest", and "forest/.." gives no file name
// but sheet "forest".
TEST_F(LevelTest, ImageAndFontPathsBecomePlainNames) {
    const struct {
        const char* image;
        const char* path;
        const char* sheet;
    } cases[] = {
        {"sheets/forest/tree-hd.png", "tree.png", "forest"},
        {"../tree.png", "tree.png", ""},
        {"tree.png", "tree.png", ""},
        {"/abs/olute/rock-hd-hd.png", "rock.png", "olute"},
        {"forest/..", "", "forest"},
    };
    for (const auto& c : cases) {
        LevelWriter level;
        level.node(levelfixture::image(c.image, 0, 0, 64, 64)).node(levelfixture::text(c.image, "t", 0, 0));
        GameEngineLandscape* l = load(level);
        auto* image = nodeAt<GameEngineLandscapeSprite>(l, 0);
        auto* label = nodeAt<GameEngineLandscapeLabel>(l, 1);
        ASSERT_NE(image, nullptr) << c.image;
        ASSERT_NE(label, nullptr) << c.image;
        EXPECT_EQ(image->path(), c.path) << c.image;
        EXPECT_EQ(image->spriteSheetName(), c.sheet) << c.image;
        // Labels are only checked for the plain path; no sheet name is compared for them.
        EXPECT_EQ(label->path(), c.path) << c.image;
    }
}

// The cases expect only the low six hex digits to count: "12FF8000" reads as FF8000 and
// "FFFFFFFFFF" as white. A 0x prefix and lower case are accepted, and empty or non-hex text gives
// black.
TEST_F(LevelTest, TextsTakeLineBreaksAndHexColours) {
    const struct {
        const char* color;
        _qnColor3B rgb;
    } colours[] = {{"FF8000", {255, 128, 0}}, {"", {0, 0, 0}},        {"0x00ff7f", {0, 255, 127}},
                   {"zz", {0, 0, 0}},         {"12FF8000", {255, 128, 0}}, {"FFFFFFFFFF", {255, 255, 255}}};
    for (const auto& c : colours) {
        const _qnColor3B rgb = GameEngineLandscapeLabel::colorFromHexRGB(c.color);
        EXPECT_EQ(rgb, c.rgb) << c.color;
    }

    LevelWriter level;
    // The escaped "\\n" in the file text becomes a real newline, including a trailing one.
    // Rotation 12 is stored as -12, as for images, and a label without a colour key is black.
    level.node(with(levelfixture::text("font.fnt", "two\\nlines\\n", 0, 0), {{"color", "FF8000"}, {"rotation", 12}}))
        .node(levelfixture::text("font.fnt", "plain", 0, 0));
    GameEngineLandscape* l = load(level);
    auto* first = nodeAt<GameEngineLandscapeLabel>(l, 0);
    auto* second = nodeAt<GameEngineLandscapeLabel>(l, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->text(), "two\nlines\n");
    EXPECT_EQ(first->color(), (_qnColor3B{255, 128, 0}));
    EXPECT_EQ(first->rotation(), -12);
    EXPECT_EQ(first->size(), CGSizeMake(100, 20));
    EXPECT_EQ(second->color(), (_qnColor3B{0, 0, 0}));
}

// Both images load under landscape minimums of density 1 and friction 0.5. A dynamic node is
// raised to density 1 while a static one keeps 0, and friction 0.1 is raised to 0.5 either way.
// The second node's 3 and 0.9 already exceed the minimums and stay.
TEST_F(LevelTest, PhysicsFloorsAndNodeKeys) {
    const struct {
        bool dynamic;
        float density, friction;
    } cases[] = {{true, 1, 0.5f}, {false, 0, 0.5f}};
    for (const auto& c : cases) {
        LevelWriter level;
        level.node(with(levelfixture::image("tree.png", 0, 0, 64, 64), {{"isDynamic", c.dynamic}, {"friction", 0.1}}))
            .node(with(levelfixture::image("tree.png", 0, 0, 64, 64), {{"density", 3.0}, {"friction", 0.9}}));
        // The landscape is built by hand here rather than through load(), so that the minimums are
        // set before load() reads the nodes.
        testsupport::LogCapture quiet;
        EXPECT_TRUE(level.write(bundle.file("level.landscape")));
        landscape = GameEngineLandscape::landscape();
        landscape->setSpriteSheets({sheet});
        landscape->setMinimumSpritePhysicsDensity(1);
        landscape->setMinimumSpritePhysicsFriction(0.5f);
        landscape->setFilePath("level");
        landscape->load();
        GameEngineLandscapeNode* node = landscape->nodes()[0].get();
        EXPECT_EQ(node->density(), c.density);
        EXPECT_EQ(node->friction(), c.friction);
        EXPECT_EQ(landscape->nodes()[1]->density(), 3);
        EXPECT_FLOAT_EQ(landscape->nodes()[1]->friction(), 0.9f);
    }

    // "Keys" set fields by name, of the kind too; names that are no field are passed over.
    LevelWriter level;
    // The first Keys entry sets dontCreateSprites and zOrder, but active and landscape keep the
    // values the loader gave them. The second entry's retainCount is skipped, and its position
    // string "{7, 8}" is taken as points without halving.
    PlistValue::Dict keyed = levelfixture::image("tree.png", 0, 0, 64, 64);
    keyed["Keys"] = PlistValue::Array{PlistValue(PlistValue::Dict{{"dontCreateSprites", true}, {"zOrder", 9},
                                                                  {"active", true}, {"landscape", 0}}),
                                      PlistValue(PlistValue::Dict{{"retainCount", 1}, {"position", "{7, 8}"}})};
    level.node(keyed);
    GameEngineLandscape* l = load(level);
    auto* node = nodeAt<GameEngineLandscapeSprite>(l, 0);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->dontCreateSprites());
    EXPECT_EQ(node->zOrder(), 9);
    EXPECT_EQ(node->position(), CGPointMake(7, 8));
    EXPECT_FALSE(node->active());
    EXPECT_EQ(node->landscape(), l);
    EXPECT_TRUE(GameEngineLandscapeNode::hasDict(PlistValue(keyed), "zOrder"));
    EXPECT_FALSE(GameEngineLandscapeNode::hasDict(PlistValue(keyed), "Name"));
    l->activateNode(node);
    EXPECT_EQ(node->sprite(), nullptr);  // dontCreateSprites
}

// A camera mark's position comes from its rectangle and the device profile: the same level gives x
// 272 on tall-phone and 360 on retina-phone, with y 40 on both. Its scale is 1, its moveDuration
// is read unhalved, and its node type stays kTypeObject.
TEST_F(LevelTest, CameraMarksFrameTheirRectangle) {
    LevelWriter level;
    level.node(with(levelfixture::object(1200, 400, 960, 640), {{"Type", "LandscapeNodeCamera"}, {"moveDuration", 1.5}}));
    for (const auto& [profile, x] : {std::pair{"tall-phone", 272.0f}, std::pair{"retina-phone", 360.0f}}) {
        // The profile is switched before each load(), so every profile reads the level afresh.
        useDevice(profile, "x86_64");
        GameEngineLandscape* l = load(level);
        auto* mark = nodeAt<GameEngineLandscapeCamera>(l, 0);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->cameraPosition(), CGPointMake(x, 40)) << profile;
        EXPECT_EQ(mark->cameraScale(), 1);
        EXPECT_EQ(mark->cameraMoveDuration(), 1.5f);
        EXPECT_EQ(mark->type(), GameEngineLandscapeNode::kTypeObject);
    }
}

// Two resource problems are each logged once. Sheet index 3 names no sheet, so that node becomes
// active with neither sprite nor body, while "unknown.png" still gets a sprite.
TEST_F(LevelTest, ImagesWithoutSheetOrFrameAreReportedOnce) {
    LevelWriter level;
    level.shapes("shapes.plist")
        .node(with(levelfixture::image("tree.png", 200, 200, 64, 64), {{"spriteSheetIndex", 3}, {"enablePhysics", true}}))
        .node(levelfixture::image("unknown.png", 300, 200, 64, 64));
    testsupport::LogCapture log;
    GameEngineLandscape* l = load(level);
    EXPECT_EQ(countLines(log, "GameEngineLandscape: no sprite sheet for index 3"), 1);
    auto* orphan = nodeAt<GameEngineLandscapeSprite>(l, 0);
    auto* unknown = nodeAt<GameEngineLandscapeSprite>(l, 1);
    ASSERT_NE(orphan, nullptr);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(orphan->spriteSheet(), nullptr);

    // Two passes move the camera to 0 and then to -2000, taking both nodes in and out of view
    // twice. The counts after the loop show that neither warning repeats on the second activation.
    for (int pass = 0; pass < 2; ++pass) {
        moveCameraTo(0, 0);
        l->tick(0.1f);
        EXPECT_TRUE(orphan->active());
        EXPECT_EQ(orphan->sprite(), nullptr);
        EXPECT_EQ(orphan->physicObject(), nullptr);
        ASSERT_NE(unknown->sprite(), nullptr);  // drawn with the stand-in frame
        moveCameraTo(-2000, 0);
        l->tick(1);
    }
    EXPECT_EQ(countLines(log, "GameEngineLandscapeSprite: Sprite 'unknown.png' not found"), 1);
    // bodies() stays at 1, so the sheetless node that asked for physics adds no body.
    EXPECT_EQ(bodies(), 1);
}

// setVisible(false) reaches only active nodes. The tree, in view after the first tick, is hidden
// along with its sprite. The rock at x 4000 is inactive and keeps visible true, but once the
// camera reaches it, its new sprite is created hidden.
TEST_F(LevelTest, VisibilityReachesTheActiveDrawables) {
    LevelWriter level;
    level.node(levelfixture::image("tree.png", 200, 200, 64, 64)).node(levelfixture::image("rock.png", 4000, 200, 64, 64));
    GameEngineLandscape* l = load(level);
    l->tick(0.1f);
    auto* tree = nodeAt<GameEngineLandscapeSprite>(l, 0);
    auto* rock = nodeAt<GameEngineLandscapeSprite>(l, 1);
    l->setVisible(false);
    EXPECT_FALSE(tree->visible());
    EXPECT_FALSE(tree->sprite()->visible());
    EXPECT_TRUE(rock->visible());  // inactive: left alone
    moveCameraTo(1800, 0);
    l->tick(0.1f);
    ASSERT_NE(rock->sprite(), nullptr);
    EXPECT_FALSE(rock->sprite()->visible());  // made hidden like the landscape

    // A character placed on the node: shifted along the node's turned axes.
    auto* character = QNNode::node();
    tree->setRotation(-90);
    tree->setScale(CGPointMake(2, 1));
    tree->setTransformForAnimatedCharacter(character, CGPointMake(5, 3));
    EXPECT_NEAR(character->position().x, 100 - 3, 1e-3);
    EXPECT_NEAR(character->position().y, 100 + 10, 1e-3);
    EXPECT_EQ(character->rotation(), -90);
    EXPECT_EQ(character->scaleX(), 2);
}

// Zero, huge or negative scales and positions near the int limits must still load as one active
// node. After three world and landscape ticks and a reset, bodies() is 1, so none of these images
// leaves a body of its own.
TEST_F(LevelTest, OddNumbersInImageDescriptionsGiveNoBodyRatherThanAnAbort) {
    const struct {
        double scaleX, scaleY;
        int x;
        bool dynamic;
    } cases[] = {{0, 0, 200, true},   {0, 1, 200, false}, {1e30, 1, 200, true}, {-1, 1, 200, true},
                 {1, 1, 2000000000, true}, {1, 1, -2000000000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.scaleX) + " " + std::to_string(c.x));
        NSAutoreleasePool casePool;
        LevelWriter level;
        level.shapes("shapes.plist")
            .node(with(levelfixture::image("tree.png", c.x, 200, 64, 64),
                       {{"scale.x", c.scaleX}, {"scale.y", c.scaleY}, {"enablePhysics", true}, {"isDynamic", c.dynamic},
                        {"density", 1.0}, {"persistant", true}}));
        testsupport::LogCapture quiet;
        GameEngineLandscape* l = load(level);
        ASSERT_EQ(l->activeObjects(), 1);
        for (int i = 0; i < 3; ++i) {
            world->tick(1 / 60.0f);
            l->tick(1 / 60.0f);
        }
        l->reset();
        EXPECT_EQ(bodies(), 1);
        // landscape is cleared at the end of each case so the next load starts without this one.
        landscape = nullptr;
    }
}
