// Parsing points, sizes and rectangles from arbitrary text ("{{x, y}, {w, h}}").
#include <cstdint>
#include <string>

#include "platform/foundation/Geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    volatile float sink = 0;
    CGPoint p = CGPointFromString(text);
    CGSize s = CGSizeFromString(text);
    CGRect r = CGRectFromString(text);
    sink = p.x + p.y + s.width + s.height + r.origin.x + r.origin.y + r.size.width + r.size.height;
    (void)sink;
    return 0;
}
