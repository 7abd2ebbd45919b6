// Inflating zlib/gzip data and unpacking the "QNZ!" container from arbitrary bytes.
#include <cstdint>
#include <cstdlib>

#include "engine/support/ZipUtils.h"
#include "fuzz/FuzzSupport.h"

namespace {
// Output grows with what came out, up to the engine's ceiling: at most the output and its previous
// block while it grows, besides up to 16 MiB reserved from a size hint.
size_t budget(size_t size) { return 3 * fuzzsupport::inflatedAtMost(size, kQNInflateMaxSize) + (17u << 20); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::CostMeter meter(size, budget(size), "inflating");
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
