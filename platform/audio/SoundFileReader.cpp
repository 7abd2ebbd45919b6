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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/CompressedSoundInspector.h"
#include "platform/audio/RiffWaveReader.h"
#include "platform/foundation/Paths.h"

namespace platform {

namespace {
// Read as a file opens: the headers a walk starts with, or the whole of a short effect.
constexpr uint64_t kHeadBytes = 4096;
constexpr uint64_t kShortFileBytes = 64 * 1024;
}  // namespace

struct MpegReader {
    int fd = -1;
    bool ownsFd = false;
    // The stream's bytes in the file (the data chunk of a WAV file); `at` counts from `begin`.
    off_t begin = 0;
    off_t end = 0;
    off_t at = 0;
    off_t pieceAt = 0;
    size_t pieceBytes = 0;
    std::vector<unsigned char> piece;
    ~MpegReader() {
        if (ownsFd) ::close(fd);
    }
};

// A chained Ogg file's links, each handed to libsndfile as a file of its own (it reads only the
// first): the current one's bytes are read through its own place.
struct OggLinks {
    struct Link {
        uint64_t offset = 0, bytes = 0;
        int64_t firstFrame = 0, frames = 0;
    };
    int fd = -1;
    std::vector<Link> links;
    size_t current = 0;
    uint64_t at = 0;  // in the current link
    ~OggLinks() {
        if (fd >= 0) ::close(fd);
    }
};

// A file of our own making for libsndfile: our header, then the sound's bytes read from the file
// where they are.
struct LibraryFile {
    int fd = -1;
    bool ownsFd = false;
    std::string header;
    uint64_t dataBegin = 0, dataBytes = 0;
    uint64_t at = 0;
    ~LibraryFile() {
        if (ownsFd && fd >= 0) ::close(fd);
    }
};

namespace {

sf_count_t libraryFileLength(void* data) {
    const auto* w = static_cast<LibraryFile*>(data);
    return sf_count_t(w->header.size() + w->dataBytes);
}

sf_count_t libraryFileSeek(sf_count_t offset, int whence, void* data) {
    auto* w = static_cast<LibraryFile*>(data);
    const int64_t base = whence == SEEK_CUR ? int64_t(w->at) : whence == SEEK_END ? libraryFileLength(data) : 0;
    if (base + offset < 0) return -1;
    w->at = uint64_t(base + offset);
    return sf_count_t(w->at);
}

sf_count_t libraryFileRead(void* out, sf_count_t bytes, void* data) {
    auto* w = static_cast<LibraryFile*>(data);
    const uint64_t length = w->header.size() + w->dataBytes;
    if (bytes <= 0 || w->at >= length) return 0;
    const size_t want = size_t(std::min<uint64_t>(uint64_t(bytes), length - w->at));
    size_t done = 0;
    if (w->at < w->header.size()) {
        done = std::min(want, size_t(w->header.size() - w->at));
        std::memcpy(out, w->header.data() + w->at, done);
    }
    int interrupted = 0;
    while (done < want) {
        const uint64_t inData = w->at + done - w->header.size();
        const ssize_t n = ::pread(w->fd, static_cast<char*>(out) + done, want - done, off_t(w->dataBegin + inData));
        if (n < 0 && errno == EINTR && ++interrupted <= platform::kMaxInterruptedCalls) continue;
        if (n <= 0) break;
        interrupted = 0;
        done += size_t(n);
    }
    w->at += done;
    return sf_count_t(done);
}

sf_count_t libraryFileWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t libraryFileTell(void* data) { return sf_count_t(static_cast<LibraryFile*>(data)->at); }

SF_VIRTUAL_IO libraryFileIo = {libraryFileLength, libraryFileSeek, libraryFileRead, libraryFileWrite, libraryFileTell};

sf_count_t oggLinkLength(void* data) { return sf_count_t(static_cast<OggLinks*>(data)->links[static_cast<OggLinks*>(data)->current].bytes); }

sf_count_t oggLinkSeek(sf_count_t offset, int whence, void* data) {
    auto* o = static_cast<OggLinks*>(data);
    const int64_t size = int64_t(o->links[o->current].bytes);
    const int64_t base = whence == SEEK_CUR ? int64_t(o->at) : whence == SEEK_END ? size : 0;
    if (base + offset < 0) return -1;
    o->at = uint64_t(base + offset);
    return sf_count_t(o->at);
}

sf_count_t oggLinkRead(void* out, sf_count_t bytes, void* data) {
    auto* o = static_cast<OggLinks*>(data);
    const OggLinks::Link& link = o->links[o->current];
    if (bytes <= 0 || o->at >= link.bytes) return 0;
    const size_t want = size_t(std::min<uint64_t>(uint64_t(bytes), link.bytes - o->at));
    size_t done = 0;
    int interrupted = 0;
    while (done < want) {
        const ssize_t n = ::pread(o->fd, static_cast<char*>(out) + done, want - done, off_t(link.offset + o->at + done));
        if (n < 0 && errno == EINTR && ++interrupted <= platform::kMaxInterruptedCalls) continue;
        if (n <= 0) break;
        interrupted = 0;
        done += size_t(n);
    }
    o->at += done;
    return sf_count_t(done);
}

sf_count_t oggLinkWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t oggLinkTell(void* data) { return sf_count_t(static_cast<OggLinks*>(data)->at); }

SF_VIRTUAL_IO oggLinkIo = {oggLinkLength, oggLinkSeek, oggLinkRead, oggLinkWrite, oggLinkTell};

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
    return maxBytes == kMaxDecodedSoundBytes   ? "too long (over 2 GiB decoded)"
           : maxBytes == kMaxDecodedEffectBytes ? "too long (over 32 MiB decoded)"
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
Mp3Head inspectMp3(int fd, uint64_t begin, uint64_t end) {
    std::vector<unsigned char> head(256);
    const uint64_t fileSize = end - begin;  // of the stream
    auto readAt = [&](uint64_t at) {
        const ssize_t n = ::pread(fd, head.data(), size_t(std::min<uint64_t>(head.size(), fileSize - at)), off_t(begin + at));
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
    // Junk between frames is scanned for the next one up to this many bytes (the library's default),
    // then the stream ends: what a frame can cost to find.
    mpg123_param(mh, MPG123_RESYNC_LIMIT, kMpegResyncLimit, 0);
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
// What libsndfile calls the container we found.
int libraryType(SoundContainer kind) {
    switch (kind) {
        case SoundContainer::Riff: return SF_FORMAT_WAV;
        case SoundContainer::Flac: return SF_FORMAT_FLAC;
        case SoundContainer::Aiff: return SF_FORMAT_AIFF;
        case SoundContainer::Caf: return SF_FORMAT_CAF;
        case SoundContainer::Svx: return SF_FORMAT_SVX;
        case SoundContainer::Au: return SF_FORMAT_AU;
        case SoundContainer::Paf: return SF_FORMAT_PAF;
        case SoundContainer::Nist: return SF_FORMAT_NIST;
        case SoundContainer::Voc: return SF_FORMAT_VOC;
        case SoundContainer::Ircam: return SF_FORMAT_IRCAM;
        case SoundContainer::Mat4: return SF_FORMAT_MAT4;
        case SoundContainer::Mat5: return SF_FORMAT_MAT5;
        case SoundContainer::Pvf: return SF_FORMAT_PVF;
        case SoundContainer::Xi: return SF_FORMAT_XI;
        case SoundContainer::Wve: return SF_FORMAT_WVE;
        case SoundContainer::Sds: return SF_FORMAT_SDS;
        case SoundContainer::Mpc2k: return SF_FORMAT_MPC2K;
        case SoundContainer::Htk: return SF_FORMAT_HTK;
        case SoundContainer::Avr: return SF_FORMAT_AVR;
        default: return 0;
    }
}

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

// Decodes `file` into a small piece, over and over, until it ends or has passed `maxBytes`, and
// closes it; answers the frames decoded (no more than one piece past the cap), -1 when it did not open.
int64_t countDecodedFrames(SNDFILE* file, const SF_INFO& info, int channels, uint64_t maxBytes) {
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
    return frames;
}

// The same on a descriptor of its own; `fd`'s place is left where it was, since the reader on it
// goes on from there.
int64_t countDecodedFrames(int fd, int channels, uint64_t maxBytes) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (at < 0 || own < 0 || ::lseek(own, 0, SEEK_SET) != 0) {
        if (own >= 0) ::close(own);
        return -1;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(own, SFM_READ, &info, SF_TRUE);
    const int64_t frames = countDecodedFrames(file, info, channels, maxBytes);
    ::lseek(fd, at, SEEK_SET);
    return frames;
}

// The same through a place of its own in a file of our own making.
int64_t countDecodedFrames(const LibraryFile& wave, int channels, uint64_t maxBytes) {
    LibraryFile own{wave.fd, false, wave.header, wave.dataBegin, wave.dataBytes, 0};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&libraryFileIo, SFM_READ, &info, &own);
    return countDecodedFrames(file, info, channels, maxBytes);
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
        if (r->at >= r->end - r->begin) break;
        r->piece.resize(size_t(std::min<off_t>(off_t(kMpegReadPiece), r->end - r->begin - r->at)));
        const ssize_t got = ::pread(r->fd, r->piece.data(), r->piece.size(), r->begin + r->at);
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
        base = r->end - r->begin;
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

std::unique_ptr<MpegLengthCounter> MpegLengthCounter::open(int fd, uint64_t begin, uint64_t end) {
    std::unique_ptr<MpegLengthCounter> counter(new MpegLengthCounter());
    counter->_reader = std::make_unique<MpegReader>();
    counter->_reader->begin = off_t(begin);
    counter->_reader->end = off_t(end);
    counter->_reader->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (counter->_reader->fd < 0) return nullptr;
    counter->_reader->ownsFd = true;
    counter->_mpeg = newMpeg(counter->_reader.get(), nullptr);
    if (!counter->_mpeg) return nullptr;
    return counter;
}

bool MpegLengthCounter::step(int64_t frames, int64_t bytes) {
    const off_t from = _reader->at;
    for (; !_done && frames > 0 && _reader->at - from < bytes; --frames) {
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
    // Its first bytes, read once for the walks that start there; a file as short as the game's
    // clicks and kicks, whole.
    const uint64_t size = uint64_t(st.st_size);
    std::string first(size_t(size <= kShortFileBytes ? size : kHeadBytes), '\0');
    size_t firstRead = 0;
    for (int interrupted = 0; firstRead < first.size();) {
        const ssize_t n = ::pread(fd, first.data() + firstRead, first.size() - firstRead, off_t(firstRead));
        if (n < 0 && errno == EINTR && ++interrupted <= kMaxInterruptedCalls) continue;
        if (n <= 0) break;
        firstRead += size_t(n);
    }
    first.resize(firstRead);
    // The RIFF family is read by our own reader, whatever the name: libsndfile's walk of its chunks
    // steps back for ever on a few dozen bytes.
    const SoundContainerStart container = findSoundContainer(fd, uint64_t(st.st_size), first);
    WaveLayout wave;
    if (container.kind == SoundContainer::Riff) {
        wave = inspectWave(fd, container.start, uint64_t(st.st_size), first);
        if (!wave.refused.empty()) return refuse(wave.refused);
    }
    // MPEG audio, on its own or in a WAV file (its data chunk), is read by the decoder directly (see newMpeg).
    const bool mpegInWav = container.kind == SoundContainer::Riff && wave.encoding == WaveEncoding::Mpeg;
    // Encodings our reader does not decode reach libsndfile in a file of our own making, so no shape
    // of the file's chunks does.
    const bool libraryWave = container.kind == SoundContainer::Riff && wave.encoding == WaveEncoding::Library;
    const uint64_t mpegBegin = mpegInWav ? wave.dataBegin : 0, mpegEnd = mpegInWav ? wave.dataEnd : uint64_t(st.st_size);
    const bool ourWave = container.kind == SoundContainer::Riff && !mpegInWav && !libraryWave;
    // What our own reader reads is not looked at again as MPEG audio.
    const Mp3Head head = ourWave ? Mp3Head{} : inspectMp3(fd, mpegBegin, mpegEnd);
    SF_INFO info{};
    if (ourWave) {
        info.channels = wave.channels, info.samplerate = wave.sampleRate, info.frames = wave.frames;
        if (decodeWhole && uint64_t(wave.frames) * uint64_t(wave.channels) * 2 > maxBytes) return refuse(tooLong(maxBytes));
        _wave = std::make_unique<WaveStream>(fd, std::move(wave), std::move(first));
        if (!_wave->scanPeak()) {
            if (error) *error = "the file could not be read";
            close();
            return false;
        }
        // Its frames take fixed bytes: what the data holds is what it decodes to.
        _lengthCounted = true;
    } else if (mpegInWav || head.framed || hasMp3Extension(path)) {
        if (!head.refused.empty()) return refuse(head.refused);
        // An effect decoded whole has its frames counted first (about 2.5 ms a megabyte, far less
        // than decoding them): what the stream really holds, whatever a Xing frame claims, is held
        // at once and refused past the cap before anything is decoded.
        int64_t counted = -1;
        if (decodeWhole) {
            auto counter = MpegLengthCounter::open(fd, mpegBegin, mpegEnd);
            if (!counter) return refuse("not an MP3 stream that can be read");
            const auto decoded = [&] { return uint64_t(counter->samples()) * uint64_t(counter->channels()) * 2; };
            while (decoded() <= maxBytes && !counter->step(4096)) {
            }
            if (decoded() > maxBytes) return refuse(tooLong(maxBytes));
            counted = counter->samples();
        }
        _mpegReader = std::make_unique<MpegReader>();
        _mpegReader->fd = fd;
        _mpegReader->begin = off_t(mpegBegin);
        _mpegReader->end = off_t(mpegEnd);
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
        if (counted >= 0) {
            // Encoder delay and padding included: at most a little more than is decoded.
            info.frames = counted;
            _lengthEstimated = false;
            _lengthCounted = true;
        }
        // Counting a whole stream takes about a millisecond a megabyte, more than a frame's time for
        // a long one: here only as far as a short effect or jingle goes, the rest off the caller's
        // thread (lengthCounter()).
        constexpr int64_t kFramesCountedAtOpening = 256;
        if (_lengthEstimated) {
            if (auto counter = MpegLengthCounter::open(fd, mpegBegin, mpegEnd); counter && counter->step(kFramesCountedAtOpening)) {
                info.frames = counter->samples();
                _lengthEstimated = false;
            }
        }
    } else if (container.kind == SoundContainer::Ogg) {
        // libvorbis builds the setup header's codebooks as libsndfile opens the file: checked first.
        if (!openOgg(fd, container.start, uint64_t(st.st_size), error, decodeWhole, maxBytes)) return false;
        info.channels = _channels, info.samplerate = _sampleRate, info.frames = _frames;
    } else if (container.kind == SoundContainer::Unknown) {
        // Only the containers looked at here reach libsndfile.
        return refuse("not a sound file in a format that can be read");
    } else {
        FlacInspection flac;
        if (container.kind == SoundContainer::Flac) {
            flac = inspectFlac(fd, container.start, uint64_t(st.st_size), decodeWhole);
            if (!flac.refused.empty()) return refuse(flac.refused);
        }
        // What libsndfile walks for ever is handed to it as a file of our own making.
        if (container.kind == SoundContainer::Sds) {
            if (const std::string why = inspectSds(fd, container.start, uint64_t(st.st_size)); !why.empty()) return refuse(why);
        }
        SvxLayout svx;
        if (container.kind == SoundContainer::Svx) {
            svx = inspectSvx(fd, container.start, uint64_t(st.st_size));
            if (!svx.refused.empty()) return refuse(svx.refused);
        }
        SNDFILE* file = nullptr;
        uint64_t bytes = uint64_t(st.st_size);
        if (libraryWave || container.kind == SoundContainer::Svx) {
            _libraryFile = std::make_unique<LibraryFile>();
            _libraryFile->fd = fd;
            _libraryFile->ownsFd = true;
            _libraryFile->header = libraryWave ? libraryWaveHeader(wave) : svx.header;
            _libraryFile->dataBegin = libraryWave ? wave.dataBegin : svx.dataBegin;
            _libraryFile->dataBytes = libraryWave ? wave.dataEnd - wave.dataBegin : svx.dataEnd - svx.dataBegin;
            bytes = _libraryFile->header.size() + _libraryFile->dataBytes;
            file = sf_open_virtual(&libraryFileIo, SFM_READ, &info, _libraryFile.get());
            if (!file && libraryWave) {
                char why[64];
                std::snprintf(why, sizeof why, "an encoding that is not read (format 0x%04X)", wave.formatTag);
                if (error) *error = why;
                close();
                return false;
            }
        } else {
            file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
        }
        if (!file) {
            // Only the library's public error numbers have words that fit; the rest mean "not a format it reads".
            const int code = sf_error(nullptr);
            if (error) *error = code >= SF_ERR_UNRECOGNISED_FORMAT && code <= SF_ERR_UNSUPPORTED_ENCODING
                                    ? sf_error_number(code)
                                    : "not a sound file in a format that can be read";
            close();
            return false;
        }
        _file = file;
        // MPEG audio that does not start with a frame, or in a container not looked into above:
        // the library's decoder would print about it and play what it could of it.
        const int sub = info.format & SF_FORMAT_SUBMASK;
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || sub == SF_FORMAT_MPEG_LAYER_I ||
            sub == SF_FORMAT_MPEG_LAYER_II || sub == SF_FORMAT_MPEG_LAYER_III) {
            if (error) *error = head.refused.empty() ? "MPEG audio in a container that is not read" : head.refused;
            close();
            return false;
        }
        // Only what was looked at above goes on: libsndfile finds these where we do.
        const int type = info.format & SF_FORMAT_TYPEMASK;
        if (type != libraryType(container.kind)) {
            if (error) *error = "not a sound file in a format that can be read";
            close();
            return false;
        }
        // FLAC says "silence" for 65536 samples in a dozen bytes: an effect's frame headers are
        // counted whatever its size, and STREAMINFO's total (where libsndfile stops) is a claim.
        if (type == SF_FORMAT_FLAC && decodeWhole) {
            uint64_t most = flac.mostFrames;
            if (info.frames > 0 && info.frames < SF_COUNT_MAX) most = std::min(most, uint64_t(info.frames));
            if (decodeWhole && most * uint64_t(std::max(info.channels, 1)) * 2 > maxBytes) {
                if (error) *error = tooLong(maxBytes);
                close();
                return false;
            }
            info.frames = sf_count_t(most);
            _lengthCounted = true;
        }
        // A stream that could decode to more than is taken is decoded once first, into a piece
        // that does not grow, and refused as soon as it passes: the header's count is a claim, and
        // a few bytes of ALAC or ADPCM may say "silence" for minutes.
        const uint64_t ratio = mostDecodedBytesPerByte(info.format);
        if (decodeWhole && !_lengthCounted && (info.channels == 1 || info.channels == 2) &&
            (ratio == 0 || bytes > maxBytes / ratio)) {
            const int64_t frames = _libraryFile ? countDecodedFrames(*_libraryFile, info.channels, maxBytes)
                                                : countDecodedFrames(fd, info.channels, maxBytes);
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
    _floatSamples = _file && ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
                              (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE);
    if (_floatSamples && !scanFloatPeak()) {
        if (error) *error = "not a sound file in a format that can be read";
        close();
        return false;
    }
    _sampleRate = info.samplerate;
    _frames = info.frames;
    _position = 0;
    _positionInStream = true;
    return true;
}

// sndfile-convert scales a float file by its peak when that reaches full scale, so the peak is read
// first: one pass over samples that take fixed bytes, as fast as the disk gives them.
bool SoundFileStream::scanFloatPeak() {
    constexpr sf_count_t kPieceFrames = 8192;
    _floatPiece.resize(size_t(kPieceFrames) * size_t(_channels));
    double peak = 0;
    for (sf_count_t n; (n = sf_readf_double(_file, _floatPiece.data(), kPieceFrames)) > 0;)
        for (size_t i = 0; i < size_t(n) * size_t(_channels); ++i)
            if (const double v = std::fabs(_floatPiece[i]); std::isfinite(v)) peak = std::max(peak, v);
    _floatScale = floatToPcm16Scale(peak);
    return sf_seek(_file, 0, SEEK_SET) == 0;
}

bool SoundFileStream::openOgg(int fd, uint64_t start, uint64_t fileSize, std::string* error, bool decodeWhole,
                              uint64_t maxBytes) {
    _ogg = std::make_unique<OggLinks>();
    _ogg->fd = fd;
    const auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        close();
        return false;
    };
    // An effect is counted from every page; music only checks the pages headers come from.
    const OggInspection inspection = inspectOgg(fd, start, fileSize, decodeWhole);
    if (!inspection.refused.empty()) return refuse(inspection.refused);
    for (const OggLink& link : inspection.links) _ogg->links.push_back({link.offset, link.bytes, 0, 0});
    // Each link opened once here, for its rate, channels and length: every one must match the first.
    int64_t total = 0;
    for (size_t i = 0; i < inspection.links.size(); ++i) {
        const std::string which = inspection.links.size() > 1 ? "link " + std::to_string(i + 1) + ": " : "";
        SF_INFO info{};
        if (!openOggLink(i)) {
            const int code = sf_error(nullptr);
            return refuse(which + (code >= SF_ERR_UNRECOGNISED_FORMAT && code <= SF_ERR_UNSUPPORTED_ENCODING
                                       ? sf_error_number(code)
                                       : "not a sound file in a format that can be read"));
        }
        sf_command(_file, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
        if (i == 0) {
            _channels = info.channels, _sampleRate = info.samplerate;
        } else if (info.channels != _channels || info.samplerate != _sampleRate) {
            return refuse(which + "another rate or channel count than the first link's");
        }
        if (_sampleRate <= 0) return refuse("not a sound file in a format that can be read");
        // Where libsndfile stops (the last page's granule position) is a claim; what the packets
        // hold is not. Opus packets count at 48 kHz, decoded at the file's rate.
        const OggLink& link = inspection.links[i];
        // A stream without a last granule position is "unknown" to libsndfile, and its seek far past
        // the end never returns: the length is always what the packets hold at most.
        uint64_t most = link.opus ? (link.mostSamples * uint64_t(_sampleRate) + 47999) / 48000 : link.mostSamples;
        if (info.frames >= 0) most = std::min(most, uint64_t(info.frames));
        _ogg->links[i].firstFrame = total;
        _ogg->links[i].frames = int64_t(most);
        total += int64_t(most);
        if (decodeWhole && uint64_t(total) * uint64_t(_channels) * 2 > maxBytes) return refuse(tooLong(maxBytes));
    }
    if (_ogg->current != 0 && !openOggLink(0)) return refuse("not a sound file in a format that can be read");
    _frames = total;
    _lengthCounted = decodeWhole;
    return true;
}

// Makes `link` the one read, from its start.
bool SoundFileStream::openOggLink(size_t link) {
    const size_t was = _ogg->current;
    const uint64_t wasAt = _ogg->at;
    _ogg->current = link;
    _ogg->at = 0;
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&oggLinkIo, SFM_READ, &info, _ogg.get());
    if (!file) {
        _ogg->current = was, _ogg->at = wasAt;
        return false;
    }
    // Each link reads through the one place: the one before is done with.
    if (_file) sf_close(_file);
    _file = file;
    return true;
}

std::unique_ptr<MpegLengthCounter> SoundFileStream::lengthCounter() const {
    return _mpeg && _lengthEstimated ? MpegLengthCounter::open(_mpegFd, uint64_t(_mpegReader->begin), uint64_t(_mpegReader->end))
                                     : nullptr;
}


void SoundFileStream::close() {
    if (_file) sf_close(_file);
    _file = nullptr;
    _ogg.reset();
    _wave.reset();
    _libraryFile.reset();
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
    _floatSamples = false;
    _position = -1;
}

int64_t SoundFileStream::readFrames(int16_t* out, int64_t frames) {
    int64_t got = readSome(out, frames);
    // A link read to its end: on to the next.
    while (_ogg && got < frames && _ogg->current + 1 < _ogg->links.size() && openOggLink(_ogg->current + 1))
        got += readSome(out + got * _channels, frames - got);
    if (_position >= 0) {
        _position += got;
        // A seek past the end of a stream whose length is not known yet lands nowhere: only a place
        // that gave a frame is known to be in the stream.
        if (got > 0) _positionInStream = true;
        // Read to the end from a known place: the length is what was read, whatever was announced.
        if (got < frames && _positionInStream) _frames = _position, _lengthEstimated = false;
    }
    return got;
}

int64_t SoundFileStream::readSome(int16_t* out, int64_t frames) {
    if (frames <= 0) return 0;
    if (_file && _floatSamples) {
        // libsndfile reads float samples as integers unscaled (-1, 0, 1): read them as floats and
        // scale them here, as sndfile-convert -pcm16 does.
        int64_t done = 0;
        const int64_t piece = int64_t(_floatPiece.size()) / _channels;
        for (sf_count_t got; done < frames && (got = sf_readf_double(_file, _floatPiece.data(), std::min(piece, frames - done))) > 0;) {
            for (size_t i = 0; i < size_t(got) * size_t(_channels); ++i)
                out[size_t(done) * size_t(_channels) + i] = floatSampleToPcm16(_floatPiece[i], _floatScale);
            done += got;
        }
        return done;
    }
    if (_file) {
        sf_count_t got = sf_readf_short(_file, out, frames);
        return got < 0 ? 0 : got;
    }
    if (_wave) return _wave->read(out, frames);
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
    } else if (_ogg) {
        size_t link = 0;
        while (link + 1 < _ogg->links.size() && frame >= _ogg->links[link + 1].firstFrame) ++link;
        const int64_t first = _ogg->links[link].firstFrame;
        if (frame >= 0 && frame - first <= _ogg->links[link].frames && (link == _ogg->current || openOggLink(link))) {
            at = sf_seek(_file, frame - first, SEEK_SET);
            if (at >= 0) at += first;
        }
    } else if (_file) {
        at = sf_seek(_file, frame, SEEK_SET);
    } else if (_wave) {
        at = _wave->seek(frame) ? frame : -1;
    }
    _position = at >= 0 ? at : -1;
    _positionInStream = at == 0;
    return at >= 0;
}

bool SoundFileStream::readCutShort() const { return _wave && _wave->cutShort(); }

std::optional<PcmSound> decodeSoundFile16(const std::string& path, std::string* error, uint64_t maxBytes) {
    SoundFileStream stream;
    if (!stream.open(path, error, true, maxBytes)) return std::nullopt;
    PcmSound sound;
    sound.channels = stream.channels();
    sound.sampleRate = stream.sampleRate();
    const size_t bytesPerFrame = size_t(stream.channels()) * 2;
    if (stream.lengthIsCounted()) {
        // Counted at opening (decoded, or the most its packets and frame headers hold): held at
        // once and read into place.
        const int64_t counted = stream.frames();
        sound.data.resize(size_t(counted) * bytesPerFrame);
        auto* out = reinterpret_cast<int16_t*>(sound.data.data());
        int64_t got = 0;
        for (int64_t n; got < counted && (n = stream.readFrames(out + got * stream.channels(), counted - got)) > 0;) got += n;
        sound.data.resize(size_t(got) * bytesPerFrame);
    } else {
        // The header's frame count is a claim (a few bytes of MP3 may announce an hour, a FLAC
        // written to a pipe gives none): the samples are read a piece at a time until the decoder
        // has no more, and the data grows with what was decoded, up to the cap.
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
    }
    if (stream.readCutShort()) {
        if (error) *error = "the file was cut short while it was read";
        return std::nullopt;
    }
    if (sound.data.empty()) {
        if (error) *error = "no sound in the file";
        return std::nullopt;
    }
    return sound;
}

}  // namespace platform
