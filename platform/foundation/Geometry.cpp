/*
 * Provides the CoreGraphics-style rectangle, affine-transform and string helpers used for layout
 * values. Rectangles may carry negative sizes, so every rectangle function first standardizes its
 * input, and an infinite origin marks the null rectangle, which each function checks before doing
 * any arithmetic. Transforms combine in row-vector order, so a point passes through t1 and then t2
 * in CGAffineTransformConcat. The string readers and writers share one "{a, b}" brace format, so a
 * value written by the NSStringFrom functions reads back through the FromString functions.
 */
#include "platform/foundation/Geometry.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();

// The "null" rectangle: what an empty intersection gives. It is empty and absorbs nothing in a union.
constexpr CGRect kNullRect{{kInf, kInf}, {0, 0}};

// Only the origin is tested, so a rectangle with finite origin and zero size is empty but not
// null.
bool isNull(CGRect r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }
}  // namespace

// A negative extent moves the origin to the far edge: origin.x 10 with width -4 becomes origin.x 6
// with width 4, covering the same span.
CGRect CGRectStandardize(CGRect r) {
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

float CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
float CGRectGetMaxX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width;
}
float CGRectGetMidX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width / 2;
}
float CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
float CGRectGetMaxY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height;
}
float CGRectGetMidY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height / 2;
}
float CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
float CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }

bool CGRectIsEmpty(CGRect r) { return isNull(r) || r.size.width == 0 || r.size.height == 0; }

// Half-open on both axes: in {0,0,10,10}, the point (0,0) is inside, but (10,5) is not.
bool CGRectContainsPoint(CGRect r, CGPoint p) {
    if (isNull(r)) return false;
    r = CGRectStandardize(r);
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}

bool CGRectContainsRect(CGRect outer, CGRect inner) {
    if (isNull(inner)) return true;
    if (isNull(outer)) return false;
    outer = CGRectStandardize(outer);
    inner = CGRectStandardize(inner);
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height;
}

bool CGRectIntersectsRect(CGRect a, CGRect b) {
    if (isNull(a) || isNull(b)) return false;
    // Rectangles that only share an edge do not intersect.
    return !(CGRectGetMaxX(a) <= CGRectGetMinX(b) || CGRectGetMaxX(b) <= CGRectGetMinX(a) ||
             CGRectGetMaxY(a) <= CGRectGetMinY(b) || CGRectGetMaxY(b) <= CGRectGetMinY(a));
}

// A zero-size rectangle that is not null still counts here: the union of {0,0,1,1} and {5,5,0,0}
// is {0,0,5,5}.
CGRect CGRectUnion(CGRect a, CGRect b) {
    if (isNull(a)) return b;
    if (isNull(b)) return a;
    float x0 = std::min(CGRectGetMinX(a), CGRectGetMinX(b));
    float y0 = std::min(CGRectGetMinY(a), CGRectGetMinY(b));
    float x1 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
    float y1 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectIntersection(CGRect a, CGRect b) {
    if (isNull(a) || isNull(b)) return kNullRect;
    float x0 = std::max(CGRectGetMinX(a), CGRectGetMinX(b));
    float y0 = std::max(CGRectGetMinY(a), CGRectGetMinY(b));
    float x1 = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b));
    float y1 = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
    // Only a strictly negative overlap gives the null rectangle. Rectangles that share an edge,
    // {0,0,10,10} and {10,0,5,5}, give {10,0,0,5}, which is empty but not null, even though
    // CGRectIntersectsRect says false for them.
    if (x0 > x1 || y0 > y1) return kNullRect;
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectOffset(CGRect r, float dx, float dy) {
    if (isNull(r)) return r;
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

CGRect CGRectInset(CGRect r, float dx, float dy) {
    if (isNull(r)) return r;
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // Shrinking exactly to zero keeps the rectangle: {0,0,10,10} inset by 5 gives {5,5,0,0}, while
    // inset by 6 gives width -2 and so null.
    if (r.size.width < 0 || r.size.height < 0) return kNullRect;
    return r;
}

// The result is the axis-aligned box around all four transformed corners, so a rotation enlarges
// it. Rotating {0,0,1,1} by a quarter turn about the origin gives about {-1,0,1,1}, with float
// rounding on the sine and cosine.
CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
    if (isNull(r)) return r;
    r = CGRectStandardize(r);
    const CGPoint corners[4] = {
        {r.origin.x, r.origin.y},
        {r.origin.x + r.size.width, r.origin.y},
        {r.origin.x, r.origin.y + r.size.height},
        {r.origin.x + r.size.width, r.origin.y + r.size.height},
    };
    CGPoint p = CGPointApplyAffineTransform(corners[0], t);
    float x0 = p.x, x1 = p.x, y0 = p.y, y1 = p.y;
    for (int i = 1; i < 4; ++i) {
        p = CGPointApplyAffineTransform(corners[i], t);
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGAffineTransform CGAffineTransformMake(float a, float b, float c, float d, float tx, float ty) {
    return {a, b, c, d, tx, ty};
}
CGAffineTransform CGAffineTransformMakeTranslation(float tx, float ty) { return {1, 0, 0, 1, tx, ty}; }
CGAffineTransform CGAffineTransformMakeScale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
CGAffineTransform CGAffineTransformMakeRotation(float radians) {
    float s = std::sin(radians), c = std::cos(radians);
    // With x' = a·x + c·y, the point (1,0) under a quarter turn maps to (0,1).
    return {c, s, -s, c, 0, 0};
}

// The operation is applied first, in the transform's own space.
CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, float tx, float ty) {
    // Concat with the new operation on the left means a point is moved by (tx, ty) before t acts
    // on it.
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
CGAffineTransform CGAffineTransformScale(CGAffineTransform t, float sx, float sy) {
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, float radians) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(radians), t);
}

// Row-vector product t1 × t2: the result applies t1 first. Concat(translation(1,0), scale(2,2))
// sends (0,0) to (2,0), not to (1,0).
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
    return {t1.a * t2.a + t1.b * t2.c,
            t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c,
            t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx,
            t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
    float det = t.a * t.d - t.b * t.c;
    // A singular or non-finite transform has no inverse and comes back unchanged, so callers
    // cannot tell failure from the result.
    if (det == 0 || !std::isfinite(det)) return t;
    return {t.d / det,
            -t.b / det,
            -t.c / det,
            t.a / det,
            (t.c * t.ty - t.d * t.tx) / det,
            (t.b * t.tx - t.a * t.ty) / det};
}

bool CGAffineTransformIsIdentity(CGAffineTransform t) { return t == CGAffineTransformIdentity; }

CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

// Sizes are vectors, so tx and ty are left out.
CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
    return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

namespace {
// Reads the numbers of "{a,b}" or "{{a,b},{c,d}}" in order. Braces only group; every comma-separated
// field is one number, read leniently from its start. Missing fields and garbage read 0, and so do
// infinities and NaN, which no layout value may be.
std::vector<float> readNumbers(const std::string& s, size_t count) {
    std::vector<float> out(count, 0.0f);
    size_t field = 0;
    std::string current;
    auto flush = [&] {
        if (field < count) {
            const char* p = current.c_str();
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
            // from_chars rejects a leading '+', so it is skipped here to read "+3" as 3.
            if (*p == '+') ++p;
            float v = 0;
            auto res = std::from_chars(p, current.c_str() + current.size(), v);
            if (res.ec == std::errc() && std::isfinite(v)) out[field] = v;
        }
        // Counted even past `count`, so extra fields are consumed and ignored rather than shifting
        // later ones.
        ++field;
        current.clear();
    };
    for (char ch : s) {
        // Braces are dropped, not matched: "{{1,2},{3,4}}" is read as the fields 1, 2, 3 and 4,
        // and so is "1,2,3,4".
        if (ch == '{' || ch == '}') continue;
        if (ch == ',') {
            flush();
        } else {
            current.push_back(ch);
        }
    }
    flush();
    return out;
}

std::string formatNumber(float v) {
    char buf[32];
    // Without a format, to_chars writes the shortest text that reads back to the same float, such
    // as "0.5" for 0.5f. Thirty-two characters hold any float written this way.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}
}  // namespace

CGPoint CGPointFromString(const std::string& s) {
    auto n = readNumbers(s, 2);
    return {n[0], n[1]};
}

CGSize CGSizeFromString(const std::string& s) {
    auto n = readNumbers(s, 2);
    return {n[0], n[1]};
}

CGRect CGRectFromString(const std::string& s) {
    auto n = readNumbers(s, 4);
    return CGRectMake(n[0], n[1], n[2], n[3]);
}

std::string NSStringFromCGPoint(CGPoint p) { return "{" + formatNumber(p.x) + ", " + formatNumber(p.y) + "}"; }

std::string NSStringFromCGSize(CGSize s) {
    return "{" + formatNumber(s.width) + ", " + formatNumber(s.height) + "}";
}

// Gives "{{x, y}, {w, h}}", which CGRectFromString reads back field for field.
std::string NSStringFromCGRect(CGRect r) {
    return "{" + NSStringFromCGPoint(r.origin) + ", " + NSStringFromCGSize(r.size) + "}";
}
