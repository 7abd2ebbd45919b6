/*
 * Turns a sound path into a full one. Absolute paths pass through, and a relative one is looked up
 * under the bundle unless it has a ".." part or its file name fails isPlainFileName, in which case
 * the input comes back unchanged.
 */
#include "framework/audio/WBUtilities.h"

#include <filesystem>

#include "platform/foundation/Paths.h"

std::string WBUtilities::fullPathFromRelativePath(const std::string& relPath) {
    if (!relPath.empty() && relPath[0] == '/') return relPath;
    std::filesystem::path rel(relPath);
    // The lookup never leaves the bundle.
    for (const auto& part : rel)
        if (part == "..") return relPath;
    if (!platform::isPlainFileName(rel.filename().string())) return relPath;
    std::filesystem::path found = std::filesystem::path(platform::bundlePath()) / rel.parent_path() / rel.filename();
    if (platform::fileExists(found.string())) return found.string();
    return relPath;
}
