// Decoding PNG, JPEG and TIFF from arbitrary bytes, as pictures from outside the game are: held to
// their pixel budget. (The bundle's own pictures may be 16384 pixels a side.)
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/image/Image.h"

namespace {
// The most pixels an outside image may decode to, and the decoders' state beside the input.
size_t budget(size_t size) {
    return fuzzsupport::kImagePixelBudget * fuzzsupport::kImageCostPerPixel + 2 * size + (1u << 20);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::CostMeter meter(size, budget(size), "decodeImageDataWithin");
    if (CGImage* img = platform::decodeImageDataWithin(data, size, fuzzsupport::kImagePixelBudget)) img->release();
    return 0;
}
