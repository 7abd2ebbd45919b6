// The game screens' images: launch images, menu backgrounds (568 x 384 points: the 480 x 320
// design area with room for tall phones and tablets), buttons with captions, glows, skill bars,
// rank marks, trophies, grounds and help pictures.
#include "tools/content/Content.h"
#include "tools/content/Projection.h"

#include <cmath>
#include <stdexcept>

namespace content {
namespace {

constexpr double kBgW = 568, kBgH = 384;
constexpr double kDesignX = (kBgW - 480) / 2, kDesignY = (kBgH - 320) / 2;

// Design point (x right, y up from the bottom of the 480 x 320 area) -> background canvas point.
Pt design(double x, double yUp) { return Pt{kDesignX + x, kDesignY + 320 - yUp}; }

void stadiumBackdrop(cairo_t* cr, bool street) {
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kBgH);
    if (street) {
        cairo_pattern_add_color_stop_rgb(sky, 0, 0.55, 0.6, 0.68);
        cairo_pattern_add_color_stop_rgb(sky, 0.55, 0.8, 0.78, 0.72);
        cairo_pattern_add_color_stop_rgb(sky, 0.56, 0.45, 0.44, 0.46);
        cairo_pattern_add_color_stop_rgb(sky, 1, 0.3, 0.3, 0.33);
    } else {
        cairo_pattern_add_color_stop_rgb(sky, 0, 0.1, 0.25, 0.55);
        cairo_pattern_add_color_stop_rgb(sky, 0.45, 0.35, 0.6, 0.85);
        cairo_pattern_add_color_stop_rgb(sky, 0.46, 0.16, 0.42, 0.16);
        cairo_pattern_add_color_stop_rgb(sky, 1, 0.1, 0.3, 0.1);
    }
    cairo_rectangle(cr, 0, 0, kBgW, kBgH);
    cairo_set_source(cr, sky);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);
    if (street) {
        // Brick wall across the middle.
        for (int row = 0; row < 10; ++row) {
            double y = 120 + row * 9;
            for (double x = (row % 2) * -13.0; x < kBgW; x += 26) {
                cairo_rectangle(cr, x + 1, y + 1, 24, 7);
                double h = hashNoise((int)x, row, 3);
                cairo_set_source_rgb(cr, 0.55 + 0.1 * h, 0.25 + 0.05 * h, 0.18);
                cairo_fill(cr);
            }
        }
        return;
    }
    // Stands with a crowd, and light masts.
    for (int i = 0; i < 900; ++i) {
        double x = hashNoise(i, 1, 7) * kBgW, y = 110 + hashNoise(i, 2, 7) * 60;
        double h = hashNoise(i, 3, 7);
        cairo_arc(cr, x, y, 1.6, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.4 + 0.6 * h, 0.3 + 0.5 * hashNoise(i, 4, 7), 0.3 + 0.6 * hashNoise(i, 5, 7));
        cairo_fill(cr);
    }
    for (int stripe = 0; stripe < 12; ++stripe) {
        cairo_move_to(cr, stripe * 60 - 100, kBgH);
        cairo_line_to(cr, stripe * 60 - 40, kBgH);
        cairo_line_to(cr, stripe * 50 + 10, 176);
        cairo_line_to(cr, stripe * 50 - 40, 176);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, stripe % 2 ? 0.05 : 0.0);
        cairo_fill(cr);
    }
}

void panel(cairo_t* cr, double x, double y, double w, double h, bool light) {
    roundedRect(cr, x, y, w, h, 10);
    if (light) cairo_set_source_rgba(cr, 1, 1, 1, 0.82);
    else cairo_set_source_rgba(cr, 0, 0, 0.1, 0.55);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, light ? 0.15 : 1, light ? 0.25 : 1, light ? 0.5 : 1, 0.7);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

// The parts of one background, drawn over its backdrop.
void drawParts(cairo_t* cr, const std::string& background) {
    for (const BackgroundPart& p : backgroundParts()) {
        if (p.background != background) continue;
        if (p.kind == BackgroundPart::Title) {
            // The capitals and their outline fill the band's height.
            double size = fitTextSize(cr, p.text, Face::CondensedBold, (p.h - 3) / 0.73, p.w);
            drawText(cr, p.text, Face::CondensedBold, size, p.x + p.w / 2, p.y + p.h / 2, 0.5, 0.5,
                     rgb255(255, 255, 255), 1.5, rgb255(10, 20, 60));
            continue;
        }
        const bool light = p.kind == BackgroundPart::LightPanel;
        panel(cr, p.x, p.y, p.w, p.h, light);
        if (p.text.empty()) continue;
        if (p.textSize > 12)
            drawText(cr, p.text, Face::CondensedBold, p.textSize, p.x + p.w / 2, p.y + p.h / 2, 0.5, 0.5,
                     rgb255(255, 255, 255));
        else
            drawText(cr, p.text, Face::CondensedBold, p.textSize, p.x + 10, p.y + 3, 0, 0, rgb255(20, 40, 100));
    }
}

void emitBackground(Output& out, const std::string& name, const DrawFn& draw) {
    emitJpeg(out, name, kBgW, kBgH, draw);
}

// Landscape artwork drawn onto a portrait canvas turned a quarter clockwise, as launch images are stored.
void launchArt(cairo_t* cr, double w, double h) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.1, 0.3, 0.65);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.05, 0.35, 0.1);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    double size = fitTextSize(cr, "BRONDIX", Face::CondensedBold, h * 0.28, w * 0.8);
    drawText(cr, "BRONDIX", Face::CondensedBold, size, w / 2, h * 0.45, 0.5, 0.5, rgb255(255, 255, 255), size * 0.06,
             rgb255(10, 20, 60));
    drawText(cr, "SOCCER", Face::SansBold, size * 0.3, w / 2, h * 0.68, 0.5, 0.5, rgb255(255, 220, 0), size * 0.02,
             rgb255(10, 20, 60));
}

void emitLaunch(Output& out, const std::string& name, double wLand, double hLand, double scale, bool portrait) {
    if (!portrait) {
        emitPngAt(out, name, wLand, hLand, scale, [=](cairo_t* cr, double) { launchArt(cr, wLand, hLand); });
        return;
    }
    emitPngAt(out, name, hLand, wLand, scale, [=](cairo_t* cr, double) {
        cairo_translate(cr, hLand, 0);
        cairo_rotate(cr, M_PI / 2);
        launchArt(cr, wLand, hLand);
    });
}

void logo(cairo_t* cr, double) {
    const double w = 260, h = 80;
    drawText(cr, "BRONDIX", Face::CondensedBold, fitTextSize(cr, "BRONDIX", Face::CondensedBold, 58, w - 70), 70,
             h / 2 + 2, 0, 0.5, rgb255(255, 255, 255), 3, rgb255(10, 30, 90));
    // A ball beside the word.
    cairo_arc(cr, 34, h / 2, 27, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // Pentagon patches, the outer ones cut by the ball's edge.
    auto pentagon = [cr](double cx, double cy, double r, double turn) {
        for (int k = 0; k < 5; ++k) {
            double a = turn + k * 2 * M_PI / 5;
            if (k == 0) cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
            else cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        }
        cairo_close_path(cr);
        cairo_fill(cr);
    };
    cairo_save(cr);
    cairo_arc(cr, 34, h / 2, 26, 0, 2 * M_PI);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    pentagon(34, h / 2, 8.5, -M_PI / 2);
    for (int i = 0; i < 5; ++i) {
        double a = -M_PI / 2 + M_PI / 5 + i * 2 * M_PI / 5;
        pentagon(34 + 24 * std::cos(a), h / 2 + 24 * std::sin(a), 9, a);
    }
    cairo_restore(cr);
}

void iconButton(cairo_t* cr, Rgb color, const std::string& glyph) {
    iconDisc(cr, color);
    double size = fitTextSize(cr, glyph, Face::SansBold, 18, 26);
    drawText(cr, glyph, Face::SansBold, size, 18, 18, 0.5, 0.5, rgb255(255, 255, 255));
}

// The main menu's ranking button is the panel its wins line and five ranking rows stand on: the
// menu puts its centre level with the first ranking row, against the window's right edge, so the
// panel moves with the edge of every screen width. The caption sits on its top edge, above the
// wins line; the rows fill the body (ranks from 10 points in, scores ending 10 points short of
// the edge).
constexpr double kRankingW = 140, kRankingH = 128;

void rankingPanel(cairo_t* cr, const ButtonStyle& st) {
    panel(cr, 4, 14, kRankingW - 8, kRankingH - 16, false);
    cairo_save(cr);
    cairo_translate(cr, 30, 2);
    drawButton(cr, 80, 22, "RANKING", st, 13);
    cairo_restore(cr);
}

// The sound button's caption stands left of centre, under the strike-through the menu draws
// across it while sound is off.
void soundButton(cairo_t* cr, const ButtonStyle& st) {
    drawButton(cr, 110, 44, "", st);
    double size = fitTextSize(cr, "SOUND", Face::CondensedBold, 20, 46);
    drawText(cr, "SOUND", Face::CondensedBold, size, 45, 22, 0.5, 0.5, st.text);
}

// The glow is added to a button or flag at its lower-left corner with an anchor of about
// (0.13, 0.4) and a scale of 1.2-1.3, so the halo is drawn where the item's centre then lands.
void glow(cairo_t* cr, double) {
    cairo_save(cr);
    cairo_translate(cr, 50, 29);
    cairo_scale(cr, 49, 27);
    cairo_pattern_t* g = cairo_pattern_create_radial(0, 0, 0.3, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 0.95, 0.4, 0.9);
    cairo_pattern_add_color_stop_rgba(g, 0.6, 1, 0.85, 0.2, 0.55);
    cairo_pattern_add_color_stop_rgba(g, 1, 1, 0.8, 0.1, 0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_restore(cr);
}

void skillBar(cairo_t* cr, double) {
    // Cells of 16 points: five filled ones from x 0, then empty ones; a cut of 80 shows five cells.
    for (int k = 0; k < 14; ++k) {
        bool filled = k < 5;
        roundedRect(cr, k * 16 + 1.5, 1.5, 13, 12, 3);
        if (filled) cairo_set_source_rgb(cr, 0.15, 0.75, 0.2);
        else cairo_set_source_rgb(cr, 0.78, 0.8, 0.82);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.1, 0.2, 0.1);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
}

void rankMark(cairo_t* cr, int dir) {
    if (dir == 0) {
        cairo_rectangle(cr, 3, 6, 10, 4);
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    } else {
        double tip = dir > 0 ? 2 : 14, base = dir > 0 ? 13 : 3;
        cairo_move_to(cr, 8, tip);
        cairo_line_to(cr, 14, base);
        cairo_line_to(cr, 2, base);
        cairo_close_path(cr);
        if (dir > 0) cairo_set_source_rgb(cr, 0.2, 0.85, 0.2);
        else cairo_set_source_rgb(cr, 0.95, 0.2, 0.15);
    }
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void arrowUp(cairo_t* cr, double) {
    cairo_move_to(cr, 20, 1);
    cairo_line_to(cr, 38, 19);
    cairo_line_to(cr, 2, 19);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 0.85, 0.1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.3, 0.2, 0);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

// A cup of w x cupH points (drawn in units of 100 x 100) over its plate, which carries the caption.
struct Plate {
    double x, y, w, h;
};
void trophy(cairo_t* cr, double w, double cupH, Rgb metal, const Plate& plate, const std::string& caption) {
    cairo_save(cr);
    cairo_scale(cr, w / 100.0, cupH / 100.0);
    cairo_pattern_t* g = cairo_pattern_create_linear(15, 0, 85, 0);
    cairo_pattern_add_color_stop_rgb(g, 0, metal.r * 0.6, metal.g * 0.6, metal.b * 0.6);
    cairo_pattern_add_color_stop_rgb(g, 0.4, std::min(1.0, metal.r * 1.3), std::min(1.0, metal.g * 1.3),
                                     std::min(1.0, metal.b * 1.3));
    cairo_pattern_add_color_stop_rgb(g, 1, metal.r * 0.55, metal.g * 0.55, metal.b * 0.55);
    // Cup, handles, stem and base.
    cairo_move_to(cr, 18, 8);
    cairo_line_to(cr, 82, 8);
    cairo_curve_to(cr, 82, 50, 66, 68, 54, 72);
    cairo_line_to(cr, 54, 92);
    cairo_line_to(cr, 70, 100);
    cairo_line_to(cr, 30, 100);
    cairo_line_to(cr, 46, 92);
    cairo_line_to(cr, 46, 72);
    cairo_curve_to(cr, 34, 68, 18, 50, 18, 8);
    cairo_close_path(cr);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.25, 0.2, 0.05);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 6);
    cairo_set_source(cr, g);
    cairo_arc(cr, 18, 30, 13, M_PI / 2, 3 * M_PI / 2);
    cairo_stroke(cr);
    cairo_arc_negative(cr, 82, 30, 13, M_PI / 2, -M_PI / 2);
    cairo_stroke(cr);
    cairo_pattern_destroy(g);
    cairo_restore(cr);
    cairo_rectangle(cr, plate.x, plate.y, plate.w, plate.h);
    cairo_set_source_rgb(cr, 0.25, 0.15, 0.08);
    cairo_fill(cr);
    if (!caption.empty())
        drawText(cr, caption, Face::CondensedBold, plate.h * 0.7, plate.x + plate.w / 2, plate.y + plate.h / 2, 0.5,
                 0.5, rgb255(255, 230, 150));
}

// The small trophy's plate: the screen writes the final place ("22.Rank", 25 x 7 points) centred
// 32 points below the picture's centre, so the plate is centred there.
constexpr Plate kSmallPlate{14, 73, 52, 18};

void ground(cairo_t* cr, bool street) {
    const double w = 400, h = 70;
    cairo_save(cr);
    cairo_translate(cr, w / 2, h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    if (street) {
        cairo_pattern_add_color_stop_rgb(g, 0, 0.45, 0.45, 0.48);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.3, 0.3, 0.33);
    } else {
        cairo_pattern_add_color_stop_rgb(g, 0, 0.35, 0.7, 0.3);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.15, 0.45, 0.15);
    }
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    if (!street) {
        cairo_save(cr);
        cairo_translate(cr, w / 2, h / 2);
        cairo_scale(cr, w / 2 - 30, h / 2 - 12);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
    }
}

// Help pictures, 420 x 160. The manual one has an attack and a defence column; the screen puts
// controller button images over the control icons at (35, 14), (35, 41), (28, 100) and the same
// + 200 (from the picture's lower-left corner) when a controller is connected.
void helpPicture(cairo_t* cr, bool automatic) {
    const double w = 420, h = 160;
    panel(cr, 1, 1, w - 2, h - 2, true);
    auto at = [h](double yUp) { return h - yUp; };
    auto text = [&](const std::string& t, double x, double yUp, double size, double ax = 0) {
        drawText(cr, t, Face::SansBold, size, x, at(yUp), ax, 0.5, rgb255(20, 30, 70));
    };
    auto roundIcon = [&](double x, double yUp, Rgb c) {
        cairo_arc(cr, x, at(yUp), 11, 0, 2 * M_PI);
        setColor(cr, c);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
    };
    auto stickIcon = [&](double x, double yUp) {
        cairo_arc(cr, x, at(yUp), 16, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
        cairo_fill(cr);
        cairo_arc(cr, x + 4, at(yUp) - 3, 7, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.85, 0.86, 0.9);
        cairo_fill(cr);
    };
    if (automatic) {
        text("AUTO RUN", w / 2, 138, 16, 0.5);
        text("Tap the pitch: your player runs there", w / 2, 100, 13, 0.5);
        text("Tap a team-mate: pass to him", w / 2, 72, 13, 0.5);
        text("Tap in front of the goal: shoot", w / 2, 44, 13, 0.5);
        return;
    }
    for (int col = 0; col < 2; ++col) {
        double x0 = col * 200;
        bool attack = col == 0;
        text(attack ? "ATTACK" : "DEFENCE", x0 + 100, 140, 15, 0.5);
        // Each text stands a little above its button's middle: the help screen writes the keys that
        // do the same below it.
        stickIcon(x0 + 28, 100);
        text("Run", x0 + 56, 106, 12);
        roundIcon(x0 + 35, 41, attack ? rgb255(220, 40, 40) : rgb255(40, 90, 200));
        text(attack ? "Shoot (hold: harder)" : "Press the ball carrier", x0 + 56, 47, 11);
        roundIcon(x0 + 35, 14, attack ? rgb255(30, 150, 60) : rgb255(230, 120, 0));
        text(attack ? "Pass (hold: longer)" : "Slide tackle", x0 + 56, 20, 11);
    }
    cairo_set_source_rgba(cr, 0.15, 0.25, 0.55, 0.5);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, 205, 12);
    cairo_line_to(cr, 205, h - 12);
    cairo_stroke(cr);
}

}  // namespace

const std::vector<BackgroundPart>& backgroundParts() {
    // Design rectangles (x, top, width, height, y up) on the canvas. Every part stays inside the
    // 480 x 320 design area, which every device shows; the band above 296 is the title's, and
    // nothing comes below 52, where the lower corners hold the screens' Back and Next buttons.
    static const std::vector<BackgroundPart> parts = [] {
        std::vector<BackgroundPart> v;
        auto add = [&v](const std::string& bg, BackgroundPart::Kind kind, double x, double top, double w, double h,
                        const std::string& text = "", double textSize = 0) {
            Pt p = design(x, top);
            v.push_back(BackgroundPart{bg, kind, p.x, p.y, w, h, text, textSize});
        };
        auto title = [&add](const std::string& bg, const std::string& text) {
            add(bg, BackgroundPart::Title, 20, 316, 440, 16, text);
        };
        for (bool street : {false, true}) {
            const std::string pre = street ? "Menu_Street_" : "Menu";
            add(pre + "Loading.jpg", BackgroundPart::DarkPanel, 110, 190, 260, 60, "LOADING...", 30);
            title(pre + "Fast1.jpg", street ? "STREET SOCCER" : "QUICK GAME");
            // Strips at 265 and 132 (flags, names below them), skill rows at 206 and 74.
            add(pre + "Fast1.jpg", BackgroundPart::LightPanel, 10, 296, 460, 104, "YOUR TEAM", 10);
            add(pre + "Fast1.jpg", BackgroundPart::LightPanel, 10, 164, 460, 106, "OPPONENT", 10);
            title(pre + "Options.jpg", "OPTIONS");
            // Button rows at 237, 172 and 110.
            add(pre + "Options.jpg", BackgroundPart::LightPanel, 20, 273, 440, 58, "RUNNING", 10);
            add(pre + "Options.jpg", BackgroundPart::LightPanel, 20, 208, 440, 58, "DIFFICULTY", 10);
            add(pre + "Options.jpg", BackgroundPart::LightPanel, 20, 146, 440, 58, "MATCH LENGTH", 10);
            // Flags at 230, the shirt buttons at 165 under them.
            title(pre + "Shirt.jpg", "CHOOSE YOUR SHIRTS");
            // Each team's HOME and AWAY pair: x 38-228 and 252-442.
            add(pre + "Shirt.jpg", BackgroundPart::DarkPanel, 30, 194, 206, 52);
            add(pre + "Shirt.jpg", BackgroundPart::DarkPanel, 244, 194, 206, 52);
        }
        // Strip at 140, skill row at 80.
        title("MenuSeason1.jpg", "NEW SEASON: CHOOSE YOUR TEAM");
        add("MenuSeason1.jpg", BackgroundPart::LightPanel, 10, 200, 460, 140);
        // The table (rows fade out past 94 and 270, arrows at 81 and 281, points up to 151), and the
        // information beside it (player's flag at 295, opponent's flag at 190, skill rows at 138 to
        // 108, or the trophy).
        add("MenuSeason2.jpg", BackgroundPart::DarkPanel, 20, 292, 160, 228);
        add("MenuSeason2.jpg", BackgroundPart::LightPanel, 236, 314, 240, 234);
        title("MenuHelp.jpg", "HELP & TRAINING");
        return v;
    }();
    return parts;
}

const std::vector<PicturePanel>& picturePanels() {
    static const std::vector<PicturePanel> panels = {
        // The ranking rows' body under the RANKING caption.
        {"MenuStart_WorldRanking.png", 4, 14, kRankingW - 8, kRankingH - 16},
        // The small trophy's plate, which carries the final place.
        {"pokal_Small.png", kSmallPlate.x, kSmallPlate.y, kSmallPlate.w, kSmallPlate.h},
        // The manual controls, which carry the keys beside their buttons.
        {"Help1.png", 1, 1, 418, 158},
    };
    return panels;
}

void generateScreens(Output& out) {
    // Launch images.
    emitLaunch(out, "Default.png", 480, 320, 1, true);
    emitLaunch(out, "Default-hd.png", 480, 320, 2, true);
    emitLaunch(out, "Default-568h@2x.png", 568, 320, 2, true);
    emitLaunch(out, "Default~ipad.png", 1024, 768, 1, false);

    // Backgrounds.
    for (const char* name : {"MenuLoading.jpg", "MenuFast1.jpg", "MenuOptions.jpg", "MenuShirt.jpg", "MenuStart.jpg",
                             "MenuSeason1.jpg", "MenuSeason2.jpg", "MenuHelp.jpg", "Menu_Street_Loading.jpg",
                             "Menu_Street_Fast1.jpg", "Menu_Street_Options.jpg", "Menu_Street_Shirt.jpg"}) {
        const std::string file = name;
        const bool street = file.rfind("Menu_Street_", 0) == 0;
        emitBackground(out, file, [file, street](cairo_t* cr, double) {
            stadiumBackdrop(cr, street);
            drawParts(cr, file);
        });
    }

    // Buttons.
    ButtonStyle menu = buttonStyle("menu"), go = buttonStyle("go"), back = buttonStyle("back"),
                option = buttonStyle("option"), warn = buttonStyle("warn");
    struct Btn {
        const char* file;
        double w, h;
        const char* caption;
        ButtonStyle style;
    };
    const Btn buttons[] = {
        {"MenuStart_QuickGame.png", 180, 44, "QUICK GAME", menu},
        {"MenuStart_Season.png", 180, 44, "SEASON", menu},
        {"MenuStart_HelpTraining.png", 180, 44, "HELP & TRAINING", menu},
        {"MenuStart_StreetSoccer.png", 180, 44, "STREET SOCCER", buttonStyle("street")},
        {"MenuStart_MoreGames.png", 110, 44, "MORE GAMES", option},
        {"buttonBuy.png", 110, 36, "GET IT", go},
        {"watchTrailer.png", 110, 36, "TRAILER", option},
        {"MenuButton_Back.png", 120, 40, "BACK", back},
        {"MenuButton_Next.png", 120, 40, "NEXT", go},
        {"MenuButton_Start.png", 120, 40, "START", go},
        {"MenuButton_Options.png", 120, 40, "OPTIONS", menu},
        {"MenuButton_Reset.png", 120, 40, "RESET SEASON", warn},
        {"MenuButton_ResetSure.png", 120, 40, "SURE? RESET!", back},
        {"MenuButton_ManualRun.png", 104, 36, "MANUAL RUN", option},
        {"MenuButton_AutoRun.png", 104, 36, "AUTO RUN", option},
        {"MenuButton_Easy.png", 96, 36, "EASY", option},
        {"MenuButton_Medium.png", 96, 36, "MEDIUM", option},
        {"MenuButton_Hard.png", 96, 36, "HARD", option},
        {"MenuButton_5m.png", 96, 36, "5 MIN", option},
        {"MenuButton_8m.png", 96, 36, "8 MIN", option},
        {"MenuButton_15m.png", 96, 36, "15 MIN", option},
        {"MenuButton_30m.png", 96, 36, "30 MIN", option},
        {"MenuButton_ColorFirst.png", 90, 36, "HOME", option},
        {"MenuButton_ColorSecond.png", 90, 36, "AWAY", option},
    };
    for (const Btn& b : buttons) {
        Btn copy = b;
        emitPng(out, b.file, b.w, b.h, [copy](cairo_t* cr, double) { drawButton(cr, copy.w, copy.h, copy.caption, copy.style); });
    }
    emitPng(out, "MenuStart_Sound.png", 110, 44, [option](cairo_t* cr, double) { soundButton(cr, option); });
    emitPng(out, "MenuStart_WorldRanking.png", kRankingW, kRankingH,
            [warn](cairo_t* cr, double) { rankingPanel(cr, warn); });
    emitPng(out, "MenuStart_Logo.png", 260, 80, logo);
    emitPng(out, "MenuStart_IconFacebook.png", 36, 36, [](cairo_t* cr, double) { iconButton(cr, rgb255(59, 89, 152), "f"); });
    emitPng(out, "MenuStart_IconTwitter.png", 36, 36, [](cairo_t* cr, double) { iconButton(cr, rgb255(29, 161, 242), "t"); });
    emitPng(out, "MenuStart_IconWWW.png", 36, 36, [](cairo_t* cr, double) { iconButton(cr, rgb255(40, 150, 60), "w"); });
    emitPng(out, "MenuButton_Glow.png", 100, 80, glow);
    emitPng(out, "Bar.png", 256, 16, skillBar);
    emitPng(out, "RankUp.png", 16, 16, [](cairo_t* cr, double) { rankMark(cr, 1); });
    emitPng(out, "RankDown.png", 16, 16, [](cairo_t* cr, double) { rankMark(cr, -1); });
    emitPng(out, "RankEqual.png", 16, 16, [](cairo_t* cr, double) { rankMark(cr, 0); });
    emitPng(out, "Arrow.png", 40, 20, arrowUp);
    emitPng(out, "pokal_Large.png", 120, 150,
            [](cairo_t* cr, double) { trophy(cr, 120, 120, rgb255(230, 180, 40), Plate{26.4, 120, 67.2, 24}, "1."); });
    emitPng(out, "pokal_Mid.png", 100, 125,
            [](cairo_t* cr, double) { trophy(cr, 100, 100, rgb255(200, 200, 210), Plate{22, 100, 56, 20}, "2."); });
    // Any place below the second: the screen writes it on the plate.
    emitPng(out, "pokal_Small.png", 80, 100, [](cairo_t* cr, double) {
        trophy(cr, 80, kSmallPlate.y, rgb255(200, 120, 60), kSmallPlate, "");
    });
    emitPng(out, "MenuLawn.png", 400, 70, [](cairo_t* cr, double) { ground(cr, false); });
    emitPng(out, "MenuStreet.png", 400, 70, [](cairo_t* cr, double) { ground(cr, true); });
    emitPng(out, "Help1.png", 420, 160, [](cairo_t* cr, double) { helpPicture(cr, false); });
    emitPng(out, "Help2.png", 420, 160, [](cairo_t* cr, double) { helpPicture(cr, true); });
}

}  // namespace content
