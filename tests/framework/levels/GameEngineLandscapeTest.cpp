// Levels from files: which descriptions become which nodes, and how the camera brings them to
// life and retires them.
#include "framework/levels/LevelTestSupport.h"

#include <functional>

#include "engine/sprites/QNSprite.h"
#include "framework/levels/GameEngineLandscapeGameObject.h"
#include "framework/levels/GameEngineLandscapeLabel.h"
#include "framework/levels/GameEngineLandscapeShapeBezier.h"
#include "framework/levels/GameEngineLandscapeSprite.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "support/PlistBuilders.h"

using levelfixture::LevelWriter;
using platform::PlistValue;

namespace {

// A sprite subclass the level can ask for by a registered class name.
class TreeNode : public GameEngineLandscapeSprite {
public:
    static TreeNode* nodeWithDict(const PlistValue& dict, GameEngineLandscape* landscape) {
        auto* node = new TreeNode();
        // What autoreleasedIf hands back depends on whether initWithDict succeeded.
        return autoreleasedIf(node, node->initWithDict(dict, landscape));
    }
};

// A registered class name for the test's duration.
struct Registration {
    // The name is registered on construction and removed on destruction, so it never outlives the
    // test that set it.
    explicit Registration(const char* name) : _name(name) { GameEngineLandscape::registerNodeClass<TreeNode>(name); }
    ~Registration() { GameEngineLandscape::unregisterNodeClass(_name); }
    std::string _name;
};

}  // namespace

// Nine descriptions go in; six become nodes, and the three refused ones are logged by class.
TEST_F(LevelTest, DescriptionsBecomeNodesOfTheirClass) {
    Registration tree("TreeNode");
    LevelWriter level;
    // 100 file units become the 50-point x of the landscape size; the width of 960 becomes 480,
    // and the writer's default height of 640 becomes 320.
    level.root["levelSize.x"] = 100;
    level.root["levelSize.width"] = 960;
    // The class name wins over the type: an empty name gives the default sprite, while "TreeNode"
    // on a text description gives TreeNode.
    level.node(levelfixture::with(levelfixture::image("a/tree.png", 0, 0, 64, 64), {{"className", ""}}))
        .node(levelfixture::with(levelfixture::image("a/tree.png", 0, 0, 64, 64),
                                 {{"Type", "LandscapeNodeText"}, {"className", "TreeNode"}}))
        .node(levelfixture::object(0, 0, 10, 10))
        .node(levelfixture::with(levelfixture::object(0, 0, 10, 10), {{"Type", "LandscapeNodeCamera"}}))
        .node(levelfixture::text("arial10w.fnt", "hi", 0, 0))
        .node(levelfixture::with(levelfixture::object(0, 0, 10, 10), {{"className", "NSFileManager"}}))
        .node(levelfixture::with(levelfixture::object(0, 0, 10, 10), {{"className", "GameEngineLandscapeNode"}}))
        .node({{"Type", "LandscapeNodeBezierCurve"}})
        .node({{"Type", "LandscapeNodeImage"}});  // no "image": refused
    testsupport::LogCapture log;
    GameEngineLandscape* l = load(level);

    EXPECT_EQ(l->landscapeSize(), CGRectMake(50, 0, 480, 320));
    // The count covers all nine descriptions, while nodes() holds only the six that were made.
    EXPECT_EQ(l->count(), 9);
    const std::vector<std::string> made = {"GameEngineLandscapeSprite",  "TreeNode",
                                           "GameEngineLandscapeGameObject", "GameEngineLandscapeCamera",
                                           "GameEngineLandscapeLabel",   "GameEngineLandscapeShapeBezier"};
    ASSERT_EQ(l->nodes().size(), made.size());
    // Made nodes keep the file's order, with the refused descriptions dropped.
    for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(l->nodes()[i]->className(), made[i]);
    EXPECT_NE(dynamic_cast<TreeNode*>(l->nodes()[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<GameEngineLandscapeCamera*>(l->nodes()[3].get()), nullptr);
    // The image without a path is refused under the sprite class it would have had.
    for (const char* refused : {"NSFileManager", "GameEngineLandscapeNode", "GameEngineLandscapeSprite"})
        EXPECT_TRUE(log.contains(std::string("GameEngineLandscape: Unable to instance class ") + refused)) << refused;
    // Loading creates nothing; nodes wait for a tick.
    EXPECT_EQ(l->activeObjects(), 0);
}

TEST_F(LevelTest, DeviceGatesSkipOnlyTheirOwnClassAndSilently) {
    struct Case {
        const char* machine;
        const char* gate;
        bool created;
    };
    // A false gate drops a node only on a machine of that gate's class: iPhone3,1 is skipped by
    // enableIPhone4 but not by enableIPhone3GS. A true gate never drops a node.
    const Case cases[] = {
        {"iPhone3,1", "enableIPhone4", false},  {"iPhone3,1", "enableIPhone3GS", true},
        {"iPhone2,1", "enableIPhone3GS", false}, {"iPhone4,1", "enableIPhone5", false},
        {"iPhone6,1", "enableIPhone5", true},    {"iPhone6,1", "enableIPhone3GS", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " " + c.gate);
        // The device model and machine name are set before each load so that the gates are judged
        // against them.
        useDevice("retina-phone", c.machine);
        LevelWriter level;
        level.node(levelfixture::with(levelfixture::object(0, 0, 10, 10), {{c.gate, false}}))
            .node(levelfixture::with(levelfixture::object(0, 0, 10, 10), {{c.gate, true}}));
        testsupport::LogCapture log;
        GameEngineLandscape* l = load(level);
        EXPECT_EQ(l->nodes().size(), c.created ? 2u : 1u);
        // A gated node is skipped without a log line.
        EXPECT_FALSE(log.contains("Unable to instance"));
    }
}

TEST_F(LevelTest, RootKeysComeAfterTheNodesAndSkipUnknownNames) {
    LevelWriter level;
    // The unknown name is ignored while the two known keys still take effect.
    level.keys.push_back(PlistValue(PlistValue::Dict{{"noSuchProperty", 5}, {"minimumSpritePhysicsDensity", 2.5},
                                                     {"physicType", 7}}));
    // "dealloc" is not applied as a property; loading still goes on and applies bezierBaseZOrder.
    level.keys.push_back(PlistValue(PlistValue::Dict{{"bezierBaseZOrder", 12}, {"dealloc", 1}}));
    level.node(levelfixture::with(levelfixture::image("tree.png", 0, 0, 64, 64), {{"isDynamic", true}}));
    GameEngineLandscape* l = load(level);

    EXPECT_FLOAT_EQ(l->minimumSpritePhysicsDensity(), 2.5f);
    EXPECT_EQ(l->bezierBaseZOrder(), 12);
    EXPECT_EQ(l->physicType(), 7);
    // The physic type reaches the landscape's own body too.
    EXPECT_EQ(l->physicObject()->physicType(), 7);
    // The node made at load did not see the floor; one made now does.
    EXPECT_EQ(l->nodes()[0]->density(), 0);
    // Building a node now from description 0 picks up the density floor set by the keys; index 1
    // is past the only description and gives null.
    GameEngineLandscapeNode* later = l->createNodeWithIndex(0);
    ASSERT_NE(later, nullptr);
    EXPECT_FLOAT_EQ(later->density(), 2.5f);
    EXPECT_EQ(l->createNodeWithIndex(1), nullptr);
}

// Checks how margins, the out-of-view lock, persistence and manual nodes decide when a node is
// active.
TEST_F(LevelTest, ACameraSweepActivatesEarlyByTheMarginsAndRetiresAfterHalfASecondOutOfView) {
    LevelWriter level;
    // 20 x 20 points; their left edges 5 and 15 points right of the 480-point view.
    level.node(levelfixture::with(levelfixture::object(2 * 495, 100, 40, 40),
                                  {{"Name", "near"}, {"margin.left", 20}}))
        .node(levelfixture::with(levelfixture::object(2 * 505, 100, 40, 40), {{"Name", "far"}, {"margin.left", 20}}))
        .node(levelfixture::with(levelfixture::object(2 * 495, 100, 40, 40), {{"Name", "bare"}}))
        .node(levelfixture::with(levelfixture::object(4000, 100, 40, 40), {{"Name", "kept"}, {"persistant", true}}))
        .node(levelfixture::with(levelfixture::object(200, 100, 40, 40), {{"Name", "byHand"}, {"manual", true}}));
    GameEngineLandscape* l = load(level);
    // Each test node is looked up by its "Name" value.
    GameEngineLandscapeNode* near = l->getNodeWithName("near");
    GameEngineLandscapeNode* kept = l->getNodeWithName("kept");
    GameEngineLandscapeNode* byHand = l->getNodeWithName("byHand");
    // A persistent node is active straight after the load, far outside any view.
    EXPECT_TRUE(kept->active());
    EXPECT_EQ(l->activeObjects(), 1);

    // A left margin of 20 reaches the node 5 points beyond the view but not the one 15 points
    // beyond; "bare", with no margin, stays off.
    l->tick(0.25f);
    EXPECT_TRUE(near->active());
    EXPECT_FALSE(l->getNodeWithName("far")->active());
    EXPECT_FALSE(l->getNodeWithName("bare")->active());
    // A manual node stays off even in view at 100 points.
    EXPECT_FALSE(byHand->active());
    EXPECT_EQ(l->activeObjects(), 2);

    // Out of view: 0.25 + 0.25 leaves exactly 0, which is not yet below it.
    moveCameraTo(-2000, 0);
    // After these two ticks the lock is exactly used up, and the node is still active.
    l->tick(0.25f);
    l->tick(0.25f);
    EXPECT_TRUE(near->active());
    // The extra 0.01 s takes the lock below zero, which retires the node.
    l->tick(0.01f);
    EXPECT_FALSE(near->active());
    EXPECT_TRUE(kept->active());
    EXPECT_EQ(l->activeObjects(), 1);
    // Only "near" and "kept" were ever created; "far" and "bare" never came into reach.
    EXPECT_EQ(l->createdObjects(), 2);
    // The high-water mark stays at 2 although only one node is active now.
    EXPECT_EQ(l->mostActiveObjects(), 2);

    // The lock counts the time out of view in total, not per absence.
    moveCameraTo(0, 0);
    l->tick(0.1f);
    ASSERT_TRUE(near->active());
    moveCameraTo(-2000, 0);
    // 0.3 s away, then 0.1 s back in view, then 0.15 s away again make 0.45 s of absence, which is
    // still under the lock.
    l->tick(0.3f);
    moveCameraTo(0, 0);
    l->tick(0.1f);
    moveCameraTo(-2000, 0);
    l->tick(0.15f);
    EXPECT_TRUE(near->active());
    // The next 0.1 s brings the total to 0.55 s, and the node goes.
    l->tick(0.1f);
    EXPECT_FALSE(near->active());

    // By hand only: the camera leaves manual nodes as they are.
    l->activateNode(byHand);
    // Five seconds with the camera far away do not retire a manual node.
    l->tick(5);
    EXPECT_TRUE(byHand->active());
    l->deactivateNode(byHand);
    moveCameraTo(0, 0);
    // Back in view, it stays off until deactivated or activated by hand.
    l->tick(0.1f);
    EXPECT_FALSE(byHand->active());
}

// Checks that retiring a node restores its described transform and drops its sprite and body, and
// that reset clears the counters.
TEST_F(LevelTest, DeactivationPutsBackTheTransformAndResetRecounts) {
    LevelWriter level;
    level.shapes("folder/shapes.plist")
        .node(levelfixture::with(levelfixture::image("tree.png", 200, 200, 64, 64),
                                 {{"enablePhysics", true}, {"isDynamic", true}, {"density", 1.0}, {"rotation", 30}}))
        .node(levelfixture::object(300, 200, 40, 40));
    GameEngineLandscape* l = load(level);
    auto* tree = dynamic_cast<GameEngineLandscapeSprite*>(l->nodes()[0].get());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(bodies(), 1);  // the landscape's own static body

    l->tick(0.1f);
    ASSERT_TRUE(tree->active());
    ASSERT_NE(tree->physicObject(), nullptr);
    // Activation adds the tree's body and sheet sprite; the plain object at 150 points gets
    // neither.
    EXPECT_EQ(bodies(), 2);
    EXPECT_EQ(sheetSprites(), 1);
    // The world steps first and the landscape then takes the body's pose, for half a second in
    // all.
    for (int i = 0; i < 30; ++i) {
        world->tick(1 / 60.0f);
        l->tick(1 / 60.0f);
    }
    // It started at 100 points, so anything below 99 shows it fell.
    EXPECT_LT(tree->position().y, 99.0f);  // fell with its body
    EXPECT_LT(tree->sprite()->position().y, 99.0f);

    moveCameraTo(-2000, 0);
    // 0.6 s out of view is past the half-second lock in a single tick.
    l->tick(0.6f);
    EXPECT_FALSE(tree->active());
    // The description's values come back: 200 file units are 100 points, a rotation of 30 reads as
    // -30, and 64 units are 32 points.
    EXPECT_EQ(tree->position(), CGPointMake(100, 100));
    EXPECT_EQ(tree->rotation(), -30);
    EXPECT_EQ(tree->size(), CGSizeMake(32, 32));
    EXPECT_EQ(tree->scale(), CGPointMake(1, 1));
    EXPECT_EQ(tree->anchorPoint(), CGPointMake(0.5f, 0.5f));
    EXPECT_EQ(tree->sprite(), nullptr);
    EXPECT_EQ(tree->physicObject(), nullptr);
    EXPECT_EQ(bodies(), 1);
    EXPECT_EQ(sheetSprites(), 0);

    moveCameraTo(0, 0);
    l->tick(0.1f);
    EXPECT_EQ(l->activeObjects(), 2);
    // Creations add up: two at the first activation and two more now.
    EXPECT_EQ(l->createdObjects(), 4);
    // Reset retires everything and zeroes the active and created counts but keeps the high-water
    // mark.
    l->reset();
    EXPECT_EQ(l->activeObjects(), 0);
    EXPECT_EQ(l->createdObjects(), 0);
    EXPECT_EQ(l->mostActiveObjects(), 2);
    EXPECT_EQ(bodies(), 1);
    // The next tick creates both nodes again from scratch.
    l->tick(0.1f);
    EXPECT_EQ(l->activeObjects(), 2);
    EXPECT_EQ(l->createdObjects(), 2);
}

// Checks lookups by exact class name, by class including subclasses, and by point.
TEST_F(LevelTest, QueriesByClassNameAndByKind) {
    LevelWriter level;
    level.shapes("shapes.plist")
        .node(levelfixture::with(levelfixture::image("tree.png", 200, 200, 64, 64),
                                 {{"Name", "tree"}, {"enablePhysics", true}}))
        .node(levelfixture::with(levelfixture::object(400, 200, 40, 40), {{"rotation", 90}}))
        .node(levelfixture::with(levelfixture::object(400, 200, 40, 40), {{"Type", "LandscapeNodeCamera"}}));
    GameEngineLandscape* l = load(level);

    EXPECT_EQ(l->getNodeArrayWithNodesOfClass("GameEngineLandscapeLabel")->count(), 0u);
    // The camera is not counted here because this lookup matches the class name exactly.
    EXPECT_EQ(l->getNodeArrayWithNodesOfClass("GameEngineLandscapeGameObject")->count(), 1u);  // exact class
    EXPECT_EQ(l->getFirstNodeOfClass("GameEngineLandscapeCamera"), l->nodes()[2].get());
    // With nothing active, the answer is null rather than an empty array.
    EXPECT_EQ(l->getActiveNodesWithlass<GameEngineLandscapeGameObject>(), nullptr);  // none active yet

    l->tick(0.1f);
    EXPECT_EQ(l->getActiveNodesWithlass<GameEngineLandscapeLabel>(), nullptr);
    ASSERT_NE(l->getActiveNodesWithlass<GameEngineLandscapeGameObject>(), nullptr);
    // The camera counts here as a subclass of the game object.
    EXPECT_EQ(l->getActiveNodesWithlass<GameEngineLandscapeGameObject>()->count(), 2u);  // with the subclass
    // The tree's box ends at x 116; grown by 5 it holds 118 but not 125.
    QNArray* near = l->getActiveNodesAt<GameEngineLandscapeNode>(CGPointMake(118, 100), 5);
    ASSERT_NE(near, nullptr) << NSStringFromCGRect(l->getNodeWithName("tree")->virtualBoundingBox());
    EXPECT_EQ(near->count(), 1u);
    // 125 lies 9 points past the box, beyond the grown 5.
    EXPECT_EQ(l->getActiveNodesAt<GameEngineLandscapeNode>(CGPointMake(125, 100), 5), nullptr);
    // Both nodes sit at (200, 100): -90 selects the one described with rotation 90, and 0 selects
    // the unrotated camera.
    EXPECT_EQ(l->getActiveNodeAt(CGPointMake(200, 100), 2, -90, 0, false), l->nodes()[1].get());
    EXPECT_EQ(l->getActiveNodeAt(CGPointMake(200, 100), 2, 0, 0, false), l->nodes()[2].get());
    ASSERT_NE(l->getActiveSpriteNodeWithPhysicsEnabled(), nullptr);
    EXPECT_EQ(l->getActiveSpriteNodeWithPhysicsEnabledAt(CGPointMake(100, 100)), l->getNodeWithName("tree"));
    // 150 is outside the tree's 32-point box around 100.
    EXPECT_EQ(l->getActiveSpriteNodeWithPhysicsEnabledAt(CGPointMake(150, 100)), nullptr);
}

// Each broken source must log exactly one line and leave the level loaded before it in place and
// active.
TEST_F(LevelTest, UnreadableLevelsKeepWhatWasLoaded) {
    LevelWriter good;
    good.node(levelfixture::object(200, 200, 40, 40));
    GameEngineLandscape* l = load(good);
    l->tick(0.1f);
    // This baseline of one active node is what every failing case must leave intact.
    ASSERT_EQ(l->activeObjects(), 1);

    // A valid list with the right key whose root is an array, not a dictionary.
    const std::string xml = platform::serializePlist(PlistValue(PlistValue::Array{1, 2}));
    const std::vector<uint8_t> listBytes =
        encrypt(*gzipDeflate(std::vector<uint8_t>(xml.begin(), xml.end())), kGameEngineKeyLevel);
    // The good level, compressed as usual but enciphered with a key other than the level key.
    const std::string wrongKey = [&] {
        const std::string x = good.plist();
        const std::vector<uint8_t> b = encrypt(*gzipDeflate(std::vector<uint8_t>(x.begin(), x.end())), "brx-csd-k1");
        return std::string(b.begin(), b.end());
    }();
    // A FIFO and a device link stand where level files are expected; the FIFO must be refused
    // without being opened.
    testsupport::SpecialFile fifo(testsupport::SpecialFile::Fifo, bundle.file("fifo.landscape"));
    testsupport::SpecialFile zeros(testsupport::SpecialFile::DeviceLink, bundle.file("zeros.landscape"));
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* line;
    };
    const Case cases[] = {
        {"missing file", [&] { l->setFilePath("nothing"); }, "GameEngineLandscape: level file nothing.landscape not found"},
        {"a FIFO", [&] { l->setFilePath("fifo"); },
         "GameEngineLandscape: level file fifo.landscape cannot be read: not a regular file"},
        {"a device", [&] { l->setFilePath("zeros"); },
         "GameEngineLandscape: level file zeros.landscape cannot be read: not a regular file"},
        {"leaving the bundle", [&] { l->setFilePath("../level"); }, "GameEngineLandscape: invalid level name '../level'"},
        {"other key",
         [&] {
             platform::atomicWriteFile(bundle.file("other.landscape"), wrongKey);
             l->setFilePath("other");
         },
         "GameEngineLandscape: other.landscape is no level file"},
        {"array root",
         [&] {
             platform::atomicWriteFile(bundle.file("array.landscape"), std::string(listBytes.begin(), listBytes.end()));
             l->setFilePath("array");
         },
         "GameEngineLandscape: array.landscape is no level file"},
        {"inflating past the budget",
         [&] {
             // 17 MiB of spaces compress to very little but inflate past the 16 MiB budget.
             const std::vector<uint8_t> bomb =
                 encrypt(*gzipDeflate(std::vector<uint8_t>(17u << 20, ' ')), kGameEngineKeyLevel);
             platform::atomicWriteFile(bundle.file("bomb.landscape"), std::string(bomb.begin(), bomb.end()));
             l->setFilePath("bomb");
         },
         "GameEngineLandscape: bomb.landscape inflates to more than 16777216 bytes, refused"},
        {"one kilobyte of text shared 1200 times",
         [&] {
             // The expected line shows that this shared-text content is refused as a binary list
             // rather than expanded.
             const std::string list = testsupport::sharedTextDict("nodes");
             const std::vector<uint8_t> file =
                 encrypt(*gzipDeflate(std::vector<uint8_t>(list.begin(), list.end())), kGameEngineKeyLevel);
             platform::atomicWriteFile(bundle.file("shared.landscape"), std::string(file.begin(), file.end()));
             l->setFilePath("shared");
         },
         "GameEngineLandscape: shared.landscape is no level file (a binary property list, not XML)"},
        {"a binary list after a byte-order mark",
         [&] {
             // The byte-order mark in front does not hide that the rest is a binary list.
             const std::string list =
                 "\xEF\xBB\xBF" + platform::serializePlist(testsupport::dict({{"nodes", PlistValue::makeArray()}}),
                                                         platform::PlistFormat::Binary);
             const std::vector<uint8_t> file =
                 encrypt(*gzipDeflate(std::vector<uint8_t>(list.begin(), list.end())), kGameEngineKeyLevel);
             platform::atomicWriteFile(bundle.file("marked.landscape"), std::string(file.begin(), file.end()));
             l->setFilePath("marked");
         },
         "GameEngineLandscape: marked.landscape is no level file (a binary property list, not XML)"},
        {"data that is no container", [&] { l->setData({'n', 'o', 'p', 'e'}); },
         "GameEngineLandscape: level data is no archive with \"Data\" bytes"},
        {"container without bytes",
         [&] {
             // "Data" holds text, not bytes.
             const std::string list = platform::serializePlist(PlistValue(PlistValue::Dict{{"Data", "text"}}));
             l->setData(std::vector<uint8_t>(list.begin(), list.end()));
         },
         "GameEngineLandscape: level data is no archive with \"Data\" bytes"},
        {"archive without bytes",
         [&] {
             // A keyed archive whose "Data" is a number.
             const std::string archive = platform::archiveKeyedDictionary(PlistValue(PlistValue::Dict{{"Data", 7}}));
             l->setData(std::vector<uint8_t>(archive.begin(), archive.end()));
         },
         "GameEngineLandscape: level data is no archive with \"Data\" bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Arrange runs before the capture starts, so only lines from load are counted.
        c.arrange();
        testsupport::LogCapture log;
        l->load();
        EXPECT_EQ(log.count(c.line), 1);
        // The refusal is the only line logged.
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(l->nodes().size(), 1u);
        EXPECT_EQ(l->activeObjects(), 1);
        EXPECT_TRUE(l->nodes()[0]->active());
        // Clears any data a case set, so it cannot carry over into the next case.
        l->setData({});
    }
    // The regular-file check comes before any open, so the FIFO was never opened.
    EXPECT_FALSE(fifo.opened());
}

// The largest level the budget is sized for: one ground shape at the vertex maximum (16384 points,
// one segment each) and 500 images, written as XML (about 9.4 MB, under the 16 MiB budget).
TEST_F(LevelTest, ALevelAtTheRealMaximumLoads) {
    // Builds the largest ground shape allowed, one point every 40 units with y spread between 1000
    // and 1599.
    PlistValue::Array points;
    for (int i = 0; i < GameEngineLandscapeShapeBezier::kMaximumVertices; ++i) {
        const int x = i * 40, y = 1000 + (i * 37) % 600;
        points.push_back(PlistValue(PlistValue::Dict{
            {"mainPoint.x", x}, {"mainPoint.y", y}, {"controlPoint1.x", x - 27}, {"controlPoint1.y", y - 13},
            {"controlPoint2.x", x - 13}, {"controlPoint2.y", y + 5}, {"hasFrame0", 1}, {"hasFrame1", 0},
            {"hasFrame2", 1}}));
    }
    LevelWriter level;
    level.node({{"Type", "LandscapeNodeBezierCurve"}, {"Points", points}, {"segments", 1},
                {"image", "levels/ground-hd.png"}, {"frame0", "levels/grass-hd.png"}, {"frame1", "levels/dirt-hd.png"},
                {"frame2", "levels/rock-hd.png"}, {"frame0.textureHeight", 64}, {"frame0.offsetUp", 10},
                {"frame1.textureHeight", 64}, {"frame1.offsetUp", 10}, {"frame2.textureHeight", 64},
                {"frame2.offsetUp", 10}, {"name", "ground"}});
    for (int i = 0; i < 500; ++i)
        level.node(levelfixture::with(levelfixture::image("levels/tree-hd.png", i * 97, 300, 128, 256),
                                      {{"rotation", 0.0}, {"zOrder", 3}, {"name", "tree" + std::to_string(i)},
                                       {"spriteSheetIndex", 0}, {"enablePhysics", true}, {"friction", 0.5},
                                       {"restitution", 0.1}, {"density", 1.0}}));
    const std::string xml = level.plist();
    // The XML must sit between 8 MB and the 16 MiB inflate budget, so the test really runs near
    // the limit.
    EXPECT_GT(xml.size(), 8'000'000u);
    EXPECT_LT(xml.size(), 16u << 20);
    testsupport::LogCapture log;
    GameEngineLandscape* l = load(level, false);
    // The ground shape plus 500 trees.
    EXPECT_EQ(l->nodesDict().size(), 501u);
    // A level at the maximum loads without a single warning.
    EXPECT_EQ(log.lines().size(), 0u);
}

// A second load must detach the old nodes and remove their sprites, labels and bodies.
TEST_F(LevelTest, ASecondLoadReplacesTheNodesWithTheirDrawablesAndBodies) {
    LevelWriter first;
    first.shapes("shapes.plist")
        .node(levelfixture::with(levelfixture::image("tree.png", 200, 200, 64, 64), {{"enablePhysics", true}}))
        .node(levelfixture::text("absentFont.fnt", "one", 300, 300));
    GameEngineLandscape* l = load(first);
    testsupport::LogCapture log;
    l->tick(0.1f);
    EXPECT_TRUE(log.contains("absentFont.fnt"));
    ASSERT_EQ(l->activeObjects(), 2);  // the font is not in this bundle: no label, but active
    EXPECT_EQ(bodies(), 2);
    EXPECT_EQ(sheetSprites(), 1);
    // The reference keeps the old node alive after the landscape lets go of it, so it can still be
    // checked.
    Ref<GameEngineLandscapeNode> old = l->nodes()[0];

    LevelWriter second;
    second.node(levelfixture::object(100, 100, 20, 20));
    // Given as data this time, in its container.
    l->setData(levelfixture::archive(second.bytes()));
    l->load();
    EXPECT_FALSE(old->active());
    // The old node is detached from the landscape.
    EXPECT_EQ(old->landscape(), nullptr);
    EXPECT_EQ(l->nodes().size(), 1u);
    EXPECT_EQ(l->count(), 1);
    // The new node is not active yet because no tick has run since the load.
    EXPECT_EQ(l->activeObjects(), 0);
    EXPECT_EQ(bodies(), 1);  // a new static body in place of the old one
    EXPECT_EQ(sheetSprites(), 0);
    // The layer may have no child array at all; either way, nothing must remain on it.
    EXPECT_EQ(layer->children() ? layer->children()->count() : 0u, 0u);
}

// Checks that the level bytes are accepted both inside a keyed archive and inside a plain binary
// list under "Data".
TEST_F(LevelTest, DataMayComeAsAKeyedArchiveOrAsAPlainList) {
    LevelWriter level;
    level.node(levelfixture::object(100, 100, 20, 20)).node(levelfixture::object(200, 100, 20, 20));
    const std::vector<uint8_t> bytes = level.bytes();
    // The same "Data" dictionary written as a plain binary list rather than a keyed archive.
    const std::string plain = platform::serializePlist(PlistValue(PlistValue::Dict{{"Data", PlistValue(bytes)}}),
                                                       platform::PlistFormat::Binary);
    // Loads an empty level first, so the nodes can only have come from the data.
    GameEngineLandscape* l = load(LevelWriter());
    for (const std::vector<uint8_t>& container :
         {levelfixture::archive(bytes), std::vector<uint8_t>(plain.begin(), plain.end())}) {
        l->setData(container);
        l->load();
        EXPECT_EQ(l->nodes().size(), 2u);
        // With the data cleared, a load gives no nodes again, so each container is judged on its
        // own.
        l->setData({});
        l->load();
        EXPECT_EQ(l->nodes().size(), 0u);
    }
}
