/*
 * Resolves a resource path against the bundle folder, or returns the path unchanged when no such
 * file exists there.
 */
#include "framework/app/audio/WBUtilities.h"

#include <cstdlib>
#include <filesystem>

namespace {
std::string bundleFolder() {
    // The environment variable wins; otherwise "Resources" beside the executable, or a relative
    // "Resources" when the executable link cannot be read.
    if (const char* env = std::getenv("BRONDIX_RESOURCES")) return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("Resources") : (exe.parent_path() / "Resources").string();
}
}  // namespace

std::string WBUtilities::fullPathFromRelativePath(const std::string& relPath) {
    // Absolute paths come back untouched.
    if (!relPath.empty() && relPath[0] == '/') return relPath;
    std::filesystem::path rel(relPath);
    std::filesystem::path found = std::filesystem::path(bundleFolder()) / rel.parent_path() / rel.filename();
    std::error_code ec;
    if (std::filesystem::is_regular_file(found, ec)) return found.string();
    // A missing file returns the input as given, e.g. "sfx/a.wav" stays "sfx/a.wav".
    return relPath;
}
