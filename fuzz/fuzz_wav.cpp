// Reading sounds from arbitrary bytes, through a file (the readers take a descriptor): the RIFF
// family's reader, libsndfile and libmpg123, each as an effect and as music.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/audio/SoundFileReader.h"

namespace {
// Decoded 16-bit samples grow with what was decoded (held at once when counted first), and
// the stream reads 256 frames at a time. The most a byte decodes to is FLAC's, 262144 bytes for 12 (a
// frame of constant subframes), above MPEG audio's 4608 for 5, and an effect holds at most 32 MiB;
// data that grows by doubling has up to three times that live while it moves (Ogg and FLAC are
// counted first and held at once). libFLAC takes a metadata block as long as its 24-bit length
// says before reading it (held to the file's bytes), and the Ogg walk keeps a link's header packets.
size_t budget(size_t size) {
    const size_t decoded = std::min<size_t>(size * platform::kFlacMostDecodedBytesPerFrame / platform::kFlacFewestBytesPerFrame,
                                            platform::kMaxDecodedEffectBytes);
    return 3 * decoded + (1u << 24) + (4u << 20) + 2 * size;
}

void read(const std::string& path) {
    if (auto pcm = platform::decodeSoundFile16(path)) {
        if (pcm->data.size() % (size_t(pcm->channels) * 2) != 0) __builtin_trap();
    }
    platform::SoundFileStream stream;
    if (stream.open(path)) {
        std::vector<int16_t> buffer(256 * size_t(stream.channels()));
        stream.readFrames(buffer.data(), 256);
        stream.seek(stream.frames() / 2);
        stream.readFrames(buffer.data(), 256);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::CostMeter meter(size, budget(size), "reading sounds");
    fuzzsupport::ScratchFile file(data, size, "input.snd");
    const std::string& path = file.path();
    if (path.empty()) return 0;
    read(path);
    return 0;
}
