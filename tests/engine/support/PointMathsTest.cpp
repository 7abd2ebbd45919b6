/*
 * Tests the 2D point helpers, float and point clamping, segment and line intersection,
 * nextPowerOfTwo and the base64 decoders. Table cases print their inputs on failure. The base64
 * tests check the return code, the decoded bytes, the reported length and the logged message
 * together. They also check that the allocating decoder either hands out a buffer the caller frees
 * or sets the pointer to null on failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/support/QNPointExtension.h"
#include "engine/support/QNUtils.h"
#include "engine/support/base64.h"
#include "tests/support/TestSupport.h"

TEST(PointMaths, BasicFunctions) {
    EXPECT_FLOAT_EQ(pointLength({3, 4}), 5);
    EXPECT_FLOAT_EQ(pointDistance({1, 1}, {4, 5}), 5);
    CGPoint n = pointNormalize({0, -2});
    EXPECT_FLOAT_EQ(n.x, 0);
    EXPECT_FLOAT_EQ(n.y, -1);
    // Normalizing the zero vector divides by a zero length, so the result is not finite.
    EXPECT_FALSE(std::isfinite(pointNormalize({0, 0}).x));
    EXPECT_FLOAT_EQ(pointToAngle({0, 1}), static_cast<float>(M_PI / 2));
    // At t = 0.25: x = 0 + 0.25 * 10 = 2.5 and y = 10 + 0.25 * 10 = 12.5.
    CGPoint l = pointLerp({0, 10}, {10, 20}, 0.25f);
    EXPECT_FLOAT_EQ(l.x, 2.5f);
    EXPECT_FLOAT_EQ(l.y, 12.5f);
    CGPoint r = pointRotateAround({1, 0}, {0, 0}, static_cast<float>(M_PI / 2));
    EXPECT_NEAR(r.x, 0, 1e-6);
    EXPECT_NEAR(r.y, 1, 1e-6);
    // Half a turn about (2, 2) takes (3, 2), one unit right of the centre, to one unit left of it:
    // (1, 2).
    CGPoint r2 = pointRotateAround({3, 2}, {2, 2}, static_cast<float>(M_PI));
    EXPECT_NEAR(r2.x, 1, 1e-6);
    EXPECT_NEAR(r2.y, 2, 1e-6);
}

TEST(PointMaths, ClampTakesBoundsInEitherOrder) {
    // Each row holds the value, two bounds and the expected result; the bounds appear in both
    // orders and give the same range.
    struct Case { float v, b1, b2, want; } cases[] = {
        {15, 10, 0, 10}, {-1, 10, 0, 0}, {5, 10, 0, 5}, {15, 0, 10, 10}, {-1, 0, 10, 0}, {10, 0, 10, 10},
    };
    for (auto c : cases) EXPECT_FLOAT_EQ(clampFloat(c.v, c.b1, c.b2), c.want) << c.v << " " << c.b1 << " " << c.b2;
    // Each axis clamps on its own: x between 10 and 0 takes -5 to 0, and y between 0 and 20 takes
    // 50 to 20.
    CGPoint p = pointClamp({-5, 50}, {10, 0}, {0, 20});
    EXPECT_FLOAT_EQ(p.x, 0);
    EXPECT_FLOAT_EQ(p.y, 20);
}

TEST(PointMaths, SegmentIntersection) {
    struct Case {
        CGPoint a, b, m, n;
        bool want;
    } cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},     // cross at the middle
        {{0, 0}, {1, 1}, {2, 2}, {3, 3}, false},    // same line, apart
        {{0, 0}, {2, 2}, {1, 1}, {3, 3}, true},     // same line, overlapping
        {{0, 0}, {1, 1}, {1, 1}, {3, 3}, true},     // same line, touching at an end
        {{0, 0}, {1, 1}, {3, 3}, {2, 2}, false},    // reversed, apart
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false},    // parallel
        {{0, 0}, {1, 0}, {2, -1}, {2, 1}, false},   // lines meet beyond the first segment
        {{0, 0}, {0, 0}, {0, 0}, {1, 1}, false},    // degenerate segment
    };
    for (const auto& c : cases)
        EXPECT_EQ(segmentsIntersect(c.a, c.b, c.m, c.n), c.want)
            << "(" << c.a.x << "," << c.a.y << ")-(" << c.b.x << "," << c.b.y << ") vs (" << c.m.x << "," << c.m.y
            << ")-(" << c.n.x << "," << c.n.y << ")";

    float s = -1, t = -1;
    // The diagonals of the 2 x 2 square cross at their midpoints, so both parameters are 0.5.
    ASSERT_TRUE(lineIntersectionParams({0, 0}, {2, 2}, {0, 2}, {2, 0}, &s, &t));
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    // Coinciding lines meet; the parameters stay undivided.
    EXPECT_TRUE(lineIntersectionParams({0, 0}, {1, 1}, {2, 2}, {3, 3}, &s, &t));
    EXPECT_FLOAT_EQ(s, 0);
    EXPECT_FLOAT_EQ(t, 0);
}

TEST(PointMaths, NextPowerOfTwo) {
    struct Case { uint32_t n, want; } cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {480, 512}, {1024, 1024}, {1025, 2048}, {0x80000000u, 0x80000000u},
    };
    // Exact powers, including the top bit 0x80000000, come back unchanged, and 0 stays 0.
    for (auto c : cases) EXPECT_EQ(nextPowerOfTwo(c.n), c.want) << c.n;
}

TEST(Base64, DecodesGroupsPaddingAndSkipsNoise) {
    struct Case {
        std::string in;
        int rc;
        std::string out;
    } cases[] = {
        {"TWFu", 0, "Man"},
        {"TQ==", 0, "M"},
        {"TWE=", 0, "Ma"},
        {"TWFuTWE=", 0, "ManMa"},
        {"TWFuT", 0, "Man"},        // a trailing partial group is dropped quietly
        {"TW\nFu\r\n TWE=", 0, "ManMa"},
        {"TWFuT=", 1, "Man"},       // one character before "=" misses bits
        {"", 0, ""},
        {"/+/+", 0, "\xff\xef\xfe"},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        // Three bytes per four characters plus one leaves enough room; len starts at 99 so the
        // test sees the decoder overwrite it.
        std::vector<unsigned char> out(c.in.size() * 3 / 4 + 1);
        unsigned len = 99;
        int rc = base64DecodeInto(reinterpret_cast<const unsigned char*>(c.in.data()),
                                  static_cast<unsigned>(c.in.size()), out.data(), &len);
        EXPECT_EQ(rc, c.rc) << c.in;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), len), c.out) << c.in;
        // A new capture per case keeps one case's message out of the next; only the case returning
        // 1 may log it.
        EXPECT_EQ(log.contains("base64Decode: encoding incomplete: at least 2 bits missing"), c.rc == 1) << c.in;
    }
}

TEST(Base64, NewBufferOwnsOutputAndFailsCleanly) {
    // 2^26 + 4 characters: sized in single precision the buffer would come out 3 bytes short.
    const std::string in(67108868, 'A');
    // 67108868 characters decode to 67108868 / 4 * 3 bytes, and reading the last one checks that
    // the buffer reaches that far.
    unsigned char* out = nullptr;
    int len = base64DecodeToNewBuffer(reinterpret_cast<const unsigned char*>(in.data()),
                                      static_cast<unsigned>(in.size()), &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(len, 67108868 / 4 * 3);
    EXPECT_EQ(out[len - 1], 0);
    free(out);

    testsupport::LogCapture log;
    const char* bad = "QUJDQ=";
    // The pointer starts non-null so the test can see the failing decoder reset it to nullptr
    // while returning 0.
    out = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(base64DecodeToNewBuffer(reinterpret_cast<const unsigned char*>(bad), 6, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(log.contains("Base64Utils: error decoding"));
}
