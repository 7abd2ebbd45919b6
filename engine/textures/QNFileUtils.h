#pragma once
// Resource lookup by device: turns a name as the game writes it ("Ball.png") into the full path of
// the file for the running device ("<bundle>/Ball-hd.png" on a retina phone), with caches.
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/NSObject.h"

// Existence tests go through one object so that tests can watch or fake the file system.
class QNFileManager : public NSObject {
public:
    virtual bool fileExistsAtPath(const std::string& path) const;
};

// QNResolutionType
enum {
    kQNResolutionUnknown = 0,
    kQNResolutioniPhone = 1,
    kQNResolutioniPhoneRetinaDisplay = 2,
    kQNResolutioniPhone5 = 3,
    kQNResolutioniPhone5RetinaDisplay = 4,
    kQNResolutioniPad = 5,
    kQNResolutioniPadRetinaDisplay = 6,
};

// QNDevice values the search order is built from.
enum {
    kQNDeviceiPhone = 0,
    kQNDeviceiPhoneRetinaDisplay = 1,
    kQNDeviceiPhone5 = 2,
    kQNDeviceiPhone5RetinaDisplay = 3,
    kQNDeviceiPad = 4,
    kQNDeviceiPadRetinaDisplay = 5,
};

extern const char* const kQNFileUtilsDefault;
extern const char* const kQNFileUtilsiPhone;
extern const char* const kQNFileUtilsiPhoneHD;
extern const char* const kQNFileUtilsiPhone5;
extern const char* const kQNFileUtilsiPhone5HD;
extern const char* const kQNFileUtilsiPad;
extern const char* const kQNFileUtilsiPadHD;

enum { kQNFileUtilsSearchSuffixMode = 0, kQNFileUtilsSearchDirectoryMode = 1 };

class QNCacheValue : public NSObject {
public:
    bool initWithFullPath(const std::string& fullpath, int resolutionType) {
        _fullpath = fullpath;
        _resolutionType = resolutionType;
        return true;
    }
    const std::string& fullpath() const { return _fullpath; }
    void setFullpath(const std::string& p) { _fullpath = p; }
    int resolutionType() const { return _resolutionType; }
    void setResolutionType(int t) { _resolutionType = t; }

private:
    std::string _fullpath;
    int _resolutionType = 0;
};

// Paths are strings; an empty string stands for "no path" (nil).
class QNFileUtils : public NSObject {
public:
    static QNFileUtils* sharedFileUtils();

    QNFileUtils();
    bool init();

    QNFileManager* fileManager() const { return _fileManager; }
    void setFileManager(QNFileManager* fm) { _fileManager = fm; }
    // The bundle is its resource root folder.
    const std::string& bundle() const { return _bundle; }
    void setBundle(const std::string& root) { _bundle = root; }
    bool isEnablediPhoneResourcesOniPad() const { return _enableiPhoneResourcesOniPad; }
    void setEnableiPhoneResourcesOniPad(bool enable);
    void setEnableFallbackSuffixes(bool enable) { setEnableiPhoneResourcesOniPad(enable); }
    int searchMode() const { return _searchMode; }
    void setSearchMode(int mode) { _searchMode = mode; }
    const std::map<std::string, std::string>& directoriesDict() const { return _directoriesDict; }
    void setDirectoriesDict(const std::map<std::string, std::string>& d) { _directoriesDict = d; }
    const std::map<std::string, std::string>& suffixesDict() const { return _suffixesDict; }
    void setSuffixesDict(const std::map<std::string, std::string>& d) { _suffixesDict = d; }
    const std::vector<std::string>& searchResolutionsOrder() const { return _searchResolutionsOrder; }
    void setSearchResolutionsOrder(const std::vector<std::string>& o) { _searchResolutionsOrder = o; }
    const std::vector<std::string>& searchPath() const { return _searchPath; }
    void setSearchPath(const std::vector<std::string>& p) { _searchPath = p; }
    const std::map<std::string, std::string>& filenameLookup() const { return _filenameLookup; }
    void setFilenameLookup(const std::map<std::string, std::string>& d) { _filenameLookup = d; }

    std::string fullPathForFilename(const std::string& filename, int* resolutionType);
    std::string fullPathForFilename(const std::string& filename) { return fullPathForFilename(filename, nullptr); }
    std::string fullPathFromRelativePath(const std::string& relPath, int* resolutionType);
    std::string fullPathFromRelativePath(const std::string& relPath) { return fullPathFromRelativePath(relPath, nullptr); }
    std::string fullPathForFilenameIgnoringResolutions(const std::string& filename);
    std::string fullPathFromRelativePathIgnoringResolutions(const std::string& relPath);

    void loadFilenameLookupDictionaryFromFile(const std::string& filename);

    std::string standarizePath(const std::string& path);
    std::string removeSuffixFromFile(const std::string& path);
    // The path without the suffix; "" (nil) when its last component does not contain it.
    std::string removeSuffix(const std::string& suffix, const std::string& path);

    void setiPhoneRetinaDisplaySuffix(const std::string& suffix);
    void setiPadSuffix(const std::string& suffix);
    void setiPadRetinaDisplaySuffix(const std::string& suffix);
    static void setRetinaDisplaySuffix(const std::string& suffix) {
        sharedFileUtils()->setiPhoneRetinaDisplaySuffix(suffix);
    }

    // Search order for the running device (QNConfiguration runningDevice), or for a given one.
    void buildSearchResolutionsOrder();
    void buildSearchResolutionsOrder(int device);

    bool fileExistsAtPath(const std::string& path, const std::string& suffix);
    bool iPhoneRetinaDisplayFileExistsAtPath(const std::string& path);
    bool iPadFileExistsAtPath(const std::string& path);
    bool iPadRetinaDisplayFileExistsAtPath(const std::string& path);

    void purgeCachedEntries();

    // The steps of the lookup.
    std::string pathForResource(const std::string& resource, const std::string& ext, const std::string& directory);
    std::string getPathForFilename(const std::string& path, const std::string& suffix);
    std::string getPathForFilename(const std::string& filename, const std::string& resourceDirectory,
                                   const std::string& searchPath);
    int resolutionTypeForKey(const std::string& value, const std::map<std::string, std::string>& dict) const;

    // Class-method old names.
    static std::string fullPathFromRelativePathStatic(const std::string& relPath, int* resolutionType = nullptr) {
        return sharedFileUtils()->fullPathFromRelativePath(relPath, resolutionType);
    }

private:
    const std::string& suffixForKey(const std::string& key) const;
    const std::string& directoryForKey(const std::string& key) const;
    bool exists(const std::string& path) const;
    // The bundle's own resource lookup (directory relative to the bundle's root).
    std::string bundlePathForResource(const std::string& name, const std::string& ext, const std::string& directory) const;

    Ref<QNFileManager> _fileManager;
    std::string _bundle;
    std::unordered_map<std::string, Ref<QNCacheValue>> _fullPathCache;
    std::unordered_map<std::string, std::string> _fullPathNoResolutionsCache;
    std::unordered_map<std::string, std::string> _removeSuffixCache;
    std::map<std::string, std::string> _directoriesDict;
    std::map<std::string, std::string> _suffixesDict;
    std::map<std::string, std::string> _filenameLookup;
    std::vector<std::string> _searchResolutionsOrder;
    std::vector<std::string> _searchPath;
    int _searchMode = kQNFileUtilsSearchSuffixMode;
    bool _enableiPhoneResourcesOniPad = false;
};

// Reads a whole file into a new malloc'ed buffer (*out, freed by the caller). Byte count or -1,
// also for a file larger than maxBytes, which is refused before anything is allocated.
long readWholeFile(const char* path, unsigned char** out, size_t maxBytes);

// Path helpers in the platform's string-path manner.
namespace qnpath {
std::string lastPathComponent(const std::string& p);
std::string deletingLastPathComponent(const std::string& p);
std::string pathExtension(const std::string& p);
std::string deletingPathExtension(const std::string& p);
std::string appendingPathComponent(const std::string& base, const std::string& comp);
std::string standardizing(const std::string& p);
}  // namespace qnpath
