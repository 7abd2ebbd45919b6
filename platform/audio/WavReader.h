#pragma once
// Our own reader for plain RIFF WAVE files (and RF64/BW64, their form with 64-bit sizes): integer
// PCM, little-endian, 8 or 16 bits, or 32- and 64-bit float (made 16-bit), 1 or 2 channels. Anything
// else is refused, so what it answers can go straight into an OpenAL buffer.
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

// Float samples (full scale 1.0) as 16-bit, as sndfile-convert -pcm16 makes them: times 32767,
// rounded to the nearest, unless the file's peak reaches full scale: then the whole file is scaled
// down to it (sox writes 64-bit W64 and CAF files in the range of 32-bit integers). A sample that is
// not a number is silence.
double floatToPcm16Scale(double peak);
int16_t floatSampleToPcm16(double v, double scale);

}  // namespace platform
