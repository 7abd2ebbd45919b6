#pragma once
// Decoding through libsndfile (WAV in any encoding, MP3, Ogg, FLAC...) into 16-bit signed
// interleaved PCM, as one block or streamed. More than 2 channels is refused.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/audio/WavReader.h"

typedef struct sf_private_tag SNDFILE;

namespace platform {

// The whole file as 16-bit PCM (bitsPerSample 16).
std::optional<PcmSound> decodeSoundFile16(const std::string& path, std::string* error = nullptr);

// A file opened for reading 16-bit frames in pieces (music streaming).
class SoundFileStream {
public:
    SoundFileStream() = default;
    ~SoundFileStream();
    SoundFileStream(const SoundFileStream&) = delete;
    SoundFileStream& operator=(const SoundFileStream&) = delete;

    bool open(const std::string& path, std::string* error = nullptr);
    void close();
    bool isOpen() const { return _file != nullptr; }
    int channels() const { return _channels; }
    int sampleRate() const { return _sampleRate; }
    int64_t frames() const { return _frames; }
    // Reads up to `frames` frames into `out` (frames * channels shorts); answers the frames read.
    int64_t readFrames(int16_t* out, int64_t frames);
    bool seek(int64_t frame);

private:
    SNDFILE* _file = nullptr;
    int _channels = 0;
    int _sampleRate = 0;
    int64_t _frames = 0;
};

}  // namespace platform
