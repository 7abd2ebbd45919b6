// Drawing and file-writing helpers of the content generator. Everything is drawn in points and
// rendered once per pixel scale, so the plain and "-hd" variants come from one drawing.
#pragma once
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace content {

// Where generated files go, and the list of what was written (relative names).
struct Output {
    std::string dir;
    std::vector<std::string> written;
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void add(const std::string& name) { written.push_back(name); }
};

using DrawFn = std::function<void(cairo_t*, double scale)>;

// "a.png" + "-hd" -> "a-hd.png".
std::string withSuffix(const std::string& name, const std::string& suffix);

// A w x h point drawing rendered at the given pixel scale (transparent background).
cairo_surface_t* renderSurface(double wPts, double hPts, double scale, const DrawFn& draw);

// Writes straight-alpha RGBA PNG (no time or text chunks, fixed compression).
bool writePng(cairo_surface_t* surface, const std::string& path);
bool writeJpeg(cairo_surface_t* surface, const std::string& path, int quality);

// Renders a drawing at scale 1 under `name` and at scale 2 under the "-hd" name.
void emitPng(Output& out, const std::string& name, double wPts, double hPts, const DrawFn& draw);
void emitPngAt(Output& out, const std::string& name, double wPts, double hPts, double scale, const DrawFn& draw);
void emitJpeg(Output& out, const std::string& name, double wPts, double hPts, const DrawFn& draw);

// Fonts from the DejaVu family.
enum class Face { Sans, SansBold, CondensedBold, Serif, SerifBold, Mono };
std::string fontFile(Face face);
void setFontDir(const std::string& dir);
const std::string& fontDir();
cairo_font_face_t* cairoFace(Face face);

struct Rgb {
    double r, g, b;
};
Rgb rgb255(int r, int g, int b);
void setColor(cairo_t* cr, Rgb c, double a = 1.0);
// The round 36-point icon button: a filled disc with a white rim.
void iconDisc(cairo_t* cr, Rgb fill, double alpha = 1.0);

// Text anchored at (x, y): ax/ay 0 = left/top, 0.5 = centre, 1 = right/bottom (y grows downward).
void drawText(cairo_t* cr, const std::string& text, Face face, double size, double x, double y, double ax,
              double ay, Rgb fill, double outline = 0, Rgb outlineColor = {0, 0, 0});
// Largest size <= maxSize at which the text fits the width.
double fitTextSize(cairo_t* cr, const std::string& text, Face face, double maxSize, double maxWidth);

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

// Deterministic noise and random numbers.
double hashNoise(int x, int y, uint32_t seed);          // [0, 1)
double valueNoise(double x, double y, uint32_t seed);    // smooth, [0, 1)
struct Lcg {
    uint32_t state;
    explicit Lcg(uint32_t seed) : state(seed) {}
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    double uniform() { return (next() >> 8) * (1.0 / 16777216.0); }  // [0, 1)
    double signedUniform() { return uniform() * 2.0 - 1.0; }
};

}  // namespace content
