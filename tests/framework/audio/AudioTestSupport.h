#pragma once
// Sound fixtures made in the test, and the loopback device every audio test renders through.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioDevice.h"

namespace audiotest {

// A RIFF WAVE file with the given header fields and `frames` frames of a quiet ramp.
inline std::string wavBytes(int channels, int bits, int rate, int frames, int formatTag = 1) {
    auto put16 = [](std::string& s, uint32_t v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); };
    auto put32 = [&](std::string& s, uint32_t v) { put16(s, v & 0xFFFF); put16(s, v >> 16); };
    int blockAlign = channels * bits / 8;
    std::string data(static_cast<size_t>(frames) * blockAlign, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    std::string out = "RIFF";
    put32(out, 36 + static_cast<uint32_t>(data.size()));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, formatTag);
    put16(out, channels);
    put32(out, rate);
    put32(out, rate * blockAlign);
    put16(out, blockAlign);
    put16(out, bits);
    out += "data";
    put32(out, static_cast<uint32_t>(data.size()));
    return out + data;
}

// Mono 16-bit sine samples.
inline std::vector<int16_t> sine(int frames, double hz = 440.0, int rate = 44100, double amp = 0.5) {
    std::vector<int16_t> s(frames);
    for (int i = 0; i < frames; ++i) s[i] = int16_t(std::lround(amp * 32767 * std::sin(2 * M_PI * hz * i / rate)));
    return s;
}

struct Energy {
    double left = 0, right = 0;
};
inline Energy energy(const std::vector<float>& stereo) {
    Energy e;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
        e.left += double(stereo[i]) * stereo[i];
        e.right += double(stereo[i + 1]) * stereo[i + 1];
    }
    return e;
}

// Installs the loopback opener for the scope of a test.
struct LoopbackScope {
    LoopbackScope() { platform::setAudioDeviceOpener(std::make_shared<platform::LoopbackAudioDeviceOpener>(44100)); }
    ~LoopbackScope() { platform::setAudioDeviceOpener(nullptr); }
    std::vector<float> render(int frames) {
        auto device = platform::AudioDevice::current();
        return device ? platform::renderLoopbackSamples(device->device(), frames) : std::vector<float>{};
    }
};

}  // namespace audiotest
