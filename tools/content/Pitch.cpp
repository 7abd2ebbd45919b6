// Pitch images: two halves of about 840 x 640 points, grass drawn per pixel in pitch coordinates
// (so stripes and noise stay put across scales) and lines drawn through the match's projection.
#include "tools/content/Content.h"
#include "tools/content/Projection.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <stdexcept>

namespace content {
namespace {

// Settings for one pitch set. The grass branch alternates between the stripe colours a and b. The
// street branch never reads a or b, so FieldStreet passes black for both.
struct PitchLook {
    Rgb a, b;          // stripe colours
    bool checker;      // stripes in both directions
    bool worn;         // bare patches in the goal mouths
    bool street;
};

// Each half is 840 x 640 points of match-layer space. Rows run from layer y = kTop (292) down to
// 292 - 640 = -348, so the vertical centre is -28. The left half covers x -840..0 and the right
// half covers 0..840.
constexpr double kImgW = 840, kImgH = 640, kTop = 292;  // halves centred at (+-420, -28)

Rgb mix(Rgb p, Rgb q, double t) { return Rgb{p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t}; }

// Colour of the ground at pitch point (x, z). The street look gets asphalt, pavement and a brick
// wall. Otherwise z > 282 is the stands and the rest is grass. Both noise terms scale brightness,
// so the result can leave 0..1; fillGround clamps it.
Rgb groundColor(const PitchLook& look, double x, double z) {
    double fine = valueNoise(x / 5.0, z / 5.0, 11) - 0.5;
    double coarse = valueNoise(x / 70.0, z / 70.0, 23) - 0.5;
    if (look.street) {
        double HX = 306, HZ = 151;
        double grit = hashNoise((int)std::floor(x * 1.7), (int)std::floor(z * 1.7), 5) - 0.5;
        Rgb c = rgb255(92, 94, 100);
        if (std::fabs(x) > HX + 6 || std::fabs(z) > HZ + 6) c = rgb255(130, 120, 110);  // pavement
        if (z > HZ + 40) {
            // Brick wall behind the far side.
            double row = std::floor((z - HZ) / 9.0);
            // Each row shifts by 13, half of the 26-unit brick, so rows are staggered.
            double off = std::fmod(std::fabs(x + row * 13.0), 26.0);
            bool mortar = std::fmod(z - HZ, 9.0) < 1.2 || off < 1.5;
            c = mortar ? rgb255(170, 165, 150) : rgb255(150, 70, 50);
        }
        double f = 1 + grit * 0.18 + coarse * 0.12;
        return Rgb{c.r * f, c.g * f, c.b * f};
    }
    if (z > 282) {
        // Stands: a crowd of coloured dots on a dark ground.
        int cx = (int)std::floor(x / 3.0), cz = (int)std::floor(z / 3.0);
        double h = hashNoise(cx, cz, 77);
        Rgb shirts[6] = {rgb255(200, 40, 40), rgb255(240, 240, 240), rgb255(40, 70, 180), rgb255(240, 200, 40),
                         rgb255(60, 150, 60), rgb255(90, 90, 90)};
        // Only hashes below 0.55 become shirts. For example, h = 0.23 gives 23 % 6 = 5, the grey
        // shirt.
        Rgb c = h < 0.55 ? shirts[(int)(h * 100) % 6] : rgb255(35, 38, 45);
        return mix(c, rgb255(30, 32, 40), 0.35);
    }
    Rgb c;
    // The +2000 offset keeps the quotient positive, so band % 2 is 0 or 1 and not -1. For example,
    // x = -30 gives floor(1970 / 55) = 35, which is odd, so the band is dark.
    int band = (int)std::floor((x + 2000.0) / 55.0);
    bool light = band % 2 == 0;
    // The checker look flips the x parity with bands 43 units deep in z.
    if (look.checker) light = light != ((int)std::floor((z + 2000.0) / 43.0) % 2 == 0);
    c = light ? look.a : look.b;
    // Grass beyond about 530 / 250 is darkened; the touchlines lie at 494 / 214.
    if (std::fabs(x) > 530 || std::fabs(z) > 250) c = mix(c, rgb255(40, 80, 40), 0.35);
    if (look.worn) {
        // Wear is an ellipse around each goal mouth at x = ±470, reaching 40 units in x and 45 in
        // z. Noise breaks its edge, and the blend is capped at 0.8 so some grass always shows.
        for (double gx : {-470.0, 470.0}) {
            double d = std::hypot((x - gx) / 40.0, z / 45.0);
            double wear = std::max(0.0, 1.0 - d) * (0.6 + 0.8 * (valueNoise(x / 9.0, z / 9.0, 41) - 0.3));
            c = mix(c, rgb255(150, 125, 80), std::clamp(wear, 0.0, 0.8));
        }
    }
    double f = 1 + fine * 0.16 + coarse * 0.14;
    return Rgb{c.r * f, c.g * f, c.b * f};
}

// Paints every pixel by mapping its centre back through the projection to pitch coordinates. The
// target must be an image surface with 32-bit pixels. Flush before the raw writes and mark_dirty
// after them keep cairo's view of the pixels consistent.
void fillGround(cairo_t* cr, double scale, double leftX, const PitchLook& look) {
    cairo_surface_t* s = cairo_get_target(cr);
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    for (int py = 0; py < h; ++py) {
        uint32_t* row = (uint32_t*)(data + (size_t)py * stride);
        // Image rows go down while layer y goes up, so py = 0 sits at kTop. At scale 2, row 10
        // maps to 292 - 10.5 / 2 = 286.75.
        double Y = kTop - (py + 0.5) / scale;
        for (int px = 0; px < w; ++px) {
            double X = leftX + (px + 0.5) / scale;
            Pt g = unprojectGround(X, Y);
            Rgb c = groundColor(look, g.x, g.y);
            auto ch = [](double v) { return (uint32_t)std::lround(std::clamp(v, 0.0, 1.0) * 255); };
            // Writes an opaque pixel with red, green and blue in the low 24 bits, alpha forced to
            // 0xFF.
            row[px] = 0xFF000000u | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
        }
    }
    cairo_surface_mark_dirty(s);
}

// Polyline on the ground through pitch points, in the image's point space.
struct LinePainter {
    cairo_t* cr;
    double leftX;
    // Projects a pitch point and shifts it into the image's own points, with x relative to leftX
    // and y flipped from kTop.
    void moveTo(double x, double z, bool first) {
        Pt p = projectGround(x, z);
        double lx = p.x - leftX, ly = kTop - p.y;
        if (first) cairo_move_to(cr, lx, ly);
        else cairo_line_to(cr, lx, ly);
    }
    void segment(double x0, double z0, double x1, double z1) {
        // The projection bends straight pitch lines, so segments are sampled about every 4 units,
        // with at least 2 steps. For example, the 988-unit touchline gets 247 steps.
        int n = std::max(2, (int)(std::hypot(x1 - x0, z1 - z0) / 4));
        for (int i = 0; i <= n; ++i) moveTo(x0 + (x1 - x0) * i / n, z0 + (z1 - z0) * i / n, i == 0);
        cairo_stroke(cr);
    }
    void arc(double cx, double cz, double rx, double rz, double a0, double a1) {
        int n = 96;
        for (int i = 0; i <= n; ++i) {
            double a = a0 + (a1 - a0) * i / n;
            moveTo(cx + rx * std::cos(a), cz + rz * std::sin(a), i == 0);
        }
        cairo_stroke(cr);
    }
    // The radius is in image points and is not projected, so spots stay round.
    void spot(double x, double z, double r) {
        Pt p = projectGround(x, z);
        cairo_arc(cr, p.x - leftX, kTop - p.y, r, 0, 2 * M_PI);
        cairo_fill(cr);
    }
};

void drawLines(cairo_t* cr, double leftX, bool street) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    LinePainter L{cr, leftX};
    if (street) {
        const double HX = 306, HZ = 151;
        cairo_set_source_rgba(cr, 1, 0.95, 0.8, 0.85);
        cairo_set_line_width(cr, 2.4);
        L.segment(-HX, -HZ, HX, -HZ);
        L.segment(-HX, HZ, HX, HZ);
        L.segment(-HX, -HZ, -HX, HZ);
        L.segment(HX, -HZ, HX, HZ);
        L.segment(0, -HZ, 0, HZ);
        L.arc(0, 0, 55, 50, 0, 2 * M_PI);
        for (double s : {-1.0, 1.0}) {
            L.arc(s * HX, 0, 75, 80, s > 0 ? M_PI / 2 : -M_PI / 2, s > 0 ? 1.5 * M_PI : M_PI / 2);
            L.spot(s * (HX - 60), 0, 2.2);
        }
        L.spot(0, 0, 2.4);
        return;
    }
    // Touchline half-lengths; the same 494 and 214 appear in projectGround.
    const double HX = 494, HZ = 214;
    cairo_set_source_rgba(cr, 1, 1, 1, 0.88);
    cairo_set_line_width(cr, 2.2);
    L.segment(-HX, -HZ, HX, -HZ);
    L.segment(-HX, HZ, HX, HZ);
    L.segment(-HX, -HZ, -HX, HZ);
    L.segment(HX, -HZ, HX, HZ);
    L.segment(0, -HZ, 0, HZ);
    L.arc(0, 0, 86, 80, 0, 2 * M_PI);
    L.spot(0, 0, 2.6);
    for (double s : {-1.0, 1.0}) {
        double line = s * HX;
        // Penalty area: 155 deep, 176 either side of the centre line. The goal area that follows
        // is 52 deep and 80 wide.
        L.segment(line, -176, line - s * 155, -176);
        L.segment(line - s * 155, -176, line - s * 155, 176);
        L.segment(line - s * 155, 176, line, 176);
        L.segment(line, -80, line - s * 52, -80);
        L.segment(line - s * 52, -80, line - s * 52, 80);
        L.segment(line - s * 52, 80, line, 80);
        double spot = line - s * 103.5;
        L.spot(spot, 0, 2.2);
        // The arc outside the penalty area.
        double t = std::acos(std::min(1.0, 51.5 / 86.0));
        if (s < 0) L.arc(spot, 0, 86, 80, -t, t);
        else L.arc(spot, 0, 86, 80, M_PI - t, M_PI + t);
        for (double zs : {-1.0, 1.0}) {
            // Quarter circle inside the pitch at each corner, from along the goal line to along the touchline.
            double a0 = std::atan2(0.0, -s), a1 = std::atan2(-zs, 0.0);
            if (a1 - a0 > M_PI) a1 -= 2 * M_PI;
            if (a0 - a1 > M_PI) a1 += 2 * M_PI;
            L.arc(line, zs * HZ, 9, 9, a0, a1);
        }
    }
}

// One look and one half. Only the worker that takes a job writes its files and error.
struct PitchJob {
    std::string stem;
    PitchLook look;
    int half;
    std::vector<std::string> files;
    std::string error;
};

void renderPitchHalf(const std::string& dir, PitchJob& job) {
    double leftX = job.half == 0 ? -840 : 0;
    std::string name = job.stem + (job.half == 0 ? "L" : "R") + ".jpg";
    PitchLook look = job.look;
    // The draw function is captured by value because it runs once per variant.
    DrawFn draw = [leftX, look](cairo_t* cr, double scale) {
        fillGround(cr, scale, leftX, look);
        drawLines(cr, leftX, look.street);
    };
    // The plain image and the "-sd-hd" one have the same pixel size, so one rendering serves both.
    struct Variant {
        std::vector<std::string> files;
        double scale;
    };
    for (const Variant& v : {Variant{{name, withSuffix(name, "-sd-hd")}, 1.0}, Variant{{withSuffix(name, "-hd")}, 2.0},
                             Variant{{withSuffix(name, "-sd")}, 0.5}}) {
        cairo_surface_t* s = renderSurface(kImgW, kImgH, v.scale, draw);
        for (const std::string& file : v.files) {
            // A failed write records the message but rendering goes on and the name is still
            // listed. generatePitches throws once all workers have finished.
            if (!writeJpeg(s, dir + "/" + file, 85)) job.error = "cannot write " + dir + "/" + file;
            job.files.push_back(file);
        }
        cairo_surface_destroy(s);
    }
}

}  // namespace

void generatePitches(Output& out) {
    std::vector<PitchJob> jobs;
    const std::pair<const char*, PitchLook> sets[] = {
        {"Field1", PitchLook{rgb255(72, 150, 56), rgb255(60, 132, 48), false, false, false}},
        {"Field2", PitchLook{rgb255(52, 128, 58), rgb255(42, 112, 50), true, false, false}},
        {"Field3", PitchLook{rgb255(104, 148, 60), rgb255(92, 134, 54), false, true, false}},
        {"FieldStreet", PitchLook{rgb255(0, 0, 0), rgb255(0, 0, 0), false, false, true}},
    };
    // Four looks times two halves gives eight jobs, in a fixed order.
    for (const auto& set : sets)
        for (int half = 0; half < 2; ++half) jobs.push_back(PitchJob{set.first, set.second, half, {}, {}});
    // Per-pixel grass is the slow part of the generator: four workers share the eight halves.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            // The atomic post-increment hands each index to exactly one worker. The vector is not
            // resized while the workers run, so jobs[i] stays valid.
            for (size_t i; (i = next++) < jobs.size();) renderPitchHalf(out.dir, jobs[i]);
        });
    // Results are read only after every worker has joined.
    for (std::thread& t : workers) t.join();
    for (const PitchJob& job : jobs) {
        // Files are added in job order, not finishing order. Those of earlier jobs are already
        // added when a later job's error is thrown.
        if (!job.error.empty()) throw std::runtime_error(job.error);
        for (const std::string& f : job.files) out.add(f);
    }
}

}  // namespace content
