// Loading TGA images from arbitrary bytes through a file, the reader's only entry.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/support/TGAlib.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::ScratchFile file(data, size, "input.tga");
    const std::string& path = file.path();
    if (path.empty()) return 0;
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
