#pragma once
// Decoded images, standing in for the platform's image object: PNG (libpng), JPEG (libjpeg) and
// TIFF (libtiff) into RGBA bytes, top row first. Images with alpha hold premultiplied colours;
// opaque images carry alpha 255. Whether an image has alpha is decided by its file kind (for TIFF,
// an extra sample), not by its pixels.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

// The platform's alpha-info values.
enum CGImageAlphaInfo {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
};

class CGImage : public NSObject {
public:
    // An image over the given bytes: 4 bytes per pixel (R, G, B, A) with a colour space, else 1
    // byte per pixel of coverage (a mask). Owned (+1); nullptr when the byte count is wrong.
    static CGImage* create(size_t width, size_t height, CGImageAlphaInfo alphaInfo, bool hasColorSpace,
                           std::vector<uint8_t> pixels);

    size_t width() const { return _width; }
    size_t height() const { return _height; }
    CGImageAlphaInfo alphaInfo() const { return _alphaInfo; }
    bool hasColorSpace() const { return _hasColorSpace; }
    size_t bytesPerPixel() const { return _hasColorSpace ? 4 : 1; }
    const std::vector<uint8_t>& pixels() const { return _pixels; }

private:
    size_t _width = 0, _height = 0;
    CGImageAlphaInfo _alphaInfo = kCGImageAlphaNone;
    bool _hasColorSpace = true;
    std::vector<uint8_t> _pixels;
};

namespace platform {

// Largest side a decoder accepts before allocating; larger images fail to decode.
inline constexpr size_t kMaxDecodedImageSide = 16384;
// The most pixels any picture may decode to, the game's own included: 4096 x 4096, the picture the
// image-file cap below is sized for (the largest made is 1680 x 1280). Memory and time follow the
// pixels, and codecs without a floor (arithmetic JPEG, WebP) store one colour in a few bytes at any size.
inline constexpr size_t kMaxDecodedImagePixels = size_t(4096) * 4096;
// The most an image file may hold: the largest made is under 500 kB. A 4096 x 4096 RGBA picture
// stored uncompressed (TIFF, or PNG at zlib level 0) fits with 1 MiB for headers and metadata.
inline constexpr size_t kMaxImageFileBytes = size_t(4096) * 4096 * 4 + (1u << 20);
// Every scan of a JPEG passes over all the blocks of its components again, whatever few bytes it
// has. The most scans a file holds without repeating one: a scan for each of the 14 bits of
// successive approximation libjpeg reads, of each of the 64 coefficients, of each of four components.
// A last bound: the scans' work (below) ends such files first.
inline constexpr size_t kMaxJpegScans = size_t(4) * 64 * 14;
// A JPEG's scans may do no more work than the costliest script cjpeg and jpegtran -scans take could
// do over its frame: at most this many scans, each coefficient's bits sent from this bit down, a bit
// a refinement (libjpeg's rules for 8-bit samples). Counted in passes over an 8 x 8 block, as
// libjpeg's time follows them: a scan of AC coefficients passes over each block of its component
// once, a refinement of them once more for every 16 coefficients of its band (it visits each in
// every block, even where nothing changes), a DC or a sequential scan twice (a call of its own for
// every block; a whole block decoded and cleared). Such a script takes about 2.35 passes over a
// pixel's blocks in grey, 4.3 in colour at full resolution, 5.2 in CMYK; libjpeg's progressive
// script (cjpeg and jpegtran -progressive) 0.99 over full-resolution CMYK, 0.54 over full-resolution
// colour, 0.33 over colour at half-resolution chroma. A sequential frame sends each component once.
inline constexpr unsigned kJpegScriptScans = 100;
inline constexpr int kJpegScriptTopBit = 10;

// Decodes a PNG, JPEG or TIFF file (kind from its first bytes). Owned (+1), or nullptr when the
// file is missing, empty, of another kind, cut short, corrupt or too large; `error` (optional) then
// says which. A whole file with damage the decoder repairs (a JPEG missing a restart or end marker)
// is decoded and `error` names the damage, for the caller's line; a warning that changes no data (an
// unknown JFIF revision, padding before a marker) is not damage. Nothing is logged.
CGImage* decodeImageFile(const std::string& path, std::string* error = nullptr);
CGImage* decodeImageData(const uint8_t* bytes, size_t length, std::string* error = nullptr);
// Every picture is held to kMaxDecodedImagePixels: one whose header gives more is refused before it
// is decoded, and each decoder holds the size it reads itself to it before allocating.
// As decodeImageFile, for a picture from outside the game (a download, the documents folder): held
// to `maxPixels` instead (0, or more than kMaxDecodedImagePixels: kMaxDecodedImagePixels), and one
// whose header gives no size is refused.
CGImage* decodeImageFileWithin(const std::string& path, size_t maxPixels, std::string* error = nullptr);
// The same over bytes in memory, each decoder holding the size it reads itself to the budget.
CGImage* decodeImageDataWithin(const uint8_t* bytes, size_t length, size_t maxPixels, std::string* error = nullptr);
// The width and height a PNG, JPEG or TIFF header gives, read without decoding; false when none is
// found.
bool imageHeaderSize(const uint8_t* bytes, size_t length, size_t* width, size_t* height);

// ---- Pictures from outside the game (downloads, the documents folder) ----

// Drawn at most full screen, and the largest screen the game knows is 2048 x 1536 pixels. Held by
// area, either way round: memory and decoding follow the pixels.
inline constexpr size_t kOutsidePictureMaxPixels = size_t(2048) * 1536;

// What one decode of outside bytes may do, counted by the decoders' own callbacks and our loops in
// units of work (DecodeMeter::charge): the bytes decide, so the same file is read or refused on any
// machine at any load, and a refusal by it is the file's. About twice the costliest script a JPEG of
// the largest screen may legally have (CMYK at full resolution in 100 scans of noise: 17.6 million
// units, 0.6-0.8 s of CPU here); the slowest real pictures of the largest screen take 2-13% of it.
inline constexpr uint64_t kOutsideDecodeWork = uint64_t(1) << 25;
// A guard on the decoding thread's CPU time, for a cost the count of work misses (a path without a
// callback to charge from): ten times the whole work budget at the pace the costliest legal picture
// is decoded here, loaded 20-40 deep. Its refusal speaks of the machine and its load, not of the
// bytes, and is not remembered.
inline constexpr double kOutsideDecodeSeconds = 15;

class DecodeMeter {
public:
    using Clock = std::function<double()>;  // seconds
    // The calling thread's CPU time.
    static double threadCpuSeconds();
    // `stop`, when given, ends the decode at the next charge once it is set (the program quits).
    explicit DecodeMeter(double guardSeconds = kOutsideDecodeSeconds, Clock clock = threadCpuSeconds,
                         const std::atomic<bool>* stop = nullptr, uint64_t workBudget = kOutsideDecodeWork);
    // Reads the clock and the stop flag: true once the work or the guard is spent or the decode is
    // to stop.
    bool spent();
    // Work a decoder did since it last charged, in units of about one pass of decoding over an 8 x 8
    // block (0.005-0.2 us of CPU here, dense progressive data the most): true, at once, from the
    // charge that takes the work past its budget. The clock is read once for every
    // kWorkBetweenReadings units, so millions of cheap callbacks (warnings, reads of a few bytes) cost
    // no system call each; a charge for many batches at once (a row of blocks, before it is decoded)
    // leaves its readings to the charges that follow, from inside that work. The stop flag is looked
    // at every time. True as spent().
    bool charge(uint64_t work);
    static constexpr uint64_t kWorkBetweenReadings = 2048;
    uint64_t work() const { return _work; }
    uint64_t workBudget() const { return _workBudget; }
    double guardSeconds() const { return _guard; }
    // How many times the decoders read the clock, and the longest stretch between two readings
    // (seconds of the clock), for the benchmarks.
    uint64_t readings() const { return _readings; }
    double longestStretch() const { return _longest; }
    bool stopped() const { return _stop && _stop->load(std::memory_order_relaxed); }
    // The guard ended the decode: the machine's verdict, not the bytes'.
    bool timedOut() const { return _timedOut; }
    // Why a decode it ended was refused, for the caller's line.
    std::string refusal() const;

private:
    double _guard;
    Clock _clock;
    const std::atomic<bool>* _stop;
    uint64_t _workBudget;
    double _start = -1, _last = -1, _longest = 0;
    uint64_t _readings = 0, _work = 0, _sinceReading = 0;
    bool _overWork = false, _timedOut = false;
};

// A picture whose bytes came from outside: a PNG or a Huffman-coded JPEG (baseline, extended
// sequential or progressive) only, every other format (arithmetic-coded JPEG: any frame of SOF9-SOF15
// or a DAC segment; TIFF) refused before any decoder sees it; held to kOutsidePictureMaxPixels; read
// under `meter` from the decoders' own callbacks and refused with `error` at the first charge past
// its work, the first reading past its guard, or once its stop flag is set. Never called on the main
// thread. Owned (+1) or nullptr.
CGImage* decodeOutsidePictureFile(const std::string& path, DecodeMeter& meter, std::string* error = nullptr);
CGImage* decodeOutsidePictureData(const uint8_t* bytes, size_t length, DecodeMeter& meter, std::string* error = nullptr);

// (c * a + 127) / 255, the rounding every premultiplied image here uses.
inline uint8_t premultiply(uint8_t c, uint8_t a) { return uint8_t((unsigned(c) * a + 127) / 255); }

}  // namespace platform
