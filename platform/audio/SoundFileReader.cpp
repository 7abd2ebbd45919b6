#include "platform/audio/SoundFileReader.h"

#include <sndfile.h>

#include <climits>

namespace platform {

SoundFileStream::~SoundFileStream() { close(); }

bool SoundFileStream::open(const std::string& path, std::string* error) {
    close();
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        if (error) *error = sf_strerror(nullptr);
        return false;
    }
    if ((info.channels != 1 && info.channels != 2) || info.samplerate <= 0 || info.frames < 0) {
        if (error) *error = "not 1 or 2 channels";
        sf_close(file);
        return false;
    }
    _file = file;
    _channels = info.channels;
    _sampleRate = info.samplerate;
    _frames = info.frames;
    return true;
}

void SoundFileStream::close() {
    if (_file) sf_close(_file);
    _file = nullptr;
}

int64_t SoundFileStream::readFrames(int16_t* out, int64_t frames) {
    if (!_file || frames <= 0) return 0;
    sf_count_t got = sf_readf_short(_file, out, frames);
    return got < 0 ? 0 : got;
}

bool SoundFileStream::seek(int64_t frame) {
    return _file && sf_seek(_file, frame, SEEK_SET) >= 0;
}

std::optional<PcmSound> decodeSoundFile16(const std::string& path, std::string* error) {
    SoundFileStream stream;
    if (!stream.open(path, error)) return std::nullopt;
    // The size ends up in a signed 32-bit OpenAL size; a header claiming more is refused.
    int64_t bytesPerFrame = int64_t(stream.channels()) * 2;
    if (stream.frames() <= 0 || stream.frames() > INT_MAX / bytesPerFrame) {
        if (error) *error = "bad length";
        return std::nullopt;
    }
    PcmSound sound;
    sound.channels = stream.channels();
    sound.bitsPerSample = 16;
    sound.sampleRate = stream.sampleRate();
    sound.data.resize(static_cast<size_t>(stream.frames() * bytesPerFrame));
    int64_t got = stream.readFrames(reinterpret_cast<int16_t*>(sound.data.data()), stream.frames());
    if (got <= 0) {
        if (error) *error = "read failed";
        return std::nullopt;
    }
    // Compressed formats may hold a little less than their header announced.
    sound.data.resize(static_cast<size_t>(got * bytesPerFrame));
    return sound;
}

}  // namespace platform
