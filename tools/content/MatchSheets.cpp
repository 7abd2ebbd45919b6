// The match's sprite sheet "Rolm_.png" and the overlay sheet "Hud.png". Every item sits at the
// sheet rectangle (in points) the match cuts it from; tinted pieces are drawn white and grey.
#include "tools/content/Content.h"
#include "tools/content/Projection.h"

#include <cmath>

namespace content {
namespace {

// The half-length of the grass pitch along x. drawGoalBack puts the goal line at x = -kHalfX, so
// the 30-deep net reaches x = -524.
constexpr double kHalfX = 494, kHalfZ = 214, kBlockZ = 43;
// The half-length of the street pitch, used the same way for its goal.
constexpr double kStreetHalfX = 306;

// Fills a rounded box with a horizontal gradient: grey at both edges, brightest at 35 percent
// across. This makes a neutral piece look rounded.
void whiteShadedBox(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_pattern_t* g = cairo_pattern_create_linear(x, 0, x + w, 0);
    cairo_pattern_add_color_stop_rgb(g, 0.0, 0.62, 0.62, 0.62);
    cairo_pattern_add_color_stop_rgb(g, 0.35, 1.0, 1.0, 1.0);
    cairo_pattern_add_color_stop_rgb(g, 0.6, 0.95, 0.95, 0.95);
    cairo_pattern_add_color_stop_rgb(g, 1.0, 0.6, 0.6, 0.6);
    roundedRect(cr, x, y, w, h, r);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

// Draws a black blur with opacity alpha at the centre, 0.8·alpha at 60 percent of the radius and
// zero at the rim. Scaling the unit circle by rx and ry turns the round radial gradient into an
// ellipse, and restore undoes that scale.
void softEllipse(cairo_t* cr, double cx, double cy, double rx, double ry, double alpha) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_pattern_t* g = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, alpha);
    cairo_pattern_add_color_stop_rgba(g, 0.6, 0, 0, 0, alpha * 0.8);
    cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, 0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_restore(cr);
}

// A line through 3D pitch points, drawn into a sprite placed by `f` whose top-left is at (ox, oy).
void line3(cairo_t* cr, const SpriteFrame& f, double ox, double oy, std::initializer_list<std::array<double, 3>> pts) {
    // Each point goes through project3 and then the frame's local mapping, and is offset by the
    // sprite's place in the sheet. The first point starts a new sub-path, and the caller closes,
    // fills or strokes it.
    bool first = true;
    for (auto& p : pts) {
        Pt l = f.local(project3(p[0], p[1], p[2]));
        if (first) cairo_move_to(cr, ox + l.x, oy + l.y);
        else cairo_line_to(cr, ox + l.x, oy + l.y);
        first = false;
    }
}

// The goal without its far post: near post, crossbar, net and back frame of the -x goal.
void drawGoalBack(cairo_t* cr, double ox, double oy, const SpriteFrame& f, double H) {
    // Clipping to the sprite rectangle keeps projected lines from bleeding into neighbouring
    // sprites on the sheet.
    cairo_save(cr);
    cairo_rectangle(cr, ox, oy, f.w, f.h);
    cairo_clip(cr);
    // In pitch units: the net reaches 30 behind the line, the back frame is 22 high, the crossbar
    // 30 high, and the goal 64 wide across z.
    const double depth = 30, backTop = 22, bar = 30, half = 32;
    // xf is the goal line and xb the back of the net; with H = 494 they are -494 and -524.
    double xb = -(H + depth), xf = -H;
    // Net surfaces, lightly filled.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
    // Three quads (near side, back and roof) are closed as separate sub-paths and then filled
    // together at 12 percent white.
    line3(cr, f, ox, oy, {{xf, bar, -half}, {xb, backTop, -half}, {xb, 0, -half}, {xf, 0, -half}});
    cairo_close_path(cr);
    line3(cr, f, ox, oy, {{xb, 0, -half}, {xb, backTop, -half}, {xb, backTop, half}, {xb, 0, half}});
    cairo_close_path(cr);
    line3(cr, f, ox, oy, {{xf, bar, -half}, {xf, bar, half}, {xb, backTop, half}, {xb, backTop, -half}});
    cairo_close_path(cr);
    cairo_fill(cr);
    // Net mesh.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
    cairo_set_line_width(cr, 0.35);
    // Seventeen lines at even z steps of 4 run along the floor, up the back and forward over the
    // roof to the crossbar.
    for (int i = 0; i <= 16; ++i) {
        double z = -half + 2 * half * i / 16.0;
        line3(cr, f, ox, oy, {{xb, 0, z}, {xb, backTop, z}, {xf, bar, z}});
        cairo_stroke(cr);
    }
    // Seven horizontal lines cross the back, from the ground to the top of the frame.
    for (int i = 0; i <= 6; ++i) {
        double t = i / 6.0;
        line3(cr, f, ox, oy, {{xb, backTop * t, -half}, {xb, backTop * t, half}});
        cairo_stroke(cr);
    }
    // Nine steps run from the goal line to the back, each adding an upright on the near side and a
    // line across the roof. The roof height falls linearly from 30 to 22, so at i = 4 it is 26 at
    // x = -509.
    for (int i = 0; i <= 8; ++i) {
        double x = xf + (xb - xf) * i / 8.0, top = bar + (backTop - bar) * i / 8.0;
        line3(cr, f, ox, oy, {{x, 0, -half}, {x, top, -half}});
        cairo_stroke(cr);
        line3(cr, f, ox, oy, {{x, top, -half}, {x, top, half}});
        cairo_stroke(cr);
    }
    // Five sloping lines on the near side join matching fractions of the crossbar height and the
    // back height.
    for (int i = 1; i <= 5; ++i) {
        double t = i / 6.0;
        line3(cr, f, ox, oy, {{xf, bar * t, -half}, {xb, backTop * t, -half}});
        cairo_stroke(cr);
    }
    // Back frame.
    cairo_set_source_rgb(cr, 0.72, 0.72, 0.74);
    // The frame outlines the back and the top edge of the near side in light grey.
    cairo_set_line_width(cr, 1.0);
    line3(cr, f, ox, oy, {{xb, 0, -half}, {xb, backTop, -half}, {xb, backTop, half}, {xb, 0, half}});
    cairo_stroke(cr);
    line3(cr, f, ox, oy, {{xf, bar, -half}, {xb, backTop, -half}});
    cairo_stroke(cr);
    // Near post and crossbar, white with a grey edge.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Each bar is stroked twice, grey at 2.8 and then white at 1.9, leaving a 0.45 grey edge on
    // each side. The crossbar runs one unit past +half.
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.58);
    cairo_set_line_width(cr, 2.8);
    line3(cr, f, ox, oy, {{xf, 0, -half}, {xf, bar, -half}, {xf, bar, half + 1}});
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.9);
    line3(cr, f, ox, oy, {{xf, 0, -half}, {xf, bar, -half}, {xf, bar, half + 1}});
    cairo_stroke(cr);
    // Restoring drops the clip along with the caps, widths and colours set here.
    cairo_restore(cr);
}

// Draws a fixed upright 30 high at ox + 9.5, from oy + 4.5 down to oy + 34.5. The w and h
// arguments play no part.
void drawFarPost(cairo_t* cr, double ox, double oy, double w, double h) {
    // The far post stands behind the players; shared by both pitch sizes, placed between the two.
    double x = ox + 9.5, top = oy + 4.5, bottom = oy + 34.5;
    (void)w;
    (void)h;
    // Grey at 2.6 under white at 1.7 leaves a 0.45 grey edge on each side of the post.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.58);
    cairo_set_line_width(cr, 2.6);
    cairo_move_to(cr, x, bottom);
    cairo_line_to(cr, x, top);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.7);
    cairo_move_to(cr, x, bottom);
    cairo_line_to(cr, x, top);
    cairo_stroke(cr);
}

// Draws a pole 22 above base, grey then white, carrying a yellow cloth 9 wide and 6 tall with an
// orange patch in its upper corner next to the pole.
void drawCornerFlag(cairo_t* cr, double ox, double oy, double poleX, double base, bool clothLeft) {
    double top = base - 22;
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    cairo_set_line_width(cr, 1.3);
    cairo_move_to(cr, ox + poleX, oy + base);
    cairo_line_to(cr, ox + poleX, oy + top);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 0.8);
    cairo_move_to(cr, ox + poleX, oy + base);
    cairo_line_to(cr, ox + poleX, oy + top);
    cairo_stroke(cr);
    // dir mirrors every x offset, so the cloth is drawn to the left when clothLeft is set and to
    // the right otherwise.
    double dir = clothLeft ? -1 : 1;
    double x0 = ox + poleX + dir * 0.4;
    cairo_move_to(cr, x0, oy + top);
    cairo_curve_to(cr, x0 + dir * 3, oy + top - 1, x0 + dir * 6, oy + top + 1, x0 + dir * 9, oy + top);
    cairo_line_to(cr, x0 + dir * 9, oy + top + 6);
    cairo_curve_to(cr, x0 + dir * 6, oy + top + 7, x0 + dir * 3, oy + top + 5, x0, oy + top + 6);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1.0, 0.82, 0.0);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.8, 0.2, 0.0);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.9, 0.25, 0.0);
    // min picks the left edge whichever way the cloth points; with dir = -1 the 4.5-wide patch
    // spans x0 - 4.5 to x0.
    cairo_rectangle(cr, std::min(x0, x0 + dir * 4.5), oy + top + 0.5, 4.5, 2.7);
    cairo_fill(cr);
}

// Fills a vertical gradient from 1.15 down to 0.8 times the back colour, adds a dark 1-wide frame
// inset by 0.5, and centres the text starting from size 11, fitted to w - 8.
void drawBoard(cairo_t* cr, double x, double y, double w, double h, Rgb back, Rgb fore, const std::string& text) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgb(g, 0, back.r * 1.15, back.g * 1.15, back.b * 1.15);
    cairo_pattern_add_color_stop_rgb(g, 1, back.r * 0.8, back.g * 0.8, back.b * 0.8);
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
    cairo_stroke(cr);
    double size = fitTextSize(cr, text, Face::CondensedBold, 11, w - 8);
    drawText(cr, text, Face::CondensedBold, size, x + w / 2, y + h / 2, 0.5, 0.5, fore);
}

// Draws a chain-link fence clipped to its rectangle: crossing diagonals every 6 points, top and
// bottom rails, and 3-wide posts.
void drawFence(cairo_t* cr, double x, double y, double w, double h) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, 0.8, 0.82, 0.85, 0.4);
    cairo_set_line_width(cr, 0.6);
    // Starting at d = -h lets diagonals that begin left of the rectangle still cross its left
    // part. Each pair forms an X spanning h across.
    for (double d = -h; d < w + h; d += 6) {
        cairo_move_to(cr, x + d, y + 3);
        cairo_line_to(cr, x + d + h, y + h);
        cairo_move_to(cr, x + d + h, y + 3);
        cairo_line_to(cr, x + d, y + h);
    }
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.45, 0.47, 0.5);
    cairo_set_line_width(cr, 2.2);
    cairo_move_to(cr, x, y + 3);
    cairo_line_to(cr, x + w, y + 3);
    cairo_move_to(cr, x, y + h - 1.5);
    cairo_line_to(cr, x + w, y + h - 1.5);
    cairo_stroke(cr);
    // Posts start at x + 2 and repeat every 67.8 while they are still inside the width.
    for (double px = x + 2; px < x + w; px += 67.8) {
        cairo_rectangle(cr, px, y + 1, 3, h - 1);
        cairo_set_source_rgb(cr, 0.38, 0.4, 0.43);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// Head pictures: a shaded sphere with hair, eyes and mouth seen from facing angle psi (degrees;
// 0 faces +x, 90 the viewer). Rendered per pixel with 4x4 supersampling.
void drawHead(cairo_surface_t* s, double scale, double cellX, double cellY, double psiDeg, bool backView) {
    // Writes premultiplied ARGB32 pixels straight into the surface memory. Pending cairo drawing
    // is flushed first and the surface is marked dirty at the end. The surface must be an image
    // surface in that format, and the cell times scale must lie inside it.
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    double psi = psiDeg * M_PI / 180.0;
    // This is the facing in the horizontal plane: psi = 90 gives (0, 1), toward the viewer along
    // +z. The back view forces (0, -1).
    double fx = std::cos(psi), fz = std::sin(psi);
    if (backView) fx = 0, fz = -1;
    double lx = -fz, lz = fx;  // lateral axis
    auto norm3 = [](double& a, double& b, double& c) {
        double l = std::sqrt(a * a + b * b + c * c);
        a /= l, b /= l, c /= l;
    };
    // The eye directions lean 0.36 sideways either way from the facing and 0.12 up; the mouth
    // leans 0.42 down. All of them are normalised so their dot products with a normal are cosines.
    double e1x = fx * 0.93 + lx * 0.36, e1y = 0.12, e1z = fz * 0.93 + lz * 0.36;
    double e2x = fx * 0.93 - lx * 0.36, e2y = 0.12, e2z = fz * 0.93 - lz * 0.36;
    double mx = fx, my = -0.42, mz = fz;
    norm3(e1x, e1y, e1z);
    norm3(e2x, e2y, e2z);
    norm3(mx, my, mz);
    // Light comes from the left, from above and toward the viewer.
    double Lx = -0.4, Ly = 0.6, Lz = 0.7;
    norm3(Lx, Ly, Lz);
    // Converts the cell origin and size to pixels: at scale 2, a cell at (500, 188) starts at
    // pixel (1000, 376) and is 24 pixels square.
    int x0 = (int)std::lround(cellX * scale), y0 = (int)std::lround(cellY * scale);
    int n = (int)std::lround(12 * scale);
    // The sphere of radius 5.3 points is centred at (6, 6.3) in its 12-point cell, so it sits
    // slightly low.
    const double radius = 5.3;
    for (int py = 0; py < n; ++py) {
        for (int px = 0; px < n; ++px) {
            double acc[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    // Takes the centres of a 4 by 4 sample grid, converts them to points, shifts
                    // them to the sphere centre and divides by the radius. Samples with r2 >= 1
                    // are outside the head.
                    double u = ((px + (sx + 0.5) / 4) / scale - 6.0) / radius;
                    double v = ((py + (sy + 0.5) / 4) / scale - 6.3) / radius;
                    double r2 = u * u + v * v;
                    if (r2 >= 1) continue;
                    // Gives the unit normal on the visible hemisphere. v is negated because image
                    // y grows downward, so ny > 0 means up.
                    double nx = u, ny = -v, nz = std::sqrt(1 - r2);
                    // front is the dot product of the normal's horizontal part with the facing;
                    // below zero the point is on the back of the head.
                    double front = nx * fx + nz * fz;
                    Rgb c = rgb255(236, 188, 150);
                    // Hair covers the top above ny = 0.38, lowered by up to 0.25 toward the back,
                    // and the whole back above ny = -0.55. Eyes and mouth are the points within
                    // about 12.8 degrees (cosine 0.975) of their directions.
                    if (ny > 0.38 - 0.25 * std::max(0.0, -front) || (front < -0.3 && ny > -0.55))
                        c = rgb255(74, 46, 24);
                    else if (nx * e1x + ny * e1y + nz * e1z > 0.975 || nx * e2x + ny * e2y + nz * e2z > 0.975)
                        c = rgb255(25, 25, 30);
                    else if (nx * mx + ny * my + nz * mz > 0.975)
                        c = rgb255(160, 60, 60);
                    // Lambert shading between 0.55 and 1, cut by a quarter near the rim where r2 >
                    // 0.82.
                    double shade = 0.55 + 0.45 * std::max(0.0, nx * Lx + ny * Ly + nz * Lz);
                    if (r2 > 0.82) shade *= 0.75;
                    acc[0] += c.r * shade;
                    acc[1] += c.g * shade;
                    acc[2] += c.b * shade;
                    acc[3] += 1;
                }
            }
            // Coverage is the share of the 16 samples inside the head. A pixel with no hits is
            // left as it was.
            double a = acc[3] / 16.0;
            if (a <= 0) continue;
            uint32_t A = (uint32_t)std::lround(a * 255);
            // The sums are divided by all 16 samples, not by the hits, which multiplies the colour
            // by coverage as premultiplied ARGB32 needs. So 8 full-bright hits give A = 128 and
            // 128 per channel.
            auto ch = [](double v) { return (uint32_t)std::lround(std::min(1.0, v / 16.0) * 255); };
            // Finds the pixel at row y0 + py (stride bytes per row), then 4 bytes per pixel. The
            // write replaces the old pixel instead of blending with it.
            uint32_t* p = (uint32_t*)(data + (size_t)(y0 + py) * stride) + (x0 + px);
            *p = (A << 24) | (ch(acc[0]) << 16) | (ch(acc[1]) << 8) | ch(acc[2]);
        }
    }
    cairo_surface_mark_dirty(s);
}

// Draws the player sheet in points and passes scale to drawHead, which works in pixels. The heads
// are written last and replace any earlier drawing under their pixels.
void drawRolmSheet(cairo_t* cr, double scale) {
    // Head shown before the first facing is known: towards the viewer (drawn per pixel below).
    whiteShadedBox(cr, 0, 13, 8, 11, 2.0);   // chest and hip
    whiteShadedBox(cr, 0, 25, 7, 11, 2.6);   // limbs
    softEllipse(cr, 25, 87.5, 24.5, 7.2, 0.6);  // shadow
    // Ball.
    {
        // The highlight sits up and to the left: the gradient starts at (10.5, 116.5) inside a
        // ball centred at (12, 118).
        cairo_pattern_t* g = cairo_pattern_create_radial(10.5, 116.5, 0.5, 12, 118, 4.8);
        cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(g, 0.7, 0.9, 0.9, 0.9);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.62, 0.62, 0.65);
        cairo_arc(cr, 12, 118, 4.7, 0, 2 * M_PI);
        cairo_set_source(cr, g);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(g);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_set_line_width(cr, 0.45);
        cairo_stroke(cr);
    }
    cairo_arc(cr, 21, 116, 1.0, 0, 2 * M_PI);  // ball spot
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
    cairo_fill(cr);
    cairo_rectangle(cr, 20.3, 115.3, 1.4, 1.4);
    cairo_fill(cr);
    // Direction marker: an arrow pointing along +x.
    cairo_move_to(cr, 43.8, 116.3);
    cairo_line_to(cr, 48.6, 116.3);
    cairo_line_to(cr, 48.6, 113.2);
    cairo_line_to(cr, 53.6, 117.5);
    cairo_line_to(cr, 48.6, 121.8);
    cairo_line_to(cr, 48.6, 118.7);
    cairo_line_to(cr, 43.8, 118.7);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 0.86, 0.1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.2, 0.15, 0);
    cairo_set_line_width(cr, 0.6);
    cairo_stroke(cr);
    // Control marker: 9 frames of a bobbing triangle.
    for (int k = 0; k < 9; ++k) {
        // The bob is 3·sin(kπ/9): 0 at k = 0, about 2.95 at k = 4 and 1.03 at k = 8, so the frames
        // rise and sink back. Frames are 14 apart from x = 0.
        double bob = 3.0 * std::sin(k * M_PI / 9.0);
        double x = 14.0 * k, y = 150.5 + bob;
        cairo_move_to(cr, x + 2, y);
        cairo_line_to(cr, x + 12, y);
        cairo_line_to(cr, x + 7, y + 7.5);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 1, 0.9, 0.15);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.25, 0.15, 0);
        cairo_set_line_width(cr, 0.7);
        cairo_stroke(cr);
    }
    // Corner flags; each pole stands where the corner projects inside its sprite.
    drawCornerFlag(cr, 130, 0, 11.6, 27.3, true);
    drawCornerFlag(cr, 130, 30, 13.4, 29.3, true);
    // The cloths of the flags at x 130 point left and those at x 160 point right. The rows at y 0
    // and y 30 differ in pole position and base.
    drawCornerFlag(cr, 160, 0, 3.4, 27.3, false);
    drawCornerFlag(cr, 160, 30, 1.6, 29.3, false);
    // Goals.
    drawGoalBack(cr, 200, 0, SpriteFrame{-kHalfX - 24, 19, 70, 116, 1.0}, kHalfX);
    // The street goal reuses the same net shape with H = 306, in its own sprite at x 340.
    drawGoalBack(cr, 340, 0, SpriteFrame{-kStreetHalfX - 24 + 10, 19, 80, 116, 0.6}, kStreetHalfX);
    drawFarPost(cr, 300, 10, 14, 40);
    // Advertising boards.
    const char* texts[4] = {"BRONDIX", "PLAY FAIR", "GOAL!", "SOCCER"};
    Rgb backs[4] = {rgb255(20, 60, 170), rgb255(190, 25, 30), rgb255(20, 130, 50), rgb255(230, 120, 0)};
    // Four 120 by 16 boards at x 139, 259, 379 and 499 on row y 124, then a shorter board below at
    // y 144.
    for (int k = 0; k < 4; ++k) drawBoard(cr, 139 + 120 * k, 124, 120, 16, backs[k], rgb255(255, 255, 255), texts[k]);
    drawBoard(cr, 148, 144, 101, 16, rgb255(250, 210, 0), rgb255(20, 30, 90), "BRONDIX CUP");
    // The fence runs 680 wide from y 226 to 274, so in the 681 by 275 sheet only the last row and
    // column stay clear.
    drawFence(cr, 0, 226, 680, 48);
    // Head pictures: index i at x = trunc(500 - 12.5 i), facing (i - 8) * 7 + 3.5 degrees; 40 is the back.
    cairo_surface_t* target = cairo_get_target(cr);
    // Cell (0, 0) holds the head that faces the viewer.
    drawHead(target, scale, 0, 0, 90, false);
    // Worked values: i = 1 sits at x 487 facing -45.5 degrees, i = 3 at x 462, i = 8 at x 400
    // facing 3.5, and i = 40 at x 0, seen from behind.
    for (int i = 1; i <= 40; ++i) {
        double x = std::trunc(500 - 12.5 * i);
        drawHead(target, scale, x, 188, (i - 8) * 7 + 3.5, i == 40);
    }
    (void)kHalfZ;
    (void)kBlockZ;
}

// ---- Overlay sheet ----

void drawJoystick(cairo_t* cr) {
    // A translucent dark disc of radius 46 with a white rim, a faint ring at radius 30, and four
    // outward chevrons.
    cairo_arc(cr, 50, 50, 46, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    cairo_arc(cr, 50, 50, 30, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    for (int k = 0; k < 4; ++k) {
        // Each chevron is drawn at angle 0 and rotated k quarter turns about the centre;
        // save/restore resets the transform and the stroke settings each time.
        cairo_save(cr);
        cairo_translate(cr, 50, 50);
        cairo_rotate(cr, k * M_PI / 2);
        cairo_move_to(cr, 37, -6);
        cairo_line_to(cr, 43, 0);
        cairo_line_to(cr, 37, 6);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        cairo_set_line_width(cr, 2.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
}

void drawKnob(cairo_t* cr) {
    // Draws a knob of radius 19.5 centred at (21.5, 124.5), with its gradient's bright start
    // shifted up-left.
    cairo_pattern_t* g = cairo_pattern_create_radial(16, 118, 2, 21.5, 124.5, 20);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.6, 0.62, 0.68);
    cairo_arc(cr, 21.5, 124.5, 19.5, 0, 2 * M_PI);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.3);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

void drawRoundButton(cairo_t* cr, double cx, double cy, double r, Rgb c, const std::string& caption) {
    // The gradient starts 0.3r left and 0.4r above the centre at the colour plus 0.35, capped at
    // 1, and ends at 0.7 of the colour. Red (0.86, 0.16, 0.16) thus runs from (1, 0.51, 0.51) to
    // (0.60, 0.11, 0.11).
    cairo_pattern_t* g = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.4, r * 0.1, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(g, 0, std::min(1.0, c.r + 0.35), std::min(1.0, c.g + 0.35),
                                     std::min(1.0, c.b + 0.35));
    cairo_pattern_add_color_stop_rgb(g, 1, c.r * 0.7, c.g * 0.7, c.b * 0.7);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    // The caption starts at 13 and is fitted to 1.75r, which is 47.25 for r = 27, then drawn with
    // a dark 1.2 outline.
    double size = fitTextSize(cr, caption, Face::CondensedBold, 13, r * 1.75);
    drawText(cr, caption, Face::CondensedBold, size, cx, cy, 0.5, 0.5, rgb255(255, 255, 255), 1.2,
             rgb255(20, 20, 20));
}

// Draws the overlay sheet at fixed points: stick ring, knob, four action buttons, score board,
// intro strip and side plate.
void drawHudSheet(cairo_t* cr, double) {
    drawJoystick(cr);
    drawKnob(cr);
    // Button column faces, 80 x 120: button 2 above, button 1 below.
    drawRoundButton(cr, 140, 70, 27, rgb255(220, 40, 40), "SHOOT");
    drawRoundButton(cr, 140, 130, 27, rgb255(30, 150, 60), "PASS");
    drawRoundButton(cr, 230, 70, 27, rgb255(230, 120, 0), "SLIDE");
    drawRoundButton(cr, 230, 130, 27, rgb255(40, 90, 200), "PRESS");
    // Score board (0, 200, 155, 20); its middle part from x 100 to 126 stretches when it is extended.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 200, 0, 220);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.8, 0.82, 0.86);
    // Inset by 0.5 so the 1-wide frame is sharp and stays inside the 155 by 20 rectangle.
    roundedRect(cr, 0.5, 200.5, 154, 19, 4);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.25);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 0.2, 0.2, 0.25, 0.5);
    // Two dividers at x 37 and 71 go into one path and are stroked once.
    for (double x : {37.0, 71.0}) {
        cairo_move_to(cr, x, 203);
        cairo_line_to(cr, x, 217);
    }
    cairo_stroke(cr);
    // Intro panel strip (it widens from x 154 both ways up to 73..247) and the side plate. The
    // plates end 112 points out from the centre with the team names 51 points out, so a plate is
    // only as wide as the flag it frames (the flag, 22 points wide, sits on the middle of the
    // cut 3..56), and its inner end carries the strip on to the plate, which leaves room for the
    // longest name.
    auto strip = [cr](double x, double y, double w) {
        // Draws a 29-high strip with a light vertical gradient and 2-high blue rules along its top
        // and bottom edges.
        cairo_pattern_t* s = cairo_pattern_create_linear(0, y, 0, y + 29);
        cairo_pattern_add_color_stop_rgb(s, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(s, 0.5, 0.93, 0.94, 0.96);
        cairo_pattern_add_color_stop_rgb(s, 1, 0.78, 0.8, 0.85);
        cairo_rectangle(cr, x, y, w, 29);
        cairo_set_source(cr, s);
        cairo_fill(cr);
        cairo_pattern_destroy(s);
        cairo_set_source_rgb(cr, 0.15, 0.25, 0.55);
        cairo_rectangle(cr, x, y, w, 2);
        cairo_rectangle(cr, x, y + 27, w, 2);
        cairo_fill(cr);
    };
    // The main strip spans x 60 to 254 and rows 264 to 293.
    strip(60, 264, 194);
    // The plate stands 6 points lower than the strip: the strip's rows 264..293 meet it at 263..292.
    strip(40, 263, 16);
    // The plate is a 31 by 35 rounded box at (14, 266), filled with dark blue and outlined in
    // gold.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 262, 0, 305);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.22, 0.34, 0.7);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.08, 0.14, 0.38);
    roundedRect(cr, 14, 266, 31, 35, 5);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    cairo_set_source_rgb(cr, 0.95, 0.85, 0.3);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
}

void drawPausePanel(cairo_t* cr, double) {
    const double w = 320, h = 190;
    // Inset by 1 so the 2-wide border stays inside the 320 by 190 image.
    roundedRect(cr, 1, 1, w - 2, h - 2, 12);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.92);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.15, 0.25, 0.55);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // Rows are laid out from the bottom: row r at y = 125 - 18 r (points from the bottom).
    for (int r = 0; r < 6; ++r) {
        // Counting from the bottom, row 0 is centred at y 65 and row 5 at y 155. Only even rows
        // get an 18-high tinted band, at y 65, 101 and 137.
        double cy = h - (125 - 18 * r);
        if (r % 2 == 0) {
            cairo_rectangle(cr, 12, cy - 9, w - 24, 18);
            cairo_set_source_rgba(cr, 0.15, 0.25, 0.55, 0.1);
            cairo_fill(cr);
        }
    }
    // No title: the overlay labels the panel, which serves at pause and at full time.
    cairo_set_source_rgba(cr, 0.15, 0.25, 0.55, 0.5);
    cairo_set_line_width(cr, 1);
    // A faint divider 148 above the bottom, at y 42.
    cairo_move_to(cr, 12, h - 148);
    cairo_line_to(cr, w - 12, h - 148);
    cairo_stroke(cr);
}

void drawPauseIcon(cairo_t* cr, double) {
    iconDisc(cr, {0.1, 0.15, 0.3}, 0.75);
    // Two bars, each 4.5 wide and 16 high, at x 11.5 and 20.
    cairo_rectangle(cr, 11.5, 10, 4.5, 16);
    cairo_rectangle(cr, 20, 10, 4.5, 16);
    cairo_fill(cr);
}

void drawReplayIcon(cairo_t* cr, double) {
    iconDisc(cr, {0.1, 0.15, 0.3}, 0.75);
    cairo_set_line_width(cr, 2.5);
    // An arc of radius 9 from -0.35π to 1.35π leaves a 54-degree gap at the top, with the
    // arrowhead beside it. A play triangle is filled in the middle afterwards.
    cairo_arc(cr, 18, 18, 9, -M_PI * 0.35, M_PI * 1.35);
    cairo_stroke(cr);
    cairo_move_to(cr, 24, 6.5);
    cairo_line_to(cr, 27.5, 13.5);
    cairo_line_to(cr, 20, 13.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_move_to(cr, 15.5, 13.5);
    cairo_line_to(cr, 22.5, 18);
    cairo_line_to(cr, 15.5, 22.5);
    cairo_close_path(cr);
    cairo_fill(cr);
}

}  // namespace

void generateMatchSheets(Output& out) {
    // Each sheet is as large as the rectangles cut from it plus one transparent row and column, so a
    // filtered edge blends with transparency as it would inside a larger sheet; the rest of a
    // power-of-two sheet would only take texture memory in every match.
    emitPng(out, "Rolm_.png", 681, 275, drawRolmSheet);
    emitPng(out, "Hud.png", 271, 306, drawHudSheet);
    emitPng(out, "HudPause.png", 320, 190, drawPausePanel);
    emitPng(out, "HudButtonPause.png", 36, 36, drawPauseIcon);
    emitPng(out, "HudButtonReplay.png", 36, 36, drawReplayIcon);
    // The menu style is computed once and captured by copy. The resume button instead looks up its
    // style inside its own lambda.
    ButtonStyle st = buttonStyle("menu");
    emitPng(out, "MenuButton_BackToMenu.png", 120, 40,
            [st](cairo_t* cr, double) { drawButton(cr, 120, 40, "MENU", st); });
    emitPng(out, "MenuButton_Resume.png", 120, 40,
            [](cairo_t* cr, double) { drawButton(cr, 120, 40, "RESUME", buttonStyle("go")); });
}

}  // namespace content
