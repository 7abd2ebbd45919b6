/*
 * Tests the geometry helpers: parsing and formatting of points, sizes and rects as text, rect
 * queries that standardise negative sizes, rect intersection, union, inset and offset, and affine
 * transforms with their order of composition, inversion and application to points, sizes and
 * rects.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/Geometry.h"

namespace {
// A tolerance is needed because float(M_PI / 2) does not give an exact zero cosine.
void expectNear(CGPoint a, CGPoint b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
}
}  // namespace

// Each text goes through all three parsers. Point and size take the first two numbers and rect
// takes four, with braces, commas and spaces skipped. A slot with no readable number, including
// inf and nan, is zero while later numbers are still read: "{x, 4}" gives 0, 4.
TEST(Geometry, StringParsersReadNumbersInOrderAndZeroTheRest) {
    struct Case {
        const char* text;
        float a, b, c, d;
    };
    const Case cases[] = {
        {"{3, 4}", 3, 4, 0, 0},
        {"{-1.5,2e1}", -1.5f, 20, 0, 0},
        {"junk", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {"{3}", 3, 0, 0, 0},
        {"{,4}", 0, 4, 0, 0},
        {"{x, 4}", 0, 4, 0, 0},
        {"{inf, nan}", 0, 0, 0, 0},
        {"{{1,2},{3,4}}", 1, 2, 3, 4},
        {"{{1, 2}, {3}}", 1, 2, 3, 0},
        {" { { 10 , 20 } , { 30 , 40 } } ", 10, 20, 30, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CGPointFromString(c.text), CGPointMake(c.a, c.b));
        EXPECT_EQ(CGSizeFromString(c.text), CGSizeMake(c.a, c.b));
        EXPECT_EQ(CGRectFromString(c.text), CGRectMake(c.a, c.b, c.c, c.d));
    }
}

TEST(Geometry, StringsRoundTrip) {
    // Whole numbers are written without a fraction, and 2.5 is written as "2.5".
    EXPECT_EQ(NSStringFromCGPoint(CGPointMake(3, 4)), "{3, 4}");
    EXPECT_EQ(NSStringFromCGRect(CGRectMake(1, 2.5f, 3, 4)), "{{1, 2.5}, {3, 4}}");
    CGRect r = CGRectMake(0.1f, -7.25f, 1e6f, 1.0f / 3);
    // Awkward values such as 1/3 and 1e6 come back equal after formatting and parsing, so the text
    // keeps enough digits.
    EXPECT_EQ(CGRectFromString(NSStringFromCGRect(r)), r);
}

TEST(Geometry, RectQueriesStandardiseNegativeSizes) {
    CGRect r = CGRectMake(10, 20, -4, -6);  // same as {6, 14, 4, 6}
    EXPECT_EQ(CGRectStandardize(r), CGRectMake(6, 14, 4, 6));
    // For x = 10 and width -4, MinX is 10 - 4 = 6 and MaxX is 10. MidY is 14 + 6 / 2 = 17.
    EXPECT_EQ(CGRectGetMinX(r), 6);
    EXPECT_EQ(CGRectGetMaxX(r), 10);
    EXPECT_EQ(CGRectGetMidY(r), 17);
    EXPECT_EQ(CGRectGetWidth(r), 4);
    EXPECT_TRUE(CGRectContainsPoint(r, CGPointMake(6, 14)));
    EXPECT_FALSE(CGRectContainsPoint(r, CGPointMake(10, 15)));  // max edge excluded
    // A zero width makes the rect empty whatever its height.
    EXPECT_TRUE(CGRectIsEmpty(CGRectMake(1, 1, 0, 5)));
}

TEST(Geometry, RectCombinations) {
    CGRect a = CGRectMake(0, 0, 10, 10);
    struct Case {
        CGRect b;
        bool intersects;
        bool contains;
        CGRect unionRect;
    };
    const Case cases[] = {
        {CGRectMake(5, 5, 10, 10), true, false, CGRectMake(0, 0, 15, 15)},
        {CGRectMake(2, 2, 3, 3), true, true, a},
        {CGRectMake(10, 0, 5, 5), false, false, CGRectMake(0, 0, 15, 10)},  // shares an edge only
        {CGRectMake(20, 20, 1, 1), false, false, CGRectMake(0, 0, 21, 21)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(NSStringFromCGRect(c.b));
        EXPECT_EQ(CGRectIntersectsRect(a, c.b), c.intersects);
        EXPECT_EQ(CGRectIntersectsRect(c.b, a), c.intersects);
        EXPECT_EQ(CGRectContainsRect(a, c.b), c.contains);
        EXPECT_EQ(CGRectUnion(a, c.b), c.unionRect);
    }
    // x overlaps from 5 to 10 and y from 0 to 5, giving {5, 0, 5, 5}.
    EXPECT_EQ(CGRectIntersection(a, CGRectMake(5, -5, 10, 10)), CGRectMake(5, 0, 5, 5));
    CGRect none = CGRectIntersection(a, CGRectMake(20, 20, 1, 1));
    EXPECT_TRUE(CGRectIsEmpty(none));
    EXPECT_EQ(CGRectUnion(none, a), a);  // the empty intersection adds nothing to a union
    // The inset comes off both sides: width 10 - 2 × 2 = 6 and height 10 - 2 × 3 = 4.
    EXPECT_EQ(CGRectInset(a, 2, 3), CGRectMake(2, 3, 6, 4));
    EXPECT_EQ(CGRectOffset(a, 1, -1), CGRectMake(1, -1, 10, 10));
}

TEST(Geometry, TransformsComposeInOrder) {
    CGAffineTransform rotate = CGAffineTransformMakeRotation(float(M_PI / 2));
    CGAffineTransform move = CGAffineTransformMakeTranslation(10, 0);
    // Rotate, then move: (1, 0) -> (0, 1) -> (10, 1).
    expectNear(CGPointApplyAffineTransform(CGPointMake(1, 0), CGAffineTransformConcat(rotate, move)),
               CGPointMake(10, 1));
    // Move, then rotate: (1, 0) -> (11, 0) -> (0, 11).
    expectNear(CGPointApplyAffineTransform(CGPointMake(1, 0), CGAffineTransformConcat(move, rotate)),
               CGPointMake(0, 11));
    // Translate/Scale/Rotate act first, inside the given transform.
    CGAffineTransform t = CGAffineTransformScale(CGAffineTransformMakeTranslation(5, 5), 2, 3);
    // The scale acts first, then the translation: (1, 1) becomes (2, 3) and then (7, 8).
    EXPECT_EQ(CGPointApplyAffineTransform(CGPointMake(1, 1), t), CGPointMake(7, 8));
    expectNear(CGPointApplyAffineTransform(CGPointMake(1, 0), CGAffineTransformRotate(move, float(M_PI / 2))),
               CGPointMake(10, 1));

    // The determinant is 2 × 3 - 1 × (-1) = 7, so m can be inverted.
    CGAffineTransform m = CGAffineTransformMake(2, 1, -1, 3, 4, -5);
    CGAffineTransform inv = CGAffineTransformInvert(m);
    expectNear(CGPointApplyAffineTransform(CGPointApplyAffineTransform(CGPointMake(3, 7), m), inv),
               CGPointMake(3, 7));
    CGAffineTransform singular = CGAffineTransformMakeScale(0, 1);
    // A determinant of 0 leaves the transform returned unchanged.
    EXPECT_EQ(CGAffineTransformInvert(singular), singular);
    // 2 × 0.5 and 4 × 0.25 are both 1, so the product is the identity.
    EXPECT_TRUE(CGAffineTransformIsIdentity(CGAffineTransformConcat(CGAffineTransformMakeScale(2, 4),
                                                                    CGAffineTransformMakeScale(0.5f, 0.25f))));

    // A 2×1 rect turned by 90° has a bounding box 1 wide and 2 high.
    EXPECT_NEAR(CGRectApplyAffineTransform(CGRectMake(0, 0, 2, 1), rotate).size.width, 1.0f, 1e-5f);
    CGRect box = CGRectApplyAffineTransform(CGRectMake(1, 1, 2, 1), CGAffineTransformMakeScale(-1, 2));
    // The x range 1..3 maps to -3..-1 and the y range 1..2 maps to 2..4, so the box is {-3, 2, 2,
    // 2}.
    EXPECT_EQ(box, CGRectMake(-3, 2, 2, 2));
    EXPECT_EQ(CGSizeApplyAffineTransform(CGSizeMake(2, 1), CGAffineTransformMakeScale(3, 4)), CGSizeMake(6, 4));
}
