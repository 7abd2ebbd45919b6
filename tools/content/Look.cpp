// Shared look of the game's images: buttons and national flags.
#include "tools/content/Content.h"

#include <cmath>
#include <map>

namespace content {

// Builds the table once, on first call, and returns the same vector each time. Its order sets the
// order in which flag files are written and in which Flag entries are appended to the resource
// list. The code column is the key that drawFlagBody matches.
const std::vector<TeamInfo>& teamTable() {
    static const std::vector<TeamInfo> teams = {
        {"Argentina", "ARG"}, {"Australia", "AUS"}, {"Austria", "AUT"}, {"Belgium", "BEL"},
        {"Brazil", "BRA"},    {"Chile", "CHI"},     {"Colombia", "COL"}, {"Croatia", "CRO"},
        {"England", "ENG"},   {"France", "FRA"},    {"Germany", "GER"},  {"Greece", "GRE"},
        {"Italy", "ITA"},     {"Japan", "JPN"},     {"Netherlands", "NED"}, {"Portugal", "POR"},
        {"Russia", "RUS"},    {"Spain", "ESP"},     {"Sweden", "SWE"},   {"Switzerland", "SUI"},
        {"Uruguay", "URU"},   {"USA", "USA"},
    };
    return teams;
}

// Any kind not matched here, "menu" included, falls through to the blue style below, so a misspelt
// kind silently yields a menu-coloured button.
ButtonStyle buttonStyle(const std::string& kind) {
    if (kind == "go") return {rgb255(90, 200, 70), rgb255(20, 120, 30), rgb255(10, 60, 10), rgb255(255, 255, 255)};
    if (kind == "back") return {rgb255(240, 90, 80), rgb255(160, 20, 20), rgb255(80, 10, 10), rgb255(255, 255, 255)};
    if (kind == "option") return {rgb255(255, 255, 255), rgb255(200, 208, 220), rgb255(40, 60, 110), rgb255(20, 40, 100)};
    if (kind == "warn") return {rgb255(255, 200, 60), rgb255(220, 120, 0), rgb255(110, 50, 0), rgb255(255, 255, 255)};
    if (kind == "street") return {rgb255(120, 120, 130), rgb255(50, 50, 60), rgb255(20, 20, 20), rgb255(255, 230, 0)};
    // "menu"
    return {rgb255(80, 140, 240), rgb255(20, 60, 160), rgb255(10, 25, 80), rgb255(255, 255, 255)};
}

// Draws a w by h button with its top-left at the current origin. The layers are a rounded gradient
// body with a border, a translucent gloss over the upper 42 percent of the height, and the caption
// centred on top.
void drawButton(cairo_t* cr, double w, double h, const std::string& caption, const ButtonStyle& st, double fontSize) {
    // The corner radius is 35 percent of the height, capped at 12; a 40-high button gets min(14,
    // 12) = 12.
    double r = std::min(h * 0.35, 12.0);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(g, 0, st.top.r, st.top.g, st.top.b);
    cairo_pattern_add_color_stop_rgb(g, 1, st.bottom.r, st.bottom.g, st.bottom.b);
    // The path is inset 1.5 on every side so the 2-wide border, which is stroked centred on the
    // path, stays inside the image.
    roundedRect(cr, 1.5, 1.5, w - 3, h - 3, r);
    cairo_set_source(cr, g);
    // fill_preserve keeps the path so the same outline can be stroked. The pattern may be
    // destroyed right after use because cairo_set_source took its own reference.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    setColor(cr, st.border);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // Gloss on the upper half.
    roundedRect(cr, 4, 3.5, w - 8, h * 0.42, r * 0.8);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
    cairo_fill(cr);
    // An empty caption leaves a plain button with no text.
    if (caption.empty()) return;
    // A positive fontSize is the starting size; otherwise the start is half the height capped at
    // 20, so 40 high gives 20. fitTextSize then sizes it against w - 14, leaving 7 on each side.
    double size = fontSize > 0 ? fontSize : std::min(h * 0.5, 20.0);
    size = fitTextSize(cr, caption, Face::CondensedBold, size, w - 14);
    // Components summing below 1.5 (mid-grey is 0.5 each) count as a dark caption, which gets no
    // outline. A light caption gets a 1.3-wide outline in the border colour.
    bool darkText = st.text.r + st.text.g + st.text.b < 1.5;
    drawText(cr, caption, Face::CondensedBold, size, w / 2, h / 2, 0.5, 0.5, st.text, darkText ? 0 : 1.3,
             st.border);
}

namespace {

// Fills an axis-aligned rectangle in one colour; most flag shapes are built from these.
void band(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
    cairo_rectangle(cr, x, y, w, h);
    setColor(cr, c);
    cairo_fill(cr);
}

// Fills a star with the given number of tips. It has 2·points vertices that alternate between the
// outer radius r and the inner radius r·inner.
void star(cairo_t* cr, double cx, double cy, double r, Rgb c, int points = 5, double inner = 0.4) {
    for (int i = 0; i < points * 2; ++i) {
        // Each step turns by π/points. The -π/2 start puts the first tip straight above the
        // centre, because y grows downward.
        double a = -M_PI / 2 + i * M_PI / points;
        double rr = (i % 2 == 0) ? r : r * inner;
        if (i == 0) cairo_move_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
        else cairo_line_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
    }
    cairo_close_path(cr);
    setColor(cr, c);
    cairo_fill(cr);
}

void sun(cairo_t* cr, double cx, double cy, double r, Rgb c) {
    // Sixteen rays: each base spans ±0.12 radians around its angle at 0.7r, and each tip sits at
    // 1.45r. All of them are filled together.
    for (int i = 0; i < 16; ++i) {
        double a = i * M_PI / 8;
        cairo_move_to(cr, cx + r * 0.7 * std::cos(a - 0.12), cy + r * 0.7 * std::sin(a - 0.12));
        cairo_line_to(cr, cx + r * 1.45 * std::cos(a), cy + r * 1.45 * std::sin(a));
        cairo_line_to(cr, cx + r * 0.7 * std::cos(a + 0.12), cy + r * 0.7 * std::sin(a + 0.12));
        cairo_close_path(cr);
    }
    setColor(cr, c);
    cairo_fill(cr);
    // A disc of 0.75r covers the inner ends of the rays.
    cairo_arc(cr, cx, cy, r * 0.75, 0, 2 * M_PI);
    cairo_fill(cr);
    // cairo_fill clears the path, so the same arc is built again before the brown ring is stroked.
    cairo_arc(cr, cx, cy, r * 0.75, 0, 2 * M_PI);
    setColor(cr, rgb255(140, 90, 20));
    cairo_set_line_width(cr, r * 0.08);
    cairo_stroke(cr);
}

// Draws a blue field, white then red diagonals, then the white and red upright crosses, all sized
// from h. Butt caps end the diagonals flush, and the wide strokes spill past the box edges, so the
// caller clips.
void unionJack(cairo_t* cr, double w, double h) {
    Rgb blue = rgb255(1, 33, 105), red = rgb255(200, 16, 46), white = rgb255(255, 255, 255);
    band(cr, 0, 0, w, h, blue);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    setColor(cr, white);
    cairo_set_line_width(cr, h * 0.2);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, w, h);
    cairo_move_to(cr, w, 0);
    cairo_line_to(cr, 0, h);
    cairo_stroke(cr);
    setColor(cr, red);
    cairo_set_line_width(cr, h * 0.067);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, w, h);
    cairo_move_to(cr, w, 0);
    cairo_line_to(cr, 0, h);
    cairo_stroke(cr);
    // The white cross bands are about h/3 wide and the red ones 0.2h, each centred on the middle
    // lines.
    band(cr, w / 2 - h * 0.167, 0, h * 0.333, h, white);
    band(cr, 0, h / 2 - h * 0.167, w, h * 0.333, white);
    band(cr, w / 2 - h * 0.1, 0, h * 0.2, h, red);
    band(cr, 0, h / 2 - h * 0.1, w, h * 0.2, red);
}

// Draws the flag for a three-letter code in the 150 by 100 design box, which drawFlag scales to
// the real size. A code without a design gets a plain grey field.
void drawFlagBody(cairo_t* cr, const std::string& c) {
    // All flags in a 150 x 100 design box.
    const double W = 150, H = 100;
    Rgb white = rgb255(255, 255, 255), red = rgb255(220, 20, 30), blue = rgb255(0, 56, 168),
        black = rgb255(0, 0, 0), yellow = rgb255(255, 205, 0), green = rgb255(0, 140, 69);
    if (c == "ARG") {
        Rgb sky = rgb255(117, 170, 219);
        band(cr, 0, 0, W, H / 3, sky);
        band(cr, 0, H / 3, W, H / 3, white);
        // The last stripe is one point taller so the rounded thirds leave no uncovered seam at the
        // bottom. The other tricolours use the same +1.
        band(cr, 0, 2 * H / 3, W, H / 3 + 1, sky);
        sun(cr, W / 2, H / 2, 9, rgb255(246, 180, 14));
    } else if (c == "AUS") {
        band(cr, 0, 0, W, H, rgb255(1, 33, 105));
        // The Union Jack is clipped to the 75 by 50 upper-left quarter so its wide diagonals stay
        // out of the blue field. save/restore then drops that clip.
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, W / 2, H / 2);
        cairo_clip(cr);
        unionJack(cr, W / 2, H / 2);
        cairo_restore(cr);
        // The seven-pointed stars use an inner ratio of 0.45. The last, smaller star has five
        // points.
        star(cr, W / 4, H * 0.75, 11, white, 7, 0.45);
        star(cr, W * 0.75, H * 0.83, 6, white, 7, 0.45);
        star(cr, W * 0.63, H * 0.45, 6, white, 7, 0.45);
        star(cr, W * 0.75, H * 0.17, 6, white, 7, 0.45);
        star(cr, W * 0.86, H * 0.38, 6, white, 7, 0.45);
        star(cr, W * 0.8, H * 0.55, 3.5, white, 5, 0.45);
    } else if (c == "AUT") {
        band(cr, 0, 0, W, H, rgb255(237, 41, 57));
        band(cr, 0, H / 3, W, H / 3, white);
    } else if (c == "BEL") {
        band(cr, 0, 0, W / 3, H, black);
        band(cr, W / 3, 0, W / 3, H, rgb255(253, 218, 36));
        band(cr, 2 * W / 3, 0, W / 3 + 1, H, rgb255(239, 51, 64));
    } else if (c == "BRA") {
        band(cr, 0, 0, W, H, rgb255(0, 156, 59));
        // A yellow rhombus inset 12 from the sides and 9 from the top and bottom.
        cairo_move_to(cr, W / 2, 9);
        cairo_line_to(cr, W - 12, H / 2);
        cairo_line_to(cr, W / 2, H - 9);
        cairo_line_to(cr, 12, H / 2);
        cairo_close_path(cr);
        setColor(cr, rgb255(255, 223, 0));
        cairo_fill(cr);
        cairo_arc(cr, W / 2, H / 2, 21, 0, 2 * M_PI);
        setColor(cr, rgb255(0, 39, 118));
        cairo_fill(cr);
        // The arc and the dots are clipped to the 21-radius disc, so only a slice of the 44-radius
        // white ring crosses it.
        cairo_save(cr);
        cairo_arc(cr, W / 2, H / 2, 21, 0, 2 * M_PI);
        cairo_clip(cr);
        cairo_arc(cr, W / 2 - 8, H / 2 + 40, 44, 0, 2 * M_PI);
        cairo_set_line_width(cr, 4);
        setColor(cr, white);
        cairo_stroke(cr);
        // Nine dots are scattered by modular steps. For i = 1 the offsets are 37 % 24 = 13 and 13
        // % 14 = 13, which puts a star at (76, 65).
        for (int i = 0; i < 9; ++i) star(cr, W / 2 - 12 + (i * 37 % 24), H / 2 + 2 + (i * 13 % 14), 1.5, white);
        cairo_restore(cr);
    } else if (c == "CHI") {
        band(cr, 0, 0, W, H / 2, white);
        band(cr, 0, H / 2, W, H / 2, rgb255(213, 43, 30));
        // A blue square canton of side H/2 = 50 sits at the upper left, with a star at its centre.
        band(cr, 0, 0, H / 2, H / 2, rgb255(0, 57, 166));
        star(cr, H / 4, H / 4, 11, white);
    } else if (c == "COL") {
        band(cr, 0, 0, W, H / 2, rgb255(252, 209, 22));
        band(cr, 0, H / 2, W, H / 4, rgb255(0, 56, 147));
        band(cr, 0, 3 * H / 4, W, H / 4 + 1, rgb255(206, 17, 38));
    } else if (c == "CRO") {
        band(cr, 0, 0, W, H / 3, rgb255(255, 0, 0));
        band(cr, 0, H / 3, W, H / 3, white);
        band(cr, 0, 2 * H / 3, W, H / 3 + 1, rgb255(23, 23, 150));
        // The shield is 30 wide and 42 tall, with its point at (sx + 15, sy + 42). It becomes the
        // clip for the checker cells.
        double sx = W / 2 - 15, sy = H / 2 - 20, cell = 6;
        cairo_save(cr);
        cairo_move_to(cr, sx, sy);
        cairo_line_to(cr, sx + 30, sy);
        cairo_line_to(cr, sx + 30, sy + 24);
        cairo_curve_to(cr, sx + 30, sy + 36, sx + 15, sy + 42, sx + 15, sy + 42);
        cairo_curve_to(cr, sx + 15, sy + 42, sx, sy + 36, sx, sy + 24);
        cairo_close_path(cr);
        cairo_clip(cr);
        // Seven rows of five 6-point cells cover the 30 by 42 shield exactly. Odd x + y is white,
        // so the top-left cell (0, 0) is red.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 5; ++x) band(cr, sx + x * cell, sy + y * cell, cell, cell, (x + y) % 2 ? white : red);
        cairo_restore(cr);
    } else if (c == "ENG") {
        band(cr, 0, 0, W, H, white);
        band(cr, W / 2 - 10, 0, 20, H, rgb255(206, 17, 36));
        band(cr, 0, H / 2 - 10, W, 20, rgb255(206, 17, 36));
    } else if (c == "FRA") {
        band(cr, 0, 0, W / 3, H, rgb255(0, 35, 149));
        band(cr, W / 3, 0, W / 3, H, white);
        band(cr, 2 * W / 3, 0, W / 3 + 1, H, rgb255(237, 41, 57));
    } else if (c == "GER") {
        band(cr, 0, 0, W, H / 3, black);
        band(cr, 0, H / 3, W, H / 3, rgb255(221, 0, 0));
        band(cr, 0, 2 * H / 3, W, H / 3 + 1, rgb255(255, 206, 0));
    } else if (c == "GRE") {
        Rgb gb = rgb255(13, 94, 175);
        // Nine stripes of H/9, each made 0.5 taller so neighbours overlap with no gap. Even
        // indices are blue.
        for (int i = 0; i < 9; ++i) band(cr, 0, i * H / 9, W, H / 9 + 0.5, i % 2 ? white : gb);
        // The canton has side 5H/9, about 55.6, and spans five stripes. The white cross is one
        // stripe wide and lies on the third stripe from the top and from the left.
        band(cr, 0, 0, 5 * H / 9, 5 * H / 9, gb);
        band(cr, 2 * H / 9, 0, H / 9, 5 * H / 9, white);
        band(cr, 0, 2 * H / 9, 5 * H / 9, H / 9, white);
    } else if (c == "ITA") {
        band(cr, 0, 0, W / 3, H, rgb255(0, 146, 70));
        band(cr, W / 3, 0, W / 3, H, white);
        band(cr, 2 * W / 3, 0, W / 3 + 1, H, rgb255(206, 43, 55));
    } else if (c == "JPN") {
        band(cr, 0, 0, W, H, white);
        cairo_arc(cr, W / 2, H / 2, 30, 0, 2 * M_PI);
        setColor(cr, rgb255(188, 0, 45));
        cairo_fill(cr);
    } else if (c == "NED") {
        band(cr, 0, 0, W, H / 3, rgb255(174, 28, 40));
        band(cr, 0, H / 3, W, H / 3, white);
        band(cr, 0, 2 * H / 3, W, H / 3 + 1, rgb255(33, 70, 139));
    } else if (c == "POR") {
        // Green takes 40 percent of the width, so the emblem is centred on the green-red border at
        // x = 60.
        band(cr, 0, 0, W * 0.4, H, rgb255(0, 102, 0));
        band(cr, W * 0.4, 0, W * 0.6, H, rgb255(255, 0, 0));
        cairo_arc(cr, W * 0.4, H / 2, 20, 0, 2 * M_PI);
        setColor(cr, rgb255(255, 204, 0));
        cairo_set_line_width(cr, 4);
        cairo_stroke(cr);
        roundedRect(cr, W * 0.4 - 10, H / 2 - 12, 20, 24, 6);
        setColor(cr, white);
        cairo_fill_preserve(cr);
        setColor(cr, rgb255(200, 0, 0));
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        // Five small blue rectangles: i % 3 - 1 gives columns -1, 0 and 1, i / 3 gives the row,
        // and the side columns drop 3. So i = 0 lands at (53, 47) and i = 4 at (58, 52).
        for (int i = 0; i < 5; ++i) band(cr, W * 0.4 - 2 + (i % 3 - 1) * 5, H / 2 - 6 + (i / 3) * 8 + (i % 3 == 1 ? 0 : 3), 4, 5,
                                         rgb255(0, 40, 140));
    } else if (c == "RUS") {
        band(cr, 0, 0, W, H / 3, white);
        band(cr, 0, H / 3, W, H / 3, rgb255(0, 57, 166));
        band(cr, 0, 2 * H / 3, W, H / 3 + 1, rgb255(213, 43, 30));
    } else if (c == "ESP") {
        band(cr, 0, 0, W, H, rgb255(198, 11, 30));
        band(cr, 0, H / 4, W, H / 2, rgb255(255, 196, 0));
        roundedRect(cr, W * 0.27, H * 0.36, 16, 22, 5);
        setColor(cr, rgb255(198, 11, 30));
        cairo_fill_preserve(cr);
        setColor(cr, rgb255(170, 120, 0));
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
    } else if (c == "SWE") {
        band(cr, 0, 0, W, H, rgb255(0, 106, 167));
        // The upright yellow bar starts at 5/16 of the width, 46.875, so the cross sits toward the
        // hoist side.
        band(cr, W * 5 / 16, 0, 20, H, rgb255(254, 204, 0));
        band(cr, 0, H / 2 - 10, W, 20, rgb255(254, 204, 0));
    } else if (c == "SUI") {
        band(cr, 0, 0, W, H, rgb255(218, 41, 28));
        band(cr, W / 2 - 9, H / 2 - 30, 18, 60, white);
        band(cr, W / 2 - 30, H / 2 - 9, 60, 18, white);
    } else if (c == "URU") {
        Rgb ub = rgb255(0, 56, 168);
        for (int i = 0; i < 9; ++i) band(cr, 0, i * H / 9, W, H / 9 + 0.5, i % 2 ? ub : white);
        band(cr, 0, 0, 5 * H / 9, 5 * H / 9, white);
        sun(cr, 5 * H / 18, 5 * H / 18, 10, rgb255(252, 209, 22));
    } else if (c == "USA") {
        Rgb r = rgb255(178, 34, 52);
        // Thirteen stripes of H/13 begin and end red. The canton covers the top seven stripes and
        // 40 percent of the width.
        for (int i = 0; i < 13; ++i) band(cr, 0, i * H / 13, W, H / 13 + 0.5, i % 2 ? white : r);
        band(cr, 0, 0, W * 0.4, 7 * H / 13, rgb255(60, 59, 110));
        // Nine rows alternate six and five stars, with the odd rows shifted half a step (5
        // points). That makes 5·6 + 4·5 = 50 stars, spaced 10 apart across and 6.1 down.
        for (int row = 0; row < 9; ++row)
            for (int col = 0; col < (row % 2 ? 5 : 6); ++col)
                star(cr, 5 + col * 10 + (row % 2 ? 5 : 0), 4 + row * 6.1, 2.2, white);
    } else {
        band(cr, 0, 0, W, H, rgb255(128, 128, 128));
        (void)yellow;
        (void)green;
        (void)blue;
    }
}

}  // namespace

// Clips to a rounded rectangle whose radius is 4 percent of the shorter side, then scales the
// design box to w by h. For the 74 by 50 flags the scale is 74/150 ≈ 0.493 across and 0.5 down.
void drawFlag(cairo_t* cr, const std::string& code, double w, double h) {
    cairo_save(cr);
    roundedRect(cr, 0, 0, w, h, std::min(w, h) * 0.04);
    cairo_clip(cr);
    cairo_scale(cr, w / 150.0, h / 100.0);
    drawFlagBody(cr, code);
    // Restoring drops both the clip and the scale, so the sheen and frame are drawn in output
    // units.
    cairo_restore(cr);
    // A light sheen and a thin frame keep white flags visible on white.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, w, h);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.18);
    cairo_pattern_add_color_stop_rgba(g, 0.5, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, 0.12);
    roundedRect(cr, 0, 0, w, h, std::min(w, h) * 0.04);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // The 0.5 inset puts the 1-wide line on pixel centres so it stays sharp just inside the image
    // edge.
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, std::min(w, h) * 0.04);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// Writes one 74 by 50 Flag<code>.png for each team table entry. requiredResources appends the same
// names, so a team added to the table is both drawn and checked.
void generateFlags(Output& out) {
    for (const TeamInfo& t : teamTable()) {
        std::string code = t.code;
        // The code is captured by copy, so the lambda holds its own string rather than a reference
        // to the loop variable.
        emitPng(out, "Flag" + code + ".png", 74, 50, [code](cairo_t* cr, double) { drawFlag(cr, code, 74, 50); });
    }
}

}  // namespace content
