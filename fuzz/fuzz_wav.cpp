// Reading sounds from arbitrary bytes: our own WAV reader, and libsndfile through a file since it
// only takes a path.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/audio/SoundFileReader.h"
#include "platform/audio/WavReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (auto pcm = platform::parseWav(data, size)) {
        // The samples are a copy of bytes from the input, whole frames only.
        size_t frame = size_t(pcm->channels) * size_t(pcm->bitsPerSample / 8);
        if (frame == 0 || pcm->data.size() % frame != 0 || pcm->data.size() > size) __builtin_trap();
    }
    fuzzsupport::ScratchFile file(data, size, "input.snd");
    const std::string& path = file.path();
    if (path.empty()) return 0;
    if (auto pcm = platform::decodeSoundFile16(path)) {
        if (pcm->bitsPerSample != 16 || pcm->data.size() % (size_t(pcm->channels) * 2) != 0) __builtin_trap();
    }
    platform::SoundFileStream stream;
    if (stream.open(path)) {
        std::vector<int16_t> buffer(256 * size_t(stream.channels()));
        stream.readFrames(buffer.data(), 256);
        stream.seek(stream.frames() / 2);
        stream.readFrames(buffer.data(), 256);
    }
    return 0;
}
