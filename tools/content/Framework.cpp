// The framework's resources: the default sprite sheet and its frame list, controller button
// images, the message border, splash images, Game Center banner images, the menu data file with
// the other-titles layer, the bundled more-games list, and the statistics digits.
#include "tools/content/Content.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace content {
namespace {

// Serialises root to XML and always frees the tree before checking the result, so the caller hands
// over ownership of root whether or not this succeeds. On a failed serialisation or write it
// throws std::runtime_error, and the name is recorded in out only after the file was written.
void writePlist(Output& out, const std::string& name, plist_t root) {
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root, &xml, &len);
    plist_free(root);
    if (!xml) throw std::runtime_error("cannot serialise " + name);
    std::ofstream f(out.path(name), std::ios::binary | std::ios::trunc);
    f.write(xml, len);
    std::free(xml);
    if (!f) throw std::runtime_error("cannot write " + out.path(name));
    out.add(name);
}

// Formats a rectangle in the nested-brace form the frame lists use; for example (2, 2, 32, 32)
// gives "{{2,2},{32,32}}". The stream's default formatting drops trailing zeros, so whole numbers
// print without a decimal point.
std::string rectText(double x, double y, double w, double h) {
    std::ostringstream s;
    s << "{{" << x << "," << y << "},{" << w << "," << h << "}}";
    return s.str();
}
// Same brace form for a size alone; for example 256 x 128 gives "{256,128}".
std::string sizeText(double w, double h) {
    std::ostringstream s;
    s << "{" << w << "," << h << "}";
    return s.str();
}

// ---- Default sprite sheet ----

struct Frame {
    // Key of the frame in the sheet's plist, which is also the name the game looks the image up
    // by.
    std::string name;
    double w, h;
    // Called with the frame's own size after the sheet has clipped to the frame and translated the
    // origin to its corner.
    std::function<void(cairo_t*, double, double)> draw;  // draws into (0,0,w,h)
    // Top-left corner in sheet points; stays 0 until emitDefaultSheet packs the frames.
    double x = 0, y = 0;
};

// A light grey rounded bar that tints well: a horizontal gradient, brightest 40% of the way
// across, under a dark 0.8-point outline.
void limb(cairo_t* cr, double w, double h) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.62, 0.62, 0.62);
    cairo_pattern_add_color_stop_rgb(g, 0.4, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.6, 0.6, 0.6);
    // The half-point inset keeps the outline inside the frame's clip. A radius of 45% of the
    // shorter side makes the ends almost round; for example an 11-point-wide arm gets a radius of
    // 4.95.
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, std::min(w, h) * 0.45);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
}

// A shaded disc with an eye on the right and a band of hair across the top, used for both figures'
// heads.
void headFrame(cairo_t* cr, double w, double h) {
    // The half-point margin keeps the 0.8-point outline inside the frame.
    double r = std::min(w, h) / 2 - 0.5;
    // The gradient's centre sits up and to the left of the disc's centre, so the light appears to
    // come from the upper left.
    cairo_pattern_t* g = cairo_pattern_create_radial(w * 0.4, h * 0.4, r * 0.1, w / 2, h / 2, r);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.98, 0.82, 0.7);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.75, 0.55, 0.42);
    cairo_arc(cr, w / 2, h / 2, r, 0, 2 * M_PI);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgb(cr, 0.3, 0.2, 0.15);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    // The eye at 62% across and 42% down puts the face towards +x.
    cairo_arc(cr, w * 0.62, h * 0.42, r * 0.12, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_fill(cr);
    // With y pointing down, angles from 1.05 pi to 1.95 pi run over the top of the circle. The
    // thick stroke (35% of the radius) draws the hair there, over the earlier outline.
    cairo_arc(cr, w / 2, h / 2, r, M_PI * 1.05, M_PI * 1.95);
    cairo_set_source_rgb(cr, 0.3, 0.2, 0.1);
    cairo_set_line_width(cr, r * 0.35);
    cairo_stroke(cr);
}

// The order of this list sets the packing order on the sheet, and so where each frame lands.
std::vector<Frame> defaultFrames() {
    std::vector<Frame> f;
    // A 4 x 4 checkerboard with a '?' on it, magenta wherever x + y is odd, so a missing image
    // stands out.
    f.push_back({"missingImage.png", 32, 32, [](cairo_t* cr, double w, double h) {
                     for (int y = 0; y < 4; ++y)
                         for (int x = 0; x < 4; ++x) {
                             cairo_rectangle(cr, x * w / 4, y * h / 4, w / 4, h / 4);
                             if ((x + y) % 2) cairo_set_source_rgb(cr, 1, 0, 1);
                             else cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
                             cairo_fill(cr);
                         }
                     drawText(cr, "?", Face::SansBold, 22, w / 2, h / 2, 0.5, 0.5, rgb255(255, 255, 255), 1.5,
                              rgb255(0, 0, 0));
                 }});
    // Diagonal stripes every 4 points. They start at x = -4 so that the first stripe also covers
    // the left edge.
    f.push_back({"rope.png", 16, 6, [](cairo_t* cr, double w, double h) {
                     roundedRect(cr, 0, 0.5, w, h - 1, 2.5);
                     cairo_set_source_rgb(cr, 0.62, 0.48, 0.3);
                     cairo_fill(cr);
                     cairo_set_source_rgb(cr, 0.4, 0.28, 0.15);
                     cairo_set_line_width(cr, 1);
                     for (double x = -4; x < w; x += 4) {
                         cairo_move_to(cr, x, h);
                         cairo_line_to(cr, x + 4, 0);
                     }
                     cairo_stroke(cr);
                 }});
    // Simple ragdoll parts, drawn light so colours can tint them.
    struct Part {
        const char* name;
        double w, h;
    };
    const Part simple[] = {
        {"ragdollTorsoUpper.png", 24, 20},   {"ragdollTorsoMiddle.png", 22, 16}, {"ragdollTorsoLower.png", 22, 16},
        // Arms lie along x, like the arm bodies of both figures.
        {"ragdollUpperArmLeft.png", 30, 11}, {"ragdollUpperArmRight.png", 30, 11},
        {"ragdollLowerArmLeft.png", 28, 10}, {"ragdollLowerArmRight.png", 28, 10},
        {"ragdollUpperLegLeft.png", 12, 26}, {"ragdollUpperLegRight.png", 12, 26},
        {"ragdollLowerLegLeft.png", 10, 26}, {"ragdollLowerLegRight.png", 10, 26},
    };
    // The ragdoll heads reuse headFrame; every other ragdoll part reuses limb.
    f.push_back({"ragdollHead.png", 24, 24, headFrame});
    for (const Part& p : simple) f.push_back({p.name, p.w, p.h, limb});
    // Detailed figure parts, sized from their body outlines (about 100 points per unit).
    const Part detailed[] = {
        {"ragdollDetailedThigh.png", 18, 31},    {"ragdollDetailedCalf.png", 12, 40},
        {"ragdollDetailedFoot.png", 25, 11},     {"ragdollDetailedUpperArm.png", 11, 28},
        {"ragdollDetailedLowerArm.png", 7, 24},  {"ragdollDetailedHand.png", 10, 16},
        {"ragdollDetailedNeck.png", 12, 6},      {"ragdollDetailedChest.png", 22, 25},
        {"ragdollDetailedStomach.png", 21, 19},  {"ragdollDetailedPelvis.png", 25, 18},
    };
    f.push_back({"ragdollDetailedHead.png", 23, 23, headFrame});
    for (const Part& p : detailed) f.push_back({p.name, p.w, p.h, limb});
    return f;
}

// Packs the frames in rows (shelf packing) with a 2-point gap, then writes one PNG in two scales
// and one plist per scale that describes the frames.
void emitDefaultSheet(Output& out) {
    std::vector<Frame> frames = defaultFrames();
    const double sheetW = 256;
    double x = 2, y = 2, rowH = 0;
    for (Frame& f : frames) {
        // Starts a new row when the frame would pass the right gap. A frame wider than 252 points
        // would still overflow, even at the start of a row. For example, missingImage sits at x 2
        // and leaves x at 36; rope then sits at x 36 and leaves x at 54.
        if (x + f.w + 2 > sheetW) {
            x = 2;
            y += rowH + 2;
            rowH = 0;
        }
        f.x = x;
        f.y = y;
        x += f.w + 2;
        rowH = std::max(rowH, f.h);
    }
    // As high as its rows allow: the driver keeps every texel for as long as the game runs. Still a
    // power of two, since ropes repeat this texture.
    double sheetH = 1;
    while (sheetH < y + rowH + 2) sheetH *= 2;
    const std::string base = "gameEngineSpriteSheetDefault";
    // Everything is drawn in points; emitPng renders the drawing at each pixel scale, so the
    // drawing ignores its scale argument.
    emitPng(out, base + ".png", sheetW, sheetH, [&frames](cairo_t* cr, double) {
        for (const Frame& f : frames) {
            cairo_save(cr);
            // The clip keeps a frame's drawing, such as rope's stripes that start left of the
            // frame, from spilling into its neighbours.
            cairo_rectangle(cr, f.x, f.y, f.w, f.h);
            cairo_clip(cr);
            cairo_translate(cr, f.x, f.y);
            f.draw(cr, f.w, f.h);
            cairo_restore(cr);
        }
    });
    // Each plist gives pixel rectangles, so the -hd list doubles every coordinate and names the
    // -hd texture. Frames are never trimmed or rotated, so the offset is zero and the source size
    // equals the frame size.
    for (int scale : {1, 2}) {
        std::string suffix = scale == 2 ? "-hd" : "";
        plist_t root = plist_new_dict();
        plist_t dict = plist_new_dict();
        for (const Frame& f : frames) {
            plist_t fr = plist_new_dict();
            // plist_dict_set_item takes ownership of the new node, so none of the nodes built here
            // is freed separately; writePlist frees the whole tree.
            plist_dict_set_item(fr, "frame", plist_new_string(rectText(f.x * scale, f.y * scale, f.w * scale, f.h * scale).c_str()));
            plist_dict_set_item(fr, "offset", plist_new_string("{0,0}"));
            plist_dict_set_item(fr, "rotated", plist_new_bool(0));
            plist_dict_set_item(fr, "sourceSize", plist_new_string(sizeText(f.w * scale, f.h * scale).c_str()));
            plist_dict_set_item(dict, f.name.c_str(), fr);
        }
        plist_dict_set_item(root, "frames", dict);
        plist_t meta = plist_new_dict();
        plist_dict_set_item(meta, "format", plist_new_uint(2));
        plist_dict_set_item(meta, "textureFileName", plist_new_string((base + suffix + ".png").c_str()));
        plist_dict_set_item(meta, "size", plist_new_string(sizeText(sheetW * scale, sheetH * scale).c_str()));
        plist_dict_set_item(root, "metadata", meta);
        writePlist(out, base + suffix + ".plist", root);
    }
}

// ---- Controller buttons ----

void faceButton(cairo_t* cr, Rgb c, const std::string& letter) {
    // A dark disc of radius 21 centred in the 48-point image, outlined in the button's colour. The
    // 3-point stroke reaches 22.5, which stays inside the image's edge at 24.
    cairo_arc(cr, 24, 24, 21, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    cairo_fill_preserve(cr);
    setColor(cr, c);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    drawText(cr, letter, Face::SansBold, 22, 24, 24, 0.5, 0.5, c);
}

// A dark key cap with a pale edge.
void keyCap(cairo_t* cr, double x, double y, double w, double h, double r, double edgeR, double edgeG, double edgeB) {
    // Fills the cap and then strokes its outline. The edge colour and the 2.5-point width stay set
    // on the context afterwards.
    roundedRect(cr, x, y, w, h, r);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, edgeR, edgeG, edgeB);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
}

void shoulderButton(cairo_t* cr, const std::string& label) {
    // A 60 x 28 cap set 10 points down the 64 x 48 image, with the label at its centre (32, 24).
    keyCap(cr, 2, 10, 60, 28, 12, 0.85, 0.85, 0.88);
    drawText(cr, label, Face::SansBold, 16, 32, 24, 0.5, 0.5, rgb255(235, 235, 240));
}

// The triangle points along +x before the rotation, so angle 0 points right. Because y grows
// downward, pi/2 points down and -pi/2 points up.
void dpadButton(cairo_t* cr, double angle) {
    cairo_arc(cr, 24, 24, 21, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.88);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_translate(cr, 24, 24);
    cairo_rotate(cr, angle);
    // The triangle's tip is at 11 and its back at -5, so it sits slightly forward of the disc's
    // centre.
    cairo_move_to(cr, 11, 0);
    cairo_line_to(cr, -5, -10);
    cairo_line_to(cr, -5, 10);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.92, 0.92, 0.95);
    cairo_fill(cr);
    cairo_restore(cr);
}

void emitControllerImages(Output& out) {
    struct Face4 {
        const char* file;
        Rgb color;
        const char* letter;
    };
    for (const Face4& b : {Face4{"buttonA_iOS.png", rgb255(90, 210, 90), "A"}, Face4{"buttonB_iOS.png", rgb255(240, 80, 70), "B"},
                           Face4{"buttonX_iOS.png", rgb255(80, 140, 250), "X"}, Face4{"buttonY_iOS.png", rgb255(250, 210, 60), "Y"}}) {
        // The entry is copied so the lambda captures its own value rather than the loop variable.
        Face4 c = b;
        emitPng(out, b.file, 48, 48, [c](cairo_t* cr, double) { faceButton(cr, c.color, c.letter); });
    }
    struct Sh {
        const char* file;
        const char* label;
    };
    for (const Sh& s : {Sh{"buttonR1_iOS.png", "R1"}, Sh{"buttonR2_iOS.png", "R2"}, Sh{"buttonL1_iOSa.png", "L1"},
                        Sh{"buttonL2_iOS.png", "L2"}}) {
        Sh c = s;
        emitPng(out, s.file, 64, 48, [c](cairo_t* cr, double) { shoulderButton(cr, c.label); });
    }
    // The face button with an empty letter, plus two 6 x 20 bars at x 16 and 26. Together they
    // span 16 to 32 and 14 to 34, which is centred on (24, 24).
    emitPng(out, "buttonPause_iOS.png", 48, 48, [](cairo_t* cr, double) {
        faceButton(cr, rgb255(230, 230, 235), "");
        cairo_rectangle(cr, 16, 14, 6, 20);
        cairo_rectangle(cr, 26, 14, 6, 20);
        cairo_fill(cr);
    });
    struct Dir {
        const char* file;
        double angle;
    };
    for (const Dir& d : {Dir{"buttonRight_iOS.png", 0}, Dir{"buttonDown_iOS.png", M_PI / 2}, Dir{"buttonLeft_iOS.png", M_PI},
                         Dir{"buttonUp_iOS.png", -M_PI / 2}}) {
        double a = d.angle;
        emitPng(out, d.file, 48, 48, [a](cairo_t* cr, double) { dpadButton(cr, a); });
    }
    emitPng(out, "buttonStick_iOS.png", 48, 48, [](cairo_t* cr, double) {
        // An unoutlined dark base of radius 21 under a grey knob of radius 12 with a pale rim.
        cairo_arc(cr, 24, 24, 21, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
        cairo_fill(cr);
        cairo_arc(cr, 24, 24, 12, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.55, 0.55, 0.6);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.92);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    });
    // The keyboard's focus mark: a Return key, pale so it stands out on the dark controller family's
    // places and on the menus' coloured buttons alike.
    // Small enough to stand beside a button of the options' close rows.
    emitPng(out, "keyReturn.png", 36, 24, [](cairo_t* cr, double) {
        // keyCap leaves the pale edge colour and its 2.5-point width set, so the arrow's stroke
        // and its filled head below are drawn in that same colour.
        keyCap(cr, 2, 2, 32, 20, 5, 0.97, 0.97, 0.99);
        // The return arrow: down from the upper right, then left to the head.
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // The stem stops at x 14, where the head's base lies, so the line doesn't poke through the
        // arrowhead's tip at x 8.
        cairo_move_to(cr, 26, 6);
        cairo_line_to(cr, 26, 13.5);
        cairo_line_to(cr, 14, 13.5);
        cairo_stroke(cr);
        cairo_move_to(cr, 8, 13.5);
        cairo_line_to(cr, 14.5, 9.5);
        cairo_line_to(cr, 14.5, 17.5);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    // The keyboard's way back, drawn as the Return key is, for the answers the pause panel shows.
    emitPng(out, "keyEscape.png", 36, 24, [](cairo_t* cr, double) {
        // The label's centre (18, 12) is the centre of the 32 x 20 cap at (2, 2).
        keyCap(cr, 2, 2, 32, 20, 5, 0.97, 0.97, 0.99);
        drawText(cr, "Esc", Face::SansBold, 12, 18, 12, 0.5, 0.5, rgb255(245, 245, 248));
    });
}

// ---- Menu data and lists ----

void emitMenuData(Output& out) {
    // Builds a single scene holding a single editor-only layer with no children. The nesting runs
    // root, then project, then scenes array, then scene, then layers array; at the top, "children"
    // holds the project dictionary itself rather than an array.
    plist_t layer = plist_new_dict();
    plist_dict_set_item(layer, "Name", plist_new_string("LrMoreGames"));
    // Empty picture names: nothing in this scene draws a background of its own.
    plist_dict_set_item(layer, "backgroundImageIPhone", plist_new_string(""));
    plist_dict_set_item(layer, "editorOnly", plist_new_uint(1));
    plist_dict_set_item(layer, "z", plist_new_uint(10));
    plist_dict_set_item(layer, "children", plist_new_array());
    plist_t layers = plist_new_array();
    plist_array_append_item(layers, layer);
    plist_t scene = plist_new_dict();
    plist_dict_set_item(scene, "Name", plist_new_string("SceneMoreGames"));
    plist_dict_set_item(scene, "backgroundImage", plist_new_string(""));
    plist_dict_set_item(scene, "children", layers);
    plist_t scenes = plist_new_array();
    plist_array_append_item(scenes, scene);
    plist_t project = plist_new_dict();
    plist_dict_set_item(project, "Name", plist_new_string("Brondix"));
    plist_dict_set_item(project, "children", scenes);
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "children", project);
    writePlist(out, "menu.menudata", root);

    // The bundled list of other titles is empty: entries come from the downloaded configuration.
    plist_t list = plist_new_dict();
    // An empty "Nodes" array rather than a missing key, so the file still has the expected shape.
    plist_dict_set_item(list, "Nodes", plist_new_array());
    writePlist(out, "moreGames.plist", list);

    // The game's achievements as the game network is configured with them.
    static const char* const kAchievements[][3] = {
        {"Achievement1GoalInGame", "First Goal", "You scored a goal in a match."},
        {"Achievement3GoalsInGame", "Hat Trick", "You scored three goals in one match."},
        {"Achievement5GoalsInGame", "Goal Feast", "You scored five goals in one match."},
        {"AchievementWon1Game", "First Win", "You won your first match."},
        {"AchievementWon15Games", "Fifteen Wins", "You have won 15 matches."},
        {"AchievementWon50Games", "Fifty Wins", "You have won 50 matches."},
        {"AchievementBallPossession", "Ball Keeper", "Your team kept 70% of the ball in a match."},
        {"AchievementSeasonPos1", "Champions", "You finished a season at the top of the table."},
        {"AchievementSeasonPos2", "Runners-Up", "You finished a season in second place."},
        {"AchievementSeasonComplete", "Full Season", "You played a whole season."},
    };
    // Each entry's identifier is the table's first column placed behind a fixed prefix. The title
    // and the description are taken from the table unchanged.
    plist_t achievements = plist_new_array();
    for (const auto& a : kAchievements) {
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "identifier", plist_new_string((std::string("com.wuq.Brondix.") + a[0]).c_str()));
        plist_dict_set_item(entry, "title", plist_new_string(a[1]));
        plist_dict_set_item(entry, "achievedDescription", plist_new_string(a[2]));
        plist_array_append_item(achievements, entry);
    }
    plist_t network = plist_new_dict();
    plist_dict_set_item(network, "Achievements", achievements);
    writePlist(out, "gameNetwork.plist", network);

    // The bundle's information dictionary: the start-up check looks for the game's URL scheme.
    plist_t info = plist_new_dict();
    plist_dict_set_item(info, "CFBundleName", plist_new_string("Brondix"));
    plist_dict_set_item(info, "CFBundleShortVersionString", plist_new_string("1.0"));
    // The usage statistics count starts per build version; affiliate links name the identifier.
    plist_dict_set_item(info, "CFBundleVersion", plist_new_string("1.0"));
    plist_dict_set_item(info, "CFBundleIdentifier", plist_new_string("org.brondix.game"));
    // Declares a single URL type whose only scheme is "brondix"; it is nested as an array of
    // dictionaries, each holding an array of schemes.
    plist_t scheme = plist_new_dict();
    plist_dict_set_item(scheme, "CFBundleURLName", plist_new_string("brondix"));
    plist_t schemes = plist_new_array();
    plist_array_append_item(schemes, plist_new_string("brondix"));
    plist_dict_set_item(scheme, "CFBundleURLSchemes", schemes);
    plist_t types = plist_new_array();
    plist_array_append_item(types, scheme);
    plist_dict_set_item(info, "CFBundleURLTypes", types);
    writePlist(out, "Info.plist", info);
}

void emitMiscImages(Output& out) {
    // A 60 x 60 rounded panel inset 2 points, mostly opaque dark blue, with a 3-point white rim.
    // The 1.5 points of stroke outside the shape stay within the 2-point margin.
    emitPng(out, "gameEngineMessageBorder.png", 64, 64, [](cairo_t* cr, double) {
        roundedRect(cr, 2, 2, 60, 60, 14);
        cairo_set_source_rgba(cr, 0.05, 0.08, 0.2, 0.85);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    });
    // The piece is designed on a 150-unit grid and scaled to s points. For example, s = 200 scales
    // it by 1.333, so the 130-unit right edge lands at about 173.
    auto puzzle = [](cairo_t* cr, double s) {
        cairo_scale(cr, s / 150.0, s / 150.0);
        cairo_move_to(cr, 20, 40);
        cairo_line_to(cr, 55, 40);
        // Each arc adds a knob, the first on the top edge and the second on the right. cairo_arc
        // joins each arc to the current point with a straight line.
        cairo_arc(cr, 75, 35, 16, M_PI * 0.8, M_PI * 2.2);
        cairo_line_to(cr, 130, 40);
        cairo_line_to(cr, 130, 75);
        cairo_arc(cr, 135, 95, 16, M_PI * 1.3, M_PI * 2.7);
        cairo_line_to(cr, 130, 130);
        cairo_line_to(cr, 20, 130);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.1, 0.45, 0.85);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.05, 0.2, 0.45);
        cairo_set_line_width(cr, 4);
        cairo_stroke(cr);
    };
    auto text = [](cairo_t* cr, double w, double h) {
        // The largest size up to 80% of the height at which the word fits the width, less 5 points
        // on each side.
        double size = fitTextSize(cr, "BRONDIX", Face::CondensedBold, h * 0.8, w - 10);
        drawText(cr, "BRONDIX", Face::CondensedBold, size, w / 2, h / 2, 0.5, 0.5, rgb255(20, 60, 140));
    };
    emitPng(out, "gameEngineDefaultScreenPuzzle_iPhoneLandscape.png", 150, 150, [puzzle](cairo_t* cr, double) { puzzle(cr, 150); });
    emitPng(out, "gameEngineDefaultScreenPuzzle_iPadLandscape.png", 200, 200, [puzzle](cairo_t* cr, double) { puzzle(cr, 200); });
    emitPng(out, "gameEngineDefaultScreenText_iPhoneLandscape.png", 220, 60, [text](cairo_t* cr, double) { text(cr, 220, 60); });
    emitPng(out, "gameEngineDefaultScreenText_iPadLandscape.png", 280, 80, [text](cairo_t* cr, double) { text(cr, 280, 80); });
    // A gold disc with a white glyph centred on it.
    emitPng(out, "gk-icon.png", 32, 32, [](cairo_t* cr, double) {
        cairo_arc(cr, 16, 16, 14, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.95, 0.75, 0.1);
        cairo_fill(cr);
        drawText(cr, "\xE2\x98\x85", Face::SansBold, 18, 16, 16, 0.5, 0.5, rgb255(255, 255, 255));
    });
    // Dark, so the banner's white text reads on it.
    emitPng(out, "gk-notification.png", 64, 64, [](cairo_t* cr, double) {
        // The 1-point inset keeps the 1.5-point rim inside the 64-point image.
        roundedRect(cr, 1, 1, 62, 62, 12);
        cairo_set_source_rgba(cr, 0.08, 0.1, 0.16, 0.9);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0.75, 0.78, 0.85, 0.9);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
    });
    // The game network's icon for a completed achievement that has no image of its own.
    emitPng(out, "gamenetAchievementDone.png", 32, 32, [](cairo_t* cr, double) {
        cairo_arc(cr, 16, 16, 14, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.2, 0.6, 0.3);
        cairo_fill(cr);
        // A white tick drawn over a green disc.
        cairo_move_to(cr, 9, 16.5);
        cairo_line_to(cr, 14, 21.5);
        cairo_line_to(cr, 23, 11);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    });
    // The more-games layer centres its back button 7 points above the window's bottom edge and 30
    // points left of its right edge (36 on the wide phone; a tablet's -hd picture at content scale 1
    // sees 3.5 and 32 of its points), and its header 8 of its points below the top edge. Each is
    // drawn in the part of its picture that every window shows, within the back corner that takes
    // the touch (70 x 40 points); the rest is transparent.
    emitPng(out, "buttonGameEngineBack.png", 80, 64, [](cairo_t* cr, double) {
        // The 62 x 33 button covers x 6 to 68 and y 1 to 34. That puts it inside the 70 x 40 touch
        // corner and leaves the rest of the 80 x 64 picture transparent.
        cairo_translate(cr, 6, 1);
        drawButton(cr, 62, 33, "BACK", buttonStyle("back"));
    });
    emitPng(out, "buttonMorvanta.png", 300, 60, [](cairo_t* cr, double) {
        // The 280 x 28 button spans x 10 to 290 and y 25 to 53 of the 300 x 60 picture.
        cairo_translate(cr, 10, 25);
        drawButton(cr, 280, 28, "MORE GAMES", buttonStyle("menu"));
    });
    // The particle presets' soft dot.
    emitPng(out, "fire.png", 32, 32, [](cairo_t* cr, double) {
        // White that fades from opaque at the centre to transparent at radius 16. The gradient's
        // default padding keeps the corners beyond the radius transparent as well.
        cairo_pattern_t* glow = cairo_pattern_create_radial(16, 16, 0, 16, 16, 16);
        cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 1);
        cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 1, 0);
        cairo_set_source(cr, glow);
        cairo_paint(cr);
        cairo_pattern_destroy(glow);
    });
}

}  // namespace

// Runs the four groups in turn. A plist failure throws std::runtime_error out of this call, and
// the groups after it then don't run.
void generateFramework(Output& out) {
    emitDefaultSheet(out);
    emitControllerImages(out);
    emitMenuData(out);
    emitMiscImages(out);
}

// Digits for the frame statistics: '.', '/', '0'..'9' in cells of 12 x 32 points, white.
void generateStatsDigits(Output& out, const std::string& headerPath) {
    // Twelve glyphs in cells 12 points wide fill the first 144 points of the 256-point strip.
    // Glyph i is centred at x = i * 12 + 6, so '0' (i = 2) sits at x 30, and all glyphs share the
    // vertical centre y 16.
    DrawFn draw = [](cairo_t* cr, double) {
        const char* glyphs = "./0123456789";
        for (int i = 0; i < 12; ++i) {
            std::string g(1, glyphs[i]);
            drawText(cr, g, Face::Mono, 19, i * 12 + 6, 16, 0.5, 0.5, rgb255(255, 255, 255));
        }
    };
    emitPng(out, "qn_fps_images.png", 256, 32, draw);
    // An empty header path writes only the images and skips the header.
    if (headerPath.empty()) return;
    std::ofstream h(headerPath, std::ios::trunc);
    h << "// Generated by the content generator: the frame statistics digits as PNG data.\n#pragma once\n\n";
    // Reads back the two files emitPng just wrote, so this has to run after that call.
    for (const char* name : {"qn_fps_images.png", "qn_fps_images-hd.png"}) {
        std::ifstream f(out.path(name), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Derives a C identifier for each file, because the file names' '.' and '-' can't appear
        // in one.
        std::string id = std::string(name) == "qn_fps_images.png" ? "qn_fps_images_png" : "qn_fps_images_hd_png";
        h << "inline const unsigned char " << id << "[] = {";
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Starts a new line every 20 bytes and writes each byte in decimal as an unsigned
            // value, so bytes above 127 don't come out negative.
            if (i % 20 == 0) h << "\n   ";
            h << " " << (unsigned)(unsigned char)bytes[i] << ",";
        }
        h << "\n};\ninline const unsigned int " << id << "_len = " << bytes.size() << ";\n\n";
    }
    // Only the header stream is checked. A PNG that reads back empty just yields a zero-length
    // array.
    if (!h) throw std::runtime_error("cannot write " + headerPath);
}

}  // namespace content
