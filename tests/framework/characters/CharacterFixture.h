#pragma once
// Writes ".character" files as a character editor exports them: an XML property list, gzipped,
// then enciphered with the character key. Lengths are given here in file units (twice the points).
#include <string>
#include <utility>
#include <vector>

#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/services/GameEngineKeys.h"
#include "framework/services/NSDataExtension.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestSupport.h"

namespace chartest {

using platform::PlistValue;
using Fields = std::vector<std::pair<std::string, PlistValue>>;

// Points file lookups at a test's bundle alone while alive: lookups and textures of earlier tests
// must not answer for this bundle's files, nor these for later tests.
class BundleLookup {
public:
    explicit BundleLookup(const std::string& bundle) {
        QNFileUtils* files = QNFileUtils::sharedFileUtils();
        _searchPath = files->searchPath();
        _resolutions = files->searchResolutionsOrder();
        files->setSearchPath({bundle});
        files->setSearchResolutionsOrder({""});
        files->setBundle(bundle);
        forget();
    }
    ~BundleLookup() {
        QNFileUtils* files = QNFileUtils::sharedFileUtils();
        files->setSearchPath(_searchPath);
        files->setSearchResolutionsOrder(_resolutions);
        files->setBundle(platform::bundlePath());
        forget();
    }
    BundleLookup(const BundleLookup&) = delete;
    BundleLookup& operator=(const BundleLookup&) = delete;

private:
    static void forget() {
        QNFileUtils::sharedFileUtils()->purgeCachedEntries();
        QNTextureCache::sharedTextureCache()->removeAllTextures();
    }
    std::vector<std::string> _searchPath, _resolutions;
};

inline PlistValue dict(const Fields& fields) {
    PlistValue d = PlistValue::makeDict();
    for (const auto& [k, v] : fields) d.set(k, v);
    return d;
}

// A keyframe at index with scale 1 unless the fields say otherwise.
inline PlistValue keyframe(int index, Fields fields = {}) {
    PlistValue k = dict({{"index", index}, {"scale.x", 1.0}, {"scale.y", 1.0}});
    for (const auto& [key, v] : fields) k.set(key, v);
    return k;
}

inline PlistValue component(const std::string& name, std::vector<PlistValue> keyframes,
                            std::vector<PlistValue> children = {}, int zOrder = 0) {
    PlistValue::Array entries;
    for (PlistValue& c : children) entries.push_back(dict({{"component", std::move(c)}}));
    return dict({{"name", name},
                 {"uniqueId", 7},
                 {"zOrder", zOrder},
                 {"keyframes", PlistValue(PlistValue::Array(keyframes.begin(), keyframes.end()))},
                 {"children", PlistValue(std::move(entries))}});
}

inline PlistValue animation(int animationTime, int frameTime, PlistValue root) {
    return dict({{"AnimationTime", animationTime}, {"FrameTime", frameTime}, {"component", std::move(root)}});
}

inline std::string encode(const std::string& clear, const char* key = kGameEngineKeyCharacter) {
    const std::vector<std::uint8_t> gz = *gzipDeflate(std::vector<std::uint8_t>(clear.begin(), clear.end()));
    const std::vector<std::uint8_t> bytes = encrypt(gz, key);
    return std::string(bytes.begin(), bytes.end());
}

inline void writeCharacter(const std::string& folder, const std::string& name, const PlistValue& root,
                           const char* key = kGameEngineKeyCharacter) {
    testsupport::writeFile(folder + "/" + name + ".character", encode(platform::serializePlist(root), key));
}

}  // namespace chartest
