// Bezier ground: curves flattened into a polygon, edge strips worked out by hand on straight
// lines, the pattern fill (numbers and a headless render) and the ground in a stepped world.
#include <cmath>
#include <vector>

#include "engine/fixtures/GLTestHelpers.h"
#include "framework/levels/GameEngineLandscapePhysicNode.h"
#include "framework/levels/GameEngineLandscapeShapeBezier.h"
#include "framework/levels/GameEngineLandscapeShapeNode.h"
#include "framework/levels/LevelTestSupport.h"
#include "framework/physics/GameEnginePhysicObject.h"
#include "support/ImageFixtures.h"

using levelfixture::LevelWriter;
using platform::PlistValue;

namespace {

// A curve point in points; its curve arrives in a straight line (controls at the thirds) unless
// controls are given. `strips` has bit f set where strip f is on.
struct CurvePoint {
    float x, y;
    int strips = 0;
    bool curved = false;
    CGPoint c1{}, c2{};
};

// A bezier description in file units (two per point).
PlistValue::Dict bezier(const std::vector<CurvePoint>& points, int segments, const PlistValue::Dict& more = {}) {
    PlistValue::Array list;
    CGPoint previous = points.empty() ? CGPointZero : CGPointMake(points[0].x, points[0].y);
    for (const CurvePoint& p : points) {
        const CGPoint c1 = p.curved ? p.c1 : CGPointMake(previous.x + (p.x - previous.x) / 3, previous.y + (p.y - previous.y) / 3);
        const CGPoint c2 =
            p.curved ? p.c2 : CGPointMake(previous.x + 2 * (p.x - previous.x) / 3, previous.y + 2 * (p.y - previous.y) / 3);
        auto file = [](float v) { return static_cast<int64_t>(std::lround(v * 2)); };
        list.push_back(PlistValue(PlistValue::Dict{
            {"mainPoint.x", file(p.x)},      {"mainPoint.y", file(p.y)},      {"controlPoint1.x", file(c1.x)},
            {"controlPoint1.y", file(c1.y)}, {"controlPoint2.x", file(c2.x)}, {"controlPoint2.y", file(c2.y)},
            {"hasFrame0", p.strips & 1},     {"hasFrame1", (p.strips >> 1) & 1}, {"hasFrame2", (p.strips >> 2) & 1}}));
        previous = CGPointMake(p.x, p.y);
    }
    PlistValue::Dict d{{"Type", "LandscapeNodeBezierCurve"}, {"Points", list}, {"segments", segments},
                       {"image", ""}, {"frame0", ""}, {"frame1", ""}, {"frame2", ""}};
    for (const auto& [k, v] : more) d[k] = v;
    return d;
}

void expectNear(CGPoint p, float x, float y, const std::string& what) {
    EXPECT_NEAR(p.x, x, 2e-3) << what;
    EXPECT_NEAR(p.y, y, 2e-3) << what;
}
CGPoint pt(const _qnVertex2F& v) { return CGPointMake(v.x, v.y); }

// A ground shape that counts the strip computations its fill node asks for.
class CountingShape : public GameEngineLandscapeShape {
public:
    void calculateFrameTextureCoordinatesWithTexture(QNTexture2D* texture, int32_t index) override {
        (void)texture;
        ++calls[index];
    }
    int calls[3] = {0, 0, 0};
};

// 64 x 64 RGBA, top row first: red (x < 32, y < 32), green (x >= 32, y < 32), blue (x < 32,
// y >= 32), white otherwise.
testsupport::PngFixture checker() {
    testsupport::PngFixture png;
    png.width = png.height = 64;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool right = x >= 32, up = y >= 32;
            const uint8_t r = (!up && !right) || (up && right) ? 255 : 0;
            const uint8_t g = !up && right ? 255 : (up && right ? 255 : 0);
            const uint8_t b = up ? 255 : 0;
            png.samples.insert(png.samples.end(), {r, g, b, 255});
        }
    return png;
}

class GroundTest : public LevelTest {
protected:
    GameEngineLandscapeShapeBezier* make(const PlistValue::Dict& d) {
        if (!landscape) {
            landscape = GameEngineLandscape::landscape();
            layer = QNLayer::node();
            landscape->setLayer(layer);
        }
        return GameEngineLandscapeShapeBezier::nodeWithDict(PlistValue(d), landscape);
    }
    int fixtures(GameEnginePhysicObject* object) {
        int n = 0;
        for (b2Fixture* f = object->body()->GetFixtureList(); f; f = f->GetNext()) ++n;
        return n;
    }
};

}  // namespace

TEST_F(GroundTest, CurvesFlattenIntoSegmentsPerCurve) {
    // A straight curve, then one bowed up by its controls: at t = 0.5 the second is at
    // 0.375 * c1 + 0.375 * c2 + 0.125 * (p0 + p1) = (450, 225).
    CurvePoint bowed{600, 0};
    bowed.curved = true;
    bowed.c1 = CGPointMake(300, 300);
    bowed.c2 = CGPointMake(600, 300);
    const std::vector<CurvePoint> points = {{0, 0}, {300, 0}, bowed};

    GameEngineLandscapeShapeBezier* shape = make(bezier(points, 8));
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->vertexCount(), 17);
    expectNear(shape->vertices()[0], 0, 0, "point 0");
    expectNear(shape->vertices()[4], 150, 0, "halfway along the straight curve");
    expectNear(shape->vertices()[8], 300, 0, "point 1");
    expectNear(shape->vertices()[12], 450, 225, "halfway along the bowed curve");
    expectNear(shape->vertices()[16], 600, 0, "point 2");
    // Placed at the centre of its box, its fill and edges made at once.
    EXPECT_EQ(shape->boundingBox(), CGRectMake(0, 0, 600, 225));
    expectNear(shape->position(), 300, 112.5f, "position");
    ASSERT_NE(shape->shapeNode(), nullptr);
    EXPECT_EQ(shape->shapeNode()->relativeTo(), shape->position());
    EXPECT_EQ(shape->shapeNode()->node(), shape);

    GameEngineLandscapeShapeBezier* single = make(bezier(points, 0));
    ASSERT_EQ(single->vertexCount(), 1);
    expectNear(single->vertices()[0], 600, 0, "the last curve point");
    EXPECT_EQ(single->frame(0).vertexCountFrame, 0);

    GameEngineLandscapeShapeBezier* none = make(bezier({}, 8));
    EXPECT_EQ(none->vertexCount(), 0);
    EXPECT_EQ(none->boundingBox(), CGRectMake(10000000, 10000000, -20000000, -20000000));
}

TEST_F(GroundTest, SegmentsThatCannotMakeALevelPolygonAreRefused) {
    const std::vector<CurvePoint> three = {{0, 0}, {300, 0}, {600, 0}};
    const struct {
        int segments;
        const char* line;
    } cases[] = {
        {-1, "GameEngineLandscapeShapeBezier: segments -1 refused (negative)"},
        {8192, "GameEngineLandscapeShapeBezier: 16385 vertices refused (more than 16384)"},
        {2000000000, "GameEngineLandscapeShapeBezier: 4000000001 vertices refused (more than 16384)"},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        EXPECT_EQ(make(bezier(three, c.segments)), nullptr) << c.segments;
        EXPECT_TRUE(log.contains(c.line)) << testing::PrintToString(log.lines());
    }
}

TEST_F(GroundTest, StripsFollowTheirSwitchesWithTapersAndRunningTextureCoordinates) {
    // Nine points 150 apart on the x axis, three segments each: vertices every 50 points. Strip 0
    // is on at points 1, 2, 5 and 6; strip 1 everywhere; strip 2's height of 1 leaves it out.
    std::vector<CurvePoint> points;
    for (int i = 0; i < 9; ++i) points.push_back({150.0f * i, 0, (i == 1 || i == 2 || i == 5 || i == 6 ? 1 : 0) | 2});
    testsupport::writePng(bundle.file("strip.png"), [] {
        testsupport::PngFixture png;
        png.width = 64;
        png.height = 16;
        png.samples.assign(64 * 16 * 4, 200);
        return png;
    }());
    device->setGlDrawRatio(2);
    GameEngineLandscapeShapeBezier* shape =
        make(bezier(points, 3,
                    {{"frame0", "art/strip-hd.png"}, {"frame0.textureHeight", 8}, {"frame0.offsetUp", 10},
                     {"frame1.textureHeight", 2}, {"frame1.offsetUp", 10}, {"frame2.textureHeight", 1},
                     {"frame2.offsetUp", 10}}));
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->vertexCount(), 25);
    EXPECT_EQ(shape->getFrameControlArrayForFrameIndex(0), (std::vector<int32_t>{3, 9, 15, 21}));
    EXPECT_EQ(shape->getFrameControlArrayForFrameIndex(1), (std::vector<int32_t>{0}));
    EXPECT_EQ(shape->triangularPointsFrame(), 2 * 6 * 25);  // strips 0 and 1 only
    EXPECT_EQ(shape->frame(2).vertexCountFrame, 0);

    // Strip 0, band from 6 to 10 above the line: each run covers vertices s - 1 to 3s + 1 of its
    // points, opening from a point to half width and closing through half width to a point.
    const struct {
        float x0;
        CGPoint q0, q1, q2, q4;
        int hint;
    } run[] = {
        {100, {100, 0}, {100, 0}, {150, 3}, {150, 5}, 0},    {150, {150, 3}, {150, 5}, {200, 6}, {200, 10}, 1},
        {200, {200, 6}, {200, 10}, {250, 6}, {250, 10}, 1},  {250, {250, 6}, {250, 10}, {300, 6}, {300, 10}, 1},
        {300, {300, 6}, {300, 10}, {350, 6}, {350, 10}, 1},  {350, {350, 6}, {350, 10}, {400, 6}, {400, 10}, 1},
        {400, {400, 6}, {400, 10}, {450, 3}, {450, 5}, 1},   {450, {450, 3}, {450, 5}, {500, 0}, {500, 0}, 1},
    };
    const GameEngineLandscapeShapeBezierFrame& strip = shape->frame(0);
    ASSERT_EQ(strip.vertexCountFrame, 2 * 8 * 6);
    QNTexture2D* texture = shape->shapeNode()->frame(0).texture.get();
    ASSERT_NE(texture, nullptr);  // "art/strip-hd.png" is "strip.png" in the bundle
    const float width = texture->contentSize().width;
    const float sloped = std::sqrt(50.0f * 50 + 5 * 5);  // outer edge of a tapered quad
    const float runLength = 4 * sloped + 4 * 50;
    for (int r = 0; r < 2; ++r) {
        float s = r * runLength;
        for (int q = 0; q < 8; ++q) {
            SCOPED_TRACE("run " + std::to_string(r) + " quad " + std::to_string(q));
            const auto& e = run[q];
            const float dx = r * 600.0f;  // the second run repeats the first 600 points on
            const _qnVertex2F* v = &strip.verticesFrame[static_cast<size_t>((r * 8 + q) * 6)];
            expectNear(pt(v[0]), e.q0.x + dx, e.q0.y, "Q0");
            expectNear(pt(v[1]), e.q1.x + dx, e.q1.y, "Q1");
            expectNear(pt(v[2]), e.q2.x + dx, e.q2.y, "Q2");
            expectNear(pt(v[3]), e.q2.x + dx, e.q2.y, "Q3");
            expectNear(pt(v[4]), e.q4.x + dx, e.q4.y, "Q4");
            expectNear(pt(v[5]), e.q1.x + dx, e.q1.y, "Q5");
            EXPECT_EQ(strip.verticesFrameHint[static_cast<size_t>(r * 8 + q)], e.hint);
            // u runs on over the gap between the runs: summed outer lengths / draw ratio / width.
            const _qnTex2F* t = &strip.textureCoordinatesFrame[static_cast<size_t>((r * 8 + q) * 6)];
            const float uA = s / 2 / width;
            s += (q == 0 || q == 1 || q == 6 || q == 7) ? sloped : 50;
            const float uB = s / 2 / width;
            EXPECT_NEAR(t[0].u, uA, 1e-4);
            EXPECT_EQ(t[0].v, texture->maxT());
            EXPECT_NEAR(t[1].u, uA, 1e-4);
            EXPECT_EQ(t[1].v, 0);
            EXPECT_NEAR(t[2].u, uB, 1e-4);
            EXPECT_EQ(t[2].v, texture->maxT());
            EXPECT_NEAR(t[4].u, uB, 1e-4);
            EXPECT_EQ(t[4].v, 0);
        }
    }
    EXPECT_NEAR(strip.textureCoordinatesFrame[2 * 8 * 6 - 2].u, 2 * runLength / 2 / width, 1e-4);
    EXPECT_NE(strip.buffersVBO[0], 0u);

    // Strip 1, on everywhere, height 2 read as 1: from vertex 0 to the second-last vertex, no end
    // taper; without a texture its coordinates are 0.
    const GameEngineLandscapeShapeBezierFrame& all = shape->frame(1);
    ASSERT_EQ(all.vertexCountFrame, 23 * 6);
    expectNear(pt(all.verticesFrame[0]), 0, 0, "opens at vertex 0");
    expectNear(pt(all.verticesFrame[1]), 0, 0, "opens at vertex 0");
    const _qnVertex2F* last = &all.verticesFrame[22 * 6];
    expectNear(pt(last[2]), 1150, 9, "full width at the end");
    expectNear(pt(last[4]), 1150, 10, "full width at the end");
    for (int i = 0; i < all.vertexCountFrame; ++i) {
        EXPECT_EQ(all.textureCoordinatesFrame[static_cast<size_t>(i)].u, 0);
        EXPECT_EQ(all.textureCoordinatesFrame[static_cast<size_t>(i)].v, 0);
    }
}

TEST_F(GroundTest, MiterPointsKeepTheBandWidthAndClampAtHairpins) {
    using B = GameEngineLandscapeShapeBezier;
    expectNear(B::miterPoint({0, 0}, {10, 0}, {20, 0}, 5), 10, 5, "straight: the normal at length d");
    expectNear(B::miterPoint({0, 0}, {10, 0}, {20, 0}, -5), 10, -5, "straight, right-hand side");
    expectNear(B::miterPoint({0, 0}, {10, 0}, {10, 10}, 1), 9, 1, "left turn: the inner corner at sqrt(2)");
    expectNear(B::miterPoint({0, 0}, {10, 0}, {20, 0}, 0), 10, 0, "no distance");
    for (float d : {5.0f, -5.0f}) {
        const CGPoint p = B::miterPoint({0, 0}, {10, 0}, {0, 0}, d);
        EXPECT_NEAR(std::hypot(p.x - 10, p.y), 10 * std::fabs(d), 1e-3) << "hairpin, d " << d;
    }
}

TEST_F(GroundTest, GroundMaterialIsBoundedByTheLandscape) {
    const struct {
        float friction, restitution, minimumFriction, maximumRestitution, wantFriction, wantRestitution;
    } cases[] = {
        {0.2f, 0.3f, 0.5f, 0, 0.5f, 0},
        {0.7f, 0.3f, 0.5f, 0.5f, 0.7f, 0.3f},
        {0.2f, 0.9f, 0, 0.5f, 0.2f, 0.5f},
    };
    for (const auto& c : cases) {
        make({});  // the landscape
        landscape->setBezierMinimumFriction(c.minimumFriction);
        landscape->setBezierMaximumRestitution(c.maximumRestitution);
        GameEngineLandscapeShapeBezier* shape =
            make(bezier({{0, 0}, {300, 0}}, 4, {{"friction", c.friction}, {"restitution", c.restitution},
                                                {"enablePhysics", true}}));
        EXPECT_FLOAT_EQ(shape->friction(), c.wantFriction);
        EXPECT_FLOAT_EQ(shape->restitution(), c.wantRestitution);
        ASSERT_NE(shape->physicNode(), nullptr);
        b2Fixture* edge = shape->physicNode()->fixtures()[0];
        EXPECT_FLOAT_EQ(edge->GetFriction(), c.wantFriction);
        EXPECT_FLOAT_EQ(edge->GetRestitution(), c.wantRestitution);
        landscape = nullptr;
    }
}

TEST_F(GroundTest, FillRepeatsItsPatternInTexelsFromItsAnchor) {
    std::vector<uint8_t> pixels(64 * 32 * 4, 255);
    Ref<QNTexture2D> pattern = Ref<QNTexture2D>::adopt(new QNTexture2D());
    ASSERT_TRUE(pattern->initWithData(pixels.data(), kQNTexture2DPixelFormat_RGBA8888, 64, 32, CGSizeMake(64, 32)));
    const CGPoint square[] = {{10, 20}, {138, 20}, {138, 148}, {10, 148}};
    GameEngineLandscapeShapeNode* fill =
        GameEngineLandscapeShapeNode::shapeNodeWithPoint(square, 4, CGPointMake(10, 20), pattern, nullptr);
    ASSERT_EQ(fill->areaTrianglePointCount(), 6);
    for (int i = 0; i < 6; ++i) {
        // Both axes by the width (not the 32-pixel height): 128 units are two repeats either way.
        const _qnVertex2F v = fill->areaTrianglePoints()[i];
        const _qnTex2F t = fill->textureCoordinates()[i];
        EXPECT_TRUE((v.x == 0 || v.x == 128) && (v.y == 0 || v.y == 128));
        EXPECT_EQ(t.u, v.x / 64);
        EXPECT_EQ(t.v, v.y / 64);
    }
    EXPECT_EQ(fill->blendFunc().src, static_cast<unsigned>(GL_SRC_ALPHA));
    EXPECT_EQ(fill->blendFunc().dst, static_cast<unsigned>(GL_ONE_MINUS_SRC_ALPHA));
    testsupport::writePng(bundle.file("glass.png"), [] {
        testsupport::PngFixture png;
        png.width = png.height = 4;
        png.samples.assign(4 * 4 * 4, 128);
        return png;
    }());
    QNTexture2D* premultiplied = QNTextureCache::sharedTextureCache()->addImage("glass.png");
    ASSERT_NE(premultiplied, nullptr);
    ASSERT_TRUE(premultiplied->hasPremultipliedAlpha());
    fill->setTexture(premultiplied);
    EXPECT_EQ(fill->blendFunc().src, static_cast<unsigned>(GL_ONE));

    // Drawing leaves the blend function as it found it.
    REQUIRE_GL(64, 64);
    glCacheBlendFunc(GL_DST_COLOR, GL_ZERO);
    const uint32_t calls = drawCallsThisFrame;
    fill->draw();
    EXPECT_EQ(drawCallsThisFrame, calls + 1);
    EXPECT_EQ(gltest::integer(GL_BLEND_SRC_RGB), GL_DST_COLOR);
    EXPECT_EQ(gltest::integer(GL_BLEND_DST_RGB), GL_ZERO);
    glCacheBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    // Each new polygon adds to the running total; two points make no triangle and draw nothing.
    fill->setPoints(square, 4);
    EXPECT_EQ(fill->triangularPoints(), 12);
    fill->setPoints(square, 2);
    EXPECT_EQ(fill->areaTrianglePointCount(), 0);
    fill->draw();
    EXPECT_EQ(drawCallsThisFrame, calls + 1);
    // Without a texture: coordinates 0 and nothing drawn.
    fill->setTexture(nullptr);
    fill->setPoints(square, 4);
    EXPECT_EQ(fill->textureCoordinates()[2].u, 0);
    fill->draw();
    EXPECT_EQ(drawCallsThisFrame, calls + 1);
}

TEST_F(GroundTest, EveryStripNodeHasItsStripComputedAgain) {
    Ref<CountingShape> shape = Ref<CountingShape>::adopt(new CountingShape());
    const CGPoint triangle[] = {{0, 0}, {100, 0}, {0, 100}};
    GameEngineLandscapeShapeNode* fill =
        GameEngineLandscapeShapeNode::shapeNodeWithPoint(triangle, 3, CGPointZero, nullptr, nullptr);
    fill->setNode(shape);
    _qnVertex2F vertices[6] = {};
    _qnTex2F coordinates[6] = {};
    fill->addFrame(GameEngineLandscapeShapeNodeFrame::frameWithVertices(vertices, coordinates, 6), 1);
    EXPECT_EQ(shape->calls[1], 1);
    fill->addFrame(GameEngineLandscapeShapeNodeFrame::frameWithVertices(vertices, coordinates, 6), 1);
    EXPECT_EQ(shape->calls[1], 3);
    fill->addFrame(GameEngineLandscapeShapeNodeFrame::frameWithVertices(vertices, coordinates, 6), 0);
    EXPECT_EQ(shape->calls[0], 1);
    EXPECT_EQ(fill->frame(1).frameNodes.size(), 2u);
    fill->addFrame(GameEngineLandscapeShapeNodeFrame::frameWithVertices(vertices, coordinates, 6), 3);
    EXPECT_EQ(shape->calls[0] + shape->calls[1] + shape->calls[2], 4);
}

TEST_F(GroundTest, ACheckerFillRendersRepeatedFromTheShapeCentre) {
    testsupport::writePng(bundle.file("checker.png"), checker());
    LevelWriter level;
    level.node(bezier({{0, 0}, {200, 0}, {200, 150}, {0, 150}}, 1, {{"image", "levels/checker-hd.png"}}));
    GameEngineLandscape* l = load(level);
    l->tick(0.1f);
    ASSERT_EQ(l->activeObjects(), 1);
    auto* shape = dynamic_cast<GameEngineLandscapeShapeBezier*>(l->nodes()[0].get());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->shapeNode()->parent(), layer.get());
    expectNear(shape->position(), 100, 75, "anchor");

    REQUIRE_GL(480, 320);
    layer->visit();
    using Pixel = std::array<uint8_t, 4>;
    const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255},
        black{0, 0, 0, 255};
    // Texel ((x - 100) mod 64, (y - 75) mod 64); rows of the image count up from y = 75. Probes
    // stay in the 240 x 160 points a content scale of 2 leaves in view.
    const struct {
        float x, y;
        Pixel want;
    } probes[] = {
        {116, 91, red},  {148, 91, green},  {116, 123, blue}, {148, 123, white}, {180, 91, red},
        {52, 91, red},   {116, 27, red},    {84, 59, white},  {20, 30, green},   {220, 100, black},
        {100, 155, black},
    };
    for (const auto& p : probes) {
        const int x = static_cast<int>(p.x * globalContentScale), y = static_cast<int>(p.y * globalContentScale);
        EXPECT_EQ(gltest::pixelAt(x, y), p.want) << p.x << ", " << p.y;
    }
}

TEST_F(GroundTest, AGroundLevelHoldsABallAndCountsWhileActive) {
    // A valley from (0, 100) to (400, 100), lowest at (200, 25); then a curve that stays on its
    // end point, whose eight pieces have no length.
    CurvePoint valley{400, 100};
    valley.curved = true;
    valley.c1 = CGPointMake(100, 0);
    valley.c2 = CGPointMake(300, 0);
    CurvePoint still{400, 100};
    still.curved = true;
    still.c1 = still.c2 = CGPointMake(400, 100);
    testsupport::writePng(bundle.file("checker.png"), checker());
    LevelWriter level;
    level.node(bezier({{0, 100}, valley, still}, 8,
                      {{"image", "checker.png"}, {"enablePhysics", true}, {"friction", 0.8}, {"density", 0.0},
                       {"fixtureTag", 7}, {"zOrder", 2}, {"frame0.textureHeight", 8}, {"frame0.offsetUp", 4},
                       {"Keys", PlistValue::Array{PlistValue(PlistValue::Dict{{"isWindingInverted", true}})}}}));
    level.keys.push_back(PlistValue(PlistValue::Dict{{"bezierBaseZOrder", 5}}));
    GameEngineLandscape* l = load(level);
    auto* shape = dynamic_cast<GameEngineLandscapeShapeBezier*>(l->nodes()[0].get());
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->vertexCount(), 17);
    ASSERT_NE(shape->physicNode(), nullptr);
    EXPECT_EQ(shape->physicNode()->fixtureCount(), 8);  // the still curve adds none
    EXPECT_EQ(fixtures(shape->physicObject()), 8);
    EXPECT_EQ(b2FixtureTag(shape->physicNode()->fixtures()[0]), 7);
    EXPECT_TRUE(shape->physicObject()->isWindingInverted());
    EXPECT_EQ(shape->physicNode()->node(), shape);
    EXPECT_EQ(shape->shapeNode()->physicNode(), shape->physicNode());
    EXPECT_EQ(bodies(), 2);  // the landscape's and the ground's, from creation on

    l->tick(0.1f);
    ASSERT_TRUE(shape->active());
    GameEngineLandscapeShapeNode* fill = shape->shapeNode();
    EXPECT_EQ(fill->parent(), layer.get());
    EXPECT_EQ(fill->zOrder(), 2 + 5);
    EXPECT_GT(fill->triangularPoints(), 0);
    EXPECT_EQ(l->triangularPoints(), fill->triangularPoints());
    EXPECT_EQ(l->triangularPointsFrame(), 6 * 17);

    Ref<GameEnginePhysicObject> ball = GameEnginePhysicObject::objectWithDelegate(nullptr);
    ball->createCircleBody(world, CGPointMake(200, 150), 8, 1, 0.8f, 0, false, false);
    ball->body()->SetAngularDamping(1);  // a ball in a frictionless-rolling valley would swing for ever
    for (int i = 0; i < 600; ++i) world->tick(1.0f / 60);
    EXPECT_NEAR(ball->getPos().x, 200, 4);
    EXPECT_NEAR(ball->getPos().y, 25 + 8, 0.5);
    EXPECT_LT(ball->getSpeed(), 0.2f);

    // Out of view past the lock: the fill leaves the layer and the counters fall back; the edges stay.
    moveCameraTo(3000, 0);
    l->tick(0.3f);
    l->tick(0.3f);
    EXPECT_FALSE(shape->active());
    EXPECT_EQ(fill->parent(), nullptr);
    EXPECT_EQ(l->triangularPoints(), 0);
    EXPECT_EQ(l->triangularPointsFrame(), 0);
    EXPECT_EQ(bodies(), 3);

    // A level replaced by another takes its ground with it.
    ASSERT_TRUE(LevelWriter().write(bundle.file("level.landscape")));
    l->load();
    EXPECT_EQ(l->count(), 0);
    EXPECT_EQ(bodies(), 2);  // the ball and the new level's own body
    ball->destroyBody();
}
