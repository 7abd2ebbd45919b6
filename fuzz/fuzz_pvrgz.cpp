// Loading ".pvr.gz" textures from arbitrary bytes through a file: the first byte chooses whether the
// rest is the file as it stands (damaged gzip) or is gzip-compressed first (a PVR file behind a
// well-formed gzip stream), then inflation, the PVR reader and the upload run on a headless context.
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/support/ZipUtils.h"
#include "engine/textures/QNTexturePVR.h"
#include "fuzz/FuzzSupport.h"
#include "platform/display/GLContext.h"

namespace {
// Inflating to at most the largest texture file (growing: the output and its previous block, see
// fuzz_zip), and the file read. Uploading holds the texture and the driver's copy, less than that.
size_t budget(size_t fileSize) {
    return 3 * fuzzsupport::inflatedAtMost(fileSize, kQNPVRFileMaxSize) + fileSize + (17u << 20);
}

std::string gzip(const uint8_t* data, size_t size) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&z, uLong(size)) + 32, '\0');
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<platform::GLContext> context = [] {
        auto ctx = platform::GLContext::createHeadless(16, 16);
        if (ctx) ctx->makeCurrent();
        return ctx;
    }();
    if (size == 0) return 0;
    std::string bytes = data[0] & 1 ? gzip(data + 1, size - 1) : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzzsupport::ScratchFile file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "input.pvr.gz");
    if (file.path().empty()) return 0;
    fuzzsupport::CostMeter meter(bytes.size(), budget(bytes.size()), "loading a .pvr.gz file");
    auto* pvr = new QNTexturePVR();
    if (pvr->initWithContentsOfFile(file.path())) {
        volatile unsigned sink = pvr->width() + pvr->height() + pvr->numberOfMipmaps();
        (void)sink;
    }
    pvr->release();
    return 0;
}
