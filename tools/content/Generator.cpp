/*
 * Creates the output folder, then runs the content generators in a fixed order; the first
 * exception stops the rest, is printed to stderr and makes the result false.
 */
#include "tools/content/Content.h"

#include <cstdio>
#include <exception>
#include <filesystem>

namespace content {

bool generateAll(Output& out, const std::string& headerPath) {
    std::error_code ec;
    // Passing ec makes a failed folder creation non-throwing, and generation goes on regardless.
    std::filesystem::create_directories(out.dir, ec);
    try {
        generateMatchSheets(out);
        generateFonts(out);
        generateFlags(out);
        generatePitches(out);
        generateSounds(out);
        generateScreens(out);
        generateFramework(out);
        generateStatsDigits(out, headerPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brondix-content: %s\n", e.what());
        return false;
    }
    return true;
}

}  // namespace content
