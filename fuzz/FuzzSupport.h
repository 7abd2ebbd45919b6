#pragma once
// For readers that only take a path: the input goes to one scratch file per fuzzing process.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzzsupport {

inline const std::string& scratchPath(const char* extension) {
    static const std::string path = "/tmp/brondix_fuzz_" + std::to_string(getpid()) + extension;
    return path;
}

// The path written, or "" when the scratch file cannot be written.
inline std::string writeScratch(const uint8_t* data, size_t size, const char* extension) {
    const std::string& path = scratchPath(extension);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    return ok ? path : "";
}

}  // namespace fuzzsupport
