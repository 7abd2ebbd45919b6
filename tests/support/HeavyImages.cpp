/*
 * Builds image files in memory with repeated, empty or very many JPEG scans, noise-filled JPEGs
 * and PNGs, interlaced PNGs, PNGs with many or large extra chunks or with inflated data past their
 * rows, and JPEG or JBIG payloads for TIFF. JPEGs come from libjpeg, through libjpegBytes or
 * straight from coefficients, and are then edited as bytes: scanEnds walks the marker segments to
 * find where each scan starts and ends, and repeatScans copies a run of scans several times. PNGs
 * are assembled chunk by chunk with appendChunk, which adds each chunk's zlib CRC.
 */
#include "support/HeavyImages.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/JpegWriter.h"
#include "support/TiffLayouts.h"

namespace heavyimages {

namespace {

// Where each scan's entropy-coded data ends: at the next marker that is not a restart or stuffing;
// `starts` (optional) gets where each start-of-scan marker is.
std::vector<size_t> scanEnds(const std::string& j, std::vector<size_t>* starts = nullptr) {
    const auto* b = reinterpret_cast<const uint8_t*>(j.data());
    const size_t n = j.size();
    std::vector<size_t> ends;
    // Starts after the two-byte start-of-image marker; every later position must hold a marker,
    // because scan data is skipped by the inner loop, and anything else throws.
    size_t at = 2;
    while (at + 1 < n) {
        if (b[at] != 0xFF) throw std::runtime_error("not at a marker");
        const uint8_t m = b[at + 1];
        // A fill byte 0xFF before a marker is stepped over one byte at a time.
        if (m == 0xFF) {
            ++at;
            continue;
        }
        if (m == 0xD9) break;
        // These markers carry no length field, so only their two bytes are skipped.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            at += 2;
            continue;
        }
        if (m == 0xDA && starts) starts->push_back(at);
        // Other segments carry a big-endian length that counts its own two bytes, so the jump is 2
        // plus the length: FF C4 00 1F moves 33 bytes on. For a start of scan this lands on the
        // first data byte.
        at += 2 + (size_t(b[at + 2]) << 8 | b[at + 3]);
        if (m != 0xDA) continue;
        while (at + 1 < n && !(b[at] == 0xFF && b[at + 1] != 0x00 && (b[at + 1] < 0xD0 || b[at + 1] > 0xD7))) ++at;
        ends.push_back(at);
    }
    return ends;
}

// The scans from `first` on (with the tables before each, but the first's) written `times` times in a row.
std::string repeatScans(const std::string& j, size_t first, unsigned times) {
    std::vector<size_t> starts;
    const std::vector<size_t> ends = scanEnds(j, &starts);
    if (first >= ends.size()) throw std::runtime_error("no such scan");
    // For scan 0 the copy starts at its own marker, leaving the tables before it once in the
    // prefix; otherwise it starts at the previous scan's end, taking the tables in between. With
    // three scans, first 1 and times 3, scans 1 and 2 and their tables appear three times,
    // followed by whatever follows the last scan.
    const size_t from = first == 0 ? starts[0] : ends[first - 1], to = ends.back();
    std::string out = j.substr(0, from);
    out.reserve(from + (to - from) * times + (j.size() - to));
    for (unsigned i = 0; i < times; ++i) out.append(j, from, to - from);
    out.append(j, to, std::string::npos);
    return out;
}

// A negative component means one interleaved scan over components 0 to 2; otherwise the scan
// covers that single component.
jpeg_scan_info scan(int component, int ss, int se, int ah, int al) {
    jpeg_scan_info s{};
    s.comps_in_scan = component < 0 ? 3 : 1;
    for (int c = 0; c < s.comps_in_scan; ++c) s.component_index[c] = component < 0 ? c : component;
    s.Ss = ss, s.Se = se, s.Ah = ah, s.Al = al;
    return s;
}

void appendBig32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += char(v >> shift & 0xFF);
}

// The CRC covers the type and data but not the length field, as PNG requires.
void appendChunk(std::string& png, const char* type, const std::string& data) {
    appendBig32(png, uint32_t(data.size()));
    const size_t start = png.size();
    png.append(type, 4);
    png += data;
    appendBig32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + start), uInt(png.size() - start))));
}

std::string zlibOf(const std::string& data) {
    // compressBound gives room for any input; compress2 then sets `size` to the bytes it wrote.
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), 9) != Z_OK)
        throw std::runtime_error("zlib failed");
    out.resize(size);
    return out;
}

// A display profile's header, laid out as colour-managed files carry it, over zeros.
std::string rgbProfile(size_t size) {
    // The size must be at least 80 bytes, as the last field written ends there; the size field at
    // offset 0 holds the whole profile's length.
    std::string p(size, '\0');
    auto put = [&](size_t at, const char* text) { std::memcpy(&p[at], text, 4); };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = char(v >> (24 - 8 * i) & 0xFF);
    };
    put32(0, uint32_t(size));
    put32(8, 0x02100000);
    put(12, "mntr");
    put(16, "RGB ");
    put(20, "XYZ ");
    put(36, "acsp");
    put32(68, 0x0000F6D6);  // D50
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    return p;
}

}  // namespace

std::string repeatedScanJpeg(unsigned width, unsigned height, RepeatedScan kind, unsigned scans, bool arithmetic) {
    std::vector<jpeg_scan_info> script;
    std::vector<uint8_t> row;
    int components = 1;
    switch (kind) {
        case RepeatedScan::DcFirst: script = {scan(0, 0, 0, 0, 0)}; break;
        case RepeatedScan::AcFirst: script = {scan(0, 0, 0, 0, 0), scan(0, 1, 63, 0, 0)}; break;
        case RepeatedScan::AcRefinement:
            script = {scan(0, 0, 0, 0, 0), scan(0, 1, 63, 0, 1), scan(0, 1, 63, 1, 0)};
            break;
        case RepeatedScan::Sequential:
            script = {scan(0, 0, 63, 0, 0), scan(1, 0, 63, 0, 0), scan(2, 0, 63, 0, 0)};
            components = 3;
            break;
    }
    // `scans` is the script's length plus the extra copies of its last scan.
    if (scans < script.size()) throw std::runtime_error("fewer scans than the script");
    // Every line of the image reuses this one row: grey 0x80, or one fixed colour per pixel for
    // three components.
    for (unsigned x = 0; x < width; ++x) {
        if (components == 1) row.push_back(0x80);
        else row.insert(row.end(), {0x30, 0x90, 0xC0});
    }
    const std::string j = testsupport::libjpegBytes(
        width, height, components, components == 1 ? JCS_GRAYSCALE : JCS_RGB, [&](unsigned) { return row.data(); },
        [&](jpeg_compress_struct& c) {
            c.scan_info = script.data();
            c.num_scans = int(script.size());
            c.arith_code = arithmetic ? TRUE : FALSE;
        });
    // The script's last scan is written this many times: AcRefinement (three scans) with scans 10
    // gives 8 copies of the refinement, ten scans in all.
    const unsigned times = scans - unsigned(script.size()) + 1;
    return times == 1 ? j : repeatScans(j, script.size() - 1, times);
}

std::string longestScriptJpeg(unsigned width, unsigned height, unsigned times) {
    // libjpeg's encoder takes successive approximation down from bit 10 for 8-bit samples.
    constexpr int kTopBit = 10;
    std::vector<jpeg_scan_info> script;
    // One interleaved DC first scan and ten refinements, then a first scan and ten refinements for
    // each of the 63 AC coefficients of each of three components: 11 + 3 * 63 * 11 = 2090 scans.
    script.push_back(scan(-1, 0, 0, 0, kTopBit));
    for (int bit = kTopBit; bit > 0; --bit) script.push_back(scan(-1, 0, 0, bit, bit - 1));
    for (int c = 0; c < 3; ++c)
        for (int k = 1; k < 64; ++k) {
            script.push_back(scan(c, k, k, 0, kTopBit));
            for (int bit = kTopBit; bit > 0; --bit) script.push_back(scan(c, k, k, bit, bit - 1));
        }
    std::vector<uint8_t> samples;
    samples.reserve(size_t(width) * height * 3);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            samples.insert(samples.end(), {uint8_t(x * 255 / width), uint8_t(y * 255 / height), uint8_t((x ^ y) & 0x3F)});
    const std::string j = testsupport::libjpegBytes(width, height, 3, JCS_RGB, samples, [&](jpeg_compress_struct& c) {
        c.scan_info = script.data();
        c.num_scans = int(script.size());
    });
    // repeatScans from scan 1 repeats everything after the first scan, with the tables between,
    // `times` times.
    return times <= 1 ? j : repeatScans(j, 1, times);
}

std::string simpleProgressionJpeg(unsigned width, unsigned height, int components) {
    // Four components are encoded as CMYK; any other count is passed as RGB.
    const bool inks = components == 4;
    std::vector<uint8_t> row;
    for (unsigned x = 0; x < width; ++x)
        for (int c = 0; c < components; ++c) row.push_back(uint8_t(0x40 + 0x30 * c));
    const auto sameRow = [&](unsigned) { return row.data(); };
    return testsupport::libjpegBytes(width, height, components, inks ? JCS_CMYK : JCS_RGB, sameRow, [&](jpeg_compress_struct& c) {
        // Every component is sampled at full resolution, with no chroma subsampling.
        for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        jpeg_simple_progression(&c);
    });
}

std::vector<uint8_t> noiseSamples(unsigned width, unsigned height, int channels, uint32_t seed) {
    std::vector<uint8_t> s(size_t(width) * height * channels);
    // The same seed always gives the same bytes; each byte is the top eight bits of the state
    // after one xorshift step.
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& v : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        v = uint8_t(x >> 24);
    }
    return s;
}

std::string noiseJpeg(unsigned width, unsigned height, bool progressive, bool arithmetic, int quality) {
    return testsupport::libjpegBytes(width, height, 3, JCS_RGB, noiseSamples(width, height, 3), [&](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, quality, TRUE);
        if (progressive) jpeg_simple_progression(&c);
        c.arith_code = arithmetic ? TRUE : FALSE;
    });
}

std::string noisePng(unsigned width, unsigned height) {
    const std::vector<uint8_t> samples = noiseSamples(width, height, 3);
    std::string rows;
    // Each row is its filter byte plus three bytes per pixel: width 10, height 2 needs 62 bytes.
    rows.reserve((size_t(width) * 3 + 1) * height);
    for (unsigned y = 0; y < height; ++y) {
        // Filter byte 0, so each row's bytes are stored unchanged.
        rows += '\0';
        rows.append(reinterpret_cast<const char*>(samples.data()) + size_t(y) * width * 3, size_t(width) * 3);
    }
    uLongf size = compressBound(uLong(rows.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                  uLong(rows.size()), 6) != Z_OK)
        throw std::runtime_error("zlib failed");
    packed.resize(size);
    std::string png("\x89PNG\r\n\x1A\n", 8), header;
    appendBig32(header, width);
    appendBig32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", "");
    return png;
}

std::string lateCoefficientJpeg(unsigned width, unsigned height, unsigned acScans, bool arithmetic) {
    if (acScans == 0) throw std::runtime_error("no AC scan");
    const std::vector<jpeg_scan_info> script = {scan(0, 0, 0, 0, 0), scan(0, 1, 63, 0, 0)};
    jpeg_compress_struct c;
    jpeg_error_mgr jerr;
    c.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = width, c.image_height = height;
    c.input_components = 1, c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    c.scan_info = script.data();
    c.num_scans = int(script.size());
    c.arith_code = arithmetic ? TRUE : FALSE;
    // The coefficients are written as they are, as jpegtran writes them.
    const JDIMENSION across = (width + 7) / 8, down = (height + 7) / 8;
    jvirt_barray_ptr blocks = (*c.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, TRUE, across, down, 1);
    // jpeg_write_coefficients prepares the virtual array, so it is accessed only afterwards.
    jpeg_write_coefficients(&c, &blocks);
    for (JDIMENSION y = 0; y < down; ++y) {
        JBLOCKARRAY row = (*c.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&c), blocks, y, 1, TRUE);
        for (JDIMENSION x = 0; x < across; ++x) {
            std::fill(row[0][x], row[0][x] + DCTSIZE2, JCOEF(0));
            // Every block is zero except its last coefficient, so the AC scan's only nonzero value
            // sits at the end of its band.
            row[0][x][63] = 1;
        }
    }
    jpeg_finish_compress(&c);
    // The bytes are copied before the compressor is destroyed and its memory buffer freed.
    const std::string j(reinterpret_cast<char*>(mem), size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    // Scan 1 is the AC scan, the one copied acScans times.
    return acScans == 1 ? j : repeatScans(j, 1, acScans);
}

std::string restartResyncJpeg(unsigned width, unsigned height, unsigned emptyScans, bool arithmetic, bool wholeLastScan) {
    const std::vector<jpeg_scan_info> script = {scan(0, 0, 0, 0, 0), scan(0, 1, 63, 0, 0)};
    const std::vector<uint8_t> row(width, 0x80);
    const std::string j = testsupport::libjpegBytes(
        width, height, 1, JCS_GRAYSCALE, [&](unsigned) { return row.data(); }, [&](jpeg_compress_struct& c) {
            c.scan_info = script.data();
            c.num_scans = int(script.size());
            c.arith_code = arithmetic ? TRUE : FALSE;
            // In the Huffman case the encoder writes a restart marker after every MCU.
            if (!arithmetic) c.restart_interval = 1;
        });
    std::vector<size_t> starts;
    const std::vector<size_t> ends = scanEnds(j, &starts);
    // The script yields one DC and one AC scan; the edits below depend on that.
    if (ends.size() != 2) throw std::runtime_error("not two scans");
    // The tables and the header of the AC scan, without its data.
    const size_t headerEnd = starts[1] + 2 + (size_t(uint8_t(j[starts[1] + 2])) << 8 | uint8_t(j[starts[1] + 3]));
    // The tables and the header of the AC scan, with no entropy data, so a decoder reaches the
    // next marker at once.
    const std::string emptyScan = j.substr(ends[0], headerEnd - ends[0]);
    std::string out = j.substr(0, ends[0]);
    // Only in the arithmetic case is this segment placed after the DC scan, before the empty
    // scans.
    if (arithmetic) out += std::string("\xFF\xDD\x00\x04\x00\x01", 6);
    for (unsigned i = 0; i < emptyScans; ++i) out += emptyScan;
    // The real AC scan can follow the empty copies; everything after the second scan in `j` is
    // dropped and an end marker is added.
    if (wholeLastScan) out.append(j, ends[0], ends[1] - ends[0]);
    return out + "\xFF\xD9";
}

std::string jpegInTiff(const std::string& jpeg, unsigned width, unsigned height, unsigned tileWidth, unsigned tileLength) {
    testsupport::TiffLayout t;
    t.width = width, t.height = height, t.tileWidth = tileWidth, t.tileLength = tileLength;
    t.compression = COMPRESSION_JPEG;
    // The JPEG bytes become the tiled image's payload for tiffLayoutBytes.
    t.payload = jpeg;
    return testsupport::tiffLayoutBytes(t);
}

std::string jbigPageWithoutTypicalPrediction(unsigned width, unsigned height) {
    // An empty string tells the caller that libtiff was built without the JBIG codec.
    if (!TIFFIsCODECConfigured(COMPRESSION_JBIG)) return "";
    // libtiff writes to a path, so the page goes through a scratch file that is read back and
    // unlinked.
    char path[] = "/tmp/heavy_jbig_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("no scratch file");
    close(fd);
    TIFF* tif = TIFFOpen(path, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JBIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    // One all-zero strip of (width + 7) / 8 bytes per row, holding the whole page.
    std::vector<uint8_t> strip(size_t(width + 7) / 8 * height, 0);
    TIFFWriteEncodedStrip(tif, 0, strip.data(), tmsize_t(strip.size()));
    TIFFClose(tif);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    unlink(path);
    std::string page = bytes.str();
    // libtiff writes the strip first, its bits reversed: the header's options byte (typical
    // prediction of the lowest resolution layer, 0x08) is its 20th.
    constexpr size_t kOptions = 8 + 19;
    if (page.size() <= kOptions) throw std::runtime_error("no JBIG header");
    page[kOptions] = char(uint8_t(page[kOptions]) & ~0x10);
    return page;
}

std::vector<jpeg_scan_info> costliestLegalScript(int components, unsigned scans) {
    constexpr int kTopBit = 10;
    // Eleven DC scans (a first scan and ten refinements) plus, for each component, one AC first
    // scan and ten refinements: three components need 44.
    const unsigned least = 11 + 11 * unsigned(components);
    if (components < 1 || components > 4 || scans < least || scans > 100) throw std::runtime_error("no such script");
    unsigned left = scans - least;
    // At most 62 extra cuts, which split the first component's first AC band into 63 single
    // coefficients.
    const int firstCuts = int(std::min(left, 62u));
    left -= unsigned(firstCuts);
    int refinementCuts[kTopBit] = {};
    // Cuts left over are dealt in turn over the ten refinement passes, starting with bit 10's: one
    // component and 100 scans leaves 78, giving 62 first cuts and 16 split as 2 for each of the
    // first six passes and 1 for each of the last four.
    for (unsigned i = 0; i < left; ++i) ++refinementCuts[i % kTopBit];
    std::vector<jpeg_scan_info> script;
    auto add = [&](int component, int ss, int se, int ah, int al) {
        jpeg_scan_info s{};
        s.comps_in_scan = component < 0 ? components : 1;
        for (int c = 0; c < s.comps_in_scan; ++c) s.component_index[c] = component < 0 ? c : component;
        s.Ss = ss, s.Se = se, s.Ah = ah, s.Al = al;
        script.push_back(s);
    };
    // The band 1-63 in `cuts` + 1 pieces.
    auto bands = [&](int component, int cuts, int ah, int al) {
        // Two cuts give the bands 1-21, 22-42 and 43-63; 62 cuts give each coefficient its own
        // band.
        for (int i = 0; i <= cuts; ++i) add(component, 1 + 63 * i / (cuts + 1), 63 * (i + 1) / (cuts + 1), ah, al);
    };
    add(-1, 0, 0, 0, kTopBit);
    for (int bit = kTopBit; bit > 0; --bit) add(-1, 0, 0, bit, bit - 1);
    // Every component's AC first scan comes before any refinement, and each refinement bit covers
    // every component before the next.
    for (int c = 0; c < components; ++c) bands(c, c == 0 ? firstCuts : 0, 0, kTopBit);
    for (int bit = kTopBit; bit > 0; --bit)
        for (int c = 0; c < components; ++c) bands(c, c == 0 ? refinementCuts[kTopBit - bit] : 0, bit, bit - 1);
    return script;
}

std::string costliestLegalScriptJpeg(unsigned width, unsigned height, int components, bool fullResolution, unsigned scans,
                                     unsigned extraScans) {
    const std::vector<jpeg_scan_info> script = costliestLegalScript(components, scans);
    const J_COLOR_SPACE space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    const std::string j = testsupport::libjpegBytes(width, height, components, space, noiseSamples(width, height, components),
                                                    [&](jpeg_compress_struct& c) {
                                                        jpeg_set_quality(&c, 90, TRUE);
                                                        // Four components are always sampled at full
                                                        // resolution; otherwise only when asked.
                                                        if (fullResolution || components == 4)
                                                            for (int i = 0; i < c.num_components; ++i)
                                                                c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
                                                        c.scan_info = script.data();
                                                        c.num_scans = int(script.size());
                                                    });
    if (extraScans == 0) return j;
    // libjpeg's encoder writes only what its rules allow: the first component's first AC scan (the
    // twelfth), with the tables before it, is written again after it.
    const std::vector<size_t> ends = scanEnds(j);
    // The eleven DC scans are 0 to 10, so scan 11 is the first component's first AC scan; copies
    // of scan 11 and the tables before it, taken from ends[10] to ends[11], are placed straight
    // after it.
    std::string out = j.substr(0, ends[11]);
    for (unsigned i = 0; i < extraScans; ++i) out.append(j, ends[10], ends[11] - ends[10]);
    return out + j.substr(ends[11]);
}

std::string progressiveNoiseJpeg(unsigned width, unsigned height, int components, int quality) {
    return testsupport::libjpegBytes(width, height, components, components == 4 ? JCS_CMYK : JCS_RGB,
                                     noiseSamples(width, height, components), [&](jpeg_compress_struct& c) {
                                         jpeg_set_quality(&c, quality, TRUE);
                                         for (int i = 0; i < c.num_components; ++i)
                                             c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
                                         jpeg_simple_progression(&c);
                                     });
}

std::string interlacedPng(unsigned width, unsigned height, const std::function<const uint8_t*(unsigned y)>& row) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any later error, so one path frees both structs and throws.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed");
    }
    // Each write is appended to `out`, reached through the io pointer; no flush function is
    // needed.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // With Adam7 the count is seven, and each pass is given every row while libpng keeps that
    // pass's pixels.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (unsigned y = 0; y < height; ++y) png_write_row(png, const_cast<uint8_t*>(row(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string interlacedNoisePng(unsigned width, unsigned height) {
    const std::vector<uint8_t> picture = noiseSamples(width, height, 4);
    // Four bytes per pixel, so row y starts at y * width * 4.
    return interlacedPng(width, height, [&](unsigned y) { return picture.data() + size_t(y) * width * 4; });
}

std::string pngWithEmptyDataChunksBeforeItsEnd(const std::string& png, unsigned chunks) {
    // Its image data in one chunk, then cut before the stream's last four bytes (its checksum).
    const std::string whole = pngWithImageDataIn(png, png.size());
    // The chunk's length field sits four bytes before its type.
    const size_t at = whole.find("IDAT") - 4;
    const size_t size = size_t(uint8_t(whole[at])) << 24 | size_t(uint8_t(whole[at + 1])) << 16 |
                        size_t(uint8_t(whole[at + 2])) << 8 | uint8_t(whole[at + 3]);
    const std::string data = whole.substr(at + 8, size);
    std::string out = whole.substr(0, at);
    // All the data but its last four bytes goes first; with chunks 3 the order is that chunk,
    // three empty ones, then the last four bytes.
    appendChunk(out, "IDAT", data.substr(0, size - 4));
    const std::string empty = pngChunk("IDAT", 0);
    out.reserve(whole.size() + empty.size() * chunks + 16);
    for (unsigned i = 0; i < chunks; ++i) out += empty;
    appendChunk(out, "IDAT", data.substr(size - 4));
    // 12 + size skips the original chunk's length, type, data and CRC.
    return out + whole.substr(at + 12 + size);
}

size_t jpegScanCount(const std::string& jpeg) { return scanEnds(jpeg).size(); }

std::string pngChunk(const char* name, size_t inflated) {
    std::string data;
    const std::string type(name, 4);
    // `inflated` counts text or profile bytes before compression: zTXt and iCCP carry them
    // compressed, tEXt and iTXt raw, other types get that many zero bytes.
    if (type == "zTXt") data = std::string("Comment\0\0", 9) + zlibOf(std::string(inflated, 'a'));
    else if (type == "iCCP") data = std::string("ICC profile\0\0", 13) + zlibOf(rgbProfile(inflated));
    else if (type == "tEXt") data = std::string("Comment\0", 8) + std::string(inflated, 'a');
    else if (type == "iTXt") data = std::string("Comment\0\0\0\0\0", 12) + std::string(inflated, 'a');
    else data = std::string(inflated, '\0');
    std::string chunk;
    appendChunk(chunk, name, data);
    return chunk;
}

std::string pngWithChunks(const char* name, unsigned chunks, size_t inflated) {
    std::string png("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    appendBig32(header, 1);
    appendBig32(header, 1);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    appendChunk(png, "IHDR", header);
    // With chunks 0 no chunk is built at all.
    const std::string chunk = chunks > 0 ? pngChunk(name, inflated) : "";
    png.reserve(png.size() + chunk.size() * chunks + 64);
    for (unsigned i = 0; i < chunks; ++i) png += chunk;
    // The one row of the 1x1 image: a filter byte and four samples.
    appendChunk(png, "IDAT", zlibOf(std::string("\0\x20\x40\x60\xFF", 5)));
    appendChunk(png, "IEND", "");
    return png;
}

std::string pngWithImageDataIn(const std::string& png, size_t chunkBytes) {
    std::string before, data, after;
    // Walks the chunks after the signature until fewer than 12 bytes remain; chunks before the
    // first IDAT go before, all other non-IDAT chunks after.
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t size = size_t(uint8_t(png[at])) << 24 | size_t(uint8_t(png[at + 1])) << 16 |
                            size_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        const std::string chunk = png.substr(at, 12 + size);
        if (chunk.compare(4, 4, "IDAT") == 0) data += chunk.substr(8, size);
        else (data.empty() ? before : after) += chunk;
        at += 12 + size;
    }
    std::string out = std::string("\x89PNG\r\n\x1A\n", 8) + before;
    // The joined data is cut into pieces of chunkBytes, the last one shorter: 10 bytes in pieces
    // of 4 give 4, 4 and 2.
    for (size_t at = 0; at < data.size(); at += chunkBytes) appendChunk(out, "IDAT", data.substr(at, chunkBytes));
    return out + after;
}

std::string pngWithDataPastRows(size_t inflated) {
    std::string png = pngWithChunks("tEXt", 0, 0);
    // The signature and header of a 1x1 image, up to the length field of its data chunk.
    std::string out = png.substr(0, png.find("IDAT") - 4);
    // Deflated a piece at a time: the zeros are never held whole.
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("zlib failed");
    std::string data;
    const std::string row("\0\x20\x40\x60\xFF", 5), zeros(1 << 20, '\0');
    auto feed = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        char buffer[1 << 16];
        // A full output buffer may mean deflate holds more, so the loop goes on until one call
        // leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            data.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(row, Z_NO_FLUSH);
    // The zeros follow the row in pieces of at most 1 MiB: 3 MiB and 5 bytes take four feeds.
    for (size_t left = inflated; left > 0;) {
        const size_t n = std::min(left, zeros.size());
        feed(zeros.substr(0, n), Z_NO_FLUSH);
        left -= n;
    }
    // Z_FINISH flushes what deflate still holds and ends the stream.
    feed("", Z_FINISH);
    deflateEnd(&z);
    appendChunk(out, "IDAT", data);
    appendChunk(out, "IEND", "");
    return out;
}

}  // namespace heavyimages
