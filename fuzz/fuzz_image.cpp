// Decoding PNG, JPEG and TIFF from arbitrary bytes, as pictures from outside the game are (through
// the door, held to their pixel budget and under a meter) and as the game's own are (held to every
// picture's budget, with and without a caller's smaller one), each metered for memory.
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/image/Image.h"

namespace {
// Beside what the pixels cost, the decoders' own state: libjpeg's 16 MiB of room, libtiff's smallest
// allocation cap.
constexpr size_t kDecoderState = size_t(20) << 20;

// The most pixels a route may decode to at that cost, the decoders' state and the input's copies.
size_t budget(size_t pixels, size_t size) { return pixels * fuzzsupport::kImageCostPerPixel + kDecoderState + 2 * size; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        fuzzsupport::CostMeter meter(size, budget(platform::kOutsidePictureMaxPixels, size), "decodeOutsidePictureData");
        // The decode meter's clock never moves: its count of the work decides, the same every run.
        platform::DecodeMeter decodeMeter(platform::kOutsideDecodeSeconds, [] { return 0.0; });
        if (CGImage* img = platform::decodeOutsidePictureData(data, size, decodeMeter)) img->release();
    }
    {
        fuzzsupport::CostMeter meter(size, budget(fuzzsupport::kImagePixelBudget, size), "decodeImageDataWithin");
        if (CGImage* img = platform::decodeImageDataWithin(data, size, fuzzsupport::kImagePixelBudget)) img->release();
    }
    fuzzsupport::CostMeter meter(size, budget(platform::kMaxDecodedImagePixels, size), "decodeImageData");
    if (CGImage* img = platform::decodeImageData(data, size)) img->release();
    return 0;
}
