// Parsing PVR version 2 and 3 headers and their level tables from arbitrary bytes. The GL
// configuration is read from a headless context made once.
#include <cstdint>
#include <memory>

#include "engine/textures/QNTexturePVR.h"
#include "fuzz/FuzzSupport.h"
#include "platform/display/GLContext.h"

namespace {
// Levels are read in place: only the texture object and its fixed table of levels, far under the
// input, so a reader copying a level would show.
constexpr size_t kBudget = 64u << 10;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<platform::GLContext> context = [] {
        auto ctx = platform::GLContext::createHeadless(16, 16);
        if (ctx) ctx->makeCurrent();
        return ctx;
    }();
    fuzzsupport::CostMeter meter(size, kBudget, "unpacking PVR data");
    auto* pvr = new QNTexturePVR();
    bool ok = pvr->unpackPVRv2Data(data, unsigned(size)) || pvr->unpackPVRv3Data(data, unsigned(size));
    if (ok) {
        // Every level must lie inside the input.
        for (unsigned i = 0; i < pvr->numberOfMipmaps(); ++i) {
            const QNPVRMipmap& m = pvr->mipmap(i);
            if (m.address < data || m.address + m.len > data + size) __builtin_trap();
        }
    }
    pvr->release();
    return 0;
}
