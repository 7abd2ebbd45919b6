#include "platform/audio/SoundFileReader.h"

#include <mpg123.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/foundation/Paths.h"

namespace platform {

struct MpegReader {
    int fd = -1;
    bool ownsFd = false;
    off_t at = 0;
    off_t pieceAt = 0;
    size_t pieceBytes = 0;
    std::vector<unsigned char> piece;
    ~MpegReader() {
        if (ownsFd) ::close(fd);
    }
};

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

std::string tooLong(uint64_t maxBytes) {
    return maxBytes == kMaxDecodedSoundBytes ? "too long (over 2 GiB decoded)"
                                             : "too long (over " + std::to_string(maxBytes) + " bytes decoded)";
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

// Read for the decoder a piece at a time at an offset of its own (the decoder's own reading asks the
// system twice a frame: a 10 MB file took 290-390 ms to count, 25 ms this way). By offset, so a
// counter on a duplicate of the descriptor does not move the player's place.
constexpr size_t kMpegReadPiece = 64 * 1024;

mpg123_ssize_t readMpeg(void* handle, void* out, size_t bytes);
off_t seekMpeg(void* handle, off_t offset, int whence);

// libsndfile counts an MP3 without a Xing frame from its first frame and stops reading there (a
// variable-rate file after a fifth to a half of its length). Its decoder, asked directly, decodes
// to the end.
mpg123_handle* newMpeg(MpegReader* reader, std::string* error) {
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
    if (mpg123_replace_reader_handle(mh, readMpeg, seekMpeg, nullptr) != MPG123_OK || mpg123_open_handle(mh, reader) != MPG123_OK) {
        if (error) *error = "not an MP3 stream that can be read";
        mpg123_delete(mh);
        return nullptr;
    }
    return mh;
}

// The most 16-bit bytes (of at most 2 channels) a byte of the file decodes to as libsndfile reads
// it, or 0 where none is held to here. Every sample of PCM, float, A-law, mu-law, DPCM, G.72x,
// NMS, OKI and GSM 6.10 takes a fixed number of bits, at least 2 (GSM: 160 samples in 33 bytes), so
// 8 at most, 16 to spare. Vorbis and Opus say "silence" for a whole block in a byte or two of a
// packet, ALAC and DWVW for a run of samples in a few bits, and IMA and MS ADPCM take their samples
// a block from the header: those are always decoded first.
uint64_t mostDecodedBytesPerByte(int format) {
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) return kFlacMostDecodedBytesPerFrame / kFlacFewestBytesPerFrame;
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG || (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) return 0;
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_DPCM_8:
        case SF_FORMAT_DPCM_16:
        case SF_FORMAT_G721_32:
        case SF_FORMAT_G723_24:
        case SF_FORMAT_G723_40:
        case SF_FORMAT_NMS_ADPCM_16:
        case SF_FORMAT_NMS_ADPCM_24:
        case SF_FORMAT_NMS_ADPCM_32:
        case SF_FORMAT_VOX_ADPCM:
        case SF_FORMAT_GSM610:
            return 16;
        default:
            return 0;
    }
}

// Decodes the stream on a descriptor of its own into a small piece, over and over, until it ends or
// has passed `maxBytes`; answers the frames decoded (no more than one piece past the cap).
// `fd`'s place is left where it was, since the reader on it goes on from there.
int64_t countDecodedFrames(int fd, int channels, uint64_t maxBytes) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (at < 0 || own < 0 || ::lseek(own, 0, SEEK_SET) != 0) {
        if (own >= 0) ::close(own);
        return -1;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(own, SFM_READ, &info, SF_TRUE);
    int64_t frames = -1;
    if (file && info.channels == channels) {
        constexpr int64_t kPieceFrames = 16384;
        std::vector<int16_t> piece(size_t(kPieceFrames) * size_t(channels));
        frames = 0;
        for (sf_count_t n; uint64_t(frames) * uint64_t(channels) * 2 <= maxBytes &&
                           (n = sf_readf_short(file, piece.data(), kPieceFrames)) > 0;)
            frames += n;
    }
    if (file) sf_close(file);
    ::lseek(fd, at, SEEK_SET);
    return frames;
}

mpg123_ssize_t readMpeg(void* handle, void* out, size_t bytes) {
    auto* r = static_cast<MpegReader*>(handle);
    size_t done = 0;
    int interrupted = 0;
    while (done < bytes) {
        if (r->at >= r->pieceAt && r->at < r->pieceAt + off_t(r->pieceBytes)) {
            const size_t take = std::min(bytes - done, size_t(r->pieceAt + off_t(r->pieceBytes) - r->at));
            std::memcpy(static_cast<unsigned char*>(out) + done, &r->piece[size_t(r->at - r->pieceAt)], take);
            done += take;
            r->at += off_t(take);
            continue;
        }
        r->piece.resize(kMpegReadPiece);
        const ssize_t got = ::pread(r->fd, r->piece.data(), r->piece.size(), r->at);
        if (got < 0 && errno == EINTR && ++interrupted <= platform::kMaxInterruptedCalls) continue;
        if (got < 0 && done == 0) return -1;
        if (got <= 0) break;
        interrupted = 0;
        r->pieceAt = r->at;
        r->pieceBytes = size_t(got);
    }
    return mpg123_ssize_t(done);
}

off_t seekMpeg(void* handle, off_t offset, int whence) {
    auto* r = static_cast<MpegReader*>(handle);
    off_t base = 0;
    if (whence == SEEK_CUR) {
        base = r->at;
    } else if (whence == SEEK_END) {
        struct stat st {};
        if (::fstat(r->fd, &st) != 0) return -1;
        base = st.st_size;
    } else if (whence != SEEK_SET) {
        return -1;
    }
    if (base + offset < 0) return -1;
    r->at = base + offset;
    return r->at;
}

}  // namespace

MpegLengthCounter::MpegLengthCounter() = default;

MpegLengthCounter::~MpegLengthCounter() {
    if (_mpeg) mpg123_delete(_mpeg);
}

std::unique_ptr<MpegLengthCounter> MpegLengthCounter::open(int fd) {
    std::unique_ptr<MpegLengthCounter> counter(new MpegLengthCounter());
    counter->_reader = std::make_unique<MpegReader>();
    counter->_reader->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (counter->_reader->fd < 0) return nullptr;
    counter->_reader->ownsFd = true;
    counter->_mpeg = newMpeg(counter->_reader.get(), nullptr);
    if (!counter->_mpeg) return nullptr;
    return counter;
}

bool MpegLengthCounter::step(int64_t frames) {
    for (; !_done && frames > 0; --frames) {
        const int result = mpg123_framebyframe_next(_mpeg);
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(_mpeg, &rate, &channels, &encoding);
            if (_channels == 0) {
                _rate = rate, _channels = channels;
            } else if (rate != _rate || channels != _channels) {
                _done = true;  // the decoder's reading ends here too
                break;
            }
        } else if (result != MPG123_OK) {
            _done = true;
            break;
        }
        _samples += mpg123_spf(_mpeg);
    }
    return _done;
}

SoundFileStream::SoundFileStream() = default;

SoundFileStream::~SoundFileStream() { close(); }

bool SoundFileStream::open(const std::string& path, std::string* error, bool decodeWhole, uint64_t maxBytes) {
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
        // A stream that could decode to more than is taken has its frames counted first, whatever a
        // Xing frame claims: each holds at most its samples.
        if (decodeWhole && uint64_t(st.st_size) * kMpegMostDecodedBytesPerFrame > maxBytes * kMpegFewestBytesPerFrame) {
            auto counter = MpegLengthCounter::open(fd);
            if (!counter) return refuse("not an MP3 stream that can be read");
            const auto decoded = [&] { return uint64_t(counter->samples()) * uint64_t(counter->channels()) * 2; };
            while (decoded() <= maxBytes && !counter->step(4096)) {
            }
            if (decoded() > maxBytes) return refuse(tooLong(maxBytes));
        }
        _mpegReader = std::make_unique<MpegReader>();
        _mpegReader->fd = fd;
        long rate = 0;
        int encoding = 0;
        _mpeg = newMpeg(_mpegReader.get(), error);
        if (_mpeg && mpg123_getformat(_mpeg, &rate, &info.channels, &encoding) != MPG123_OK) {
            mpg123_delete(_mpeg);
            _mpeg = nullptr;
            if (error) *error = "not an MP3 stream that can be read";
        }
        if (!_mpeg) {
            _mpegReader.reset();
            return refuse(error ? *error : "");
        }
        info.samplerate = int(rate);
        info.frames = std::max<int64_t>(0, mpg123_length(_mpeg));
        _lengthEstimated = !head.countsFrames;
        _mpegFd = fd;
        // Counting a whole stream takes about a millisecond a megabyte, more than a frame's time for
        // a long one: here only as far as a short effect or jingle goes, the rest off the caller's
        // thread (lengthCounter()).
        constexpr int64_t kFramesCountedAtOpening = 256;
        if (_lengthEstimated && !decodeWhole) {
            if (auto counter = MpegLengthCounter::open(fd); counter && counter->step(kFramesCountedAtOpening)) {
                info.frames = counter->samples();
                _lengthEstimated = false;
            }
        }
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
        // A stream that could decode to more than is taken is decoded once first, into a piece
        // that does not grow, and refused as soon as it passes: the header's count is a claim, and
        // a few bytes of FLAC or Ogg may say "silence" for minutes.
        const uint64_t ratio = mostDecodedBytesPerByte(info.format);
        if (decodeWhole && (info.channels == 1 || info.channels == 2) &&
            (ratio == 0 || uint64_t(st.st_size) > maxBytes / ratio)) {
            const int64_t frames = countDecodedFrames(fd, info.channels, maxBytes);
            if (frames < 0) {
                if (error) *error = "not a sound file in a format that can be read";
                close();
                return false;
            }
            if (uint64_t(frames) * uint64_t(info.channels) * 2 > maxBytes) {
                if (error) *error = tooLong(maxBytes);
                close();
                return false;
            }
            info.frames = frames;
            _lengthCounted = true;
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
    _position = 0;
    return true;
}

std::unique_ptr<MpegLengthCounter> SoundFileStream::lengthCounter() const {
    return _mpeg && _lengthEstimated ? MpegLengthCounter::open(_mpegFd) : nullptr;
}


void SoundFileStream::close() {
    if (_file) sf_close(_file);
    _file = nullptr;
    if (_mpeg) {
        mpg123_delete(_mpeg);
        ::close(_mpegFd);
    }
    _mpeg = nullptr;
    _mpegReader.reset();
    _mpegFd = -1;
    _mpegEnded = false;
    _lengthEstimated = false;
    _lengthCounted = false;
    _position = -1;
}

int64_t SoundFileStream::readFrames(int16_t* out, int64_t frames) {
    const int64_t got = readSome(out, frames);
    if (_position >= 0) {
        _position += got;
        // Read to the end from a known place: the length is what was read, whatever was announced.
        if (got < frames) _frames = _position, _lengthEstimated = false;
    }
    return got;
}

int64_t SoundFileStream::readSome(int16_t* out, int64_t frames) {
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
    int64_t at = -1;
    if (_mpeg) {
        _mpegEnded = false;
        at = mpg123_seek(_mpeg, off_t(frame), SEEK_SET);
    } else if (_file) {
        at = sf_seek(_file, frame, SEEK_SET);
    }
    _position = at >= 0 ? at : -1;
    return at >= 0;
}

std::optional<PcmSound> decodeSoundFile16(const std::string& path, std::string* error, uint64_t maxBytes) {
    SoundFileStream stream;
    if (!stream.open(path, error, true, maxBytes)) return std::nullopt;
    PcmSound sound;
    sound.channels = stream.channels();
    sound.bitsPerSample = 16;
    sound.sampleRate = stream.sampleRate();
    // The header's frame count is a claim (a few bytes of MP3 may announce an hour, a FLAC written to a
    // pipe gives none): the samples are read a piece at a time until the decoder has no more, and the
    // data grows with what was decoded, up to OpenAL's signed 32-bit size.
    const size_t bytesPerFrame = size_t(stream.channels()) * 2;
    // Decoded once already, to the frame: held at once.
    if (stream.lengthIsCounted()) sound.data.reserve(size_t(stream.frames()) * bytesPerFrame);
    constexpr int64_t kPieceFrames = 16384;
    std::vector<int16_t> piece(static_cast<size_t>(kPieceFrames * stream.channels()));
    for (int64_t n; (n = stream.readFrames(piece.data(), kPieceFrames)) > 0;) {
        if (size_t(n) * bytesPerFrame > maxBytes - sound.data.size()) {
            if (error) *error = tooLong(maxBytes);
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
