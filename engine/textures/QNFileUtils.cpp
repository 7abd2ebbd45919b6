/*
 * Resolves resource names to full paths for the running device. fullPathForFilename tries each
 * search path and, inside it, each key of the device's resolution order; getPathForFilename builds
 * the suffixed name or the key's folder, and bundlePathForResource resolves relative candidates
 * under the bundle root. The same order decides which suffix removeSuffixFromFile strips. Hits and
 * suffix strips are cached per requested string until purgeCachedEntries, so changed suffixes,
 * search paths, mode or lookup table need a purge for names already resolved.
 */
#include "engine/textures/QNFileUtils.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "engine/gl/QNConfiguration.h"

const char* const kQNFileUtilsDefault = "default";
const char* const kQNFileUtilsiPhone = "iphone";
const char* const kQNFileUtilsiPhoneHD = "iphonehd";
const char* const kQNFileUtilsiPhone5 = "iphone5";
const char* const kQNFileUtilsiPhone5HD = "iphone5hd";
const char* const kQNFileUtilsiPad = "ipad";
const char* const kQNFileUtilsiPadHD = "ipadhd";

namespace qnpath {

// Trailing slashes are dropped first, so "ui/Ball.png/" gives "Ball.png"; a lone "/" stays "/" and
// a name without a slash comes back whole.
std::string lastPathComponent(const std::string& p) {
    std::string s = p;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s == "/") return s;
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

// "ui/Ball.png" gives "ui", "/Ball.png" gives "/" and "Ball.png" gives "", which bundle lookups
// treat as the bundle root.
std::string deletingLastPathComponent(const std::string& p) {
    std::string s = p;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    size_t slash = s.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return s.substr(0, slash);
}

std::string pathExtension(const std::string& p) {
    std::string last = lastPathComponent(p);
    size_t dot = last.rfind('.');
    // A dot at the start of the name is no extension, so ".plist" has none; with several dots only
    // the last counts: "Ball.pvr.qnz" gives "qnz".
    if (dot == std::string::npos || dot == 0) return "";
    return last.substr(dot + 1);
}

std::string deletingPathExtension(const std::string& p) {
    std::string ext = pathExtension(p);
    if (ext.empty()) return p;
    std::string s = p;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s.substr(0, s.size() - ext.size() - 1);
}

// Joins with exactly one slash: ("ui/", "/Ball.png") and ("ui", "Ball.png") both give
// "ui/Ball.png". An empty base returns the component untouched, which is how the default search
// path "" leaves names bare.
std::string appendingPathComponent(const std::string& base, const std::string& comp) {
    if (base.empty()) return comp;
    if (comp.empty()) return base;
    if (base.back() == '/') return base + (comp.front() == '/' ? comp.substr(1) : comp);
    return base + (comp.front() == '/' ? comp : "/" + comp);
}

// Drops empty and "." components and lets ".." remove the previous one only in absolute paths:
// "/a/./b/../c/" gives "/a/c", while "a/../c" keeps its "..".
std::string standardizing(const std::string& p) {
    if (p.empty()) return p;
    bool absolute = p.front() == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string comp = p.substr(i, j - i);
        if (comp.empty() || comp == ".") {
            // dropped
        } else if (comp == ".." && absolute) {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(comp);
        }
        i = j + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += "/";
        out += parts[k];
    }
    return out;
}

}  // namespace qnpath

using namespace qnpath;

namespace {

bool isAbsolute(const std::string& p) { return !p.empty() && p.front() == '/'; }

// Names reach the bundle from data files: a ".." component could leave the bundle.
bool climbsOut(const std::string& p) {
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        // A component matches only when it is exactly two dots: "a/../b" climbs out, "a..b" and
        // "..." do not.
        if (p.compare(i, j - i, "..") == 0 && j - i == 2) return true;
        i = j + 1;
    }
    return false;
}

const std::string kEmpty;

// The device kind the search order is built for, as the GL configuration reports it.
int qnFileUtilsRunningDevice() { return QNConfiguration::sharedConfiguration()->runningDevice(); }

}  // namespace

// True for anything stat can reach, directories included; an empty path is false without a system
// call.
bool QNFileManager::fileExistsAtPath(const std::string& path) const {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// call_once makes exactly one caller build and init the instance even when threads race; it then
// lives for the rest of the process.
QNFileUtils* QNFileUtils::sharedFileUtils() {
    static QNFileUtils* instance = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        instance = new QNFileUtils();
        instance->init();
    });
    return instance;
}

QNFileUtils::QNFileUtils() = default;

bool QNFileUtils::init() {
    _fileManager = Ref<QNFileManager>::adopt(new QNFileManager());
    // Absolute, so that resolved paths stay valid for other threads and a changed working folder.
    std::error_code ec;
    std::filesystem::path root = std::filesystem::absolute(platform::bundlePath(), ec);
    _bundle = ec ? platform::bundlePath() : root.string();
    _fullPathCache.reserve(30);
    _fullPathNoResolutionsCache.reserve(30);
    _removeSuffixCache.reserve(30);
    // The default and plain iPhone keys have an empty suffix, which getPathForFilename treats as
    // "use the name as written" and removeSuffix as "nothing to strip".
    _suffixesDict = {
        {kQNFileUtilsDefault, ""},      {kQNFileUtilsiPhone, ""},
        {kQNFileUtilsiPhoneHD, "-hd"},  {kQNFileUtilsiPhone5, "-iphone5"},
        {kQNFileUtilsiPhone5HD, "-iphone5hd"}, {kQNFileUtilsiPad, "-ipad"},
        {kQNFileUtilsiPadHD, "-ipadhd"},
    };
    _directoriesDict = {
        {kQNFileUtilsDefault, ""},
        {kQNFileUtilsiPhone, "resources-iphone"},
        {kQNFileUtilsiPhoneHD, "resources-iphonehd"},
        {kQNFileUtilsiPhone5, "resources-iphone5"},
        {kQNFileUtilsiPhone5HD, "resources-iphone5hd"},
        {kQNFileUtilsiPad, "resources-ipad"},
        {kQNFileUtilsiPadHD, "resources-ipadhd"},
    };
    // One empty search path, so lookups start at the bundle root with the bare name.
    _searchPath = {""};
    _searchMode = kQNFileUtilsSearchSuffixMode;
    _enableiPhoneResourcesOniPad = false;
    buildSearchResolutionsOrder();
    return true;
}

void QNFileUtils::buildSearchResolutionsOrder() { buildSearchResolutionsOrder(qnFileUtilsRunningDevice()); }

void QNFileUtils::buildSearchResolutionsOrder(int device) {
    auto& o = _searchResolutionsOrder;
    o.clear();
    // Most specific key first, default last. A retina iPhone 5 in suffix mode tries
    // "Ball-iphone5hd.png", "Ball-hd.png", "Ball-iphone5.png", then "Ball.png" twice, since iphone
    // and default share the empty suffix. Unknown devices search default only.
    switch (device) {
        case kQNDeviceiPhone:
            o = {kQNFileUtilsiPhone, kQNFileUtilsDefault};
            break;
        case kQNDeviceiPhoneRetinaDisplay:
            o = {kQNFileUtilsiPhoneHD, kQNFileUtilsiPhone, kQNFileUtilsDefault};
            break;
        case kQNDeviceiPhone5:
            o = {kQNFileUtilsiPhone5, kQNFileUtilsiPhone, kQNFileUtilsDefault};
            break;
        case kQNDeviceiPhone5RetinaDisplay:
            o = {kQNFileUtilsiPhone5HD, kQNFileUtilsiPhoneHD, kQNFileUtilsiPhone5, kQNFileUtilsiPhone,
                 kQNFileUtilsDefault};
            break;
        case kQNDeviceiPad:
            o = {kQNFileUtilsiPad};
            // iPhone art is an opt-in fallback on iPads, placed after the iPad keys and before
            // default.
            if (_enableiPhoneResourcesOniPad) {
                o.push_back(kQNFileUtilsiPhone5HD);
                o.push_back(kQNFileUtilsiPhoneHD);
            }
            o.push_back(kQNFileUtilsDefault);
            break;
        case kQNDeviceiPadRetinaDisplay:
            o = {kQNFileUtilsiPadHD, kQNFileUtilsiPad};
            if (_enableiPhoneResourcesOniPad) {
                o.push_back(kQNFileUtilsiPhone5HD);
                o.push_back(kQNFileUtilsiPhoneHD);
            }
            o.push_back(kQNFileUtilsDefault);
            break;
        default:
            o = {kQNFileUtilsDefault};
            break;
    }
}

void QNFileUtils::setEnableiPhoneResourcesOniPad(bool enable) {
    // Rebuilt only on a change and always for the running device, so an order set by hand or built
    // for another device is replaced; cached paths are not purged.
    if (_enableiPhoneResourcesOniPad != enable) {
        _enableiPhoneResourcesOniPad = enable;
        buildSearchResolutionsOrder();
    }
}

void QNFileUtils::purgeCachedEntries() {
    _fullPathCache.clear();
    _fullPathNoResolutionsCache.clear();
    _removeSuffixCache.clear();
}

// A key missing from the table gives "", so it searches the plain name in suffix mode or the
// name's own folder in directory mode.
const std::string& QNFileUtils::suffixForKey(const std::string& key) const {
    auto it = _suffixesDict.find(key);
    return it == _suffixesDict.end() ? kEmpty : it->second;
}

const std::string& QNFileUtils::directoryForKey(const std::string& key) const {
    auto it = _directoriesDict.find(key);
    return it == _directoriesDict.end() ? kEmpty : it->second;
}

bool QNFileUtils::exists(const std::string& path) const {
    return _fileManager && _fileManager->fileExistsAtPath(path);
}

std::string QNFileUtils::bundlePathForResource(const std::string& name, const std::string& ext,
                                               const std::string& directory) const {
    // Any ".." in name or folder is refused before the file system is asked; the folder is
    // relative to the bundle root, so ("Ball-hd.png", "", "ui") tests "<bundle>/ui/Ball-hd.png".
    if (name.empty() || climbsOut(name) || climbsOut(directory)) return "";
    std::string file = ext.empty() ? name : name + "." + ext;
    std::string path = appendingPathComponent(appendingPathComponent(_bundle, directory), file);
    return exists(path) ? path : "";
}

std::string QNFileUtils::pathForResource(const std::string& resource, const std::string& ext,
                                         const std::string& directory) {
    // An absolute folder skips the bundle and the ".." check.
    if (isAbsolute(directory)) {
        std::string path = appendingPathComponent(directory, resource);
        if (!ext.empty()) path += "." + ext;
        return exists(path) ? path : "";
    }
    return bundlePathForResource(resource, ext, directory);
}

std::string QNFileUtils::getPathForFilename(const std::string& filename, const std::string& suffix) {
    std::string path = filename;
    // The suffix goes before the extension unless the last name already contains it anywhere, so
    // "Ball-hd.png" is searched unchanged for "-hd".
    if (!suffix.empty()) {
        std::string pathWithoutExtension = deletingPathExtension(filename);
        std::string name = lastPathComponent(pathWithoutExtension);
        if (name.find(suffix) == std::string::npos) {
            std::string extension = pathExtension(filename);
            // Compressed files keep their inner extension: "Ball.pvr.qnz" with "-hd" becomes
            // "Ball-hd.pvr.qnz", not "Ball.pvr-hd.qnz".
            if (extension == "qnz" || extension == "gz") {
                std::string inner = pathExtension(pathWithoutExtension);
                if (!inner.empty()) {
                    pathWithoutExtension = deletingPathExtension(pathWithoutExtension);
                    extension = inner + "." + extension;
                }
            }
            path = pathWithoutExtension + suffix;
            if (!extension.empty()) path += "." + extension;
        }
    }
    // Absolute names are tested directly; relative ones are split into folder and name for the
    // bundle lookup.
    if (isAbsolute(filename)) return exists(path) ? path : "";
    return pathForResource(lastPathComponent(path), "", deletingLastPathComponent(filename));
}

std::string QNFileUtils::getPathForFilename(const std::string& filename, const std::string& resourceDirectory,
                                            const std::string& searchPath) {
    // The key's folder follows the search path and the name's own folder: "ui/Ball.png" with
    // "resources-iphonehd" and search path "" tests "<bundle>/ui/resources-iphonehd/Ball.png".
    std::string file = lastPathComponent(filename);
    std::string dir = deletingLastPathComponent(filename);
    std::string newDir = appendingPathComponent(appendingPathComponent(searchPath, dir), resourceDirectory);
    if (!isAbsolute(filename)) return bundlePathForResource(file, "", newDir);
    std::string path = appendingPathComponent(newDir, file);
    return exists(path) ? path : "";
}

int QNFileUtils::resolutionTypeForKey(const std::string& value, const std::map<std::string, std::string>& dict) const {
    static const std::map<std::string, int> types = {
        {kQNFileUtilsDefault, kQNResolutionUnknown},     {kQNFileUtilsiPhone, kQNResolutioniPhone},
        {kQNFileUtilsiPhoneHD, kQNResolutioniPhoneRetinaDisplay},
        {kQNFileUtilsiPhone5, kQNResolutioniPhone5},
        {kQNFileUtilsiPhone5HD, kQNResolutioniPhone5RetinaDisplay},
        {kQNFileUtilsiPad, kQNResolutioniPad},            {kQNFileUtilsiPadHD, kQNResolutioniPadRetinaDisplay},
    };
    // Keys are enumerated in the table's order, so a suffix shared by several keys ("-hd") gives
    // the type of the first of them.
    static const char* const order[] = {kQNFileUtilsDefault, kQNFileUtilsiPhone,   kQNFileUtilsiPhoneHD,
                                        kQNFileUtilsiPhone5, kQNFileUtilsiPhone5HD, kQNFileUtilsiPad,
                                        kQNFileUtilsiPadHD};
    // The type comes from the value, not from the key searched: with the default suffixes an empty
    // value matches default first, so a file found under iphone's empty suffix reports
    // kQNResolutionUnknown.
    for (const char* key : order) {
        auto it = dict.find(key);
        if (it != dict.end() && it->second == value) return types.at(key);
    }
    return kQNResolutionUnknown;
}

std::string QNFileUtils::fullPathForFilename(const std::string& filename, int* resolutionType) {
    // Absolute names come back as given, untested and with an unknown type.
    if (isAbsolute(filename)) {
        if (resolutionType) *resolutionType = kQNResolutionUnknown;
        return filename;
    }
    // Keyed by the name as requested, before the lookup table renames it.
    auto hit = _fullPathCache.find(filename);
    if (hit != _fullPathCache.end()) {
        if (resolutionType) *resolutionType = hit->second->resolutionType();
        return hit->second->fullpath();
    }
    auto renamed = _filenameLookup.find(filename);
    const std::string& searched = renamed == _filenameLookup.end() ? filename : renamed->second;

    // Every resolution is tried in the first search path before the next one is looked at.
    for (const std::string& searchPath : _searchPath) {
        for (const std::string& key : _searchResolutionsOrder) {
            std::string candidate;
            int type;
            if (_searchMode == kQNFileUtilsSearchSuffixMode) {
                const std::string& suffix = suffixForKey(key);
                candidate = getPathForFilename(appendingPathComponent(searchPath, searched), suffix);
                type = resolutionTypeForKey(suffix, _suffixesDict);
            } else {
                const std::string& dir = directoryForKey(key);
                candidate = getPathForFilename(searched, dir, searchPath);
                type = resolutionTypeForKey(dir, _directoriesDict);
            }
            // Written on every attempt, so after a miss it holds the type of the last key tried;
            // with no search path or key it stays untouched.
            if (resolutionType) *resolutionType = type;
            if (!candidate.empty()) {
                auto value = Ref<QNCacheValue>::adopt(new QNCacheValue());
                value->initWithFullPath(candidate, type);
                // Only hits are cached; a missing name is searched again on every call.
                _fullPathCache[filename] = value;
                return candidate;
            }
        }
    }
    return "";
}

std::string QNFileUtils::fullPathFromRelativePath(const std::string& relPath, int* resolutionType) {
    std::string path = fullPathForFilename(relPath, resolutionType);
    // On a miss the relative path itself comes back, so a non-empty input never yields "".
    return path.empty() ? relPath : path;
}

std::string QNFileUtils::fullPathForFilenameIgnoringResolutions(const std::string& filename) {
    if (isAbsolute(filename)) return filename;
    auto hit = _fullPathNoResolutionsCache.find(filename);
    if (hit != _fullPathNoResolutionsCache.end()) return hit->second;
    auto renamed = _filenameLookup.find(filename);
    const std::string& searched = renamed == _filenameLookup.end() ? filename : renamed->second;

    // One unsuffixed candidate per search path: an absolute one that exists is taken as is,
    // otherwise it is split and looked up under the bundle.
    for (const std::string& searchPath : _searchPath) {
        std::string candidate = appendingPathComponent(searchPath, searched);
        if (isAbsolute(candidate) && exists(candidate)) {
            _fullPathNoResolutionsCache[filename] = candidate;
            return candidate;
        }
        std::string found =
            bundlePathForResource(lastPathComponent(candidate), "", deletingLastPathComponent(candidate));
        if (!found.empty()) {
            _fullPathNoResolutionsCache[filename] = found;
            return found;
        }
    }
    return "";
}

std::string QNFileUtils::fullPathFromRelativePathIgnoringResolutions(const std::string& relPath) {
    std::string path = fullPathForFilenameIgnoringResolutions(relPath);
    return path.empty() ? relPath : path;
}

void QNFileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename) {
    // Used only when metadata.version is the integer 1 and filenames is a dictionary; on any
    // failure the previous table stays, and non-string entries are skipped.
    std::string fullpath = fullPathForFilenameIgnoringResolutions(filename);
    if (fullpath.empty()) return;
    auto root = platform::readPlistDictFile(fullpath);
    if (!root) return;
    const platform::PlistValue& metadata = (*root)["metadata"];
    const platform::PlistValue& version = metadata["version"];
    if (!metadata.isDict() || !version.isInteger() || version.intValue() != 1) return;
    const platform::PlistValue& filenames = (*root)["filenames"];
    if (!filenames.isDict()) return;
    std::map<std::string, std::string> table;
    for (const auto& [key, value] : *filenames.dict()) {
        if (value.isString()) table[key] = value.stringValue();
    }
    // Replaces the whole table; paths cached under the old table stay until purgeCachedEntries.
    _filenameLookup = std::move(table);
}

std::string QNFileUtils::standarizePath(const std::string& path) {
    std::string ret = standardizing(path);
    // On a retina iPhone in suffix mode, "/a/./Ball-hd.png" becomes "/a/Ball.png".
    if (_searchMode == kQNFileUtilsSearchSuffixMode) ret = removeSuffixFromFile(ret);
    return ret;
}

std::string QNFileUtils::removeSuffix(const std::string& suffix, const std::string& path) {
    // An empty suffix returns the path unchanged rather than "", so in removeSuffixFromFile the
    // first key with an empty suffix ends the search.
    if (suffix.empty()) return path;
    std::string name = lastPathComponent(path);
    if (name.find(suffix) == std::string::npos) return "";
    std::string stripped = name;
    // Every occurrence in the last component is removed ("Ball-hd-hd.png" gives "Ball.png"); the
    // folder is left alone.
    for (size_t at; (at = stripped.find(suffix)) != std::string::npos;) stripped.erase(at, suffix.size());
    std::string dir = deletingLastPathComponent(path);
    return appendingPathComponent(dir, stripped);
}

std::string QNFileUtils::removeSuffixFromFile(const std::string& path) {
    auto hit = _removeSuffixCache.find(path);
    if (hit != _removeSuffixCache.end()) return hit->second;
    std::string answer = path;
    // The first key in order whose suffix the name contains wins, so overlapping suffixes depend
    // on order: on an iPad retina "-ipadhd" comes before "-ipad", turning "Ball-ipadhd.png" into
    // "Ball.png" rather than "Ballhd.png".
    for (const std::string& key : _searchResolutionsOrder) {
        std::string r = removeSuffix(suffixForKey(key), path);
        if (!r.empty()) {
            answer = r;
            break;
        }
    }
    // Unchanged answers are cached too, and this cache survives suffix or order changes.
    _removeSuffixCache[path] = answer;
    return answer;
}

void QNFileUtils::setiPhoneRetinaDisplaySuffix(const std::string& suffix) { _suffixesDict[kQNFileUtilsiPhoneHD] = suffix; }
void QNFileUtils::setiPadSuffix(const std::string& suffix) { _suffixesDict[kQNFileUtilsiPad] = suffix; }
void QNFileUtils::setiPadRetinaDisplaySuffix(const std::string& suffix) { _suffixesDict[kQNFileUtilsiPadHD] = suffix; }

bool QNFileUtils::fileExistsAtPath(const std::string& path, const std::string& suffix) {
    std::string fullpath;
    // A relative path is first looked for unsuffixed in the bundle; if found, the suffixed twin is
    // tested beside it, otherwise the path as given goes through the bundle lookup with the
    // suffix.
    if (!isAbsolute(path)) fullpath = bundlePathForResource(lastPathComponent(path), "", deletingLastPathComponent(path));
    if (fullpath.empty()) fullpath = path;
    return !getPathForFilename(fullpath, suffix).empty();
}

bool QNFileUtils::iPhoneRetinaDisplayFileExistsAtPath(const std::string& path) {
    return fileExistsAtPath(path, suffixForKey(kQNFileUtilsiPhoneHD));
}
bool QNFileUtils::iPadFileExistsAtPath(const std::string& path) {
    return fileExistsAtPath(path, suffixForKey(kQNFileUtilsiPad));
}
bool QNFileUtils::iPadRetinaDisplayFileExistsAtPath(const std::string& path) {
    return fileExistsAtPath(path, suffixForKey(kQNFileUtilsiPadHD));
}

long readWholeFile(const char* path, unsigned char** out, size_t maxBytes) {
    // Without an out pointer nothing is touched; from here on *out stays null on every failure.
    if (!out) return -1;
    *out = nullptr;
    FILE* f = path ? platform::fopenRegularFile(path) : nullptr;
    if (!f) return -1;
    if (fseek(f, 0, SEEK_END) != 0) {
        fclose(f);
        return -1;
    }
    long size = ftell(f);
    if (size < 0 || size_t(size) > maxBytes || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return -1;
    }
    auto* buffer = static_cast<unsigned char*>(malloc(size_t(size) + 1));  // +1: never malloc(0)
    if (!buffer) {
        fclose(f);
        return -1;
    }
    // A short read frees the buffer and fails. An empty file succeeds with 0 and a one-byte buffer
    // the caller still frees.
    size_t read = fread(buffer, 1, size_t(size), f);
    fclose(f);
    if (read != size_t(size)) {
        free(buffer);
        return -1;
    }
    *out = buffer;
    return size;
}
