// The benchmark measures the engine's batch against a hand-written one; the comparison is fair only
// while both draw the same scene, so their frames must read back the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "bench/FloorSpriteBatch.h"
#include "bench/SpriteBatchScene.h"
#include "support/GLTestContext.h"

namespace {

TEST(SpriteBatchFloor, DrawsTheSamePixelsAsTheEngine) {
    std::unique_ptr<platform::GLContext> floorContext =
        platform::GLContext::createHeadless(bench::kSurfaceWidth, bench::kSurfaceHeight);
    ASSERT_TRUE(floorContext) << "no second headless GL context";
    // A few frames, so that moves and z changes have piled up; one batch, and two past the quad cap.
    const struct {
        unsigned sprites, frames;
    } cases[] = {{100, 4}, {bench::kMaxQuadsPerBatch + 600, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sprites);
        std::vector<uint8_t> fromEngine, fromFloor;
        {
            ASSERT_TRUE(testsupport::ensureGLContext(bench::kSurfaceWidth, bench::kSurfaceHeight));
            bench::EngineSpriteScene engine;
            ASSERT_TRUE(engine.init(c.sprites));
            for (unsigned f = 0; f < c.frames; ++f) engine.drawFrame(f);
            EXPECT_EQ(engine.drawCalls(), bench::batchCount(c.sprites));
            fromEngine = bench::readSurface();
        }
        {
            ASSERT_TRUE(floorContext->makeCurrent());
            bench::FloorSpriteScene floor;
            ASSERT_TRUE(floor.init(c.sprites));
            for (unsigned f = 0; f < c.frames; ++f) floor.drawFrame(f);
            EXPECT_EQ(floor.drawCalls(), bench::batchCount(c.sprites));
            fromFloor = bench::readSurface();
        }
        ASSERT_EQ(fromEngine.size(), fromFloor.size());
        // Anything that is not the clear colour is sprites.
        const uint8_t clearRed = uint8_t(bench::kClearRed * 255 + 0.5f);
        const uint8_t clearBlue = uint8_t(bench::kClearBlue * 255 + 0.5f);
        size_t differing = 0, drawn = 0, first = 0;
        for (size_t p = 0; p < fromEngine.size(); p += 4) {
            if (!std::equal(&fromEngine[p], &fromEngine[p + 4], &fromFloor[p]) && differing++ == 0) first = p / 4;
            if (fromEngine[p] != clearRed || fromEngine[p + 2] != clearBlue) ++drawn;
        }
        EXPECT_EQ(differing, 0u) << "first at x " << first % bench::kSurfaceWidth << ", y "
                                 << first / bench::kSurfaceWidth;
        EXPECT_GT(drawn, fromEngine.size() / 4 / 10) << "the scene draws next to nothing";
    }
    ASSERT_TRUE(testsupport::ensureGLContext());
}

}  // namespace
