#include "platform/image/Image.h"

#include <png.h>
#include <zlib.h>
#include <stdio.h>
#include <jpeglib.h>
#include <jerror.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <ctime>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <memory>
#include <new>
#include <utility>

#include "platform/foundation/LoadedLibrary.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

CGImage* CGImage::create(size_t width, size_t height, CGImageAlphaInfo alphaInfo, bool hasColorSpace,
                         std::vector<uint8_t> pixels) {
    size_t bpp = hasColorSpace ? 4 : 1;
    if (width == 0 || height == 0 || pixels.size() != width * height * bpp) return nullptr;
    auto* img = new CGImage();
    img->_width = width;
    img->_height = height;
    img->_alphaInfo = alphaInfo;
    img->_hasColorSpace = hasColorSpace;
    img->_pixels = std::move(pixels);
    return img;
}

namespace platform {
namespace {

bool sizeAcceptable(size_t w, size_t h) {
    return w > 0 && h > 0 && w <= kMaxDecodedImageSide && h <= kMaxDecodedImageSide;
}

// The budget a caller's `maxPixels` gives: every picture's, or the caller's when that is smaller.
size_t pixelBudget(size_t maxPixels) {
    return maxPixels == 0 || maxPixels > kMaxDecodedImagePixels ? kMaxDecodedImagePixels : maxPixels;
}

// The size each decoder read itself, held to the pixel budget before anything the size sets is
// allocated: a first reading of the header may not be the decoder's.
bool withinBudget(size_t w, size_t h, size_t budget) { return w <= budget && h <= budget && w * h <= budget; }

std::string overBudgetText(size_t w, size_t h, size_t budget) {
    return std::to_string(w) + " x " + std::to_string(h) + " pixels, more than the " + std::to_string(budget) +
           (budget == kMaxDecodedImagePixels ? " (4096 x 4096) a picture may have"
                                             : " a picture from outside the game may have");
}

const char* const kTooLarge = "empty, or larger than 16384 pixels a side";
const char* const kCut = "the file is cut short";

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// A decode of outside bytes charges its meter from the decoders' callbacks and our own loops with
// the work each stands for, and stops at the first charge that finds it spent; the bundle's route
// has no meter.
bool meterSpent(DecodeMeter* meter, uint64_t work) { return meter && meter->charge(work); }
// What our own loops over bytes walk between two charges.
constexpr size_t kBytesAPiece = size_t(64) << 10;

uint32_t readBig32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t readBig16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// ---- PNG ----

struct PngReader {
    const uint8_t* data;
    size_t length;
    size_t offset;
    DecodeMeter* meter = nullptr;
    size_t rowBytes = 0;  // of a decoded row, for the meter
    // From the last row on, libpng inflates whatever image data is left, 1,032 bytes for each byte
    // to the file's end: only as much image data as a row and the stream's end can take is served
    // past `tailFrom`. The chunks' framing is not counted: it is never inflated.
    size_t tailFrom = std::numeric_limits<size_t>::max();
    size_t tailLimit = 0;
    size_t tailServed = 0;
    size_t chunkAt = 8;  // the chunk the count has reached
};

const char* const kDataPastRows = "image data going on past its rows";

// What the meter's refusal is passed to png_error as; the caller's error gets the meter's words.
const char* const kMeterSpent = "the meter is spent";

// The image data bytes in [from, to), reads coming in order. Its first call walks every chunk before
// the last row (a million of them in a download).
size_t imageDataIn(png_structp png, PngReader& r, size_t from, size_t to) {
    size_t n = 0;
    while (r.chunkAt < to && r.chunkAt + 8 <= r.length) {
        if (meterSpent(r.meter, 1)) png_error(png, kMeterSpent);
        const size_t dataAt = r.chunkAt + 8;
        const size_t dataEnd = dataAt + size_t(std::min<uint64_t>(readBig32(r.data + r.chunkAt), r.length - dataAt));
        if (std::memcmp(r.data + r.chunkAt + 4, "IDAT", 4) == 0 && std::min(to, dataEnd) > std::max(from, dataAt))
            n += std::min(to, dataEnd) - std::max(from, dataAt);
        if (dataEnd + 4 > to) break;  // the read ends inside this chunk: the next one starts there
        r.chunkAt = dataEnd + 4;
    }
    return n;
}

// A byte of image data libpng reads from the last row on, where it inflates up to 1,032 bytes a byte
// with no row to show for it: a reading at every read of 256 bytes there. What the tail costs is held
// by its limit (below), 20-250 ms at most, not by the work it is charged.
constexpr uint64_t kWorkATailByte = 8;

void pngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    // Called for every chunk's header and checksum (libpng handles a chunk it skips, or an empty one,
    // in a unit or so), and for every 8 kB of image data (inflated into rows: a unit for 64 bytes of
    // noise) or 1 kB of a skipped chunk.
    if (count > r->length - r->offset) png_error(png, kCut);
    uint64_t work = 1 + count / 64;
    if (r->offset + count > r->tailFrom) {
        const size_t served = imageDataIn(png, *r, std::max(r->offset, r->tailFrom), r->offset + count);
        r->tailServed += served;
        if (r->tailServed > r->tailLimit) png_error(png, kDataPastRows);
        work += served * kWorkATailByte;
    }
    if (meterSpent(r->meter, work)) png_error(png, kMeterSpent);
    memcpy(out, r->data + r->offset, count);
    r->offset += count;
}

// libpng would print to stderr and abort; failures come back through longjmp instead, their
// message in the caller's error text.
void pngError(png_structp png, png_const_charp message) {
    if (auto* error = static_cast<std::string*>(png_get_error_ptr(png))) {
        const std::string text = message ? message : "";
        const auto* reader = static_cast<const PngReader*>(png_get_io_ptr(png));
        if (text == kMeterSpent && reader && reader->meter) *error = reader->meter->refusal();
        else *error = text == kCut || text == kTooLarge ? text : "damaged PNG data (" + text + ")";
    }
    png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// After every row libpng reads, in every pass of an interlaced picture: its filter undone and its
// samples widened, a unit for 128 bytes of the wider of the row it read and the row it gives.
void pngRowRead(png_structp png, png_uint_32, int) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (meterSpent(r->meter, 1 + r->rowBytes / 128)) png_error(png, kMeterSpent);
}

// The bytes of the image data chunks: all that can carry picture data. Text, profiles and other
// chunks cannot.
uint64_t pngDataBytes(png_structp png, const uint8_t* bytes, size_t length, DecodeMeter* meter) {
    uint64_t total = 0;
    for (size_t at = 8; at + 8 <= length;) {
        if (meterSpent(meter, 1)) png_error(png, kMeterSpent);
        const uint64_t size = readBig32(bytes + at);
        if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) total += std::min<uint64_t>(size, length - at - 8);
        at += std::min<uint64_t>(12 + size, length - at);
    }
    return total;
}

// What follows the rows, checked as png_read_end would, without handing libpng the rest: from where
// libpng stands (`offset`), every chunk must be whole, the critical ones with their checksums, up to
// the end chunk.
void pngCheckTail(png_structp png, const uint8_t* bytes, size_t length, size_t offset) {
    DecodeMeter* meter = static_cast<PngReader*>(png_get_io_ptr(png))->meter;
    for (size_t at = 8;;) {
        if (meterSpent(meter, 1)) png_error(png, kMeterSpent);
        if (at + 12 > length) png_error(png, kCut);
        const uint64_t size = readBig32(bytes + at);
        if (size > length - at - 12) png_error(png, kCut);
        const uint8_t* type = bytes + at + 4;
        const size_t end = at + 12 + size_t(size);
        const bool critical = (type[0] & 0x20) == 0;
        if (end > offset && critical) {
            // libpng's own words; png_error leaves by longjmp, so nothing here may need destroying.
            char message[32];
            const bool known = std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0;
            // A piece at a time: a chunk may be as long as the file.
            uLong crc = crc32(0, nullptr, 0);
            for (uint64_t done = 0; done < size + 4; done += kBytesAPiece) {
                if (meterSpent(meter, kBytesAPiece / 128)) png_error(png, kMeterSpent);
                crc = crc32(crc, type + done, uInt(std::min<uint64_t>(kBytesAPiece, size + 4 - done)));
            }
            const bool intact = crc == readBig32(bytes + end - 4);
            if (!known || !intact) {
                std::snprintf(message, sizeof message, "%.4s: %s", reinterpret_cast<const char*>(type),
                              known ? "CRC error" : "out of place");
                png_error(png, message);
            }
        }
        if (std::memcmp(type, "IEND", 4) == 0) return;
        at = end;
    }
}

CGImage* decodePng(const uint8_t* bytes, size_t length, size_t maxPixels, std::string* error,
                   DecodeMeter* meter = nullptr) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, pngError, pngWarning);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    PngReader reader{bytes, length, 0, meter};
    // Everything written after setjmp lives behind a pointer that setjmp's frame does not change.
    struct State {
        std::vector<uint8_t> pixels;
        std::vector<png_bytep> rows;
        bool hasAlpha = false;
        png_uint_32 width = 0, height = 0;
    };
    auto st = std::make_unique<State>();
    auto& pixels = st->pixels;
    auto& rows = st->rows;
    auto& hasAlpha = st->hasAlpha;
    auto& width = st->width;
    auto& height = st->height;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, &reader, pngRead);
    if (meter) png_set_read_status_fn(png, pngRowRead);
    png_set_user_limits(png, kMaxDecodedImageSide, kMaxDecodedImageSide);
    // Only the pixels are used: every ancillary chunk but the transparency is skipped unread and none
    // is kept, so no text or profile is ever inflated or stored, and a PNG costs what its pixels and
    // bytes do. Every chunk's length is held to libpng's usual 8 MB whatever its build says: that
    // also admits an image data chunk longer than its rows (writers with fixed Huffman codes make
    // them from noisy pictures), and nothing libpng keeps comes near it.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_cache_max(png, 1);
    png_set_chunk_malloc_max(png, 8000000);
    png_read_info(png, info);
    const size_t fileRowBytes = png_get_rowbytes(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    int colorType = png_get_color_type(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    if (!sizeAcceptable(width, height)) png_error(png, kTooLarge);
    if (!withinBudget(width, height, maxPixels)) {
        setError(error, overBudgetText(width, height, maxPixels));
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }

    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = size_t(width) * 4;
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "layout");
    reader.rowBytes = std::max(rowBytes, fileRowBytes);

    // Deflate expands at most ~1032:1 and 1-bit samples become 32 bits, which bounds what honest
    // image data of this length can hold.
    const size_t claimed = size_t(width) * height * 4;
    const size_t dataBytes = pngDataBytes(png, bytes, length, meter);
    const size_t honestBound = dataBytes * 1032 * 32;
    // Before the last row: its data stored as fixed Huffman codes at worst (9 bits a byte), with room
    // for two of libpng's 8 kB reads and the stream's end.
    auto lastRow = [&] {
        reader.tailFrom = reader.offset;
        reader.tailLimit = fileRowBytes + fileRowBytes / 8 + (17u << 10);
        // Under a meter, 256 bytes a read there: each read inflates at most 264 kB, charged as it comes.
        if (meter) png_set_compression_buffer_size(png, 256);
    };
    if (passes == 1) {
        // Rows are stored as they arrive, so a small file claiming a huge size fails on its missing
        // data before memory for the claimed size is taken; an honest one is reserved once rather
        // than copied as it grows.
        pixels.reserve(std::min(claimed, honestBound));
        for (png_uint_32 y = 0; y < height; ++y) {
            pixels.resize(pixels.size() + rowBytes);
            if (y + 1 == height) lastRow();
            png_read_row(png, pixels.data() + pixels.size() - rowBytes, nullptr);
        }
    } else {
        // Interlaced rows are revisited by every pass: the whole image is needed at once.
        if (claimed / (1032 * 32) > dataBytes) png_error(png, kCut);
        // Taken a piece at a time: the first touch of fresh pages costs tens of milliseconds over
        // the largest picture, too long to go without a reading.
        pixels.reserve(claimed);
        while (pixels.size() < claimed) {
            if (meterSpent(meter, kBytesAPiece / 256)) png_error(png, kMeterSpent);
            pixels.resize(std::min(claimed, pixels.size() + kBytesAPiece));
        }
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + size_t(y) * rowBytes;
        // As png_read_image reads them: every row in every pass.
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y) {
                if (pass + 1 == passes && y + 1 == height) lastRow();
                png_read_row(png, rows[y], nullptr);
            }
    }
    pngCheckTail(png, bytes, length, reader.offset);
    png_destroy_read_struct(&png, &info, nullptr);

    if (hasAlpha) {
        for (size_t row = 0; row < pixels.size(); row += rowBytes) {
            if (meterSpent(meter, 1 + rowBytes / 64)) {
                setError(error, meter->refusal());
                return nullptr;
            }
            for (size_t i = row; i < row + rowBytes; i += 4) {
                uint8_t a = pixels[i + 3];
                pixels[i] = premultiply(pixels[i], a);
                pixels[i + 1] = premultiply(pixels[i + 1], a);
                pixels[i + 2] = premultiply(pixels[i + 2], a);
            }
        }
    }
    return CGImage::create(width, height, hasAlpha ? kCGImageAlphaPremultipliedLast : kCGImageAlphaNoneSkipLast,
                           true, std::move(pixels));
}

// ---- JPEG ----

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    std::string* error;
    DecodeMeter* meter = nullptr;
    bool ended = false;         // the data ran out: libjpeg pads it with an end marker and only warns
    bool cut = false;           // the scan met the end marker while the picture still needed data
    bool skippedToEnd = false;  // bytes were skipped up to the end marker
    bool skipped = false;       // the last warning was a skip, damage when a resync follows it
    int skippedParms[2] = {};   // what it says, worded only if it is the first damage
    std::string repaired;       // the first damage libjpeg repaired by itself
    uint64_t moreWarnings = 0;  // damage warned of after it, counted, not worded
};

// Warnings after which the picture holds what the file holds, nothing skipped or made up.
bool changesNoData(int code) {
    switch (code) {
        case JWRN_JFIF_MAJOR:      // a later JFIF revision
        case JWRN_ADOBE_XFORM:     // an unknown colour transform code: the usual one is taken
        case JWRN_BOGUS_ICC:       // a colour profile, which is not read
        case JWRN_NOT_SEQUENTIAL:  // scan fields a sequential picture ignores
            return true;
        default:
            return false;
    }
}

// A decode of outside bytes ends where its meter is found spent, from any of libjpeg's callbacks.
[[noreturn]] void jpegLeaveMetered(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    setError(err->error, err->meter->refusal());
    longjmp(err->jump, 1);
}

void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (err->error && (err->ended || err->cut)) {
        *err->error = kCut;  // what follows the end is only the reader's complaint about it
    } else if (err->error) {
        char message[JMSG_LENGTH_MAX] = {};
        (*cinfo->err->format_message)(cinfo, message);
        *err->error = std::string("damaged JPEG data (") + message + ")";
    }
    longjmp(err->jump, 1);
}
void jpegOutput(j_common_ptr) {}

// libjpeg's words for warning `code` with two integer parameters.
std::string jpegWarningText(j_common_ptr cinfo, int code, const int* parms) {
    jpeg_error_mgr& m = *cinfo->err;
    const int code0 = m.msg_code;
    const auto parms0 = m.msg_parm;
    m.msg_code = code;
    m.msg_parm.i[0] = parms[0], m.msg_parm.i[1] = parms[1];
    char message[JMSG_LENGTH_MAX] = {};
    (*m.format_message)(cinfo, message);
    m.msg_code = code0, m.msg_parm = parms0;
    return message;
}

// Every trace and warning comes here: a damaged file may warn millions of times (a resync at every
// block), so only the first damage is worded; the rest are counted.
void jpegEmit(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (meterSpent(err->meter, 1)) jpegLeaveMetered(cinfo);
    if (level >= 0) return;  // trace messages
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF) {
        err->ended = true;
        // The arithmetic decoder takes the zeros that follow as data without a word, and its encoder
        // drops the zeros a scan ends with: data that runs out in the last row of blocks may be a
        // whole scan missing only its end marker, as djpeg takes it; before that row, the rest of
        // the picture would be made up.
        if (cinfo->is_decompressor) {
            const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
            if (d->arith_code && d->input_iMCU_row + 1 < d->total_iMCU_rows) err->cut = true;
        }
    }
    // Bytes skipped before a marker are padding, unless libjpeg then has to resync: then they were
    // picture data, and the skip is the line djpeg gives for it.
    if (code == JWRN_EXTRANEOUS_DATA) {
        if (cinfo->err->msg_parm.i[1] == JPEG_EOI) err->skippedToEnd = true;
        err->skipped = true;
        err->skippedParms[0] = cinfo->err->msg_parm.i[0], err->skippedParms[1] = cinfo->err->msg_parm.i[1];
        return;
    }
    const bool skipped = std::exchange(err->skipped, false);
    if (changesNoData(code)) return;
    // Data that ends before the picture does reaches the end marker (the file's, or the one libjpeg
    // puts where the data ran out) inside the scan, with nothing skipped before it. A whole file
    // missing its last restart marker has the last interval's bytes skipped up to its end marker.
    // Any other marker met early (a restart marker found out of turn) is damage libjpeg resyncs past.
    if (code == JWRN_HIT_MARKER && cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->unread_marker == JPEG_EOI && (err->ended || !err->skippedToEnd))
        err->cut = true;
    if (!err->repaired.empty()) {
        ++err->moreWarnings;
        return;
    }
    if (code == JWRN_MUST_RESYNC && skipped) {
        err->repaired = jpegWarningText(cinfo, JWRN_EXTRANEOUS_DATA, err->skippedParms);
    } else if (code == JWRN_JPEG_EOF) {
        err->repaired = "the end-of-image marker is missing";
    } else {
        char message[JMSG_LENGTH_MAX] = {};
        (*cinfo->err->format_message)(cinfo, message);
        err->repaired = message;
    }
}

// The damage libjpeg repaired, for the caller's line: the first warning's words and how many more.
std::string jpegRepairs(const JpegError& err) {
    if (err.moreWarnings == 0) return err.repaired;
    return err.repaired + "; " + std::to_string(err.moreWarnings) + " more warning" + (err.moreWarnings == 1 ? "" : "s");
}

// What a walk over a JPEG's markers finds, as libjpeg meets them, up to its end marker.
struct JpegMarkers {
    uint64_t scanBytes = 0;      // entropy-coded data in every scan
    uint8_t firstFrame = 0;      // the first frame header's marker (0: none)
    size_t frameAt = 0;          // where it is
    bool otherCoding = false;    // a frame of another coding than Huffman baseline, extended or
                                 // progressive, or arithmetic conditioning (DAC), anywhere
};

// The bytes of entropy-coded data in every scan are all that can carry picture data: tables,
// comments, application segments and restart markers cannot. A search for each 0xFF, no more: the
// door walks every byte of a picture from outside before the meter starts (64 MB in 1.5-3 ms).
// `toFirstFrame`: only as far as the first frame header, or the first scan or end before one.
JpegMarkers jpegMarkers(const uint8_t* bytes, size_t length, bool toFirstFrame = false) {
    JpegMarkers found;
    auto nextFF = [&](size_t from) {
        const auto* ff = static_cast<const uint8_t*>(std::memchr(bytes + from, 0xFF, length - from));
        return ff ? size_t(ff - bytes) : length;
    };
    size_t at = 2;
    while (at + 1 < length) {
        if (bytes[at] != 0xFF) {  // bytes libjpeg skips
            at = nextFF(at);
            continue;
        }
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill before a marker
            ++at;
            continue;
        }
        if (marker == 0xD9) break;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (at + 4 > length) break;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4) {
            const bool frame = marker != 0xC8 && marker != 0xCC;
            if (frame && found.firstFrame == 0) found.firstFrame = marker, found.frameAt = at;
            if (marker > 0xC2) found.otherCoding = true;
        }
        if (toFirstFrame && (found.firstFrame != 0 || marker == 0xDA)) break;
        at += 2 + readBig16(bytes + at + 2);
        if (marker != 0xDA) continue;
        // The scan's data runs to the next marker that is neither a stuffed 0xFF nor a restart.
        while (at < length) {
            const size_t ff = nextFF(at);
            found.scanBytes += ff - at;
            at = ff;
            if (at + 1 >= length) break;
            const uint8_t next = bytes[at + 1];
            if (next == 0x00) found.scanBytes += 1, at += 2;
            else if (next >= 0xD0 && next <= 0xD7) at += 2;
            else if (next == 0xFF) ++at;
            else break;
        }
    }
    return found;
}

// The most picture a byte of scan gives: Huffman coding's floor of a bit a block, 8 blocks of 64
// pixels at 4 bytes each.
constexpr uint64_t kMostPictureBytesPerScanByte = 8 * 64 * 4;

// The 8 x 8 blocks the picture the header gives holds in all its components, when its scans can
// hold them; nothing when they cannot. Huffman coding spends at least one bit on every block: the
// code of its DC difference, in the one scan or in the first DC scan. Arithmetic coding has no
// floor (cjpeg stores one colour in 3 bytes of scan at any size, and data relabelled larger decodes
// from the zeros the format supplies after it): the pixel budget alone holds what it may cost.
std::optional<uint64_t> jpegHonestBlocks(const jpeg_decompress_struct& cinfo, uint64_t scanBytes) {
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    if (!cinfo.arith_code && blocks > scanBytes * 8) return std::nullopt;
    return blocks;
}

// Counts the scans and their work (kJpegScriptScans) as libjpeg reaches each one (its progress
// monitor runs before every row of blocks it reads, and before every row it gives), and refuses the
// picture before a scan past either bound is decoded; charges the meter, when there is one, with
// the blocks each call stands for.
struct JpegScans {
    jpeg_progress_mgr mgr{};
    JpegError* err;
    uint64_t mostSixteenths = 0;  // what the costliest legal script does over the frame
    bool giving = false;          // rows are being given: jpeg_start_decompress has returned
    int counted = 0;
    uint64_t sixteenths = 0;  // block passes so far, in sixteenths
};

// Sixteenths of a pass over a block that the scan libjpeg is reading takes.
uint64_t scanWeight(j_decompress_ptr cinfo) {
    if (cinfo->progressive_mode && cinfo->Ss > 0) return cinfo->Ah > 0 ? 16 + (cinfo->Se - cinfo->Ss + 1) : 16;
    return 32;
}

// The most sixteenths of block passes a script cjpeg and jpegtran -scans take can do over the frame:
// a sequential one sends each component once; a progressive one at most kJpegScriptScans scans,
// among them at most kJpegScriptTopBit + 1 of each component's DC (a DC scan passes twice over the
// blocks of its MCUs, padding included), at most kJpegScriptTopBit refinements of each AC
// coefficient of each component, and every other scan passes once over a component's blocks, the
// largest one's at most.
uint64_t jpegScriptWork(const jpeg_decompress_struct& cinfo) {
    const uint64_t mcuWidth = uint64_t(cinfo.max_h_samp_factor) * DCTSIZE, mcuHeight = uint64_t(cinfo.max_v_samp_factor) * DCTSIZE;
    const uint64_t mcus = (cinfo.image_width + mcuWidth - 1) / mcuWidth * ((cinfo.image_height + mcuHeight - 1) / mcuHeight);
    uint64_t mcuBlocks = 0, blocks = 0, largest = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const uint64_t own = uint64_t(comp.width_in_blocks) * comp.height_in_blocks;
        mcuBlocks += mcus * comp.h_samp_factor * comp.v_samp_factor;
        blocks += own;
        largest = std::max(largest, own);
    }
    if (!cinfo.progressive_mode) return 32 * mcuBlocks;
    constexpr uint64_t dcScans = kJpegScriptTopBit + 1;
    return dcScans * 32 * mcuBlocks + uint64_t(kJpegScriptTopBit) * (DCTSIZE2 - 1) * blocks +
           (kJpegScriptScans - dcScans) * 16 * largest;
}

// Whether the scan libjpeg has reached passes a bound; the error then says which.
bool pastScanBounds(j_decompress_ptr cinfo, JpegScans* scans) {
    if (cinfo->input_scan_number == scans->counted) return false;
    scans->counted = cinfo->input_scan_number;
    const uint64_t blocks = uint64_t(cinfo->MCUs_per_row) * cinfo->MCU_rows_in_scan * cinfo->blocks_in_MCU;
    scans->sixteenths += blocks * scanWeight(cinfo);
    std::string* error = scans->err->error;
    if (size_t(scans->counted) > kMaxJpegScans) {
        setError(error, "more than " + std::to_string(kMaxJpegScans) + " scans, more than a JPEG holds without repeating one");
        return true;
    }
    if (scans->sixteenths > scans->mostSixteenths) {
        setError(error, "scans doing more than " + std::to_string(scans->mostSixteenths / 16) +
                            " block passes in all, the most a script of " + std::to_string(kJpegScriptScans) +
                            " scans does over its picture");
        return true;
    }
    return false;
}

void jpegScanMonitor(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* scans = reinterpret_cast<JpegScans*>(common->progress);
    if (pastScanBounds(cinfo, scans)) longjmp(scans->err->jump, 1);
    if (!scans->err->meter) return;
    // A row of blocks of the scan being read (a row of MCUs, or of one component's blocks as tall as
    // its sampling), a unit a block pass as the scans' bound weighs them, or a row of the picture
    // given (every eighth or sixteenth of which decodes a row of blocks). The data's density is
    // charged as libjpeg reads it (jpegSourceFill).
    uint64_t work = 0;
    if (scans->giving) {
        work = 1 + uint64_t(cinfo->output_width) * cinfo->num_components / 16;
    } else {
        const uint64_t rows = cinfo->comps_in_scan == 1 && cinfo->cur_comp_info[0] ? cinfo->cur_comp_info[0]->v_samp_factor : 1;
        work = 1 + uint64_t(cinfo->MCUs_per_row) * cinfo->blocks_in_MCU * rows * scanWeight(cinfo) / 16;
    }
    if (meterSpent(scans->err->meter, work)) jpegLeaveMetered(common);
}

// The bytes in memory, handed to libjpeg a piece at a time when a meter runs: every piece it asks
// for is charged as it reads it (dense scan data costs libjpeg about a unit for 32 bytes beside its
// blocks; markers and bytes skipped before one, less), so no walk of its over the data (the scans'
// data inside a row of blocks, bytes skipped before a marker, the data up to the end marker that
// jpeg_finish_decompress reads to) goes long without a reading. Past the end, an end marker and a
// warning, as jpeg_mem_src gives.
struct JpegSource {
    jpeg_source_mgr mgr{};
    const uint8_t* data;
    size_t length;
    size_t given = 0;
};

void jpegSourceStart(j_decompress_ptr) {}
void jpegSourceEnd(j_decompress_ptr) {}

// A piece of the data: a row of blocks of dense data reads tens of them.
constexpr size_t kJpegPiece = size_t(4) << 10;

boolean jpegSourceFill(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    const size_t n = std::min(kJpegPiece, src->length - src->given);
    if (meterSpent(err->meter, 1 + n / 32)) jpegLeaveMetered(reinterpret_cast<j_common_ptr>(cinfo));
    if (n > 0) {
        src->mgr.next_input_byte = src->data + src->given;
        src->mgr.bytes_in_buffer = n;
        src->given += n;
        return TRUE;
    }
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->mgr.next_input_byte = kEnd;
    src->mgr.bytes_in_buffer = 2;
    return TRUE;
}

// A segment libjpeg does not keep (comments, application data) is passed over, not read.
void jpegSourceSkip(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    if (count <= 0) return;
    if (size_t(count) <= src->mgr.bytes_in_buffer) {
        src->mgr.next_input_byte += count;
        src->mgr.bytes_in_buffer -= size_t(count);
        return;
    }
    const size_t past = size_t(count) - src->mgr.bytes_in_buffer;
    src->given += std::min(past, src->length - src->given);
    src->mgr.next_input_byte = src->data + src->given;
    src->mgr.bytes_in_buffer = 0;
}

// Inverted CMYK to RGB in place, as djpeg turns it: R = C x K / 255, rounded.
void inksToRgb(uint8_t* row, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        uint8_t* p = row + x * 4;
        const unsigned k = p[3];
        for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * k + 127) / 255);
        p[3] = 255;
    }
}

// `meter`: a picture from outside, its markers already walked at the door (`markers`).
CGImage* decodeJpeg(const uint8_t* bytes, size_t length, size_t maxPixels, std::string* error,
                    DecodeMeter* meter = nullptr, const JpegMarkers* markers = nullptr) {
    jpeg_decompress_struct cinfo;
    auto err = std::make_unique<JpegError>();
    cinfo.err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = jpegErrorExit;
    err->mgr.output_message = jpegOutput;
    err->mgr.emit_message = jpegEmit;
    err->error = error;
    err->meter = meter;
    auto holder = std::make_unique<std::vector<uint8_t>>();
    auto& pixels = *holder;
    auto scans = std::make_unique<JpegScans>();
    scans->mgr.progress_monitor = jpegScanMonitor;
    scans->err = err.get();
    auto source = std::make_unique<JpegSource>();
    source->data = bytes, source->length = length;
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    if (meter) {
        source->mgr.init_source = jpegSourceStart;
        source->mgr.fill_input_buffer = jpegSourceFill;
        source->mgr.skip_input_data = jpegSourceSkip;
        source->mgr.resync_to_restart = jpeg_resync_to_restart;
        source->mgr.term_source = jpegSourceEnd;
        cinfo.src = &source->mgr;
    } else {
        jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(length));
    }
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || err->ended) {
        setError(error, kCut);
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    if (meter && cinfo.arith_code) {  // the door's walk found no such frame; libjpeg's is the word
        setError(error, "an arithmetic-coded JPEG");
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    if (!sizeAcceptable(cinfo.image_width, cinfo.image_height)) {
        setError(error, kTooLarge);
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    if (!withinBudget(cinfo.image_width, cinfo.image_height, maxPixels)) {
        setError(error, overBudgetText(cinfo.image_width, cinfo.image_height, maxPixels));
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    scans->mostSixteenths = jpegScriptWork(cinfo);
    // A small file relabelled larger is refused before libjpeg takes memory for the size it claims
    // (a progressive picture's coefficients are all held at once).
    const uint64_t scanBytes = markers ? markers->scanBytes : jpegMarkers(bytes, length).scanBytes;
    const std::optional<uint64_t> honestBlocks = jpegHonestBlocks(cinfo, scanBytes);
    if (!honestBlocks) {
        setError(error, kCut);
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // libjpeg's whole-picture buffers (a progressive picture's coefficients) are held to that bound,
    // with room for rounding to whole MCUs and for the row buffers taken before them.
    const uint64_t coefficientBytes = DCTSIZE2 * sizeof(JCOEF);
    const uint64_t room = (uint64_t(cinfo.image_width) + cinfo.image_height) * cinfo.num_components * coefficientBytes;
    cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(*honestBlocks * coefficientBytes + room + (16u << 20),
                                                           uint64_t(std::numeric_limits<long>::max())));
    // Print pictures come as CMYK, or YCCK that libjpeg turns into CMYK, inks inverted as Adobe
    // stores them; they become RGB as djpeg makes them.
    const bool inks = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // With several scans, data that ends between two of them cannot be told from a missing end
    // marker after the last: either way the picture may lack the scans that were still to come.
    const bool severalScans = jpeg_has_multiple_scans(&cinfo);
    cinfo.out_color_space = inks ? JCS_CMYK : JCS_EXT_RGBA;
    cinfo.progress = &scans->mgr;
    jpeg_start_decompress(&cinfo);
    scans->giving = true;
    size_t width = cinfo.output_width, height = cinfo.output_height;
    // The picture is within the budget: reserved once, its pages touched only as rows come.
    const size_t rowBytes = width * 4;
    const uint64_t honestBytes = scanBytes * kMostPictureBytesPerScanByte;
    pixels.reserve(rowBytes * height);
    while (cinfo.output_scanline < cinfo.output_height && !err->cut) {
        // Resyncing past markers decodes whole restart intervals from no data: a damaged file may
        // not give more picture than its scans hold at Huffman's floor.
        if (!err->repaired.empty() && pixels.size() + rowBytes > honestBytes) {
            setError(error, "damaged JPEG data that claims more picture than it holds (" + jpegRepairs(*err) + ")");
            jpeg_destroy_decompress(&cinfo);
            return nullptr;
        }
        pixels.resize(pixels.size() + rowBytes);
        JSAMPROW row = pixels.data() + pixels.size() - rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (inks) inksToRgb(row, width);
    }
    if (!err->cut) jpeg_finish_decompress(&cinfo);
    const bool cut = err->cut || (err->ended && severalScans);
    jpeg_destroy_decompress(&cinfo);
    if (cut) {
        setError(error, kCut);
        return nullptr;
    }
    if (!err->repaired.empty()) setError(error, "damaged JPEG data, decoded as libjpeg repairs it (" + jpegRepairs(*err) + ")");
    return CGImage::create(width, height, kCGImageAlphaNoneSkipLast, true, std::move(pixels));
}

// ---- TIFF ----

// The TIFF library and the codecs it brings are loaded with the first TIFF image: the game's own
// pictures are PNG and JPEG, and loading them with the program cost every launch time and memory.
struct Tiff {
    decltype(&::TIFFOpenOptionsAlloc) OpenOptionsAlloc;
    decltype(&::TIFFOpenOptionsFree) OpenOptionsFree;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) OpenOptionsSetWarningHandlerExtR;
    decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) OpenOptionsSetMaxSingleMemAlloc;
    decltype(&::TIFFClientOpenExt) ClientOpenExt;
    decltype(&::TIFFClose) Close;
    decltype(&::TIFFGetField) GetField;
    decltype(&::TIFFGetFieldDefaulted) GetFieldDefaulted;
    decltype(&::TIFFIsTiled) IsTiled;
    decltype(&::TIFFNumberOfTiles) NumberOfTiles;
    decltype(&::TIFFNumberOfStrips) NumberOfStrips;
    decltype(&::TIFFTileSize64) TileSize64;
    decltype(&::TIFFStripSize64) StripSize64;
    decltype(&::TIFFRGBAImageOK) RGBAImageOK;
    decltype(&::TIFFReadRGBAImageOriented) ReadRGBAImageOriented;

    // nullptr when the library or one of its functions is missing (said once in the log).
    static const Tiff* get() {
        static const Tiff* loaded = load();
        return loaded;
    }

private:
    static const Tiff* load() {
        LoadedLibrary lib("libtiff.so.6", "TIFF decoder");
        static Tiff t;
        lib.bind(t.OpenOptionsAlloc, "TIFFOpenOptionsAlloc");
        lib.bind(t.OpenOptionsFree, "TIFFOpenOptionsFree");
        lib.bind(t.OpenOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR");
        lib.bind(t.OpenOptionsSetWarningHandlerExtR, "TIFFOpenOptionsSetWarningHandlerExtR");
        lib.bind(t.OpenOptionsSetMaxSingleMemAlloc, "TIFFOpenOptionsSetMaxSingleMemAlloc");
        lib.bind(t.ClientOpenExt, "TIFFClientOpenExt");
        lib.bind(t.Close, "TIFFClose");
        lib.bind(t.GetField, "TIFFGetField");
        lib.bind(t.GetFieldDefaulted, "TIFFGetFieldDefaulted");
        lib.bind(t.IsTiled, "TIFFIsTiled");
        lib.bind(t.NumberOfTiles, "TIFFNumberOfTiles");
        lib.bind(t.NumberOfStrips, "TIFFNumberOfStrips");
        lib.bind(t.TileSize64, "TIFFTileSize64");
        lib.bind(t.StripSize64, "TIFFStripSize64");
        lib.bind(t.RGBAImageOK, "TIFFRGBAImageOK");
        lib.bind(t.ReadRGBAImageOriented, "TIFFReadRGBAImageOriented");
        return lib.complete() ? &t : nullptr;
    }
};

struct TiffReader {
    const uint8_t* data;
    size_t length;
    size_t offset;
};

tmsize_t tiffRead(thandle_t handle, void* out, tmsize_t count) {
    auto* r = static_cast<TiffReader*>(handle);
    if (count <= 0) return 0;
    const size_t n = std::min(size_t(count), r->length - r->offset);
    memcpy(out, r->data + r->offset, n);
    r->offset += n;
    return tmsize_t(n);
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* r = static_cast<TiffReader*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = r->offset;
    if (whence == SEEK_END) base = r->length;
    const uint64_t target = base + offset;
    // Reads past the end come back short; the offset itself stays within the bytes.
    if (target < base) return toff_t(-1);
    r->offset = size_t(std::min<uint64_t>(target, r->length));
    return target;
}

int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return static_cast<TiffReader*>(handle)->length; }
// The bytes are in memory already: libtiff reads them in place. Unmapped, it refused uncompressed
// tiles of 16 x 16 that tiffcp writes, and copied every strip it read.
int tiffMap(thandle_t handle, void** base, toff_t* size) {
    auto* r = static_cast<TiffReader*>(handle);
    *base = const_cast<uint8_t*>(r->data);
    *size = r->length;
    return 1;
}
void tiffUnmap(thandle_t, void*, toff_t) {}
// libtiff would print to stderr; failures come back as return values instead.
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }
// Some codecs only warn when a strip's data runs out or breaks, and fill the rest of it (the fax
// codes, libjpeg inside a TIFF, the old-style JPEG reader): what a warning while the picture is read
// says, nothing when no data was filled, skipped or made up.
struct TiffWarnings {
    bool reading = false;
    const char* found = nullptr;
};
int tiffWarning(TIFF*, void* data, const char*, const char* format, va_list args) {
    auto* w = static_cast<TiffWarnings*>(data);
    if (!w->reading || w->found) return 1;
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    static const char* const kRanOut[] = {"Premature EOF", "Premature EOL", "Premature end", "premature end",
                                          "Not enough data", "Improper JPEG strip/tile size", "truncated"};
    static const char* const kBroken[] = {"Bad code word", "Corrupt", "corrupt", "Wrong length of decoded string"};
    for (const char* text : kRanOut)
        if (std::strstr(message, text)) return w->found = kCut, 1;
    // Bytes skipped before a marker are padding, as in a JPEG file, unless libjpeg then resyncs.
    if (std::strstr(message, "extraneous bytes before marker")) return 1;
    for (const char* text : kBroken)
        if (std::strstr(message, text)) return w->found = "damaged TIFF data, filled in by the decoder", 1;
    return 1;
}

// The first directory of a classic TIFF or a BigTIFF, read in place: 12-byte entries behind a
// 2-byte count, or 20-byte entries with 8-byte counts and values behind an 8-byte count.
struct TiffDirectory {
    const uint8_t* bytes;
    size_t length;
    bool little = true, big = false;
    uint64_t at = 0, entries = 0;

    struct Entry {
        uint16_t tag, type;
        uint64_t count, valueAt;
    };

    uint64_t get(uint64_t where, unsigned size) const {
        uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i) v |= uint64_t(bytes[where + (little ? i : size - 1 - i)]) << (8 * i);
        return v;
    }
    unsigned word() const { return big ? 8 : 4; }

    bool open() {
        if (length < 8) return false;
        little = bytes[0] == 'I';
        big = get(2, 2) == 43;
        if (big && (length < 16 || get(4, 2) != 8 || get(6, 2) != 0)) return false;
        at = get(big ? 8 : 4, word());
        const unsigned countSize = big ? 8 : 2;
        if (at > length || length - at < countSize) return false;
        entries = get(at, countSize);
        return true;
    }
    // False when entry `i` lies past the file.
    bool entry(uint64_t i, Entry* e) const {
        const unsigned size = big ? 20 : 12;
        const uint64_t start = at + (big ? 8 : 2);
        if (i > (length - start) / size || length - start - i * size < size) return false;
        const uint64_t p = start + i * size;
        *e = {uint16_t(get(p, 2)), uint16_t(get(p + 2, 2)), get(p + 4, word()), p + 4 + word()};
        return true;
    }
};

// libtiff reads every tag's values, unknown tags too, each into a block of its own: 100 tags
// naming one 4 MB block of a 4 MB file took 400 MB. The values of the first directory that the
// file holds must fit in it side by side, as every writer lays them out.
bool tagValuesFitTheFile(const uint8_t* bytes, size_t length) {
    TiffDirectory dir{bytes, length};
    if (!dir.open()) return true;  // libtiff's to refuse
    uint64_t total = 0;
    TiffDirectory::Entry e;
    for (uint64_t i = 0; i < dir.entries && dir.entry(i, &e); ++i) {
        static const uint8_t kSizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
        const uint64_t size = e.type < std::size(kSizes) ? kSizes[e.type] : 0;  // other types libtiff skips
        if (size == 0 || e.count <= dir.word() / size) continue;               // held in the entry
        // What lies past the end is never read.
        const uint64_t offset = dir.get(e.valueAt, dir.word());
        total += offset < length ? std::min(e.count, (length - offset) / size) * size : 0;
        if (total > length) return false;
    }
    return true;
}

// The most image bytes `stored` bytes of a codec can give, on the flattest data it can store: what
// tells a strip table that cannot hold its picture (cut, or relabelled larger) from a whole one; the
// pixel budget holds what a picture costs. The fax codes spend at least one bit a row (a blank row
// against a blank one); Zstd at most 128 KiB a block of 4 bytes (zstd -19 packs 256 MiB of zeros at
// 32,490:1); LZMA, whose likeliest decision still costs 0.02 bits, about 7,300:1 (xz -9e: 6,850:1);
// deflate 1,032:1; PackBits 128 bytes from 2. WebP (lossless: a code of one symbol takes no bits),
// LERC (a constant block is stored as its value) and JBIG (a row like the one above costs nearly
// nothing) store one colour in a few bytes at any size: no floor. Codecs without a bound worked out
// here keep a generous 4096:1 (LZW, whose longest string is 4096 bytes a 12-bit code, reaches 2,731:1).
uint64_t mostUnpacked(uint16_t compression, uint64_t stored, uint64_t rowBytes) {
    switch (compression) {
        case COMPRESSION_WEBP:
        case COMPRESSION_LERC:
        case COMPRESSION_JBIG: return std::numeric_limits<uint64_t>::max();
        case COMPRESSION_NONE: return stored;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: return stored * 8 * rowBytes;
        case COMPRESSION_ZSTD: return stored * 32768;
        case COMPRESSION_LZMA: return stored * 8192;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return stored * 1032;
        case COMPRESSION_PACKBITS: return stored * 64;
        default: return stored * 4096;
    }
}

// The byte counts and offsets of the strips or tiles, and how many there are, as the file states
// them; none when either list is missing.
struct PieceTable {
    const uint64_t* counts;
    const uint64_t* offsets;
    uint32_t count;
};
std::optional<PieceTable> pieceTable(const Tiff& lib, TIFF* tif) {
    const bool tiled = lib.IsTiled(tif);
    uint64_t* counts = nullptr;
    uint64_t* offsets = nullptr;
    if (!lib.GetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts) return {};
    if (!lib.GetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) || !offsets) return {};
    return PieceTable{counts, offsets, tiled ? lib.NumberOfTiles(tif) : lib.NumberOfStrips(tif)};
}

// A small file must not make the decoder allocate for a huge image: the stored strips or tiles
// have to hold the image, compressed by at most what their codec reaches. The table's byte counts are the
// file's word only: a strip holds at most what the file has behind its offset, all of them at
// most the file.
bool plausibleStoredSize(const Tiff& lib, TIFF* tif, uint32_t width, uint32_t height, uint64_t fileLength) {
    const std::optional<PieceTable> pieces = pieceTable(lib, tif);
    if (!pieces) return false;
    const auto [counts, offsets, n] = *pieces;
    uint64_t stored = 0;
    for (uint32_t i = 0; i < n && stored < fileLength; ++i) {
        const uint64_t left = offsets[i] < fileLength ? fileLength - offsets[i] : 0;
        stored += std::min(counts[i], left);
    }
    stored = std::min(stored, fileLength);
    uint16_t samples = 1, bits = 1, compression = COMPRESSION_NONE;
    lib.GetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    lib.GetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    lib.GetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const uint64_t rowBytes = (uint64_t(width) * samples * bits + 7) / 8;
    return stored > 0 && rowBytes * height <= mostUnpacked(compression, stored, rowBytes);
}

// A JBIG stream names its own width, rows and bit planes, and the decoder libtiff hands it to
// allocates every plane they make before it decodes a byte (a 226-byte strip claiming billions of
// rows asked for 838 GB). libtiff refuses a stream larger than its piece only once it is decoded:
// each header is held to its piece first. libtiff reverses the bits of a stream stored most
// significant bit first before decoding it.
bool jbigHeadersFitTheirPieces(const Tiff& lib, TIFF* tif, const uint8_t* bytes, size_t length, uint64_t pieceBytes) {
    uint16_t compression = COMPRESSION_NONE, fillOrder = FILLORDER_MSB2LSB;
    lib.GetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_JBIG) return true;
    lib.GetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    const std::optional<PieceTable> pieces = pieceTable(lib, tif);
    if (!pieces) return false;
    const auto [counts, offsets, n] = *pieces;
    constexpr size_t kHeader = 20;
    for (uint32_t i = 0; i < n; ++i) {
        // A header cut short makes the decoder stop before it allocates.
        if (counts[i] < kHeader || offsets[i] >= length || length - offsets[i] < kHeader) continue;
        uint8_t h[kHeader];
        for (size_t k = 0; k < kHeader; ++k) {
            uint8_t b = bytes[offsets[i] + k];
            if (fillOrder == FILLORDER_MSB2LSB) {
                b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
                b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
                b = uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
            }
            h[k] = b;
        }
        auto be32 = [&](size_t at) { return uint64_t(h[at]) << 24 | uint64_t(h[at + 1]) << 16 | uint64_t(h[at + 2]) << 8 | h[at + 3]; };
        const uint64_t planes = h[2], rowBytes = (be32(4) + 7) / 8, rows = be32(8);
        if (rows != 0 && planes * rowBytes > pieceBytes / rows) return false;
    }
    return true;
}

// Each strip or tile is decoded whole, and nothing ties its size to the picture's: a 16384 x 16
// picture in tiles of 1 x 8,388,592 decodes 137 G samples, and samples can be many and wide. What
// the reader will decode, every strip and tile it reads, is held before anything is decoded: in
// area to the budget and the picture's own pixels (room for edge tiles hanging past it), in the
// bytes libtiff gives each piece to the budget's picture at four 16-bit samples a pixel (with the
// padding of the last row and column of pieces), and in what
// a JBIG piece's own header names to its piece.
bool decodedWithinBudget(const Tiff& lib, TIFF* tif, uint32_t width, uint32_t height, size_t maxPixels,
                         const uint8_t* bytes, size_t length) {
    uint16_t samples = 1, planar = PLANARCONFIG_CONTIG;
    lib.GetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    lib.GetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    uint64_t across = width, down = height, pieces = 0, pieceBytes = 0, pieceWidth = width, pieceLength = height;
    if (lib.IsTiled(tif)) {
        uint32_t tileWidth = 0, tileLength = 0;
        if (!lib.GetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) || !lib.GetField(tif, TIFFTAG_TILELENGTH, &tileLength) ||
            tileWidth == 0 || tileLength == 0)
            return false;
        const uint64_t columns = (uint64_t(width) + tileWidth - 1) / tileWidth;
        const uint64_t rows = (uint64_t(height) + tileLength - 1) / tileLength;
        across = columns * tileWidth, down = rows * tileLength;
        pieceWidth = tileWidth, pieceLength = tileLength;
        pieces = columns * rows * planes, pieceBytes = lib.TileSize64(tif);
    } else {
        uint32_t rowsPerStrip = height;
        lib.GetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        const uint64_t stripRows = std::clamp<uint64_t>(rowsPerStrip, 1, height);
        const uint64_t strips = (uint64_t(height) + stripRows - 1) / stripRows;
        down = strips * stripRows;
        pieceWidth = 0, pieceLength = stripRows;  // strips hang only below the picture
        pieces = strips * planes, pieceBytes = lib.StripSize64(tif);
    }
    const uint64_t allowed = uint64_t(maxPixels) + uint64_t(width) * height;
    if (pieceBytes == 0 || across > allowed || down > allowed || across * down > allowed) return false;
    // In bytes, the budget's picture and a row and a column of pieces hanging past it: the last row
    // and column of tiles or strips are padded whole (1800 x 1600 in tiles of 256 decodes 2048 x 1792).
    const uint64_t padding = across * pieceLength + down * pieceWidth;
    return pieceBytes <= (uint64_t(maxPixels) + padding) * 8 / pieces &&
           jbigHeadersFitTheirPieces(lib, tif, bytes, length, pieceBytes);
}

CGImage* decodeTiff(const uint8_t* bytes, size_t length, size_t maxPixels, std::string* error) {
    const char* const damaged = "the TIFF file is damaged or cut short";
    const Tiff* loaded = Tiff::get();
    if (!loaded) {
        setError(error, "TIFF images cannot be read here");
        return nullptr;
    }
    const Tiff& lib = *loaded;
    if (!tagValuesFitTheFile(bytes, length)) {
        setError(error, "its tags hold more values than the file");
        return nullptr;
    }
    TIFFOpenOptions* options = lib.OpenOptionsAlloc();
    if (!options) {
        setError(error, "not enough memory");
        return nullptr;
    }
    lib.OpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
    auto warnings = std::make_unique<TiffWarnings>();
    lib.OpenOptionsSetWarningHandlerExtR(options, tiffWarning, warnings.get());
    // A damaged header must not make libtiff allocate without bound, nor a strip of many or wide
    // samples take more than the budget's picture at four 16-bit samples a pixel.
    lib.OpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(std::max<size_t>(maxPixels * 8, 16u << 20)));
    TiffReader reader{bytes, length, 0};
    TIFF* tif = lib.ClientOpenExt("image", "r", &reader, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                                  tiffUnmap, options);
    lib.OpenOptionsFree(options);
    if (!tif) {
        setError(error, damaged);
        return nullptr;
    }
    uint32_t width = 0, height = 0;
    char message[1024];
    if (!lib.GetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !lib.GetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
        !sizeAcceptable(width, height)) {
        setError(error, kTooLarge);
        lib.Close(tif);
        return nullptr;
    }
    if (!withinBudget(width, height, maxPixels)) {
        setError(error, overBudgetText(width, height, maxPixels));
        lib.Close(tif);
        return nullptr;
    }
    if (!lib.RGBAImageOK(tif, message)) {
        setError(error, "this kind of TIFF is not supported");
        lib.Close(tif);
        return nullptr;
    }
    if (!plausibleStoredSize(lib, tif, width, height, length)) {
        setError(error, kCut);
        lib.Close(tif);
        return nullptr;
    }
    if (!decodedWithinBudget(lib, tif, width, height, maxPixels, bytes, length)) {
        setError(error, "its strips or tiles decode to more than the pixel budget allows");
        lib.Close(tif);
        return nullptr;
    }
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    lib.GetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    const bool hasAlpha = extraCount > 0;
    // Not zeroed: a small file that claims a large image fails at its first missing strip before
    // the pages are ever touched.
    const size_t count = size_t(width) * height;
    std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[count]);
    if (!raster) {
        setError(error, "not enough memory");
        lib.Close(tif);
        return nullptr;
    }
    // Top row first; unassociated alpha comes back premultiplied; the first read error ends it.
    warnings->reading = true;
    const int ok = lib.ReadRGBAImageOriented(tif, width, height, raster.get(), ORIENTATION_TOPLEFT, 1);
    lib.Close(tif);
    if (warnings->found) {
        setError(error, warnings->found);
        return nullptr;
    }
    if (!ok) {
        setError(error, damaged);
        return nullptr;
    }
    std::vector<uint8_t> pixels(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = raster[i];
        pixels[i * 4] = uint8_t(TIFFGetR(p));
        pixels[i * 4 + 1] = uint8_t(TIFFGetG(p));
        pixels[i * 4 + 2] = uint8_t(TIFFGetB(p));
        pixels[i * 4 + 3] = hasAlpha ? uint8_t(TIFFGetA(p)) : 255;
    }
    return CGImage::create(width, height, hasAlpha ? kCGImageAlphaPremultipliedLast : kCGImageAlphaNoneSkipLast, true,
                           std::move(pixels));
}

// ---- Sizes from headers ----

bool pngHeaderSize(const uint8_t* bytes, size_t length, size_t* width, size_t* height) {
    if (length < 24 || memcmp(bytes + 12, "IHDR", 4) != 0) return false;
    *width = readBig32(bytes + 16);
    *height = readBig32(bytes + 20);
    return true;
}

// The first frame header, found by walking the segments before the scan as libjpeg does.
bool jpegHeaderSize(const uint8_t* bytes, size_t length, size_t* width, size_t* height) {
    const JpegMarkers found = jpegMarkers(bytes, length, true);
    if (found.firstFrame == 0 || found.frameAt + 9 > length) return false;
    *height = readBig16(bytes + found.frameAt + 5);
    *width = readBig16(bytes + found.frameAt + 7);
    return true;
}

// Width and length from the first directory (tags 256 and 257, short or long; long8 in a BigTIFF).
bool tiffHeaderSize(const uint8_t* bytes, size_t length, size_t* width, size_t* height) {
    TiffDirectory dir{bytes, length};
    if (!dir.open()) return false;
    bool haveWidth = false, haveHeight = false;
    TiffDirectory::Entry e;
    for (uint64_t i = 0; i < dir.entries && !(haveWidth && haveHeight); ++i) {
        if (!dir.entry(i, &e)) return false;
        if (e.tag != 256 && e.tag != 257) continue;
        const unsigned size = e.type == 3 ? 2 : e.type == 4 ? 4 : e.type == 16 && dir.big ? 8 : 0;
        if (size == 0) return false;
        const uint64_t value = dir.get(e.valueAt, size);
        if (value > std::numeric_limits<size_t>::max()) return false;
        if (e.tag == 256) *width = size_t(value), haveWidth = true;
        else *height = size_t(value), haveHeight = true;
    }
    return haveWidth && haveHeight;
}

enum class ImageKind { Unknown, Png, Jpeg, Tiff };

ImageKind imageKind(const uint8_t* bytes, size_t length) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (length >= 8 && memcmp(bytes, kPng, 8) == 0) return ImageKind::Png;
    if (length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return ImageKind::Jpeg;
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    if (length >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0) ||
                        (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43))))
        return ImageKind::Tiff;
    return ImageKind::Unknown;
}

}  // namespace

bool imageHeaderSize(const uint8_t* bytes, size_t length, size_t* width, size_t* height) {
    if (!bytes || !width || !height) return false;
    switch (imageKind(bytes, length)) {
        case ImageKind::Png: return pngHeaderSize(bytes, length, width, height);
        case ImageKind::Jpeg: return jpegHeaderSize(bytes, length, width, height);
        case ImageKind::Tiff: return tiffHeaderSize(bytes, length, width, height);
        case ImageKind::Unknown: break;
    }
    return false;
}

CGImage* decodeImageData(const uint8_t* bytes, size_t length, std::string* error) {
    return decodeImageDataWithin(bytes, length, 0, error);
}

CGImage* decodeImageDataWithin(const uint8_t* bytes, size_t length, size_t maxPixels, std::string* error) {
    if (!bytes || length == 0) {
        setError(error, "the file is empty");
        return nullptr;
    }
    maxPixels = pixelBudget(maxPixels);
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (length >= 8 && memcmp(bytes, kPng, 8) == 0) return decodePng(bytes, length, maxPixels, error);
    if (length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return decodeJpeg(bytes, length, maxPixels, error);
    if (imageKind(bytes, length) == ImageKind::Tiff) return decodeTiff(bytes, length, maxPixels, error);
    setError(error, "not a PNG, JPEG or TIFF image");
    return nullptr;
}

CGImage* decodeImageFile(const std::string& path, std::string* error) { return decodeImageFileWithin(path, 0, error); }

CGImage* decodeImageFileWithin(const std::string& path, size_t maxPixels, std::string* error) {
    std::string why;
    const std::optional<std::string> bytes = readFileBytes(path, kMaxImageFileBytes, &why);
    if (!bytes) {
        setError(error, why);
        return nullptr;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
    const size_t budget = pixelBudget(maxPixels);
    size_t width = 0, height = 0;
    if (imageHeaderSize(data, bytes->size(), &width, &height)) {
        if (!withinBudget(width, height, budget)) {
            setError(error, overBudgetText(width, height, budget));
            return nullptr;
        }
    } else if (maxPixels > 0 && imageKind(data, bytes->size()) != ImageKind::Unknown) {
        // Not an image at all is the decoders' to say; a picture from outside without a size is not
        // trusted. The game's own are held by their decoders on the size each reads.
        setError(error, "no image size found in its header");
        return nullptr;
    }
    return decodeImageDataWithin(data, bytes->size(), budget, error);
}

double DecodeMeter::threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

DecodeMeter::DecodeMeter(double guardSeconds, Clock clock, const std::atomic<bool>* stop, uint64_t workBudget)
    : _guard(guardSeconds), _clock(std::move(clock)), _stop(stop), _workBudget(workBudget) {}

bool DecodeMeter::spent() {
    const double now = _clock ? _clock() : 0.0;
    if (_readings++ == 0) _start = _last = now;
    _longest = std::max(_longest, now - _last);
    _last = now;
    if (!_overWork && !stopped() && now - _start > _guard) _timedOut = true;
    return _overWork || _timedOut || stopped();
}

bool DecodeMeter::charge(uint64_t work) {
    if (_overWork || _timedOut || stopped()) return true;
    _work += work;
    if (_work > _workBudget) return _overWork = true;
    // A charge for much work at once (a row of blocks, before libjpeg decodes it) leaves readings owed
    // to the charges after it, which come from inside that work (its reads of data): a reading a
    // batch all the same, but spread over the work.
    _sinceReading += work;
    if (_sinceReading < kWorkBetweenReadings) return false;
    _sinceReading -= kWorkBetweenReadings;
    return spent();
}

std::string DecodeMeter::refusal() const {
    if (stopped()) return "its decoding was stopped";
    char text[160];
    if (_overWork)
        std::snprintf(text, sizeof text, "its decoding needed more than the %llu units of work a picture from outside may take",
                      static_cast<unsigned long long>(_workBudget));
    else
        std::snprintf(text, sizeof text, "its decoding took longer than the %.3g s of processor time a picture from outside may take",
                      _guard);
    return text;
}

namespace {

// Why the door refuses a picture from outside before any decoder sees it; nullptr: a PNG or a
// Huffman-coded JPEG, whose markers `markers` gets.
const char* outsideDoorRefusal(const uint8_t* bytes, size_t length, JpegMarkers* markers) {
    const char* const kOnly = ": only PNG and Huffman-coded JPEG pictures are read from outside the game";
    static const std::string kTiff = std::string("a TIFF picture") + kOnly;
    static const std::string kArithmetic = std::string("an arithmetic-coded, lossless or hierarchical JPEG") + kOnly;
    static const std::string kOther = std::string("not a PNG or JPEG picture") + kOnly;
    switch (imageKind(bytes, length)) {
        case ImageKind::Png: return nullptr;
        case ImageKind::Tiff: return kTiff.c_str();
        case ImageKind::Unknown: return kOther.c_str();
        case ImageKind::Jpeg: break;
    }
    // The whole walk, up to the end marker: libjpeg takes its coding from the first frame header,
    // and a DAC segment is only arithmetic's.
    *markers = jpegMarkers(bytes, length);
    const bool huffman = markers->firstFrame >= 0xC0 && markers->firstFrame <= 0xC2;
    return markers->firstFrame != 0 && (!huffman || markers->otherCoding) ? kArithmetic.c_str() : nullptr;
}

}  // namespace

CGImage* decodeOutsidePictureData(const uint8_t* bytes, size_t length, DecodeMeter& meter, std::string* error) {
    if (!bytes || length == 0) {
        setError(error, "the file is empty");
        return nullptr;
    }
    JpegMarkers markers;
    if (const char* refused = outsideDoorRefusal(bytes, length, &markers)) {
        setError(error, refused);
        return nullptr;
    }
    size_t width = 0, height = 0;
    if (!imageHeaderSize(bytes, length, &width, &height)) {
        setError(error, "no image size found in its header");
        return nullptr;
    }
    // Whole, and past what the decoders take a side: said as such, not as damage.
    if (!sizeAcceptable(width, height)) {
        const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
        setError(error, width && height ? size + ", wider or taller than the " + std::to_string(kMaxDecodedImageSide) +
                                              " a side a picture may have"
                                        : "an empty picture (" + size + ")");
        return nullptr;
    }
    if (!withinBudget(width, height, kOutsidePictureMaxPixels)) {
        setError(error, overBudgetText(width, height, kOutsidePictureMaxPixels));
        return nullptr;
    }
    // The first reading starts the meter; the last one, after the decoder, counts what it did since.
    if (meter.spent()) {
        setError(error, meter.refusal());
        return nullptr;
    }
    const bool png = imageKind(bytes, length) == ImageKind::Png;
    CGImage* image = png ? decodePng(bytes, length, kOutsidePictureMaxPixels, error, &meter)
                         : decodeJpeg(bytes, length, kOutsidePictureMaxPixels, error, &meter, &markers);
    if (image && meter.spent()) {
        image->release();
        setError(error, meter.refusal());
        return nullptr;
    }
    return image;
}

CGImage* decodeOutsidePictureFile(const std::string& path, DecodeMeter& meter, std::string* error) {
    std::string why;
    const std::optional<std::string> bytes = readFileBytes(path, kMaxImageFileBytes, &why);
    if (!bytes) {
        setError(error, why);
        return nullptr;
    }
    return decodeOutsidePictureData(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), meter, error);
}

}  // namespace platform
