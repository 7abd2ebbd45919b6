#pragma once
// Decoding through libsndfile (WAV in any encoding, Ogg, FLAC...) and, for MPEG audio, the decoder it
// wraps (libmpg123), into 16-bit signed interleaved PCM, as one block or streamed. More than 2
// channels is refused.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/audio/WavReader.h"

typedef struct sf_private_tag SNDFILE;
struct mpg123_handle_struct;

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

    // `decodeWhole`: the caller reads it all into memory. An MP3 that gives no frame count is then not
    // scanned for one first (frames() is the decoder's estimate), unless it is large enough to decode
    // past OpenAL's 2 GiB: then its frames are counted first and too many are refused.
    bool open(const std::string& path, std::string* error = nullptr, bool decodeWhole = false);
    void close();
    bool isOpen() const { return _file != nullptr || _mpeg != nullptr; }
    int channels() const { return _channels; }
    int sampleRate() const { return _sampleRate; }
    // As the file or a full scan of an MP3 gives it; reading goes on to the decoder's end either way.
    int64_t frames() const { return _frames; }
    // Reads up to `frames` frames into `out` (frames * channels shorts); answers the frames read.
    int64_t readFrames(int16_t* out, int64_t frames);
    bool seek(int64_t frame);

private:
    SNDFILE* _file = nullptr;
    mpg123_handle_struct* _mpeg = nullptr;
    int _mpegFd = -1;
    bool _mpegEnded = false;  // at a change of format
    int _channels = 0;
    int _sampleRate = 0;
    int64_t _frames = 0;
};

}  // namespace platform
