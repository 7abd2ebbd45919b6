// Decoding PNG and JPEG from arbitrary bytes.
#include <cstdint>

#include "platform/image/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (CGImage* img = platform::decodeImageData(data, size)) img->release();
    return 0;
}
