#pragma once
// Our own reader for the RIFF family of sound files (RIFF and RIFX WAVE, RF64, BW64, W64), which
// every route takes by their content, whatever their name: its walk of the chunks only moves forward
// and stays within the file (libsndfile's steps back on a few dozen bytes of lists and reads them for
// ever). Integer PCM of 8 to 32 bits, 32- and 64-bit float, A-law, mu-law, IMA and MS ADPCM, 1 or 2
// channels, read as 16-bit samples a piece at a time, as libsndfile reads them. Other encodings
// (GSM 6.10, G.72x, NMS ADPCM...) are left to libsndfile, handed only a file of our own making
// around the data (libraryWaveHeader).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Chunks walked before the format and the data are found: libsndfile gave up after 8,190 empty ones.
constexpr int kMaxWaveChunks = 16384;

// Float samples (full scale 1.0) as 16-bit, as sndfile-convert -pcm16 makes them: times 32767,
// rounded to the nearest, unless the file's peak reaches full scale: then the whole file is scaled
// down to it (sox writes 64-bit W64 and CAF files in the range of 32-bit integers). A sample that is
// not a number is silence.
double floatToPcm16Scale(double peak);
int16_t floatSampleToPcm16(double v, double scale);

// Library: decoded by libsndfile.
enum class WaveEncoding { Pcm, Float, ALaw, MuLaw, ImaAdpcm, MsAdpcm, Mpeg, Library };

struct WaveLayout {
    std::string refused;  // empty when the file can be read
    bool bigEndian = false;  // RIFX
    bool plainRiff = false;  // RIFF, the one container MPEG audio is read from
    WaveEncoding encoding = WaveEncoding::Pcm;
    int channels = 0;
    int sampleRate = 0;
    int bytesPerSample = 0;  // PCM and float
    int blockAlign = 0;      // a frame's bytes, or an ADPCM block's
    int samplesPerBlock = 1;  // frames a block holds
    std::vector<int16_t> coefficients;  // MS ADPCM: pairs
    uint16_t formatTag = 0;  // the sub-format's, for an extensible file
    std::string formatChunk, factChunk;  // their bodies as the file holds them (Library)
    uint64_t dataBegin = 0, dataEnd = 0;  // held to the file
    int64_t frames = 0;  // what the data holds
};

// Walks the file's chunks from `start`, where its container's magic stands (after any ID3v2 tags).
// `firstBytes`: the file's first bytes when they were read already.
WaveLayout inspectWave(int fd, uint64_t start, uint64_t fileSize, std::string_view firstBytes = {});

// The header of a plain RIFF (RIFX when big-endian) WAVE file holding only the format chunk, the
// fact chunk when there is one, and the data chunk, whose bytes follow it: what libsndfile is
// handed of a file in an encoding it decodes for us.
std::string libraryWaveHeader(const WaveLayout& layout);

// A WAVE file's frames as 16-bit samples, interleaved.
class WaveStream {
public:
    // Owns `fd` from here on. `firstBytes`: the file's first bytes, read already (a short sound is
    // read whole with them).
    WaveStream(int fd, WaveLayout layout, std::string firstBytes = {});
    ~WaveStream();
    WaveStream(const WaveStream&) = delete;
    WaveStream& operator=(const WaveStream&) = delete;

    // Float samples are scaled to the file's peak when it reaches full scale (as sndfile-convert
    // -pcm16 does): one pass over them first. NO when the file cannot be read.
    bool scanPeak();
    const WaveLayout& layout() const { return _layout; }
    // Up to `frames` frames into `out`; answers the frames read (fewer at the end, or when the file
    // cannot be read).
    int64_t read(int16_t* out, int64_t frames);
    bool seek(int64_t frame);
    // YES once a read found fewer bytes than the file held when it was inspected (a failing disk,
    // or another program cutting it).
    bool cutShort() const { return _cutShort; }

private:
    size_t readBytes(uint64_t at, size_t bytes);
    // Up to `bytes` at `at` into `out`; answers how many were read.
    size_t readInto(uint64_t at, size_t bytes, uint8_t* out);
    bool decodeBlock(int64_t block);

    int _fd;
    WaveLayout _layout;
    std::string _firstBytes;
    int64_t _position = 0;
    double _floatScale = 32767;
    std::vector<uint8_t> _bytes;
    std::vector<int16_t> _block;  // an ADPCM block decoded
    int64_t _blockIndex = -1;
    int64_t _blockFrames = 0;
    bool _cutShort = false;
};

}  // namespace platform
