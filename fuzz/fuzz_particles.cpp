// Particle lists from arbitrary bytes, embedded images included, then a few frames of the system
// alone and in a batch. The first byte picks what the rest is:
//   0: a whole property list (XML or binary);
//   1: image bytes, embedded the way editors do it (gzip, then base64) into a fixed list;
//   2: compressed image bytes, only base64-encoded into the list;
//   3: the "textureImageData" text itself.
#include <GLES2/gl2.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "engine/particles/QNParticleBatchNode.h"
#include "engine/particles/QNParticleSystemQuad.h"
#include "engine/textures/QNTextureCache.h"
#include "fuzz/FuzzSupport.h"
#include "platform/display/GLContext.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/image/Image.h"

using platform::PlistValue;

namespace {

// The list, the embedded image inflated (growing to its cap) and decoded, a full pool with its quads
// and the driver's buffers, and the copies made here (gzip, base64). The embedded image is no outside
// picture: it is held to every picture's budget (kMaxDecodedImagePixels).
size_t budget(size_t size) {
    return fuzzsupport::plistCost(size) + 3 * size_t(kQNParticleImageMaxBytes) +
           platform::kMaxDecodedImagePixels * fuzzsupport::kImageCostPerPixel + 4 * size + (16u << 20);
}

std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

std::string gzip(const std::string& bytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    std::string out(deflateBound(&z, uLong(bytes.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

PlistValue listWithImage(const std::string& imageData) {
    PlistValue list = PlistValue::makeDict();
    list.set("maxParticles", 64);
    list.set("duration", -1.0);
    list.set("particleLifespan", 0.5);
    list.set("speed", 40.0);
    list.set("startParticleSize", 8.0);
    list.set("startColorAlpha", 1.0);
    list.set("textureFileName", "fuzz_particle.tiff");
    list.set("textureImageData", imageData);
    return list;
}

void quiet(const std::string&, void*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::setLogSink(quiet, nullptr);
    // Textures need a context; without one the lists are still read.
    platform::openMainGLContext(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzzsupport::CostMeter meter(size, budget(size), "particle lists");
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    PlistValue list;
    switch (data[0] % 4) {
        case 0: {
            auto parsed = platform::parsePlist(rest);
            if (!parsed) return 0;
            list = *parsed;
            break;
        }
        case 1:
            list = listWithImage(base64(gzip(rest)));
            break;
        case 2:
            list = listWithImage(base64(rest));
            break;
        default:
            list = listWithImage(rest);
            break;
    }

    NSAutoreleasePool pool;
    auto* system = new QNParticleSystemQuad();
    if (system->initWithDictionary(list)) {
        for (float dt : {0.0f, 1 / 60.0f, 0.25f, 3.0f}) system->update(dt);
        if (QNParticleBatchNode* batch = QNParticleBatchNode::batchNodeWithTexture(system->texture(), 16)) {
            batch->addChild(system);
            system->update(1 / 60.0f);
            batch->visit();
            batch->removeChild(system, true);
        }
        system->update(1 / 60.0f);
        system->visit();
    }
    system->release();
    // Named embedded images stay cached; each input starts from an empty cache.
    QNTextureCache::sharedTextureCache()->removeAllTextures();
    // Each input is one frame. The driver keeps what a frame drew with (buffers, textures, the
    // queued scene) until the frame is finished, which the game's present() does; without it a run of
    // inputs grew in the driver's memory by the pool's quads at every input.
    glFinish();
    return 0;
}
