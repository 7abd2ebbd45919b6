/*
 * Turns drawing callbacks into PNG or JPEG files and supplies the font, text, shape and noise
 * helpers those callbacks use. Each emit call renders once at scale 1 and once at scale 2, writes
 * the second under a "-hd" name, frees the surface, throws if writing fails, and records the file
 * with the output. Both writers first convert cairo's premultiplied pixels to straight alpha. All
 * font paths come from one settable directory, and cairoFace keeps one opened face per Face for
 * the rest of the run.
 */
#include "tools/content/Canvas.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace content {

// Puts the suffix before the last dot anywhere in the string, so "ball.png" with "-hd" becomes
// "ball-hd.png"; a name without a dot just gets the suffix appended.
std::string withSuffix(const std::string& name, const std::string& suffix) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// The pixel size is points times scale, rounded: 36.5 points at scale 2 gives 73 pixels. The
// context is scaled so draw works in points. The caller owns the returned surface.
cairo_surface_t* renderSurface(double wPts, double hPts, double scale, const DrawFn& draw) {
    int w = (int)std::lround(wPts * scale);
    int h = (int)std::lround(hPts * scale);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    draw(cr, scale);
    cairo_destroy(cr);
    // Flushes so that callers can read the pixel data directly.
    cairo_surface_flush(s);
    return s;
}

namespace {

// Straight-alpha RGBA rows from a premultiplied ARGB32 surface.
std::vector<uint8_t> straightRgba(cairo_surface_t* s, int& w, int& h) {
    // Flushes so that any drawing still pending is in the data read below.
    cairo_surface_flush(s);
    w = cairo_image_surface_get_width(s);
    h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = (const uint32_t*)(data + (size_t)y * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t p = row[x];
            unsigned a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            uint8_t* o = &rgba[((size_t)y * w + x) * 4];
            // A fully transparent pixel is written as all zeros, which also avoids dividing by
            // zero.
            if (a == 0) {
                o[0] = o[1] = o[2] = o[3] = 0;
            } else {
                // Undoes premultiplication with rounding: r 64 at a 128 gives (16320 + 64) / 128 =
                // 128. The min caps any channel larger than its alpha at 255.
                o[0] = (uint8_t)std::min(255u, (r * 255 + a / 2) / a);
                o[1] = (uint8_t)std::min(255u, (g * 255 + a / 2) / a);
                o[2] = (uint8_t)std::min(255u, (b * 255 + a / 2) / a);
                o[3] = (uint8_t)a;
            }
        }
    }
    return rgba;
}

}  // namespace

bool writePng(cairo_surface_t* surface, const std::string& path) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba = straightRgba(surface, w, h);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // On an error libpng jumps back here. The structs are freed and the file closed, and the
    // function returns false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each row is w * 4 bytes, which matches 8-bit RGB_ALPHA.
    for (int y = 0; y < h; ++y) png_write_row(png, &rgba[(size_t)y * w * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The result of fclose counts, so a failed final flush is reported as a failure.
    return std::fclose(f) == 0;
}

bool writeJpeg(cairo_surface_t* surface, const std::string& path, int quality) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba = straightRgba(surface, w, h);
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < (size_t)w * h; ++i) {
        // JPEG has no alpha: composite over black as the premultiplied data already is.
        unsigned a = rgba[i * 4 + 3];
        // Multiplies the straight colour by alpha again: 255 at a 128 gives (32640 + 127) / 255 =
        // 128.
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = (uint8_t)((rgba[i * 4 + c] * a + 127) / 255);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Each jpeg_write_scanlines call advances next_scanline, and one row is written per call.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rgb[(size_t)cinfo.next_scanline * w * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

// The surface is destroyed before any throw, so it is freed on success and on failure alike. JPEG
// quality is fixed at 88.
static void emitImage(Output& out, const std::string& name, cairo_surface_t* s, bool jpeg) {
    bool ok = jpeg ? writeJpeg(s, out.path(name), 88) : writePng(s, out.path(name));
    cairo_surface_destroy(s);
    if (!ok) throw std::runtime_error("cannot write " + out.path(name));
    out.add(name);
}

void emitPngAt(Output& out, const std::string& name, double wPts, double hPts, double scale, const DrawFn& draw) {
    emitImage(out, name, renderSurface(wPts, hPts, scale, draw), false);
}

void emitPng(Output& out, const std::string& name, double wPts, double hPts, const DrawFn& draw) {
    emitPngAt(out, name, wPts, hPts, 1.0, draw);
    // draw runs twice. The "-hd" image has twice the pixels for the same drawing in points.
    emitPngAt(out, withSuffix(name, "-hd"), wPts, hPts, 2.0, draw);
}

void emitJpeg(Output& out, const std::string& name, double wPts, double hPts, const DrawFn& draw) {
    emitImage(out, name, renderSurface(wPts, hPts, 1.0, draw), true);
    emitImage(out, withSuffix(name, "-hd"), renderSurface(wPts, hPts, 2.0, draw), true);
}

// setFontDir changes the path for every later fontFile call. Faces that cairoFace has already
// opened stay cached from the old directory.
static std::string& fontDirRef() {
    static std::string dir = "/usr/share/fonts/truetype/dejavu";
    return dir;
}
void setFontDir(const std::string& dir) { fontDirRef() = dir; }
const std::string& fontDir() { return fontDirRef(); }

std::string fontFile(Face face) {
    switch (face) {
        case Face::Sans: return fontDir() + "/DejaVuSans.ttf";
        case Face::SansBold: return fontDir() + "/DejaVuSans-Bold.ttf";
        case Face::CondensedBold: return fontDir() + "/DejaVuSansCondensed-Bold.ttf";
        case Face::Serif: return fontDir() + "/DejaVuSerif.ttf";
        case Face::SerifBold: return fontDir() + "/DejaVuSerif-Bold.ttf";
        case Face::Mono: return fontDir() + "/DejaVuSansMono-Bold.ttf";
    }
    // Reached only for a Face value that the switch does not list.
    return fontDir() + "/DejaVuSans.ttf";
}

// The FreeType library and faces are never released. If opening a face throws, the library stays
// initialised for the next call.
cairo_font_face_t* cairoFace(Face face) {
    // Faces live for the whole run; the generator is a short-lived process.
    static FT_Library library = nullptr;
    static std::map<Face, cairo_font_face_t*> faces;
    auto it = faces.find(face);
    if (it != faces.end()) return it->second;
    if (!library && FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType init failed");
    FT_Face ft = nullptr;
    if (FT_New_Face(library, fontFile(face).c_str(), 0, &ft) != 0)
        throw std::runtime_error("cannot open font " + fontFile(face));
    cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(ft, 0);
    faces[face] = cf;
    return cf;
}

Rgb rgb255(int r, int g, int b) { return Rgb{r / 255.0, g / 255.0, b / 255.0}; }

void setColor(cairo_t* cr, Rgb c, double a) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

void iconDisc(cairo_t* cr, Rgb fill, double alpha) {
    cairo_arc(cr, 18, 18, 16.5, 0, 2 * M_PI);
    setColor(cr, fill, alpha);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
}

// Hinting is off and antialiasing is gray, so glyph metrics are not snapped to pixels and text
// measures the same at both scales.
static void setupFont(cairo_t* cr, Face face, double size) {
    cairo_set_font_face(cr, cairoFace(face));
    cairo_set_font_size(cr, size);
    cairo_font_options_t* opt = cairo_font_options_create();
    cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(opt, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, opt);
    cairo_font_options_destroy(opt);
}

void drawText(cairo_t* cr, const std::string& text, Face face, double size, double x, double y, double ax, double ay,
              Rgb fill, double outline, Rgb outlineColor) {
    // save and restore keep the font, colour and line settings from leaking to the caller.
    cairo_save(cr);
    setupFont(cr, face, size);
    cairo_text_extents_t te;
    cairo_text_extents(cr, text.c_str(), &te);
    // Vertical placement by the capital height so captions centre optically; the baseline sits
    // capH * (1 - ay) below the anchor.
    double capH = size * 0.73;
    // ax is a fraction of the advance: 0 puts the left edge at x, 0.5 centres the text on x, and 1
    // puts the right edge at x.
    double px = x - te.x_advance * ax;
    // For example, size 20 and ay 0.5 give capH 14.6, so the baseline sits 7.3 below y.
    double py = y + capH * (1.0 - ay);
    cairo_move_to(cr, px, py);
    cairo_text_path(cr, text.c_str());
    // The stroke is twice the outline width and the fill is drawn over it, so outline extends only
    // that far outside the glyphs.
    if (outline > 0) {
        setColor(cr, outlineColor);
        cairo_set_line_width(cr, outline * 2);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
    }
    setColor(cr, fill);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Shrinks the size by 0.5 from maxSize until the advance fits. Once the size reaches 4, it is
// returned without being measured. A maxSize of 4 or less is returned unchanged.
double fitTextSize(cairo_t* cr, const std::string& text, Face face, double maxSize, double maxWidth) {
    double size = maxSize;
    cairo_save(cr);
    while (size > 4) {
        setupFont(cr, face, size);
        cairo_text_extents_t te;
        cairo_text_extents(cr, text.c_str(), &te);
        if (te.x_advance <= maxWidth) break;
        size -= 0.5;
    }
    cairo_restore(cr);
    return size;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // The radius is clamped to half the shorter side: w 10, h 6 and r 5 give r 3.
    r = std::min(r, std::min(w, h) / 2);
    // A new sub-path keeps the first arc from being joined by a line to the current point.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Mixes the cell and seed into 32 bits, and the top 24 bits are scaled into [0, 1).
double hashNoise(int x, int y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u ^ (uint32_t)x * 0x85EBCA77u ^ (uint32_t)y * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // h >> 8 is at most 2^24 - 1, so the result is always below 1.
    return (h >> 8) * (1.0 / 16777216.0);
}

// Blends the four corner hashes of the cell. At integer coordinates the result equals hashNoise
// there.
double valueNoise(double x, double y, uint32_t seed) {
    int xi = (int)std::floor(x), yi = (int)std::floor(y);
    double fx = x - xi, fy = y - yi;
    // The weights are eased with 3t² - 2t³: t 0.25 gives 0.15625, and t 0.5 stays 0.5.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = hashNoise(xi, yi, seed), b = hashNoise(xi + 1, yi, seed);
    double c = hashNoise(xi, yi + 1, seed), d = hashNoise(xi + 1, yi + 1, seed);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

}  // namespace content
