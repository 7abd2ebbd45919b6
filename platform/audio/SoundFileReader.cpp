#include "platform/audio/SoundFileReader.h"

#include <mpg123.h>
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

// OpenAL takes a buffer's size as a signed 32-bit number.
constexpr uint64_t kMaxDecodedBytes = INT_MAX;

uint32_t bigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool hasMp3Extension(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".mp3";
}

struct Mp3Head {
    std::string refused;        // empty when the stream may be read
    bool framed = false;        // an MPEG audio frame comes first, after the ID3 tags
    bool countsFrames = false;  // its Xing/Info frame gives the stream's frame count
};

// An MP3 must start (after its ID3 tags) with a frame, and when its first frame carries the encoder's
// "Xing"/"Info" tag with the stream's byte count, the file must hold that many bytes. Junk and cut
// streams are refused here: the decoder would print about them to stderr and play what it could.
Mp3Head inspectMp3(int fd, uint64_t fileSize) {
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
        return {"not an MP3 stream (no frame where the sound should start)", false, false};
    const bool mpeg1 = ((head[1] >> 3) & 3) == 3;
    const bool mono = ((head[3] >> 6) & 3) == 3;
    const size_t tag = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    Mp3Head result;
    result.framed = true;
    if (got < tag + 16 || (std::memcmp(&head[tag], "Xing", 4) != 0 && std::memcmp(&head[tag], "Info", 4) != 0))
        return result;
    const uint32_t flags = bigEndian32(&head[tag + 4]);
    result.countsFrames = flags & 1;
    if (!(flags & 2)) return result;
    const uint32_t bytes = bigEndian32(&head[tag + ((flags & 1) ? 12 : 8)]);
    if (fileSize - start < bytes) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "cut short (%llu of %u bytes of sound)",
                      static_cast<unsigned long long>(fileSize - start), bytes);
        result.refused = reason;
    }
    return result;
}

// libsndfile counts an MP3 without a Xing frame from its first frame and stops reading there (a
// variable-rate file after a fifth to a half of its length). Its decoder, asked directly, scans such
// a stream frame by frame for the real count, in a seek index of fixed size, and decodes to the end.
// With `maxBytes`, a scanned stream whose frames would decode to more is refused.
mpg123_handle* openMpeg(int fd, bool scan, uint64_t maxBytes, std::string* error, int* channels, int* rate,
                        int64_t* frames) {
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) {
        if (error) *error = mpg123_plain_strerror(err);
        return nullptr;
    }
    // Quiet, trimmed as the encoder's LAME frame says, 16-bit at the stream's own rate and channels;
    // ID3 tags skipped unread (nothing here shows them, and a tag may be as large as the file).
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2, 0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long streamRate = 0;
    int encoding = 0;
    if (::lseek(fd, 0, SEEK_SET) != 0 || mpg123_open_fd(mh, fd) != MPG123_OK ||
        mpg123_getformat(mh, &streamRate, channels, &encoding) != MPG123_OK ||
        (scan && mpg123_scan(mh) != MPG123_OK)) {
        if (error) *error = "not an MP3 stream that can be read";
        mpg123_delete(mh);
        return nullptr;
    }
    // Counted frames, whatever a Xing frame claims: each holds at most its samples.
    if (scan && maxBytes > 0 &&
        uint64_t(std::max<off_t>(0, mpg123_framelength(mh))) * uint64_t(mpg123_spf(mh)) * uint64_t(*channels) * 2 > maxBytes) {
        if (error) *error = "too long (over 2 GiB decoded)";
        mpg123_delete(mh);
        return nullptr;
    }
    *rate = int(streamRate);
    *frames = std::max<int64_t>(0, mpg123_length(mh));
    return mh;
}

}  // namespace

SoundFileStream::~SoundFileStream() { close(); }

bool SoundFileStream::open(const std::string& path, std::string* error, bool decodeWhole) {
    close();
    // The libraries are handed a descriptor we opened, so they never open a FIFO or a device themselves.
    const int fd = openRegularFile(path, error);
    if (fd < 0) return false;
    const auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        ::close(fd);
        return false;
    };
    // Said by us before a library is asked: their words for an empty or unknown file mislead.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
    if (st.st_size == 0) return refuse("the file is empty");
    const Mp3Head head = inspectMp3(fd, uint64_t(st.st_size));
    SF_INFO info{};
    if (head.framed || hasMp3Extension(path)) {
        if (!head.refused.empty()) return refuse(head.refused);
        // Free-format layer III frames of 21 bytes hold 576 stereo samples: 110 bytes decoded a byte.
        constexpr uint64_t kMostDecodedPerByte = 110;
        const bool mayPassTheLimit = uint64_t(st.st_size) > kMaxDecodedBytes / kMostDecodedPerByte;
        const bool scan = decodeWhole ? mayPassTheLimit : !head.countsFrames;
        _mpeg = openMpeg(fd, scan, decodeWhole ? kMaxDecodedBytes : 0, error, &info.channels, &info.samplerate,
                         &info.frames);
        if (!_mpeg) return refuse(error ? *error : "");
        _mpegFd = fd;
    } else {
        SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
        if (!file) {
            // Only the library's public error numbers have words that fit; the rest mean "not a format it reads".
            const int code = sf_error(nullptr);
            if (error) *error = code >= SF_ERR_UNRECOGNISED_FORMAT && code <= SF_ERR_UNSUPPORTED_ENCODING
                                    ? sf_error_number(code)
                                    : "not a sound file in a format that can be read";
            return false;
        }
        _file = file;
        // MPEG audio that does not start with a frame: the decoder would play what it could of it.
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
            if (error) *error = head.refused;
            close();
            return false;
        }
    }
    if ((info.channels != 1 && info.channels != 2) || info.samplerate <= 0 || info.frames < 0) {
        if (error) *error = "not 1 or 2 channels";
        close();
        return false;
    }
    _channels = info.channels;
    _sampleRate = info.samplerate;
    _frames = info.frames;
    return true;
}

void SoundFileStream::close() {
    if (_file) sf_close(_file);
    _file = nullptr;
    if (_mpeg) {
        mpg123_delete(_mpeg);
        ::close(_mpegFd);
    }
    _mpeg = nullptr;
    _mpegFd = -1;
    _mpegEnded = false;
}

int64_t SoundFileStream::readFrames(int16_t* out, int64_t frames) {
    if (frames <= 0) return 0;
    if (_file) {
        sf_count_t got = sf_readf_short(_file, out, frames);
        return got < 0 ? 0 : got;
    }
    if (!_mpeg || _mpegEnded) return 0;
    const size_t frameBytes = size_t(_channels) * 2, wanted = size_t(frames) * frameBytes;
    size_t total = 0;
    while (total < wanted) {
        size_t done = 0;
        const int result = mpg123_read(_mpeg, reinterpret_cast<unsigned char*>(out) + total, wanted - total, &done);
        total += done;
        if (result == MPG123_NEW_FORMAT) {
            // A stream of another rate or channel count stitched on behind is not ours to play: the end.
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(_mpeg, &rate, &channels, &encoding);
            if (rate == _sampleRate && channels == _channels) continue;
            _mpegEnded = true;
        }
        if (result != MPG123_OK || done == 0) break;
    }
    return int64_t(total / frameBytes);
}

bool SoundFileStream::seek(int64_t frame) {
    if (_mpeg) {
        _mpegEnded = false;
        return mpg123_seek(_mpeg, off_t(frame), SEEK_SET) >= 0;
    }
    return _file && sf_seek(_file, frame, SEEK_SET) >= 0;
}

std::optional<PcmSound> decodeSoundFile16(const std::string& path, std::string* error) {
    SoundFileStream stream;
    if (!stream.open(path, error, true)) return std::nullopt;
    PcmSound sound;
    sound.channels = stream.channels();
    sound.bitsPerSample = 16;
    sound.sampleRate = stream.sampleRate();
    // The header's frame count is a claim (a few bytes of MP3 may announce an hour, a FLAC written to a
    // pipe gives none): the samples are read a piece at a time until the decoder has no more, and the
    // data grows with what was decoded, up to OpenAL's signed 32-bit size.
    const size_t bytesPerFrame = size_t(stream.channels()) * 2;
    constexpr int64_t kPieceFrames = 16384;
    constexpr size_t kMaxBytes = kMaxDecodedBytes;
    std::vector<int16_t> piece(static_cast<size_t>(kPieceFrames * stream.channels()));
    for (int64_t n; (n = stream.readFrames(piece.data(), kPieceFrames)) > 0;) {
        if (size_t(n) * bytesPerFrame > kMaxBytes - sound.data.size()) {
            if (error) *error = "too long (over 2 GiB decoded)";
            return std::nullopt;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
        sound.data.insert(sound.data.end(), bytes, bytes + size_t(n) * bytesPerFrame);
    }
    if (sound.data.empty()) {
        if (error) *error = "no sound in the file";
        return std::nullopt;
    }
    return sound;
}

}  // namespace platform
