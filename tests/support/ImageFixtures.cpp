/*
 * Builds PNG, JPEG and TIFF fixture bytes from flat 8-bit sample vectors, and reads a TIFF back as
 * RGBA through libtiff. libpng writes through callbacks that append to a std::string, and its
 * errors jump back to one setjmp that frees its structs and throws. JPEG goes through
 * libjpegBytes, with a lambda that sets the coding after libjpeg's defaults. libtiff works on
 * files, so each TIFF is written to or read from a file in a TempDir, which removes it afterwards.
 */
#include "support/ImageFixtures.h"

#include <cstring>
#include <png.h>
#include <tiffio.h>

#include <stdexcept>

#include "support/JpegWriter.h"
#include "support/TestSupport.h"

namespace testsupport {

namespace {
// The io pointer is the std::string given to png_set_write_fn, so libpng's output is appended in
// the order it is written.
void pngWrite(png_structp png, png_bytep data, png_size_t len) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), len);
}
// A string needs no flushing, but libpng takes a flush callback alongside the write one.
void pngFlush(png_structp) {}
}  // namespace

std::string pngBytes(const PngFixture& fixture) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back here, so this must be set before any call that can
    // fail; both structs are freed before the throw.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png write failed");
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    if (fixture.compressionLevel >= 0) png_set_compression_level(png, fixture.compressionLevel);
    if (fixture.compressionLevel == 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    int depth = fixture.sixteenBit ? 16 : 8;
    png_set_IHDR(png, info, fixture.width, fixture.height, depth, fixture.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (fixture.colorType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> pal;
        // Only whole triples become entries: 7 palette bytes give 2 colours, and the last byte is
        // dropped.
        for (size_t i = 0; i + 2 < fixture.palette.size(); i += 3)
            pal.push_back({fixture.palette[i], fixture.palette[i + 1], fixture.palette[i + 2]});
        png_set_PLTE(png, info, pal.data(), int(pal.size()));
        if (!fixture.paletteAlpha.empty())
            png_set_tRNS(png, info, fixture.paletteAlpha.data(), int(fixture.paletteAlpha.size()), nullptr);
    } else if (fixture.trnsGray >= 0) {
        png_color_16 c{};
        c.gray = c.red = c.green = c.blue = png_uint_16(fixture.trnsGray);
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    png_write_info(png, info);
    // Gray (0) and palette (3) take 1 channel, gray+alpha (4) takes 2, RGB (2) takes 3, and
    // anything else, meaning RGBA (6), takes 4.
    int channels = fixture.colorType == 0 || fixture.colorType == 3 ? 1 : fixture.colorType == 4 ? 2 : fixture.colorType == 2 ? 3 : 4;
    size_t rowSamples = size_t(fixture.width) * channels;
    // For example, width 3 RGB at 16 bits gives 9 samples in 18 bytes.
    std::vector<uint8_t> row(rowSamples * (depth / 8));
    for (int y = 0; y < fixture.height; ++y) {
        // `samples` must hold at least width × height × channels bytes.
        const uint8_t* src = fixture.samples.data() + y * rowSamples;
        if (depth == 16) {
            // Each byte fills both halves of its 16-bit sample, so 0xAB becomes 0xABAB and 0xFF
            // becomes 0xFFFF.
            for (size_t i = 0; i < rowSamples; ++i) row[i * 2] = row[i * 2 + 1] = src[i];
        } else {
            std::memcpy(row.data(), src, rowSamples);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void writePng(const std::string& path, const PngFixture& fixture) { writeFile(path, pngBytes(fixture)); }

void writeSolidPng(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    PngFixture s;
    s.width = width;
    s.height = height;
    s.colorType = 6;
    // Appends r, g, b, a for each pixel, matching colour type 6 set above.
    for (int i = 0; i < width * height; ++i) s.samples.insert(s.samples.end(), {r, g, b, a});
    writePng(path, s);
}

std::string jpegBytes(int width, int height, const std::vector<uint8_t>& samples, bool gray) {
    JpegOptions options;
    options.gray = gray;
    return jpegBytes(width, height, samples, options);
}

std::string jpegBytes(int width, int height, const std::vector<uint8_t>& samples, const JpegOptions& options) {
    // CMYK and YCCK fixtures both take four input samples a pixel as JCS_CMYK; YCCK only changes
    // how libjpeg stores them.
    const bool fourInks = options.cmyk || options.ycck;
    const int channels = options.gray ? 1 : fourInks ? 4 : 3;
    return libjpegBytes(width, height, channels, options.gray ? JCS_GRAYSCALE : fourInks ? JCS_CMYK : JCS_RGB, samples,
                        [&](jpeg_compress_struct& c) {
                            if (options.ycck) jpeg_set_colorspace(&c, JCS_YCCK);
                            // TRUE keeps the quantization tables within baseline's 8-bit limit.
                            jpeg_set_quality(&c, options.quality, TRUE);
                            if (options.progressive) jpeg_simple_progression(&c);
                            c.restart_interval = options.restartInterval;
                            c.arith_code = options.arithmetic ? TRUE : FALSE;
                        });
}

std::string tiffBytes(int width, int height, int channels, const std::vector<uint8_t>& samples, bool bigEndian,
                      int compression, int rowsPerStrip) {
    // libtiff writes through seeks; a scratch file is the simplest sink.
    TempDir dir;
    const std::string path = dir.file("fixture.tif");
    // The mode's "b" or "l" sets the file's byte order to big- or little-endian.
    TIFF* tif = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    if (!tif) throw std::runtime_error("tiff open failed");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One or two channels are written as gray, 0 black; three or four are written as RGB.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(compression));
    // A rowsPerStrip of 0 or below puts the whole image in a single strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip > 0 ? rowsPerStrip : height));
    // Marks the last channel as unassociated alpha, so a reader does not take it for a colour.
    if (channels == 4 || channels == 2) {
        uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    const size_t rowBytes = size_t(width) * channels;
    std::vector<uint8_t> row(rowBytes);  // an encoder may change the row it is given
    for (int y = 0; y < height; ++y) {
        std::memcpy(row.data(), samples.data() + y * rowBytes, rowBytes);
        // The handle is closed before throwing; the TempDir then removes the file.
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
            TIFFClose(tif);
            throw std::runtime_error("tiff write failed");
        }
    }
    TIFFClose(tif);
    // The bytes are read only after TIFFClose, which finishes writing the file.
    return readFile(path);
}

std::string bilevelTiffBytes(int width, int height, const std::vector<uint8_t>& rows, int compression) {
    TempDir dir;
    const std::string path = dir.file("fixture.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "wl");
    if (!tif) throw std::runtime_error("tiff open failed");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    // MINISWHITE makes a 0 bit white and a 1 bit black.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(compression));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    // Rows are whole bytes: a width of 10 takes 2 bytes a row.
    const size_t rowBytes = (size_t(width) + 7) / 8;
    for (int y = 0; y < height; ++y) {
        // `rows` must hold height × rowBytes bytes.
        std::vector<uint8_t> row(rows.begin() + y * rowBytes, rows.begin() + (y + 1) * rowBytes);
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
            TIFFClose(tif);
            throw std::runtime_error("tiff write failed");
        }
    }
    TIFFClose(tif);
    return readFile(path);
}

// libtiff reads through a file; a scratch one holds the bytes.
std::vector<uint8_t> libtiffRgba(const std::string& bytes) {
    TempDir dir;
    const std::string path = dir.file("reference.tif");
    writeFile(path, bytes);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // Bytes libtiff cannot open give an empty result, the same as a failed read.
    if (!tif) return {};
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
    // The last argument makes libtiff stop at the first error rather than return a partial raster.
    const int ok = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1);
    TIFFClose(tif);
    if (!ok) return {};
    std::vector<uint8_t> rgba(raster.size() * 4);
    for (size_t i = 0; i < raster.size(); ++i) {
        const uint32_t p = raster[i];
        // Unpacks each packed 32-bit pixel with libtiff's macros into separate R, G, B and A
        // bytes.
        rgba[i * 4] = uint8_t(TIFFGetR(p)), rgba[i * 4 + 1] = uint8_t(TIFFGetG(p));
        rgba[i * 4 + 2] = uint8_t(TIFFGetB(p)), rgba[i * 4 + 3] = uint8_t(TIFFGetA(p));
    }
    return rgba;
}

}  // namespace testsupport
