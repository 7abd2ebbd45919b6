#pragma once
// Shared bits of the particle tests: the director's scheduler of the node tests, a bundle folder
// for lists and textures, a seeded generator, a system that records what it hands to its renderer,
// and the base64/gzip wrapping that particle editors give embedded images.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/fixtures/NodeFixture.h"
#include "engine/fixtures/SpriteFixture.h"
#include "engine/particles/QNParticleSystem.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Random.h"

using platform::PlistValue;

class ParticleTest : public SpriteTestBase {
protected:
    void SetUp() override {
        SpriteTestBase::SetUp();
        freeMatrixStacks();
        director.install();
        platform::qnSrandom(20240611);
    }
    void TearDown() override {
        pool.reset();
        director._scheduler->unscheduleAll();
        director._actionManager->removeAllActions();
        director.uninstall();
        freeMatrixStacks();
        platform::qnSrandom(1);
        SpriteTestBase::TearDown();
    }
    void writeList(const std::string& name, const PlistValue& list) {
        ASSERT_TRUE(platform::writePlistFile(bundle.file(name), list));
        QNFileUtils::sharedFileUtils()->purgeCachedEntries();
    }
    TestDirector director;
};

// Records every particle the update hands on, with its final position.
class RecordingSystem : public QNParticleSystem {
public:
    static RecordingSystem* make(unsigned total) {
        auto* s = new RecordingSystem();
        return autoreleasedIf(s, s->initWithTotalParticles(total));
    }
    void updateQuadWithParticle(sQNParticle* p, CGPoint position) override {
        drawn.push_back(position);
        lives.push_back(p->timeToLive);
    }
    void clear() {
        drawn.clear();
        lives.clear();
    }
    std::vector<CGPoint> drawn;
    std::vector<float> lives;
};

inline PlistValue dict(std::initializer_list<std::pair<const std::string, PlistValue>> entries) {
    return PlistValue(PlistValue::Dict(entries.begin(), entries.end()));
}

inline std::string base64(const std::string& bytes) {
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

// Deflated with a gzip header, or a zlib one.
inline std::string deflated(const std::string& bytes, bool gzip = true) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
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

// What an editor writes into "textureImageData".
inline std::string embedded(const std::string& imageBytes, bool gzip = true) {
    return base64(deflated(imageBytes, gzip));
}
