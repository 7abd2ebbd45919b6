#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/textures/QNFileUtils.h"
#include "platform/display/DeviceProfile.h"
#include "platform/foundation/PropertyList.h"
#include "support/TestSupport.h"

namespace {

class CountingFileManager : public QNFileManager {
public:
    bool fileExistsAtPath(const std::string& path) const override {
        ++calls;
        return QNFileManager::fileExistsAtPath(path);
    }
    mutable int calls = 0;
};

// A private instance over a temporary bundle, with the suffixes the launch sets.
struct Lookup {
    testsupport::TempDir bundle;
    Ref<QNFileUtils> fu = Ref<QNFileUtils>::adopt(new QNFileUtils());
    Ref<CountingFileManager> fm = Ref<CountingFileManager>::adopt(new CountingFileManager());

    explicit Lookup(int device, std::initializer_list<const char*> files = {}) {
        fu->init();
        fu->setBundle(bundle.path());
        fu->setFileManager(fm);
        fu->setiPhoneRetinaDisplaySuffix("-hd");
        fu->setiPadSuffix("-hd");
        fu->setiPadRetinaDisplaySuffix("-hd");
        fu->buildSearchResolutionsOrder(device);
        for (const char* f : files) add(f);
    }
    void add(const std::string& rel) {
        std::filesystem::create_directories(std::filesystem::path(bundle.file(rel)).parent_path());
        testsupport::writeFile(bundle.file(rel), "x");
    }
    std::string resolve(const std::string& name, int* type = nullptr) {
        std::string p = fu->fullPathForFilename(name, type);
        return p.empty() ? "nil" : p.substr(bundle.path().size() + 1);
    }
};

}  // namespace

TEST(QNFileUtils, ChoosesTheDeviceVariantBestFirst) {
    struct Case {
        const char* name;
        int device;
        std::vector<const char*> files;
        const char* request;
        const char* expected;
        int type;
    };
    const Case cases[] = {
        {"retina phone, hd present", kQNDeviceiPhoneRetinaDisplay, {"Ball.png", "Ball-hd.png"}, "Ball.png", "Ball-hd.png", 2},
        {"retina phone, plain only", kQNDeviceiPhoneRetinaDisplay, {"Ball.png"}, "Ball.png", "Ball.png", 0},
        {"retina phone, hd name never doubled", kQNDeviceiPhoneRetinaDisplay, {"Ball-hd.png", "Ball-hd-hd.png"}, "Ball-hd.png", "Ball-hd.png", 2},
        {"phone ignores hd", kQNDeviceiPhone, {"Ball.png", "Ball-hd.png"}, "Ball.png", "Ball.png", 0},
        {"tablet uses hd", kQNDeviceiPad, {"Ball.png", "Ball-hd.png"}, "Ball.png", "Ball-hd.png", 2},
        {"retina tablet uses hd", kQNDeviceiPadRetinaDisplay, {"Ball.png", "Ball-hd.png"}, "Ball.png", "Ball-hd.png", 2},
        {"tall retina phone prefers iphone5hd", kQNDeviceiPhone5RetinaDisplay, {"Ball-hd.png", "Ball-iphone5hd.png"}, "Ball.png", "Ball-iphone5hd.png", 4},
        {"tall retina phone then hd", kQNDeviceiPhone5RetinaDisplay, {"Ball-hd.png", "Ball-iphone5.png"}, "Ball.png", "Ball-hd.png", 2},
        {"gz keeps the inner extension", kQNDeviceiPhoneRetinaDisplay, {"Tiles.pvr.gz", "Tiles-hd.pvr.gz"}, "Tiles.pvr.gz", "Tiles-hd.pvr.gz", 2},
        {"qnz keeps the inner extension", kQNDeviceiPhoneRetinaDisplay, {"Tiles-hd.pvr.qnz"}, "Tiles.pvr.qnz", "Tiles-hd.pvr.qnz", 2},
        {"sub folder", kQNDeviceiPhoneRetinaDisplay, {"fonts/a-hd.fnt"}, "fonts/a.fnt", "fonts/a-hd.fnt", 2},
        {"missing", kQNDeviceiPhoneRetinaDisplay, {"Other.png"}, "Ball.png", "nil", 0},
        {"no climbing out of the bundle", kQNDeviceiPhone, {}, "../outside.png", "nil", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lookup l(c.device);
        for (const char* f : c.files) l.add(f);
        testsupport::writeFile(l.bundle.path() + "/../outside.png", "x");
        int type = -1;
        EXPECT_EQ(l.resolve(c.request, &type), c.expected);
        EXPECT_EQ(type, c.type);
        std::filesystem::remove(l.bundle.path() + "/../outside.png");
    }
}

TEST(QNFileUtils, CachesAndAbsolutePathsTouchNoFiles) {
    Lookup l(kQNDeviceiPhoneRetinaDisplay, {"Ball.png", "Ball-hd.png"});
    EXPECT_EQ(l.resolve("Ball.png"), "Ball-hd.png");
    int before = l.fm->calls;
    EXPECT_GT(before, 0);
    int type = -1;
    EXPECT_EQ(l.resolve("Ball.png", &type), "Ball-hd.png");
    EXPECT_EQ(type, 2);
    std::string absent = "/no/such/dir/Ball.png";
    EXPECT_EQ(l.fu->fullPathForFilename(absent, &type), absent);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(l.fm->calls, before);

    // Cached answers outlive the files until the caches are purged.
    std::filesystem::remove(l.bundle.file("Ball-hd.png"));
    EXPECT_EQ(l.resolve("Ball.png"), "Ball-hd.png");
    l.fu->purgeCachedEntries();
    EXPECT_EQ(l.resolve("Ball.png"), "Ball.png");
    EXPECT_EQ(l.fu->fullPathFromRelativePath("Nothing.png"), "Nothing.png");
}

TEST(QNFileUtils, SuffixRemovalAndStandardisedKeys) {
    Lookup retina(kQNDeviceiPhoneRetinaDisplay);
    Lookup phone(kQNDeviceiPhone);
    const struct {
        const char* path;
        const char* retina;
        const char* phone;
    } cases[] = {
        {"Ball-hd.png", "Ball.png", "Ball-hd.png"},
        {"Ball.png", "Ball.png", "Ball.png"},
        {"./sprites//Ball-hd.png", "sprites/Ball.png", "sprites/Ball-hd.png"},
        {"sprites-hd/Ball.png", "sprites-hd/Ball.png", "sprites-hd/Ball.png"},  // only the file name loses it
        {"/a/b/../Tiles-hd.pvr.gz", "/a/Tiles.pvr.gz", "/a/Tiles-hd.pvr.gz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(retina.fu->standarizePath(c.path), c.retina);
        EXPECT_EQ(phone.fu->standarizePath(c.path), c.phone);
    }
    EXPECT_EQ(retina.fu->removeSuffix("-hd", "a/Ball.png"), "");
    EXPECT_EQ(retina.fu->removeSuffix("", "a/Ball.png"), "a/Ball.png");
}

TEST(QNFileUtils, FallbackDirectoriesAndExistenceChecks) {
    // A non-retina tablet may fall back to phone retina files when allowed.
    Lookup tablet(kQNDeviceiPad, {"Ball.png", "Ball-iphone5hd.png"});
    tablet.fu->setiPadSuffix("-ipad");
    EXPECT_EQ(tablet.resolve("Ball.png"), "Ball.png");
    tablet.fu->purgeCachedEntries();
    tablet.fu->setEnableiPhoneResourcesOniPad(true);
    tablet.fu->buildSearchResolutionsOrder(kQNDeviceiPad);
    EXPECT_EQ(tablet.fu->searchResolutionsOrder(),
              (std::vector<std::string>{"ipad", "iphone5hd", "iphonehd", "default"}));
    EXPECT_EQ(tablet.resolve("Ball.png"), "Ball-iphone5hd.png");

    Lookup dirs(kQNDeviceiPhoneRetinaDisplay, {"Ball.png", "resources-iphonehd/Ball.png"});
    dirs.fu->setSearchMode(kQNFileUtilsSearchDirectoryMode);
    EXPECT_EQ(dirs.resolve("Ball.png"), "resources-iphonehd/Ball.png");

    Lookup l(kQNDeviceiPhoneRetinaDisplay, {"Ball.png", "Ball-hd.png", "Box.png"});
    EXPECT_TRUE(l.fu->iPhoneRetinaDisplayFileExistsAtPath("Ball.png"));
    EXPECT_FALSE(l.fu->iPhoneRetinaDisplayFileExistsAtPath("Box.png"));
    EXPECT_EQ(l.fu->fullPathForFilenameIgnoringResolutions("Ball.png"), l.bundle.file("Ball.png"));
    EXPECT_EQ(l.fu->fullPathForFilenameIgnoringResolutions("None.png"), "");
}

TEST(QNFileUtils, ReadWholeFile) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("empty"), "");
    testsupport::writeFile(dir.file("data"), std::string("a\0b", 3));
    unsigned char* out = nullptr;
    EXPECT_EQ(readWholeFile(dir.file("empty").c_str(), &out, 3), 0);
    free(out);
    EXPECT_EQ(readWholeFile(dir.file("data").c_str(), &out, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), std::string("a\0b", 3));
    free(out);
    EXPECT_EQ(readWholeFile(dir.file("missing").c_str(), &out, 3), -1);
    EXPECT_EQ(out, nullptr);
    // A file past the limit is refused before its size is allocated: a sparse 100 GB one too.
    EXPECT_EQ(readWholeFile(dir.file("data").c_str(), &out, 2), -1);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(::truncate(dir.file("data").c_str(), off_t(100) << 30), 0);
    EXPECT_EQ(readWholeFile(dir.file("data").c_str(), &out, size_t(256) << 20), -1);
    EXPECT_EQ(out, nullptr);
}

TEST(QNFileUtils, LookupListRenamesOnlyInVersionOne) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        Lookup l(kQNDeviceiPhone, {"Real.png"});
        platform::PlistValue::Dict metadata{{"version", version}};
        platform::PlistValue::Dict filenames{{"Ball.png", "Real.png"}};
        platform::PlistValue root(platform::PlistValue::Dict{{"metadata", metadata}, {"filenames", filenames}});
        ASSERT_TRUE(platform::writePlistFile(l.bundle.file("lookup.plist"), root));
        l.fu->loadFilenameLookupDictionaryFromFile("lookup.plist");
        EXPECT_EQ(l.resolve("Ball.png"), version == 1 ? "Real.png" : "nil");
    }
    Lookup l(kQNDeviceiPhone);
    l.fu->loadFilenameLookupDictionaryFromFile("absent.plist");
    EXPECT_TRUE(l.fu->filenameLookup().empty());
}

extern float globalContentScale;

// The search order follows the device the process runs as, at the director's content scale.
TEST(QNFileUtils, SearchOrderFollowsTheDeviceProfile) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"phone", {"iphone", "default"}},
        {"retina-phone", {"iphonehd", "iphone", "default"}},
        {"tall-phone", {"iphone5hd", "iphonehd", "iphone5", "iphone", "default"}},
        {"tablet", {"ipad", "default"}},
        {"retina-tablet", {"ipad", "default"}},  // retina rendering stays off on tablets
    };
    std::string previous = platform::currentDeviceProfile().name;
    float previousScale = globalContentScale;
    for (const auto& [profile, order] : cases) {
        SCOPED_TRACE(profile);
        platform::setCurrentDeviceProfile(profile);
        globalContentScale = platform::currentDeviceProfile().directorContentScale;
        Lookup l(kQNDeviceiPhone);
        l.fu->buildSearchResolutionsOrder();
        EXPECT_EQ(l.fu->searchResolutionsOrder(), order);
    }
    platform::setCurrentDeviceProfile(previous);
    globalContentScale = previousScale;
}
