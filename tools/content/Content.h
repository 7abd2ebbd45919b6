// The content generator: every resource the game loads, drawn or synthesised from code.
#pragma once
#include "tools/content/Canvas.h"

#include <string>
#include <vector>

namespace content {

// Resource names the game asks for by name (without "-hd" variants); generateAll writes them all.
const std::vector<std::string>& requiredResources();
// Frame names of "gameEngineSpriteSheetDefault.plist" the framework asks for.
const std::vector<std::string>& requiredDefaultFrames();

// Groups of the generator, each writing into out.
void generateMatchSheets(Output& out);   // "Rolm_.png", "Hud.png" and the overlay images
void generateFonts(Output& out);         // bitmap fonts and the bundled TTFs
void generateFlags(Output& out);         // "Flag<code>.png"
void generatePitches(Output& out);       // "Field*.jpg"
void generateSounds(Output& out);        // "*.wav", "soundtrack.mp3"
void generateScreens(Output& out);       // menu backgrounds, buttons, pictures
void generateFramework(Output& out);     // default sheet, controller images, splash, menu data
void generateStatsDigits(Output& out, const std::string& headerPath);  // "qn_fps_images"

// Runs every group; returns false (after a message on stderr) when anything failed.
bool generateAll(Output& out, const std::string& headerPath);

// The parts of the menu backgrounds that carry information (titles and panels), in points of the
// 568 x 384 background picture (y down); everything outside them is decoration.
struct BackgroundPart {
    enum Kind { Title, LightPanel, DarkPanel };
    std::string background;
    Kind kind;
    double x, y, w, h;
    std::string text;
    double textSize;
};
const std::vector<BackgroundPart>& backgroundParts();

// Panels drawn inside pictures that the screens put texts on, in points of the picture (y down).
struct PicturePanel {
    std::string picture;
    double x, y, w, h;
};
const std::vector<PicturePanel>& picturePanels();

// Shared drawing of the game's look.
struct ButtonStyle {
    Rgb top, bottom, border, text;
};
ButtonStyle buttonStyle(const std::string& kind);
void drawButton(cairo_t* cr, double w, double h, const std::string& caption, const ButtonStyle& st,
                double fontSize = 0);
void drawFlag(cairo_t* cr, const std::string& code, double w, double h);

struct TeamInfo {
    const char* name;
    const char* code;
};
const std::vector<TeamInfo>& teamTable();

}  // namespace content
