#pragma once
// Frame captures as PNG files.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Reads the framebuffer's pixels (RGBA8) and writes them to `path` as an upright PNG: GL rows
// run bottom-up, so they are flipped. The file appears whole or not at all. The previous read
// binding is kept. Logs and answers false on failure.
bool writeFramebufferPNG(const std::string& path, unsigned framebuffer, int width, int height);

// Writes top-down RGBA8 rows as a PNG, atomically (temporary file, fsync, rename).
bool writeRGBAPNG(const std::string& path, const uint8_t* rgba, int width, int height);

}  // namespace platform
