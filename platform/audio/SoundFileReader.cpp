#include "platform/audio/SoundFileReader.h"

#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/foundation/Paths.h"

namespace platform {

namespace {

uint32_t bigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool hasMp3Extension(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".mp3";
}

// An MP3 must start (after its ID3 tags) with a frame, and when its first frame carries the encoder's
// "Xing"/"Info" tag with the stream's byte count, the file must hold that many bytes. Junk and cut
// streams are refused here: the decoder would print about them to stderr and play what it could.
std::string checkMp3(int fd, uint64_t fileSize) {
    std::vector<unsigned char> head(256);
    auto readAt = [&](uint64_t at) {
        const ssize_t n = ::pread(fd, head.data(), head.size(), off_t(at));
        return n < 0 ? size_t(0) : size_t(n);
    };
    size_t got = readAt(0);
    uint64_t start = 0;
    // A tagger that does not find the tag already there puts its own before it; the decoder skips one
    // after the other. A file has one or two.
    constexpr int kMaxTags = 64;
    for (int tags = 0; tags < kMaxTags && got >= 10 && std::memcmp(head.data(), "ID3", 3) == 0; ++tags) {
        start += 10 + ((uint64_t(head[6] & 0x7F) << 21) | (uint64_t(head[7] & 0x7F) << 14) |
                       (uint64_t(head[8] & 0x7F) << 7) | uint64_t(head[9] & 0x7F));
        if (head[5] & 0x10) start += 10;  // a footer follows the tag
        got = 0;
        if (start < fileSize) got = readAt(start);
    }
    if (got < 4 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0 || ((head[1] >> 1) & 3) == 0)
        return "not an MP3 stream (no frame where the sound should start)";
    const bool mpeg1 = ((head[1] >> 3) & 3) == 3;
    const bool mono = ((head[3] >> 6) & 3) == 3;
    const size_t tag = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (got < tag + 16 || (std::memcmp(&head[tag], "Xing", 4) != 0 && std::memcmp(&head[tag], "Info", 4) != 0)) return "";
    const uint32_t flags = bigEndian32(&head[tag + 4]);
    if (!(flags & 2)) return "";
    const uint32_t bytes = bigEndian32(&head[tag + ((flags & 1) ? 12 : 8)]);
    if (fileSize - start < bytes) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "cut short (%llu of %u bytes of sound)",
                      static_cast<unsigned long long>(fileSize - start), bytes);
        return reason;
    }
    return "";
}

// Said by us before the library is asked: its words for an empty or unknown file are misleading.
std::string checkBeforeReading(const std::string& path, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (st.st_size == 0) return "the file is empty";
    return hasMp3Extension(path) ? checkMp3(fd, uint64_t(st.st_size)) : "";
}

}  // namespace

SoundFileStream::~SoundFileStream() { close(); }

bool SoundFileStream::open(const std::string& path, std::string* error) {
    close();
    // The library is handed a descriptor we opened, so it never opens a FIFO or a device itself.
    const int fd = openRegularFile(path, error);
    if (fd < 0) return false;
    if (std::string refused = checkBeforeReading(path, fd); !refused.empty()) {
        if (error) *error = refused;
        ::close(fd);
        return false;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) {
        // Only the library's public error numbers have words that fit; the rest mean "not a format it reads".
        const int code = sf_error(nullptr);
        if (error) *error = code >= SF_ERR_UNRECOGNISED_FORMAT && code <= SF_ERR_UNSUPPORTED_ENCODING
                                ? sf_error_number(code)
                                : "not a sound file in a format that can be read";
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
    // The header's frame count is a claim (a few bytes of MP3 may announce an hour): the samples
    // are read a piece at a time and the data grows with what was decoded.
    constexpr int64_t kPieceFrames = 16384;
    std::vector<int16_t> piece(static_cast<size_t>(kPieceFrames * stream.channels()));
    int64_t got = 0;
    while (got < stream.frames()) {
        const int64_t n = stream.readFrames(piece.data(), std::min(kPieceFrames, stream.frames() - got));
        if (n <= 0) break;
        const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
        sound.data.insert(sound.data.end(), bytes, bytes + n * bytesPerFrame);
        got += n;
    }
    // Compressed formats may hold a little less than their header announced.
    if (got <= 0) {
        if (error) *error = "read failed";
        return std::nullopt;
    }
    return sound;
}

}  // namespace platform
