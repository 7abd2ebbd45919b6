#include "platform/audio/WavReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "platform/foundation/Paths.h"

namespace platform {

namespace {
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint64_t le64(const uint8_t* p) { return le32(p) | uint64_t(le32(p + 4)) << 32; }

double floatAt(const uint8_t* in, bool doubles, size_t i) {
    if (doubles) {
        const uint64_t bits = le64(in + i * 8);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    const uint32_t bits = le32(in + i * 4);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void floatToPcm16(const uint8_t* in, bool doubles, size_t count, uint8_t* out) {
    double peak = 0;
    for (size_t i = 0; i < count; ++i)
        if (const double v = std::fabs(floatAt(in, doubles, i)); std::isfinite(v)) peak = std::max(peak, v);
    const double scale = floatToPcm16Scale(peak);
    for (size_t i = 0; i < count; ++i) {
        const uint16_t s = uint16_t(floatSampleToPcm16(floatAt(in, doubles, i), scale));
        out[2 * i] = uint8_t(s & 0xFF);
        out[2 * i + 1] = uint8_t(s >> 8);
    }
}

std::optional<PcmSound> fail(std::string* error, const char* why) {
    if (error) *error = why;
    return std::nullopt;
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The lowest size placeholder a streaming writer leaves; no file read here comes near it.
constexpr size_t kStreamedDataSize = 0x7FFFF000;
// In RF64 (and BW64, its twin) a 32-bit size of all ones stands for the 64-bit one in "ds64".
constexpr uint32_t kSizeInDs64 = 0xFFFFFFFF;
}  // namespace

std::optional<PcmSound> parseWav(const uint8_t* bytes, size_t size, std::string* error) {
    const bool rf64 = size >= 12 && (std::memcmp(bytes, "RF64", 4) == 0 || std::memcmp(bytes, "BW64", 4) == 0);
    if (size < 12 || (!rf64 && std::memcmp(bytes, "RIFF", 4) != 0) || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return fail(error, "not a little-endian RIFF WAVE file");
    // Walk the chunks; every chunk is padded to an even size.
    size_t pos = 12;
    bool haveFormat = false;
    bool haveDs64 = false;
    uint64_t ds64DataSize = 0;
    bool ds64Streamed = false;
    PcmSound sound;
    int blockAlign = 0;
    int floatBits = 0;  // 32 or 64 for IEEE float samples
    while (pos + 8 <= size) {
        const uint8_t* chunk = bytes + pos;
        const bool isData = std::memcmp(chunk, "data", 4) == 0;
        uint64_t chunkSize = le32(chunk + 4);
        size_t body = pos + 8;
        if (rf64 && !haveDs64) {
            // Its 64-bit sizes come first, before any chunk that needs them.
            if (std::memcmp(chunk, "ds64", 4) != 0) return fail(error, "no ds64 chunk");
            if (chunkSize < 24) return fail(error, "short ds64 chunk");
            if (chunkSize > size - body) return fail(error, "truncated chunk");
            ds64DataSize = le64(bytes + body + 8);
            // ffmpeg writing to a pipe cannot go back to fill them in: the data runs to the end, as in
            // a RIFF file written to a pipe (ffmpeg and libsndfile read nothing of it).
            ds64Streamed = le64(bytes + body) == 0 && ds64DataSize == 0;
            haveDs64 = true;
        }
        if (rf64 && isData && chunkSize == kSizeInDs64) chunkSize = ds64Streamed ? size - body : ds64DataSize;
        // A writer that could not seek back (sox or arecord writing to a pipe) leaves a placeholder
        // in the data's size, 0x7FFFF000, 0x80000000 or all ones: the data runs to the end of the file.
        else if (!rf64 && chunkSize >= kStreamedDataSize && chunkSize > size - body && isData)
            chunkSize = size - body;
        if (chunkSize > size - body) return fail(error, "truncated chunk");
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16) return fail(error, "short format chunk");
            const uint8_t* f = bytes + body;
            uint16_t tag = le16(f);
            if (tag == kFormatExtensible) {
                // The sub-format GUID starts with the plain format tag.
                if (chunkSize < 40) return fail(error, "short extensible format chunk");
                tag = le16(f + 24);
            }
            if (tag != kFormatPcm && tag != kFormatFloat) return fail(error, "not PCM");
            sound.channels = le16(f + 2);
            sound.sampleRate = static_cast<int>(le32(f + 4));
            blockAlign = le16(f + 12);
            sound.bitsPerSample = le16(f + 14);
            floatBits = tag == kFormatFloat ? sound.bitsPerSample : 0;
            if (sound.channels != 1 && sound.channels != 2) return fail(error, "not 1 or 2 channels");
            if (floatBits != 0 && floatBits != 32 && floatBits != 64) return fail(error, "not 32- or 64-bit float");
            if (floatBits == 0 && sound.bitsPerSample != 8 && sound.bitsPerSample != 16)
                return fail(error, "not 8 or 16 bits");
            if (sound.sampleRate <= 0) return fail(error, "bad sample rate");
            if (blockAlign != sound.channels * sound.bitsPerSample / 8) return fail(error, "bad block alignment");
            haveFormat = true;
        } else if (isData) {
            if (!haveFormat) return fail(error, "data before format");
            size_t usable = chunkSize - chunkSize % static_cast<size_t>(blockAlign);
            if (floatBits != 0) {
                sound.bitsPerSample = 16;
                sound.data.resize(usable / size_t(floatBits / 8) * 2);
                floatToPcm16(bytes + body, floatBits == 64, sound.data.size() / 2, sound.data.data());
                return sound;
            }
            sound.data.assign(bytes + body, bytes + body + usable);
            return sound;
        }
        pos = body + chunkSize + (chunkSize & 1);
    }
    return fail(error, haveFormat ? "no data chunk" : "no format chunk");
}

double floatToPcm16Scale(double peak) { return peak < 1.0 ? 32767.0 : 32767.0 / peak; }

int16_t floatSampleToPcm16(double v, double scale) {
    if (!std::isfinite(v)) return 0;
    return int16_t(std::lrint(std::clamp(v * scale, -32767.0, 32767.0)));
}

// Three minutes of 16-bit stereo at 44.1 kHz; the largest sound made is 353 kB.
constexpr size_t kMaxWavFileBytes = 32u << 20;

std::optional<PcmSound> readWavFile(const std::string& path, std::string* error) {
    std::string why;
    const std::optional<std::string> bytes = readFileBytes(path, kMaxWavFileBytes, &why);
    if (!bytes) return fail(error, why.c_str());
    return parseWav(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), error);
}

}  // namespace platform
