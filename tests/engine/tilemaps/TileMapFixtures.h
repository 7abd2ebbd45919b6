/*
 * Builds the inputs the tile map tests write to disk. TMX text is assembled from nested string
 * builders: map wraps tileset and layer strings, and layer wraps layerData, which packs gids,
 * optionally deflates them and base64-encodes the result. writeTilesPng and tga produce the tile
 * image and the TGA map images. All are inline free functions that keep no state between calls.
 */
#pragma once
// Small tile maps written by the tests: TMX text with base64 layer data (plain, zlib or gzip), a
// tileset image of coloured tiles, and TGA map images.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fixtures/SpriteFixture.h"

namespace tilemaps {

inline std::string base64(const std::string& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Each whole 3-byte group becomes 4 characters of 6 bits each, and the loop stops with 0, 1 or
    // 2 bytes left over.
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8 | uint8_t(in[i + 2]);
        for (int s : {18, 12, 6, 0}) out += abc[(v >> s) & 63];
    }
    // A 1-byte tail gives 2 characters plus "==" and a 2-byte tail 3 plus "=", so the output
    // length is a multiple of 4; for example, 4 bytes give 8 characters.
    if (i + 1 == in.size()) {
        const uint32_t v = uint8_t(in[i]) << 16;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const uint32_t v = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// windowBits 15: zlib; 31: gzip.
inline std::string deflated(const std::string& in, int windowBits) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus 64 spare bytes leaves room for the whole stream in one deflate call with
    // Z_FINISH; the string is then cut to total_out.
    std::string out(deflateBound(&z, uLong(in.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = unsigned(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = unsigned(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string gidBytes(const std::vector<uint32_t>& gids) {
    std::string s;
    // Each gid becomes 4 bytes, least significant first: 258 gives 2, 1, 0, 0.
    for (uint32_t g : gids) s += {char(g), char(g >> 8), char(g >> 16), char(g >> 24)};
    return s;
}

// The text of a <data> element's body for the compression "", "zlib" or "gzip".
inline std::string layerData(const std::vector<uint32_t>& gids, const std::string& compression = "") {
    std::string bytes = gidBytes(gids);
    // Compression acts on the packed bytes before base64, and any name other than "zlib" or "gzip"
    // leaves them plain.
    if (compression == "zlib") bytes = deflated(bytes, 15);
    if (compression == "gzip") bytes = deflated(bytes, 31);
    return base64(bytes);
}

inline std::string layer(const std::string& name, int w, int h, const std::vector<uint32_t>& gids,
                         const std::string& compression = "", const std::string& extra = "",
                         const std::string& properties = "") {
    // The compression attribute is left out for plain data. extra is pasted into the opening tag
    // as is, so it needs its own leading space, and properties is wrapped in <properties> only
    // when non-empty.
    std::string c = compression.empty() ? "" : " compression=\"" + compression + "\"";
    return "<layer name=\"" + name + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"" +
           extra + ">" + (properties.empty() ? "" : "<properties>" + properties + "</properties>") +
           "<data encoding=\"base64\"" + c + ">\n   " + layerData(gids, compression) + "\n  </data></layer>\n";
}

inline std::string tileset(int firstgid, const std::string& image = "tiles.png", int tw = 8, int th = 8,
                           int imageWidth = 32, int imageHeight = 8) {
    // The defaults match the image writeTilesPng makes: 8 x 8 tiles in a 32 x 8 image. The name is
    // "set" followed by firstgid.
    return "<tileset firstgid=\"" + std::to_string(firstgid) + "\" name=\"set" + std::to_string(firstgid) +
           "\" tilewidth=\"" + std::to_string(tw) + "\" tileheight=\"" + std::to_string(th) + "\"><image source=\"" +
           image + "\" width=\"" + std::to_string(imageWidth) + "\" height=\"" + std::to_string(imageHeight) +
           "\"/></tileset>\n";
}

inline std::string map(const std::string& body, int w, int h, int tw = 8, int th = 8,
                       const std::string& orientation = "orthogonal") {
    // body goes in unchanged after the opening <map> tag; w and h count tiles, and tw and th give
    // the tile size.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.0\" orientation=\"" + orientation +
           "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" tilewidth=\"" +
           std::to_string(tw) + "\" tileheight=\"" + std::to_string(th) + "\">\n" + body + "</map>\n";
}

// Four 8 x 8 tiles in a row: red, green, blue, and one whose left half is red and right half green.
inline void writeTilesPng(const std::string& path) {
    testsupport::PngFixture png;
    png.width = 32;
    png.height = 8;
    // PNG colour type 6 is RGBA, so each pixel adds four samples, with alpha always 255.
    png.colorType = 6;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 32; ++x) {
            // x / 8 picks the tile; within tile 3, x % 8 below 4 is the red left half.
            const int tile = x / 8;
            uint8_t r = 0, g = 0, b = 0;
            if (tile == 0 || (tile == 3 && x % 8 < 4)) r = 255;
            if (tile == 1 || (tile == 3 && x % 8 >= 4)) g = 255;
            if (tile == 2) b = 255;
            png.samples.insert(png.samples.end(), {r, g, b, 255});
        }
    }
    testsupport::writePng(path, png);
}

// An uncompressed TGA of `bits` per pixel; `pixels` in the file's own order (blue first), bottom row first.
inline std::string tga(int w, int h, int bits, const std::string& pixels, int type = 2) {
    // The 18-byte header stays zero except for type, size and depth: no image ID, no colour map,
    // and descriptor byte 17 left zero. Width and height are little-endian, so 300 is stored as
    // 44, 1.
    std::string s(18, '\0');
    s[2] = char(type);
    s[12] = char(w & 0xFF);
    s[13] = char(w >> 8);
    s[14] = char(h & 0xFF);
    s[15] = char(h >> 8);
    s[16] = char(bits);
    // The pixels are appended without a length check, so a short string gives a file with fewer
    // pixel bytes than its header declares.
    return s + pixels;
}

}  // namespace tilemaps
