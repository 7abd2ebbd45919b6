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
