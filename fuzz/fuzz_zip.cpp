// Inflating zlib/gzip data and unpacking the "QNZ!" container from arbitrary bytes.
#include <cstdint>
#include <cstdlib>

#include "engine/support/ZipUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* out = nullptr;
    inflateBufferWithSizeHint(data, unsigned(size), &out, 64);
    free(out);
    out = nullptr;
    bool over = false;
    inflateBufferWithLimit(data, unsigned(size), &out, 64, 1 << 16, &over);
    free(out);
    out = nullptr;
    inflateQNZData(data, size, &out);
    free(out);
    return 0;
}
