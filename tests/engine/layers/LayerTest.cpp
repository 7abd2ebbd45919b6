/*
 * Layer tests cover several things: layer and colour-layer sizes per device profile, touch and
 * accelerometer registration as the layer enters and leaves, colour layer pixels and vertex
 * colours, gradient colour placement, multiplexer switching, and a headless frame capture through
 * the view. WindowOf and ProfileScope change the shared director's view and the current device
 * profile for one scope, and put fixed values back afterwards. Tests that draw or build colour
 * layers call REQUIRE_GL first. Each test opens an NSAutoreleasePool so the nodes made by the
 * factories are released when the test ends.
 */
#include <gtest/gtest.h>

#include "engine/fixtures/GLTestHelpers.h"
#include "engine/base/QNDirector.h"
#include "engine/gl/QNGLView.h"
#include "engine/layers/QNLayer.h"
#include "engine/base/QNScene.h"
#include "platform/display/GLContext.h"
#include "engine/input/QNTouchDispatcher.h"
#include "platform/display/DeviceProfile.h"
#include "support/TestSupport.h"

namespace {

// Gives the director a view of the given window size for the scope; the GL viewport is kept.
class WindowOf {
public:
    // The viewport is read before the new view is set, so the destructor can put it back whatever
    // setView does to it.
    explicit WindowOf(CGSize size) {
        glGetIntegerv(GL_VIEWPORT, _viewport);
        QNDirector::sharedDirector()->setView(QNGLView::viewWithFrame(CGRectMake(0, 0, size.width, size.height)));
    }
    ~WindowOf() {
        // The director is left with no view, not with the view it had before the scope.
        QNDirector::sharedDirector()->setView(nullptr);
        glViewport(_viewport[0], _viewport[1], _viewport[2], _viewport[3]);
    }

private:
    // Holds x, y, width and height in the order GL_VIEWPORT returns them.
    GLint _viewport[4] = {};
};

struct ProfileScope {
    explicit ProfileScope(const char* name) { platform::setCurrentDeviceProfile(name); }
    // Always resets to "retina-phone", not to whatever profile was current before the scope.
    ~ProfileScope() { platform::setCurrentDeviceProfile("retina-phone"); }
};

// Each channel may differ by at most 1e-6; the 'what' text labels any failing channel.
void expectColor(const _qnColor4F& c, float r, float g, float b, float a, const char* what) {
    EXPECT_NEAR(c.r, r, 1e-6) << what;
    EXPECT_NEAR(c.g, g, 1e-6) << what;
    EXPECT_NEAR(c.b, b, 1e-6) << what;
    EXPECT_NEAR(c.a, a, 1e-6) << what;
}

}  // namespace

// Phone profiles keep the window size, while tablet profiles halve it: a 1024 x 768 window gives a
// 512 x 384 layer. Colour layers take the full window on every profile.
TEST(Layer, SizeFollowsTheWindowAndHalvesOnTablets) {
    struct Case {
        const char* profile;
        CGSize window, layer;
    } cases[] = {
        {"phone", {480, 320}, {480, 320}},
        {"retina-phone", {480, 320}, {480, 320}},
        {"tablet", {1024, 768}, {512, 384}},
        {"retina-tablet", {1024, 768}, {512, 384}},
    };
    REQUIRE_GL(16, 16);  // colour layers take their program from the shader cache
    for (const Case& c : cases) {
        NSAutoreleasePool pool;
        ProfileScope profile(c.profile);
        // Locals are destroyed in reverse order, so each iteration clears the view, then resets
        // the profile, then drains its pool before the next case starts.
        WindowOf window(c.window);
        QNLayer* layer = QNLayer::node();
        EXPECT_EQ(layer->contentSize(), c.layer) << c.profile;
        EXPECT_EQ(layer->anchorPoint(), CGPointMake(0.5f, 0.5f));
        EXPECT_TRUE(layer->ignoreAnchorPointForPosition());
        // Colour layers are window-sized everywhere.
        QNLayerColor* color = QNLayerColor::layerWithColor(_qnColor4B{1, 2, 3, 4});
        EXPECT_EQ(color->contentSize(), c.window) << c.profile;
        // Vertex 3 is the far corner, so its coordinates equal the window's width and height.
        EXPECT_EQ(color->squareVertices()[3].x, c.window.width);
        EXPECT_EQ(color->squareVertices()[3].y, c.window.height);
    }
}

// Enabling touches or the accelerometer only sets flags. onEnter registers the touch handler, and
// only onEnterTransitionDidFinish installs the accelerometer delegate.
TEST(Layer, RegistersTouchesAndAccelerometerOnlyWhileRunning) {
    NSAutoreleasePool pool;
    QNTouchDispatcher* dispatcher = QNTouchDispatcher::sharedDispatcher();
    Ref<QNLayer> layer = QNLayer::node();

    layer->setTouchEnabled(true);
    layer->setAccelerometerEnabled(true);
    EXPECT_EQ(dispatcher->findHandler(layer.get()), nullptr) << "not running: nothing registered";
    EXPECT_EQ(qnAccelerometerDelegate(), nullptr);

    layer->onEnter();
    QNTouchHandler* handler = dispatcher->findHandler(layer.get());
    ASSERT_NE(handler, nullptr);
    // With no mode set, the handler is a standard one, which receives all touches together.
    EXPECT_NE(dynamic_cast<QNStandardTouchHandler*>(handler), nullptr);
    EXPECT_EQ(qnAccelerometerDelegate(), nullptr) << "the accelerometer waits for the transition";
    layer->onEnterTransitionDidFinish();
    EXPECT_EQ(qnAccelerometerDelegate(), static_cast<QNAccelerometerDelegate*>(layer.get()));

    // Priority and mode changes re-register at once.
    layer->setTouchPriority(-5);
    EXPECT_EQ(dispatcher->findHandler(layer.get())->priority(), -5);
    // Switching to one-by-one replaces the standard handler with a targeted, swallowing handler.
    // It keeps the -5 priority, and the count of 1 shows the old handler is gone.
    layer->setTouchMode(QNTouchModeOneByOne);
    auto* targeted = dynamic_cast<QNTargetedTouchHandler*>(dispatcher->findHandler(layer.get()));
    ASSERT_NE(targeted, nullptr);
    EXPECT_TRUE(targeted->swallowsTouches());
    EXPECT_EQ(targeted->priority(), -5);
    EXPECT_EQ(dispatcher->standardHandlerList().size() + dispatcher->targetedHandlerList().size(), 1u);

    // Leaving removes both registrations but keeps the enabled flags, so the next onEnter
    // registers again.
    layer->onExit();
    EXPECT_EQ(dispatcher->findHandler(layer.get()), nullptr);
    EXPECT_EQ(qnAccelerometerDelegate(), nullptr);
    EXPECT_TRUE(layer->isTouchEnabled()) << "the flag stays for the next entry";
}

// Red at alpha 128 blended over black gives about 255 * 128 / 255 = 128 in the red channel. The
// whole 48 x 32 area is filled by a single draw call, as the two corner pixels match.
TEST(LayerColor, HalfAlphaOverBlackIsOneDrawCall) {
    REQUIRE_GL(48, 32);
    NSAutoreleasePool pool;
    QNLayerColor* layer = QNLayerColor::layerWithColor(_qnColor4B{255, 0, 0, 128}, 48, 32);
    ASSERT_NE(layer, nullptr);
    // drawCallsThisFrame is read before and after the visit; only the difference is checked.
    uint32_t calls = drawCallsThisFrame;
    layer->visit();
    EXPECT_EQ(drawCallsThisFrame, calls + 1);
    EXPECT_EQ(gltest::pixelAt(1, 1), gltest::pixelAt(47, 31));
    auto px = gltest::pixelAt(24, 16);
    EXPECT_NEAR(px[0], 128, 1);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);

    // Blending off: the colour is written as it is.
    layer->setBlendFunc({GL_ONE, GL_ZERO});
    layer->setColor(_qnColor3B{0, 255, 0});
    layer->visit();
    // With GL_ONE/GL_ZERO the layer's alpha of 128 is also written to the framebuffer as it is.
    EXPECT_EQ(gltest::pixelAt(1, 1), (std::array<uint8_t, 4>{0, 255, 0, 128}));
}

// With cascading on, the parent's colour multiplies the child's white, giving 255/255, 0 and
// 51/255. The parent's opacity 128 gives the vertex alpha 128/255.
TEST(LayerColor, VerticesFollowCascadedColourAndOpacity) {
    REQUIRE_GL(16, 16);
    NSAutoreleasePool pool;
    QNLayerRGBA* parent = QNLayerRGBA::node();
    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    QNLayerColor* child = QNLayerColor::layerWithColor(_qnColor4B{255, 255, 255, 255}, 10, 10);
    parent->addChild(child);
    parent->setOpacity(128);
    parent->setColor(_qnColor3B{255, 0, 51});
    EXPECT_EQ(child->displayedOpacity(), 128);
    expectColor(child->squareColors()[0], 1, 0, 51 / 255.0f, 128 / 255.0f, "cascaded");
    expectColor(child->squareColors()[3], 1, 0, 51 / 255.0f, 128 / 255.0f, "cascaded");

    // Its own opacity setter shows its own value (it does not cascade itself); the colour stays.
    child->setOpacity(64);
    expectColor(child->squareColors()[0], 1, 0, 51 / 255.0f, 64 / 255.0f, "own");
}

// Red is the start colour at alpha 255 and blue the end colour at alpha 0. Vertices 0 and 1 are
// the bottom corners and 2 and 3 the top corners.
TEST(LayerGradient, ColoursAlongTheVector) {
    REQUIRE_GL(16, 16);
    NSAutoreleasePool pool;
    const _qnColor4B red{255, 0, 0, 255}, blue{0, 0, 255, 0};
    QNLayerGradient* g = QNLayerGradient::layerWithColor(red, blue, CGPointMake(0, -1));
    ASSERT_NE(g, nullptr);
    g->setContentSize(CGSizeMake(10, 10));
    // The start colour sits opposite to where the vector points: the top for a downward vector.
    expectColor(g->squareColors()[0], 0, 0, 1, 0, "bottom left");
    expectColor(g->squareColors()[1], 0, 0, 1, 0, "bottom right");
    expectColor(g->squareColors()[2], 1, 0, 0, 1, "top left");
    expectColor(g->squareColors()[3], 1, 0, 0, 1, "top right");

    // Without compressed interpolation the edges stop short of the pure colours.
    g->setCompressedInterpolation(false);
    // Uncompressed, the bottom corner is a blend: mostly blue (between 0.5 and 1) with some red
    // left in.
    EXPECT_GT(g->squareColors()[0].b, 0.5f);
    EXPECT_LT(g->squareColors()[0].b, 1.0f);
    EXPECT_GT(g->squareColors()[0].r, 0.0f);

    // Along a diagonal the start and end colours sit in opposite corners.
    g->setCompressedInterpolation(true);
    // A vector of (1, 1) puts red in vertex 0 (bottom left) and blue with alpha 0 in vertex 3 (top
    // right).
    g->setVector(CGPointMake(1, 1));
    expectColor(g->squareColors()[0], 1, 0, 0, 1, "start corner");
    expectColor(g->squareColors()[3], 0, 0, 1, 0, "end corner");

    // No direction: the displayed colour and opacity everywhere; start and end opacities do not apply.
    g->setVector(CGPointMake(0, 0));
    g->setOpacity(200);
    // The layer's displayed colour here is red, and alpha 200/255 comes from setOpacity, not from
    // the start or end opacity.
    for (int i = 0; i < 4; ++i) expectColor(g->squareColors()[i], 1, 0, 0, 200 / 255.0f, "solid");
}

// Only the enabled layer is a child of the multiplexer; switching removes the old one and adds the
// new one. switchToAndReleaseMe also drops the old layer from the multiplexer's own list.
TEST(LayerMultiplex, SwitchingAndReleasing) {
    NSAutoreleasePool pool;
    testsupport::LogCapture log;
    Ref<QNLayer> a = QNLayer::node(), b = QNLayer::node(), c = QNLayer::node();
    QNLayerMultiplex* m = QNLayerMultiplex::layerWithLayers({a, b, c});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a->parent(), m);
    EXPECT_EQ(b->parent(), nullptr);

    m->switchTo(1);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(b->parent(), m);
    m->switchTo(0);  // back to an earlier layer re-adds it
    EXPECT_EQ(a->parent(), m);
    EXPECT_EQ(m->children()->count(), 1u);

    // Taken while a is both a child and in the list. After the release only the Ref and other
    // holders remain, so the count falls by exactly 2.
    unsigned before = a->retainCount();
    m->switchToAndReleaseMe(2);
    EXPECT_EQ(a->retainCount(), before - 2) << "neither the children nor the list hold it";
    EXPECT_EQ(c->parent(), m);
    EXPECT_TRUE(log.lines().empty());

    // The released place and places past the end are refused, with a log line each.
    m->switchTo(0);
    m->switchTo(7);
    EXPECT_EQ(log.lines().size(), 2u);
    // Refused switches leave the enabled index at 2 and c still attached.
    EXPECT_EQ(m->enabledLayer(), 2u);
    EXPECT_EQ(c->parent(), m);
}

TEST(LayerColor, HeadlessFrameThroughTheViewIsCaptured) {
    REQUIRE_GL(48, 32);
    NSAutoreleasePool pool;
    testsupport::TempDir dir;
    QNGLView* view = QNGLView::viewWithFrame(CGRectMake(0, 0, 48, 32));
    ASSERT_NE(view, nullptr);
    // Lays out the view before drawing the scene that fills it.
    view->layoutSubviews();
    Ref<QNScene> scene = QNScene::node();
    scene->addChild(QNLayerColor::layerWithColor(_qnColor4B{0, 0, 255, 255}, 48, 32));
    scene->visit();
    // The capture is armed before swapBuffers, because the file is written by the next present.
    view->context()->captureAtNextPresent(dir.file("frame.png"));
    view->swapBuffers();
    EXPECT_EQ(gltest::pixelAt(24, 16), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_FALSE(testsupport::readFile(dir.file("frame.png")).empty());
}
