#pragma once
// Decoding into 16-bit signed interleaved PCM, as one block or streamed: the RIFF family (WAV, RF64,
// W64) through our own reader (encodings it does not decode through libsndfile, from a file of our
// own making), Ogg, FLAC, AIFF, CAF, 8SVX and the containers of a fixed header libsndfile reads
// through it, MPEG audio through the decoder it wraps (libmpg123). Other containers, and more than
// 2 channels, are refused.
#include <cstdint>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;
struct mpg123_handle_struct;

namespace platform {

struct PcmSound {
    std::vector<uint8_t> data;  // 16-bit signed little-endian, interleaved
    int channels = 0;
    int sampleRate = 0;
};

// OpenAL takes a buffer's size as a signed 32-bit number.
constexpr uint64_t kMaxDecodedSoundBytes = 0x7FFFFFFF;
// An effect is held whole in memory (music is streamed): 190 s of 44.1 kHz 16-bit stereo; the
// longest sound the game makes is 8 s (353 kB).
constexpr uint64_t kMaxDecodedEffectBytes = 32u << 20;
// The most 16-bit bytes a byte of MPEG audio decodes to, as a frame's decoded bytes over its size: the
// decoder takes a free-format frame of 5 bytes (its header and one byte, the rest of its bit
// allocation read as nothing), and a layer II stereo one holds 1152 samples of 2 channels (921.6 a byte).
constexpr uint64_t kMpegMostDecodedBytesPerFrame = 1152 * 2 * 2;
constexpr uint64_t kMpegFewestBytesPerFrame = 5;
// The most bytes of junk the decoder scans for the next frame before it ends the stream.
constexpr long kMpegResyncLimit = 1024;
// The same for FLAC: a frame holds up to 65536 samples a channel (2 taken) in 12 bytes or more (an
// 8-byte header with its 16-bit block size, a constant subframe of at least 12 bits a channel, a
// 2-byte CRC); flac --lax writes 14 for 8-bit stereo silence.
constexpr uint64_t kFlacMostDecodedBytesPerFrame = 65536 * 2 * 2;
constexpr uint64_t kFlacFewestBytesPerFrame = 12;

// The whole file as 16-bit PCM (an effect: the RIFF family whatever its name, and every other
// container). `maxBytes`: the most decoded bytes taken.
std::optional<PcmSound> decodeSoundFile16(const std::string& path, std::string* error = nullptr,
                                          uint64_t maxBytes = kMaxDecodedEffectBytes);

struct MpegReader;
struct OggLinks;
struct LibraryFile;
class WaveStream;

// Counts an MPEG stream's samples a piece at a time, from its frames as the decoder finds them (each
// read, none decoded), on a descriptor of its own, up to the end or a change of rate or channels
// (where decoding ends too). Encoder delay and padding are counted.
class MpegLengthCounter {
public:
    // nullptr when the stream has no frame to count. The stream is the file's bytes from `begin` to `end`.
    static std::unique_ptr<MpegLengthCounter> open(int fd, uint64_t begin, uint64_t end);
    ~MpegLengthCounter();
    MpegLengthCounter(const MpegLengthCounter&) = delete;
    MpegLengthCounter& operator=(const MpegLengthCounter&) = delete;
    // Reads up to `frames` more frames, and stops once it has read `bytes` of the file (junk between
    // frames is scanned a byte at a time); YES once the count is whole.
    bool step(int64_t frames, int64_t bytes = INT64_MAX);
    int64_t samples() const { return _samples; }
    int channels() const { return _channels; }

private:
    MpegLengthCounter();
    std::unique_ptr<MpegReader> _reader;
    mpg123_handle_struct* _mpeg = nullptr;
    int64_t _samples = 0;
    long _rate = 0;
    int _channels = 0;
    bool _done = false;
};

// A file opened for reading 16-bit frames in pieces (music streaming).
class SoundFileStream {
public:
    SoundFileStream();
    ~SoundFileStream();
    SoundFileStream(const SoundFileStream&) = delete;
    SoundFileStream& operator=(const SoundFileStream&) = delete;

    // An MP3 that gives no frame count is counted here only as far as a jingle goes (256 frames):
    // past that, frames() is the decoder's estimate until the end of reading says otherwise, and
    // lengthCounter() counts the rest elsewhere. `decodeWhole`: the caller reads it all into
    // memory, at most `maxBytes`; an MP3 whose frames could decode to more is counted first, any
    // other file that could (ALAC, ADPCM...) decoded once first into a piece, and refused when they
    // do. Ogg and FLAC files are counted from their packets and frame headers, whatever their size,
    // and every link of a chained Ogg file is read, one after the other.
    bool open(const std::string& path, std::string* error = nullptr, bool decodeWhole = false,
              uint64_t maxBytes = kMaxDecodedSoundBytes);
    void close();
    bool isOpen() const { return _file != nullptr || _mpeg != nullptr || _wave != nullptr; }
    int channels() const { return _channels; }
    int sampleRate() const { return _sampleRate; }
    // As the file gives it, or an MP3's estimate, until reading reaches the end: then what was read.
    // Reading goes on to the decoder's end either way.
    int64_t frames() const { return _frames; }
    // NO while frames() is an estimate to be counted.
    bool lengthIsKnown() const { return !_lengthEstimated; }
    // YES when frames() is the most the stream decodes to, counted at opening (see open()): what
    // it decoded to, or for Ogg and FLAC what its packets and frames hold.
    bool lengthIsCounted() const { return _lengthCounted; }
    // A counter for the length on a descriptor of its own (nullptr when it is known).
    std::unique_ptr<MpegLengthCounter> lengthCounter() const;
    // Reads up to `frames` frames into `out` (frames * channels shorts); answers the frames read.
    int64_t readFrames(int16_t* out, int64_t frames);
    bool seek(int64_t frame);
    // YES once reading found fewer bytes than the file held at opening (files our own reader reads).
    bool readCutShort() const;

private:
    int64_t readSome(int16_t* out, int64_t frames);
    bool scanFloatPeak();
    bool openOgg(int fd, uint64_t start, uint64_t fileSize, std::string* error, bool decodeWhole, uint64_t maxBytes);
    bool openOggLink(size_t link);

    SNDFILE* _file = nullptr;
    std::unique_ptr<OggLinks> _ogg;  // each link of an Ogg file, read one after the other
    std::unique_ptr<WaveStream> _wave;  // the RIFF family, read by our own reader
    std::unique_ptr<LibraryFile> _libraryFile;  // what libsndfile reads, when of our own making
    mpg123_handle_struct* _mpeg = nullptr;
    std::unique_ptr<MpegReader> _mpegReader;
    int _mpegFd = -1;
    bool _lengthEstimated = false;
    bool _lengthCounted = false;
    int64_t _position = -1;  // the next frame read; -1 after a failed seek
    bool _positionInStream = false;  // the start, or a frame was read there since the last seek
    bool _mpegEnded = false;  // at a change of format
    bool _floatSamples = false;  // read as floats and scaled by _floatScale
    double _floatScale = 32767;
    std::vector<double> _floatPiece;
    int _channels = 0;
    int _sampleRate = 0;
    int64_t _frames = 0;
};

}  // namespace platform
