// A level with the generated sheet, a generated font and a shape-definition file, swept by the
// camera: sprites and bodies exist only around the view, and the view shows them.
#include "framework/levels/LevelTestSupport.h"

#include <filesystem>

#include "engine/fixtures/GLTestHelpers.h"
#include "engine/labels/QNLabelBMFont.h"
#include "engine/sprites/QNSprite.h"
#include "framework/levels/GameEngineLandscapeLabel.h"
#include "framework/levels/GameEngineLandscapeSprite.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "platform/display/GLContext.h"
#include "platform/display/Screenshot.h"

using levelfixture::LevelWriter;
using levelfixture::with;

namespace {

// Ten image and label pairs, so the level holds 20 nodes, as checked after the load.
constexpr int kNodes = 10;
// Positions are written doubled into file units, so node 3 sits at 2 * (100 + 3 * 200) = 1400 file
// units, that is 700 points.
constexpr float kSpacing = 200;  // points between neighbouring images

}  // namespace

// Adds the generated sheet and font, a shape file for two images, a content scale of 1 and a 480 x
// 320 window to the base level fixture.
class LevelSweepTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        // A fatal failure in the base setup leaves the bundle unusable, so nothing here should run
        // on top of it.
        if (HasFatalFailure()) return;
        // The generated content beside this test's own files.
        ASSERT_FALSE(savedResources.empty());
        // A name already in the bundle is left alone, so this test's own files win and
        // create_symlink never meets an existing target, which would make it throw.
        for (const auto& entry : std::filesystem::directory_iterator(savedResources)) {
            const auto target = std::filesystem::path(bundle.path()) / entry.path().filename();
            if (!std::filesystem::exists(target)) std::filesystem::create_symlink(entry.path(), target);
        }
        // Each of the two images gets a 24-point square outline, 48 units in the file, whose body
        // the sweep expects to contain the image's position.
        ASSERT_TRUE(platform::writePlistFile(bundle.file("ragdoll-shapes.plist"),
                                             levelfixture::shapeFile({"ragdollHead.png", "ragdollTorsoUpper.png"}, 24)));
        // Drawn one point to one pixel, whatever an earlier test left.
        savedContentScale = globalContentScale;
        // The saved scale is put back in TearDown after the base teardown.
        globalContentScale = 1;
        // The window size matches the 480 x 320 GL surface and screenshot used at the end of the
        // test.
        ASSERT_TRUE(director.useWindow(CGSizeMake(480, 320)));
    }
    // The landscape and sheet references are dropped before the base teardown runs, and the
    // content scale is restored last.
    void TearDown() override {
        landscape = nullptr;
        realSheet = nullptr;
        LevelTest::TearDown();
        globalContentScale = savedContentScale;
    }
    // Kept so each sprite's parent can be compared with this sheet's batch node.
    Ref<GameEngineSpriteSheet> realSheet;
    float savedContentScale = 1;
};

// Sweeps the camera across the level and checks, at every step, that activity, sprites, labels and
// bodies all agree with what is near the view.
TEST_F(LevelSweepTest, SpritesLabelsAndBodiesFollowTheView) {
    LevelWriter level;
    level.shapes("editor/ragdoll-shapes.plist");
    for (int i = 0; i < kNodes; ++i) {
        // For i = 0 this gives 200 file units (100 points); for i = 9 it gives 3800 (1900 points).
        const int x = static_cast<int>(2 * (100 + kSpacing * i));
        // Heads and torsos alternate; each image is scaled by 2 and reaches 40 units of margin out
        // on both sides.
        level.node(with(levelfixture::image(i % 2 ? "sheets/gameEngineSpriteSheetDefault/ragdollHead-hd.png"
                                                  : "sheets/gameEngineSpriteSheetDefault/ragdollTorsoUpper-hd.png",
                                            x, 320, 48, 48),
                        {{"Name", "image" + std::to_string(i)}, {"enablePhysics", true}, {"scale.x", 2.0},
                         {"scale.y", 2.0}, {"margin.left", 40}, {"margin.right", 40}}));
        // The label shares its image's x and sits lower, at 160 file units.
        level.node(with(levelfixture::text("fonts/arial10w-hd.fnt", "node\\n" + std::to_string(i), x, 160),
                        {{"color", "FFD040"}}));
    }
    // Capture starts before writing and loading so that a failed lookup shows up in the assertion
    // messages below.
    testsupport::LogCapture log;
    EXPECT_TRUE(level.write(bundle.file("sweep.landscape")));
    realSheet = GameEngineSpriteSheet::spriteSheetWithFile("gameEngineSpriteSheetDefault");
    landscape = GameEngineLandscape::landscape();
    layer = QNLayer::node();
    realSheet->addToLayer(layer, 0);
    landscape->setLayer(layer);
    landscape->setSpriteSheets({realSheet});
    landscape->setFilePath("sweep");
    landscape->load();
    // Every description, image or text, must have become a node.
    ASSERT_EQ(landscape->nodes().size(), 2u * kNodes);
    ASSERT_NE(landscape->physicShapeDefinitionStorage(), nullptr);

    // With a 10-point step per 1/30 s tick, the half-second lock covers 150 points of camera
    // travel.
    const float dt = 1 / 30.0f, step = 10;  // 300 points a second
    // 141 camera positions from 0 to 1400; steps of 10 add up exactly in float.
    for (float x = 0; x <= 1400; x += step) {
        moveCameraTo(x, 0);
        landscape->tick(dt);
        const CGRect view = camera->rect();
        int images = 0, labels = 0;
        for (const auto& node : landscape->nodes()) {
            const CGRect box = node->virtualBoundingBox();
            SCOPED_TRACE(node->className() + " at " + std::to_string(node->position().x) + ", view " +
                         std::to_string(x));
            // Anything overlapping the view has to be active.
            if (CGRectIntersectsRect(box, view)) {
                EXPECT_TRUE(node->active());
            }
            // Out of view for more than the lock (0.5 s is 150 points here): gone.
            if (box.origin.x + box.size.width < view.origin.x - 160) {
                EXPECT_FALSE(node->active());
            }
            if (auto* image = dynamic_cast<GameEngineLandscapeSprite*>(node.get())) {
                // A sprite exists exactly when the node is active; the ASSERT stops the test at
                // the first mismatch and prints the captured log.
                ASSERT_EQ(image->sprite() != nullptr, image->active()) << testing::PrintToString(log.lines());
                EXPECT_EQ(image->physicObject() != nullptr, image->active());
                if (image->active()) {
                    ++images;
                    // Image sprites are batched under the sheet's batch node, not placed on the
                    // layer.
                    EXPECT_EQ(image->sprite()->parent(), realSheet->spriteBatchNode());
                    EXPECT_TRUE(image->physicObject()->containsWorldPoint(image->position()));
                }
            } else if (auto* label = dynamic_cast<GameEngineLandscapeLabel*>(node.get())) {
                ASSERT_EQ(label->label() != nullptr, label->active()) << testing::PrintToString(log.lines());
                if (label->active()) {
                    ++labels;
                    // Labels are children of the layer itself.
                    EXPECT_EQ(label->label()->parent(), layer.get());
                }
            }
        }
        // Equality means a retired image leaves no sprite behind in the batch node.
        EXPECT_EQ(static_cast<int>(realSheet->spriteBatchNode()->children()->count()), images);
        // The extra child is the sheet's batch node added to the layer before the load.
        EXPECT_EQ(static_cast<int>(layer->children()->count()), 1 + labels);  // the sheet and the labels
        // The extra body is the landscape's own static body.
        EXPECT_EQ(bodies(), 1 + images);
        // Only what is near the view lives: at most four images and four labels in or around it.
        EXPECT_LE(landscape->activeObjects(), 10);
    }
    EXPECT_FALSE(log.contains("not found"));
    // Over the whole sweep, at least four nodes must have been active at the same time.
    EXPECT_GE(landscape->mostActiveObjects(), 4);

    // What the view shows: the layer moved by the camera, drawn headless.
    camera->applyToLayer(layer, 1);
    REQUIRE_GL(480, 320);
    layer->visit();
    // The camera position is the screen origin, so an image's pixel is its position minus this
    // point.
    const CGPoint eye = camera->position();
    int shown = 0;
    for (const auto& node : landscape->activeNodes()) {
        auto* image = dynamic_cast<GameEngineLandscapeSprite*>(node.get());
        if (!image) continue;
        const CGPoint p = image->position();
        // Only images whose x falls on the 480-point screen are sampled.
        if (p.x < eye.x || p.x >= eye.x + 480) continue;
        const auto pixel = gltest::pixelAt(static_cast<int>(p.x - eye.x), static_cast<int>(p.y - eye.y));
        // A sum above zero means something other than black was drawn at the image's centre.
        EXPECT_GT(pixel[0] + pixel[1] + pixel[2], 0) << image->name();
        ++shown;
    }
    // At least two images must have been checked on screen.
    EXPECT_GE(shown, 2);
    // The environment variable chooses where the screenshot goes; without it, the screenshot is
    // written into the bundle.
    const char* keep = std::getenv("BRONDIX_LEVEL_SCREENSHOT");
    const std::string shot = keep ? keep : bundle.file("sweep.png");
    EXPECT_TRUE(platform::writeFramebufferPNG(shot, platform::mainGLContext()->defaultFramebuffer(), 480, 320));
}
