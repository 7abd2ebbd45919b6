#pragma once
// Writes levels the way the level editor saves them: file units of two per point, "levelSize.*",
// "nodes", root "Keys" and the editor's spelling "physicShapeDefitionFile"; the XML list is
// gzip-compressed and enciphered with the level key.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/services/GameEngineKeys.h"
#include "framework/services/NSDataExtension.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "support/PlistBuilders.h"

namespace levelfixture {

using platform::PlistValue;

struct LevelWriter {
    PlistValue::Dict root{{"levelSize.x", 0}, {"levelSize.y", 0}, {"levelSize.width", 1920}, {"levelSize.height", 640}};
    PlistValue::Array nodes;
    PlistValue::Array keys;

    LevelWriter& node(PlistValue::Dict d) {
        nodes.push_back(PlistValue(std::move(d)));
        return *this;
    }
    LevelWriter& shapes(const std::string& file) {
        root["physicShapeDefitionFile"] = file;
        return *this;
    }
    // The XML property list before compression.
    std::string plist() const {
        PlistValue::Dict r = root;
        r["nodes"] = nodes;
        if (!keys.empty()) r["Keys"] = keys;
        return testsupport::xmlPlist(PlistValue(r));
    }
    std::vector<uint8_t> bytes() const {
        const std::string xml = plist();
        return encrypt(*gzipDeflate(std::vector<uint8_t>(xml.begin(), xml.end())), kGameEngineKeyLevel);
    }
    bool write(const std::string& path) const {
        const std::vector<uint8_t> b = bytes();
        return platform::atomicWriteFile(path, std::string(b.begin(), b.end()));
    }
};

// The container of a landscape's `data`: a keyed archive of a dictionary with the level bytes under
// "Data".
inline std::vector<uint8_t> archive(const std::vector<uint8_t>& levelBytes) {
    const std::string list = platform::archiveKeyedDictionary(PlistValue(PlistValue::Dict{{"Data", PlistValue(levelBytes)}}));
    return std::vector<uint8_t>(list.begin(), list.end());
}

// Descriptions in file units (doubled points).
inline PlistValue::Dict image(const std::string& path, int x, int y, int w, int h) {
    return {{"Type", "LandscapeNodeImage"}, {"image", path}, {"position.x", x}, {"position.y", y},
            {"size.width", w},          {"size.height", h}, {"scale.x", 1.0}, {"scale.y", 1.0},
            {"anchorPoint.x", 0.5},     {"anchorPoint.y", 0.5}, {"opacity", 255}};
}
inline PlistValue::Dict object(int x, int y, int w, int h) {
    return {{"Type", "LandscapeNodeObject"}, {"position.x", x}, {"position.y", y}, {"size.x", w}, {"size.y", h}};
}
inline PlistValue::Dict text(const std::string& font, const std::string& words, int x, int y) {
    return {{"Type", "LandscapeNodeText"}, {"fontPath", font}, {"text", words}, {"position.x", x},
            {"position.y", y},           {"size.x", 200},    {"size.y", 40},  {"opacity", 255}};
}
inline PlistValue::Dict with(PlistValue::Dict d, const PlistValue::Dict& more) {
    for (const auto& [k, v] : more) d[k] = v;
    return d;
}

// A square outline of side `side` points for each image, in the editor's doubled units.
inline PlistValue shapeFile(const std::vector<std::string>& images, int side) {
    PlistValue::Array entries;
    const std::string s = std::to_string(2 * side);
    for (const std::string& name : images) {
        PlistValue::Array shapes;
        shapes.push_back(PlistValue(PlistValue::Dict{
            {"name", "body"}, {"type", "poly"},
            {"points", PlistValue::Array{"{0, 0}", "{" + s + ", 0}", "{" + s + ", " + s + "}", "{0, " + s + "}"}}}));
        entries.push_back(PlistValue(PlistValue::Dict{{"image", name}, {"shapes", shapes}}));
    }
    return PlistValue(PlistValue::Dict{{"images", entries}});
}

}  // namespace levelfixture
