// Loading TGA images from arbitrary bytes through a file, the reader's only entry, metered.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/support/TGAlib.h"
#include "fuzz/FuzzSupport.h"
#include "platform/image/Image.h"

namespace {
// The pixels of a picture at the budget at 4 bytes each, beside the record, the file's buffer and
// the one row the flip swaps through.
constexpr size_t kBudget = platform::kMaxDecodedImagePixels * 4 + (size_t(1) << 20);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::ScratchFile file(data, size, "input.tga");
    const std::string& path = file.path();
    if (path.empty()) return 0;
    fuzzsupport::CostMeter meter(size, kBudget, "loadTGAFile");
    sImageTGA* image = loadTGAFile(path.c_str());
    if (!image) return 0;
    if (image->status == TGA_OK) {
        // Touch every byte so a short buffer shows up under ASan.
        size_t n = size_t(image->width) * image->height * (image->pixelDepth / 8);
        volatile unsigned sum = 0;
        for (size_t i = 0; i < n; ++i) sum = sum + image->imageData[i];
    }
    freeTGAImage(image);
    return 0;
}
