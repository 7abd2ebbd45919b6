#pragma once
// Our own reader for plain RIFF WAVE files (and RF64/BW64, their form with 64-bit sizes): integer
// PCM, little-endian, 8 or 16 bits, 1 or 2 channels. Anything else is refused, so what it answers can go straight into an OpenAL buffer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct PcmSound {
    std::vector<uint8_t> data;  // 8-bit unsigned or 16-bit signed little-endian, interleaved
    int channels = 0;
    int bitsPerSample = 0;
    int sampleRate = 0;
};

// `error` (optional) gets a short reason on failure.
std::optional<PcmSound> parseWav(const uint8_t* bytes, size_t size, std::string* error = nullptr);
std::optional<PcmSound> readWavFile(const std::string& path, std::string* error = nullptr);

}  // namespace platform
