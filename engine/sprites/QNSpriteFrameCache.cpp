/*
 * Keeps named sprite frames, their aliases and the names of lists already loaded, filling them
 * from sprite-sheet property lists and emptying them by name, list, texture or use. Every add path
 * ends in addSpriteFramesWithDictionaryReference, which turns each entry of "frames" into a frame
 * tied either to a texture or to a texture file name; the one-argument addSpriteFramesWithFile
 * first derives that file name from the list's metadata or its own name. A list name is recorded
 * only after a successful read, and the removal methods clear or erase that record so the list can
 * be added again.
 */
#include "engine/sprites/QNSpriteFrameCache.h"

#include <cstdlib>
#include <cstdio>
#include <vector>

#include "engine/textures/QNFileFailures.h"
#include "engine/textures/QNFileUtils.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

using platform::PlistValue;

namespace {
// Created on the first sharedSpriteFrameCache call; purgeSharedSpriteFrameCache releases it and
// resets it to nullptr, so the next call builds a fresh, empty cache.
QNSpriteFrameCache* sharedInstance = nullptr;

// Lists that could not be read, by the path looked at: the sheet, the animation provider and a
// sheet's removal all ask for the same list, which is reported once (and read again only when
// it changes).
QNFileFailures& failedLists() {
    // A function-local static, built on first use; purgeSharedSpriteFrameCache clears it, letting
    // lists that failed be read again.
    static QNFileFailures failed;
    return failed;
}

// Keeps the trailing slash so a file name can be appended directly: "ui/icons.plist" gives "ui/",
// and a path with no slash gives "", meaning the list's own folder.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Only a dot after the last slash counts as an extension: "sheets/a.plist" gives "sheets/a.png",
// while "dir.v2/sheet" keeps its whole name and gives "dir.v2/sheet.png".
std::string withPngExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + ".png";
}
}  // namespace

QNSpriteFrameCache* QNSpriteFrameCache::sharedSpriteFrameCache() {
    if (!sharedInstance) {
        sharedInstance = new QNSpriteFrameCache();
        sharedInstance->init();
    }
    return sharedInstance;
}

// Also forgets every remembered read failure, so the new cache tries those lists again.
void QNSpriteFrameCache::purgeSharedSpriteFrameCache() {
    if (sharedInstance) sharedInstance->release();
    sharedInstance = nullptr;
    failedLists().clear();
}

std::string QNSpriteFrameCache::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "<%s = %p | num of sprite frames =  %lu>", className().c_str(),
                  static_cast<const void*>(this), static_cast<unsigned long>(_spriteFrames.size()));
    return buf;
}

std::optional<PlistValue> QNSpriteFrameCache::readList(const std::string& plist) {
    QNFileUtils* fileUtils = QNFileUtils::sharedFileUtils();
    const std::string path = fileUtils->fullPathForFilename(plist);
    // When the file cannot be located, the failure is reported and remembered under the bundle
    // path joined with the requested name, so repeated requests for a missing list share one key
    // and one log line.
    const std::string shown = path.empty() ? fileUtils->bundle() + "/" + plist : path;
    // A path already known to fail returns quietly; the failure record decides when it may be read
    // again.
    if (failedLists().knownFailure(shown)) return std::nullopt;
    std::string error = "file not found";
    std::optional<PlistValue> list;
    if (!path.empty()) list = platform::readPlistDictFile(path, &error);
    if (!list) {
        failedLists().remember(shown);
        QNLog("quarnel: QNSpriteFrameCache: could not read %s: %s", shown.c_str(), error.c_str());
    }
    return list;
}

void QNSpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
    // Keyed by the name as passed, not the resolved path.
    if (_loadedFilenames.count(plist)) return;
    std::optional<PlistValue> list = readList(plist);
    // An unreadable list stays unrecorded, so a later call can try again.
    if (!list) return;
    std::string texturePath;
    const PlistValue& metadata = (*list)["metadata"];
    if (metadata.isDict() && metadata["textureFileName"].isString()) {
        // The list names a file in or below its own folder, never a path elsewhere.
        const std::string name = metadata["textureFileName"].stringValue();
        if (!platform::isPathBelowFolder(name)) {
            QNLog("quarnel: QNSpriteFrameCache: %s names the texture %s, which is outside its folder", plist.c_str(),
                  name.c_str());
            return;
        }
        // Built from the list name as passed: "ui/icons.plist" naming "icons.png" gives
        // "ui/icons.png".
        texturePath = directoryOf(plist) + name;
    } else {
        texturePath = withPngExtension(plist);
    }
    // texturePath outlives the call, so pointing the reference at it is enough; every frame of
    // this list gets the file name, not a texture.
    addSpriteFramesWithDictionaryReference(*list, {nullptr, &texturePath});
    _loadedFilenames.insert(plist);
}

void QNSpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, QNTexture2D* texture) {
    addSpriteFramesWithFileReference(plist, {texture, nullptr});
}

void QNSpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFilename) {
    addSpriteFramesWithFileReference(plist, {nullptr, &textureFilename});
}

// Used by the two overloads that name their texture themselves; the list's metadata is not
// consulted about the texture.
void QNSpriteFrameCache::addSpriteFramesWithFileReference(const std::string& plist, TextureReference reference) {
    if (_loadedFilenames.count(plist)) return;
    std::optional<PlistValue> list = readList(plist);
    if (!list) return;
    addSpriteFramesWithDictionaryReference(*list, reference);
    _loadedFilenames.insert(plist);
}

void QNSpriteFrameCache::addSpriteFramesWithDictionary(const PlistValue& dictionary, QNTexture2D* texture) {
    addSpriteFramesWithDictionaryReference(dictionary, {texture, nullptr});
}

void QNSpriteFrameCache::addSpriteFramesWithDictionary(const PlistValue& dictionary,
                                                       const std::string& textureFilename) {
    addSpriteFramesWithDictionaryReference(dictionary, {nullptr, &textureFilename});
}

void QNSpriteFrameCache::addSpriteFramesWithDictionaryReference(const PlistValue& dictionary,
                                                                TextureReference reference) {
    const PlistValue& metadata = dictionary["metadata"];
    // A missing or non-dictionary metadata entry means format 0; a format outside 0 to 3 adds no
    // frame at all.
    const int64_t format = metadata.isDict() ? metadata["format"].intValue() : 0;
    if (format < 0 || format > 3) {
        QNLog("quarnel: QNSpriteFrameCache: sprite sheet format %lld is not supported", static_cast<long long>(format));
        return;
    }
    const PlistValue::Dict* frames = dictionary["frames"].dict();
    if (!frames) return;
    // Each entry is stored under its key, replacing any frame already cached under that name.
    for (const auto& [name, entry] : *frames) {
        CGRect rect{};
        bool rotated = false;
        CGPoint offset{};
        CGSize size{};
        if (format == 0) {
            rect = CGRectMake(static_cast<float>(entry["x"].floatValue()), static_cast<float>(entry["y"].floatValue()),
                              static_cast<float>(entry["width"].floatValue()),
                              static_cast<float>(entry["height"].floatValue()));
            offset = CGPointMake(static_cast<float>(entry["offsetX"].floatValue()),
                                 static_cast<float>(entry["offsetY"].floatValue()));
            // Original sizes are taken as magnitudes, so an originalWidth of -40 becomes 40.
            const auto w = std::llabs(static_cast<long long>(entry["originalWidth"].intValue()));
            const auto h = std::llabs(static_cast<long long>(entry["originalHeight"].intValue()));
            size = CGSizeMake(static_cast<float>(w), static_cast<float>(h));
        } else if (format == 1 || format == 2) {
            rect = CGRectFromString(entry["frame"].stringValue());
            // Format 1 has no rotation flag; only format 2 reads "rotated".
            rotated = format == 2 && entry["rotated"].boolValue();
            offset = CGPointFromString(entry["offset"].stringValue());
            size = CGSizeFromString(entry["sourceSize"].stringValue());
        } else {
            const CGRect textureRect = CGRectFromString(entry["textureRect"].stringValue());
            // Format 3 keeps the packed origin from textureRect but takes the frame's size from
            // spriteSize.
            rect = {textureRect.origin, CGSizeFromString(entry["spriteSize"].stringValue())};
            rotated = entry["textureRotated"].boolValue();
            offset = CGPointFromString(entry["spriteOffset"].stringValue());
            size = CGSizeFromString(entry["spriteSourceSize"].stringValue());
            if (const PlistValue::Array* aliases = entry["aliases"].array()) {
                for (const PlistValue& alias : *aliases) {
                    // An alias points at the entry's key; a later entry claiming the same alias
                    // takes it over, and non-string aliases are skipped.
                    if (alias.isString()) _spriteFramesAliases[alias.stringValue()] = name;
                }
            }
        }
        Ref<QNSpriteFrame> frame = Ref<QNSpriteFrame>::adopt(new QNSpriteFrame());
        // A file name wins when both are set; otherwise the texture is used as given, even
        // nullptr.
        if (reference.filename) {
            frame->initWithTextureFilename(*reference.filename, rect, rotated, offset, size);
        } else {
            frame->initWithTexture(reference.texture, rect, rotated, offset, size);
        }
        _spriteFrames[name] = frame;
    }
}

void QNSpriteFrameCache::addSpriteFrame(QNSpriteFrame* frame, const std::string& frameName) {
    // A null frame is ignored; otherwise it replaces any frame of the same name.
    if (!frame) return;
    _spriteFrames[frameName] = frame;
}

// A real frame name hides an alias of the same text; an alias whose target frame is gone answers
// nullptr.
QNSpriteFrame* QNSpriteFrameCache::spriteFrameByName(const std::string& name) const {
    auto it = _spriteFrames.find(name);
    if (it != _spriteFrames.end()) return it->second;
    auto alias = _spriteFramesAliases.find(name);
    if (alias == _spriteFramesAliases.end()) return nullptr;
    it = _spriteFrames.find(alias->second);
    return it == _spriteFrames.end() ? nullptr : it->second.get();
}

void QNSpriteFrameCache::removeSpriteFrames() {
    _spriteFrames.clear();
    _spriteFramesAliases.clear();
    _loadedFilenames.clear();
}

// A retain count of 1 means the map's own reference is the only one left, so nothing outside the
// cache holds the frame.
void QNSpriteFrameCache::removeUnusedSpriteFrames() {
    bool removed = false;
    for (auto it = _spriteFrames.begin(); it != _spriteFrames.end();) {
        if (it->second->retainCount() == 1) {
            it = _spriteFrames.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    // Once any frame is dropped the loaded-list record is cleared, since a list may no longer be
    // complete and must be allowed to load again.
    if (removed) _loadedFilenames.clear();
}

void QNSpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
    // An alias is resolved first: passing an alias removes its target frame and that alias.
    // Removing by a real name leaves any aliases of it in the alias map.
    auto alias = _spriteFramesAliases.find(name);
    if (alias != _spriteFramesAliases.end()) {
        _spriteFrames.erase(alias->second);
        _spriteFramesAliases.erase(alias);
    } else {
        _spriteFrames.erase(name);
    }
    _loadedFilenames.clear();
}

void QNSpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
    // The list is read again to learn its frame names; if it cannot be read no frame is removed,
    // but the list is still marked as not loaded.
    std::optional<PlistValue> list = readList(plist);
    if (list) removeSpriteFramesFromDictionary(*list);
    _loadedFilenames.erase(plist);
}

void QNSpriteFrameCache::removeSpriteFramesFromDictionary(const PlistValue& dictionary) {
    const PlistValue::Dict* frames = dictionary["frames"].dict();
    if (!frames) return;
    // Only frames are erased; aliases naming them stay in the alias map and then resolve to
    // nothing.
    for (const auto& entry : *frames) _spriteFrames.erase(entry.first);
}

void QNSpriteFrameCache::removeSpriteFramesFromTexture(QNTexture2D* texture) {
    for (auto it = _spriteFrames.begin(); it != _spriteFrames.end();) {
        // Compares through texture(), so frames that hold only a file name match when the texture
        // cache answers with this texture for that name.
        if (it->second->texture() == texture) {
            it = _spriteFrames.erase(it);
        } else {
            ++it;
        }
    }
}
