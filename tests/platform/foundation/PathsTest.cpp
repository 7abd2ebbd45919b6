#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/audio/SoundFileReader.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/image/Image.h"
#include "support/AllocationProbe.h"
#include "support/CutShortReads.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::LogCapture;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {
size_t entriesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// A reader of a whole file by path: true when it read.
struct Reader {
    const char* name;
    std::function<bool(const std::string& path, std::string* why)> read;
};

// The readers that take a file whole.
std::vector<Reader> wholeFileReaders() {
    return {
        {"readPlistFile", [](const std::string& p, std::string* why) { return platform::readPlistFile(p, why).has_value(); }},
        {"decodeImageFile",
         [](const std::string& p, std::string* why) {
             CGImage* image = platform::decodeImageFile(p, why);
             if (image) image->release();
             return image != nullptr;
         }},
    };
}

}  // namespace

TEST(Paths, OnlyPlainNamesJoinTheirFolder) {
    struct Case {
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"gamedata.plist", true}, {".hidden", true},      {"a..b", true},
        {"", false},              {".", false},           {"..", false},
        {"/etc/passwd", false},   {"../gamedata.plist", false}, {"sub/file", false},
        {"dir/", false},          {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::isPlainFileName(c.name), c.plain);
        EXPECT_EQ(platform::documentPath(c.name).empty(), !c.plain);
        EXPECT_EQ(platform::resourcePath(c.name).empty(), !c.plain);
    }
}

TEST(Paths, RelativePathsBelowTheirFolder) {
    struct Case {
        std::string path;
        bool below;
    };
    const Case cases[] = {
        {"sheet.png", true},        {"pages/sheet.png", true}, {"a/b/c.png", true},     {"./p.png", true},
        {"a..b/c", true},           {"", false},               {"/etc/passwd", false},  {"../p.png", false},
        {"pages/../../p.png", false}, {"pages/..", false},     {"..", false},           {".", false},
        {"pages/", false},          {"pages/.", false},        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::isPathBelowFolder(c.path), c.below) << c.path;
}

TEST(Paths, FoldersFollowTheEnvironment) {
    TempDir tmp;
    {
        ScopedEnv res("BRONDIX_RESOURCES", tmp.path().c_str());
        EXPECT_EQ(platform::resourcePath("a.png"), tmp.path() + "/a.png");
    }
    {
        ScopedEnv res("BRONDIX_RESOURCES", nullptr);
        fs::path exe = fs::read_symlink("/proc/self/exe");
        EXPECT_EQ(platform::bundlePath(), (exe.parent_path() / "Resources").string());
    }
    {
        std::string docs = tmp.file("deep/docs");
        ScopedEnv env("BRONDIX_DOCUMENTS", docs.c_str());
        EXPECT_EQ(platform::documentPath("gamedata.plist"), docs + "/gamedata.plist");
        EXPECT_TRUE(fs::is_directory(docs));  // made on demand
    }
    {
        ScopedEnv env("BRONDIX_DOCUMENTS", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", tmp.path().c_str());
        EXPECT_EQ(platform::documentsPath(), tmp.path() + "/brondix/Documents");
        EXPECT_TRUE(fs::is_directory(tmp.path() + "/brondix/Documents"));
    }
    {
        ScopedEnv env("BRONDIX_DOCUMENTS", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", tmp.path().c_str());
        EXPECT_EQ(platform::documentsPath(), tmp.path() + "/.local/share/brondix/Documents");
    }
}

TEST(Paths, AtomicWriteReplacesWholeFiles) {
    TempDir tmp;
    std::string path = tmp.file("save.plist");
    const std::string bytes("one\0two", 7);
    ASSERT_TRUE(platform::atomicWriteFile(path, bytes));
    EXPECT_EQ(platform::readFileBytes(path, 1 << 20), bytes);
    ASSERT_TRUE(platform::atomicWriteFile(path, "second"));
    EXPECT_EQ(platform::readFileBytes(path, 1 << 20), "second");
    EXPECT_EQ(entriesIn(tmp.path()), 1u);  // no temporary file left behind
    EXPECT_TRUE(platform::fileExists(path));
    EXPECT_FALSE(platform::fileExists(tmp.file("missing")));
}

TEST(Paths, AtomicWriteRemovesTemporariesOfKilledWrites) {
    TempDir tmp;
    const std::string path = tmp.file("gamedata.plist");
    // Left by writes that were killed: no one holds them.
    testsupport::writeFile(tmp.file(".gamedata.plist.brondix-tmp-a1B2c3"), "half");
    testsupport::writeFile(tmp.file(".gamedata.plist.brondix-tmp-Zz9yX8"), "");
    // Not ours: other programs' temporaries and copies (a sync tool's, a backup), other files'
    // temporaries, other names, and one being written right now.
    const std::string others[] = {".gamedata.plist.a1B2c3",
                                  ".gamedata.plist.backup",
                                  ".running.dat.backup",
                                  ".coinStorage.plist.brondix-tmp-a1B2c3",
                                  ".gamedata.plist.brondix-tmp-a1B2c",
                                  "gamedata.plist.brondix-tmp-a1B2c3",
                                  ".gamedata.plist.brondix-tmp-a1B2c3d",
                                  ".gamedata.plist.brondix-tmp-a1-2c3"};
    for (const std::string& name : others) testsupport::writeFile(tmp.file(name), "keep");
    const std::string live = tmp.file(".gamedata.plist.brondix-tmp-L1veXx");
    testsupport::writeFile(live, "writing");
    int fd = ::open(live.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    ASSERT_TRUE(platform::atomicWriteFile(path, "saved"));
    EXPECT_FALSE(fs::exists(tmp.file(".gamedata.plist.brondix-tmp-a1B2c3")));
    EXPECT_FALSE(fs::exists(tmp.file(".gamedata.plist.brondix-tmp-Zz9yX8")));
    for (const std::string& name : others) {
        EXPECT_TRUE(fs::exists(tmp.file(name))) << name;
        EXPECT_EQ(testsupport::readFile(tmp.file(name)), "keep") << name;
    }
    EXPECT_TRUE(fs::exists(live));
    ::close(fd);
    EXPECT_EQ(platform::readFileBytes(path, 1 << 20), "saved");
    EXPECT_EQ(entriesIn(tmp.path()), 1u + std::size(others) + 1u);
}

// A program that read a file writes it back over what it read only: the path is looked at after
// the new file is written and synced, just before the rename, and anything else there (another file,
// none where one was read, one where none was) stays, with no temporary file left. The stamp given
// back is the new file's in place, after the rename changed its change time, so the next write over
// it goes through, and a change after it does not.
TEST(Paths, ReplaceFileIfReplacesOnlyWhatTheWriterKnew) {
    TempDir tmp;
    const std::string path = tmp.file("store");
    using Change = std::function<void()>;
    struct Case {
        const char* what;
        bool fileRead;  // else none was there
        Change change;
        platform::ReplaceOutcome outcome;
    };
    const Case cases[] = {
        {"none there, none put there", false, [] {}, platform::ReplaceOutcome::Replaced},
        {"none there, one put there", false, [&] { testsupport::writeFile(path, "theirs"); }, platform::ReplaceOutcome::Changed},
        {"the file read, unchanged", true, [] {}, platform::ReplaceOutcome::Replaced},
        {"the file read, written over in place", true, [&] { testsupport::rewriteInPlace(path, "theirs"); },
         platform::ReplaceOutcome::Changed},
        {"the file read, written at its size, its times set back", true,
         [&] { testsupport::rewriteWithTimesKept(path, "theirs"); }, platform::ReplaceOutcome::Changed},
        {"the file read, replaced by another", true,
         [&] {
             testsupport::writeFile(path + ".new", "theirs");
             fs::rename(path + ".new", path);
         },
         platform::ReplaceOutcome::Changed},
        {"the file read, removed", true, [&] { fs::remove(path); }, platform::ReplaceOutcome::Removed},
        // Its stamp changed, its bytes did not: no other program's content.
        {"the file read, touched", true,
         [&] { fs::last_write_time(path, fs::last_write_time(path) + std::chrono::hours(1)); },
         platform::ReplaceOutcome::Replaced},
        {"the file read, its mode changed", true,
         [&] { fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write); },
         platform::ReplaceOutcome::Replaced},
        {"the file read, given a hard link", true, [&] { fs::create_hard_link(path, path + ".link"); },
         platform::ReplaceOutcome::Replaced},
        {"the file read, moved away and back", true,
         [&] {
             fs::rename(path, path + ".away");
             fs::rename(path + ".away", path);
         },
         platform::ReplaceOutcome::Replaced},
        {"the file read, the same bytes written in place", true, [&] { testsupport::rewriteInPlace(path, "player"); },
         platform::ReplaceOutcome::Replaced},
        {"the file read, the same bytes renamed over it", true,
         [&] {
             testsupport::writeFile(path + ".new", "player");
             fs::rename(path + ".new", path);
         },
         platform::ReplaceOutcome::Replaced},
        {"the file read, other bytes of its size", true, [&] { testsupport::rewriteInPlace(path, "playes"); },
         platform::ReplaceOutcome::Changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        fs::remove(path + ".link");
        platform::FileExpectation expected;
        if (c.fileRead) {
            testsupport::writeFile(path, "player");
            platform::FileStamp read;
            const auto bytes = platform::readFileBytes(path, 1 << 20, nullptr, nullptr, &read);
            ASSERT_TRUE(bytes);
            expected = platform::KnownFile{read, platform::digestOf(*bytes)};
        }
        c.change();
        const bool present = fs::exists(path);
        const std::string there = present ? testsupport::readFile(path) : "";
        const size_t entries = entriesIn(tmp.path());
        LogCapture log;
        platform::KnownFile written;
        EXPECT_EQ(platform::replaceFileIf(path, "ours", expected, &written), c.outcome);
        EXPECT_TRUE(log.lines().empty());
        if (c.outcome != platform::ReplaceOutcome::Replaced) {
            EXPECT_EQ(fs::exists(path), present);
            if (present) {
                EXPECT_EQ(testsupport::readFile(path), there);
            }
            EXPECT_EQ(entriesIn(tmp.path()), entries);
            continue;
        }
        EXPECT_EQ(testsupport::readFile(path), "ours");
        EXPECT_EQ(entriesIn(tmp.path()), entries + (present ? 0u : 1u));
        platform::FileStamp now;
        ASSERT_EQ(platform::lookAtFile(path, nullptr, &now), platform::FileLook::Present);
        EXPECT_EQ(written.stamp, now);
        EXPECT_EQ(written.digest, platform::digestOf("ours"));
        // Written again over itself, then written over by another program.
        EXPECT_EQ(platform::replaceFileIf(path, "ours again", written, &written), platform::ReplaceOutcome::Replaced);
        testsupport::rewriteInPlace(path, "theirs");
        EXPECT_EQ(platform::replaceFileIf(path, "ours", written, &written), platform::ReplaceOutcome::Changed);
        EXPECT_EQ(testsupport::readFile(path), "theirs");
    }
}

// Where none was there, one another program puts there after the look, as the rename comes, stays
// too: the rename itself refuses to replace a file.
TEST(Paths, ReplaceFileIfKeepsAFilePutThereAsTheRenameComes) {
    TempDir tmp;
    static std::string path;
    path = tmp.file("store");
    platform::setFileStepHook([](const char* step, const std::string& at) {
        if (std::string(step) == "rename" && at == path) testsupport::writeFile(path, "theirs");
        return true;
    });
    const platform::ReplaceOutcome outcome = platform::replaceFileIf(path, "ours", std::nullopt, nullptr);
    platform::setFileStepHook(nullptr);
    EXPECT_EQ(outcome, platform::ReplaceOutcome::Changed);
    EXPECT_EQ(testsupport::readFile(path), "theirs");
    EXPECT_EQ(entriesIn(tmp.path()), 1u);
}

// A file read through a symlink is written through it: the new file replaces the link's target in
// the target's folder, the link stays a link. A link whose target went is the file removed: nothing
// is written, the link stays.
TEST(Paths, ReplaceFileIfWritesThroughALink) {
    TempDir tmp;
    fs::create_directories(tmp.file("elsewhere"));
    const std::string target = tmp.file("elsewhere/store"), link = tmp.file("store");
    testsupport::writeFile(target, "player");
    fs::create_symlink(target, link);
    platform::FileStamp read;
    const auto bytes = platform::readFileBytes(link, 1 << 20, nullptr, nullptr, &read);
    ASSERT_TRUE(bytes);
    platform::KnownFile written;
    ASSERT_EQ(platform::replaceFileIf(link, "ours", platform::KnownFile{read, platform::digestOf(*bytes)}, &written),
              platform::ReplaceOutcome::Replaced);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testsupport::readFile(target), "ours");
    EXPECT_EQ(entriesIn(tmp.file("elsewhere")), 1u);
    EXPECT_EQ(platform::replaceFileIf(link, "ours again", written, &written), platform::ReplaceOutcome::Replaced);
    EXPECT_EQ(testsupport::readFile(target), "ours again");

    fs::remove(target);
    EXPECT_EQ(platform::replaceFileIf(link, "ours", written, &written), platform::ReplaceOutcome::Removed);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(entriesIn(tmp.file("elsewhere")), 0u);
}

// A download's partial file left by a killed process goes; one a transfer still writes (locked),
// and files that only look alike, stay.
TEST(Paths, StaleDownloadsGoAndLiveOnesStay) {
    TempDir tmp;
    for (const char* name : {"promo.png.partAb12Cd", "live.png.partXy34Zw", "notes.partial", "a.png.part12345",
                             "b.png.partAB12CD.x", ".partAB12CD"})
        testsupport::writeFile(tmp.file(name), "bytes");
    const int live = ::open(tmp.file("live.png.partXy34Zw").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    platform::removeStaleDownloads(tmp.path());
    ::close(live);
    EXPECT_FALSE(fs::exists(tmp.file("promo.png.partAb12Cd")));
    for (const char* name : {"live.png.partXy34Zw", "notes.partial", "a.png.part12345", "b.png.partAB12CD.x", ".partAB12CD"})
        EXPECT_TRUE(fs::exists(tmp.file(name))) << name;
}

// A sweep of a folder takes only the regular files it matches that nobody holds locked: a link (its
// target too), a folder, a locked file and a file it does not match stay.
TEST(Paths, UnlockedFilesGoAndLinksFoldersAndLockedOnesStay) {
    TempDir tmp, elsewhere;
    for (const char* name : {"left.png", "locked.png", "kept.png"}) testsupport::writeFile(tmp.file(name), "bytes");
    testsupport::writeFile(elsewhere.file("target.png"), "bytes");
    ASSERT_EQ(::symlink(elsewhere.file("target.png").c_str(), tmp.file("link.png").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", tmp.file("dangling.png").c_str()), 0);
    fs::create_directory(tmp.file("folder.png"));
    const int locked = ::open(tmp.file("locked.png").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(::flock(locked, LOCK_EX), 0);
    const size_t removed =
        platform::removeUnlockedFiles(tmp.path(), [](const std::string& name) { return name != "kept.png"; });
    ::close(locked);
    EXPECT_EQ(removed, 1u);
    EXPECT_FALSE(fs::exists(tmp.file("left.png")));
    for (const char* name : {"locked.png", "kept.png", "link.png", "dangling.png", "folder.png"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(tmp.file(name)))) << name;
    EXPECT_TRUE(fs::exists(elsewhere.file("target.png")));
}

TEST(Paths, FailedAtomicWriteKeepsTheOldFile) {
    TempDir tmp;
    std::string path = tmp.file("save.plist");
    ASSERT_TRUE(platform::atomicWriteFile(path, "old contents"));
    testsupport::writeFile(tmp.file("plainfile"), "x");
    fs::create_directory(tmp.file("folder"));

    LogCapture log;
    // A folder that does not exist, a "folder" that is a file, a target that is a folder.
    for (const std::string& bad : {tmp.file("nowhere/save.plist"), tmp.file("plainfile/save.plist"),
                                   tmp.file("folder"), std::string()}) {
        SCOPED_TRACE(bad);
        log.clear();
        EXPECT_FALSE(platform::atomicWriteFile(bad, "new"));
        EXPECT_TRUE(log.contains("could not write")) << "one log line per failure";
    }
    EXPECT_TRUE(fs::is_directory(tmp.file("folder")));

    // A write that fails half way (the file-size limit is hit) leaves the old file whole.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &small);
    bool ok = platform::atomicWriteFile(path, "a much longer new content");
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    EXPECT_EQ(platform::readFileBytes(path, 1 << 20), "old contents");
    EXPECT_EQ(entriesIn(tmp.path()), 3u);  // save.plist, plainfile, folder
}

TEST(Paths, ReadFileBytesOnlyReadsFiles) {
    TempDir tmp;
    EXPECT_EQ(platform::readFileBytes(tmp.file("missing"), 1 << 20), std::nullopt);
    EXPECT_EQ(platform::readFileBytes(tmp.path(), 1 << 20), std::nullopt);
    testsupport::writeFile(tmp.file("empty"), "");
    EXPECT_EQ(platform::readFileBytes(tmp.file("empty"), 1 << 20), "");
}

// Whole-file readers reserved whatever size a file claimed: a sparse 100 GB file aborted with
// std::bad_alloc, a 1 GB one cost a gigabyte and seconds. Each refuses past its limit, unread.
TEST(Paths, OversizedFilesAreRefusedBeforeAnythingIsTaken) {
    const std::vector<Reader> readers = wholeFileReaders();
    TempDir tmp;
    for (std::uintmax_t size : {100ull << 30, 1ull << 30}) {
        testsupport::writeFile(tmp.file("sparse"), "");
        fs::resize_file(tmp.file("sparse"), size);
        for (const Reader& r : readers) {
            SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(size));
            std::string why;
            testsupport::AllocationProbe probe;
            EXPECT_FALSE(r.read(tmp.file("sparse"), &why));
            EXPECT_EQ(why.rfind("holds " + std::to_string(size) + " bytes, over the limit of ", 0), 0u) << why;
            if (testsupport::AllocationProbe::available()) {
                EXPECT_LT(probe.largest(), 1u << 20);
            }
        }
    }
}

// The limit holds for what is read, not only for the size the file gives: a file of the proc
// folder gives none and is as long as it turns out.
TEST(Paths, ReadFileBytesKeepsToItsLimit) {
    TempDir tmp;
    testsupport::writeFile(tmp.file("eight"), "12345678");
    testsupport::writeFile(tmp.file("empty"), "");
    testsupport::writeFile(tmp.file("sparse"), "");
    fs::resize_file(tmp.file("sparse"), 100ull << 30);
    struct Case {
        const char* what;
        std::string path;
        size_t limit;
        std::optional<std::string> bytes;
        std::string why;
    };
    const Case cases[] = {
        {"at the limit", tmp.file("eight"), 8, "12345678", ""},
        {"one byte past it", tmp.file("eight"), 7, std::nullopt, "holds 8 bytes, over the limit of 7"},
        {"empty, no room", tmp.file("empty"), 0, "", ""},
        {"sparse, 100 GiB", tmp.file("sparse"), 16 << 20, std::nullopt, "holds 107374182400 bytes, over the limit of 16777216"},
        {"longer than it says", "/proc/self/maps", 16, std::nullopt, "holds at least 17 bytes, over the limit of 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_EQ(platform::readFileBytes(c.path, c.limit, &why), c.bytes);
        EXPECT_EQ(why, c.why);
    }
}

// Every reader of files from the documents folder or the bundle: what is not a regular file is
// refused with that reason, and a FIFO is never opened (a blocking open of one nobody writes hangs).
TEST(Paths, SpecialFilesAreRefusedWithoutBeingOpened) {
    using testsupport::SpecialFile;
    std::vector<Reader> readers = wholeFileReaders();
    readers.insert(readers.begin(),
                   {{"readFileBytes",
                     [](const std::string& p, std::string* why) {
                         return platform::readFileBytes(p, 1 << 20, why).has_value();
                     }},
                    {"fopenRegularFile", [](const std::string& p, std::string* why) {
                         FILE* f = platform::fopenRegularFile(p, why);
                         if (f) std::fclose(f);
                         return f != nullptr;
                     }}});
    readers.push_back(Reader{"decodeSoundFile16", [](const std::string& p, std::string* why) { return platform::decodeSoundFile16(p, why).has_value(); }});
    TempDir tmp;
    ::mkdir(tmp.file("folder").c_str(), 0700);
    for (SpecialFile::Kind kind : {SpecialFile::Fifo, SpecialFile::DeviceLink}) {
        const std::string path = tmp.file(std::string("special-") + std::to_string(int(kind)) + ".mp3");
        SpecialFile special(kind, path);
        for (const std::string& target : {path, tmp.file("folder")}) {
            for (const Reader& r : readers) {
                SCOPED_TRACE(std::string(SpecialFile::kindName(kind)) + ", " + target + ", " + r.name);
                std::string why;
                EXPECT_FALSE(r.read(target, &why));
                EXPECT_EQ(why, "not a regular file");
            }
        }
        EXPECT_EQ(platform::openRegularFile(path), -1);
        EXPECT_FALSE(special.opened());
    }
    // A regular file behind a symlink is read; the descriptor is a blocking one.
    testsupport::writeFile(tmp.file("real"), "bytes");
    ASSERT_EQ(::symlink(tmp.file("real").c_str(), tmp.file("link").c_str()), 0);
    EXPECT_EQ(platform::readFileBytes(tmp.file("link"), 1 << 20), "bytes");
    const int fd = platform::openRegularFile(tmp.file("link"));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    std::string why;
    EXPECT_EQ(platform::openRegularFile(tmp.file("missing"), &why), -1);
    EXPECT_EQ(why, "file not found");
}

namespace {
// The calls on one path a test fails: `step` with `error`, the next `times` times.
struct PathFailure {
    std::string path;
    const char* step = "";
    int error = 0;
    int times = 0;
};
PathFailure pathFailure;
bool failPathStep(const char* step, const std::string& path) {
    if (pathFailure.times == 0 || path != pathFailure.path || std::strcmp(step, pathFailure.step) != 0) return true;
    --pathFailure.times;
    errno = pathFailure.error;
    return false;
}
struct PathFailureScope {
    PathFailureScope(const std::string& path, const char* step, int error, int times = 1000) {
        pathFailure = {path, step, error, times};
        platform::setFileStepHook(failPathStep);
    }
    ~PathFailureScope() {
        platform::setFileStepHook(nullptr);
        pathFailure = {};
    }
};
}  // namespace

// The readers answered a failed call only as text, so their callers could not tell "no such file"
// or "not a file it reads" from "the system did not answer", and a failed stat read as no file.
TEST(Paths, ReadersTellAFailedCallFromAMissingOrRefusedFile) {
    TempDir tmp;
    testsupport::writeFile(tmp.file("store"), "bytes");
    fs::create_directory(tmp.file("folder"));
    struct Case {
        const char* what;
        std::string path;
        const char* step;  // failed every time, "" for none
        int error;
        std::optional<std::string> bytes;
        int sysError;
        std::string why;
        platform::FileLook look;
    };
    using platform::FileLook;
    const std::string store = tmp.file("store");
    const Case cases[] = {
        {"read", store, "", 0, "bytes", 0, "", FileLook::Present},
        {"no such file", tmp.file("missing"), "", 0, std::nullopt, ENOENT, "file not found", FileLook::Absent},
        {"a folder", tmp.file("folder"), "", 0, std::nullopt, 0, "not a regular file", FileLook::Present},
        {"a path through a file", tmp.file("store/x"), "", 0, std::nullopt, ENOTDIR, std::strerror(ENOTDIR), FileLook::Failed},
        {"stat fails", store, "stat", EIO, std::nullopt, EIO, std::strerror(EIO), FileLook::Failed},
        {"stat is refused", store, "stat", EACCES, std::nullopt, EACCES, std::strerror(EACCES), FileLook::Failed},
        {"open has no descriptor", store, "open", EMFILE, std::nullopt, EMFILE, std::strerror(EMFILE), FileLook::Present},
        {"fstat fails", store, "fstat", EIO, std::nullopt, EIO, std::strerror(EIO), FileLook::Present},
        {"read has no memory", store, "read", ENOMEM, std::nullopt, ENOMEM, std::strerror(ENOMEM), FileLook::Present},
        {"close fails after a whole read", store, "close", EIO, "bytes", 0, "", FileLook::Present},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathFailureScope failing(c.path, c.step, c.error);
        std::string why;
        int sysError = -1;
        EXPECT_EQ(platform::readFileBytes(c.path, 1 << 20, &why, &sysError), c.bytes);
        EXPECT_EQ(sysError, c.sysError);
        if (!c.bytes) {
            EXPECT_EQ(why, c.why);
        }
        sysError = -1;
        EXPECT_EQ(platform::readSavedFile(c.path, 1 << 20, &why, &sysError), c.bytes);
        EXPECT_EQ(sysError, c.sysError);
        EXPECT_EQ(platform::lookAtFile(c.path), c.look);
        EXPECT_EQ(platform::fileExists(c.path), c.look == FileLook::Present);
    }
    // One failure of each call is tried again; an interrupted read goes on at once.
    for (const char* step : {"stat", "open", "fstat", "read"}) {
        SCOPED_TRACE(step);
        PathFailureScope failing(store, step, EIO, 1);
        int sysError = -1;
        EXPECT_EQ(platform::readSavedFile(store, 1 << 20, nullptr, &sysError), "bytes");
        EXPECT_EQ(sysError, 0);
    }
    PathFailureScope interrupted(store, "read", EINTR, 50);
    EXPECT_EQ(platform::readFileBytes(store, 1 << 20), "bytes");
}

// The calls the system interrupts were tried again for ever: a read, a write or a copy that answers
// EINTR every time hung the game. Each is tried again kMaxInterruptedCalls times in a row, then is a
// failed call like any other; the old file stays.
TEST(Paths, InterruptedCallsAreTriedAgainABoundedNumberOfTimes) {
    TempDir tmp;
    const std::string path = tmp.file("store");
    const int bound = platform::kMaxInterruptedCalls;
    struct Case {
        const char* step;
        int times;
        bool done;
    };
    const Case cases[] = {
        {"read", bound, true}, {"read", 10 * bound, false},
        {"write", bound, true}, {"write", 10 * bound, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " interrupted " + std::to_string(c.times) + " times");
        testsupport::writeFile(path, "old");
        PathFailureScope interrupted(path, c.step, EINTR, c.times);
        if (std::strcmp(c.step, "read") == 0) {
            int sysError = -1;
            EXPECT_EQ(platform::readFileBytes(path, 1 << 20, nullptr, &sysError), c.done ? std::optional<std::string>("old") : std::nullopt);
            EXPECT_EQ(sysError, c.done ? 0 : EINTR);
            continue;
        }
        LogCapture log;
        EXPECT_EQ(platform::atomicWriteFile(path, "new"), c.done);
        EXPECT_EQ(testsupport::readFile(path), c.done ? "new" : "old");
        EXPECT_EQ(entriesIn(tmp.path()), 1u);
    }
    // A copy kept aside whose reads are interrupted every time.
    fs::remove(tmp.file("aside"));
    platform::setFileStepHook([](const char* step, const std::string&) {
        const bool link = std::strcmp(step, "link") == 0;
        if (!link && std::strcmp(step, "read") != 0) return true;
        errno = link ? ENOSYS : EINTR;
        return false;
    });
    EXPECT_EQ(platform::keepFileAs(path, tmp.file("aside")), EINTR);
    platform::setFileStepHook(nullptr);
    EXPECT_EQ(entriesIn(tmp.path()), 1u);
}

// Only a write call was tried again when a signal interrupted it (EINTR): one interrupted sync, rename
// or folder sync failed the save. Every call of a write is tried again now; a close is not (the
// descriptor is gone whatever it answers) and counts as done.
TEST(Paths, EveryCallOfAWriteIsTriedAgainWhenInterrupted) {
    TempDir tmp;
    const std::string path = tmp.file("store");
    struct Case {
        const char* step;
        bool ofTheFolder;
    };
    const Case cases[] = {{"create", false}, {"stat", false},   {"write", false},   {"chmod", false},
                          {"sync", false},   {"close written", false},  {"check", false},   {"rename", false},
                          {"no-replace rename", false},         {"open folder", true}, {"sync folder", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        fs::remove(path);
        LogCapture log;
        PathFailureScope interrupted(c.ofTheFolder ? tmp.path() : path, c.step, EINTR, platform::kMaxInterruptedCalls);
        // A new file (the no-replace rename), then one over it (the check and the rename).
        platform::KnownFile first, second;
        EXPECT_EQ(platform::replaceFileIf(path, "old", std::nullopt, &first), platform::ReplaceOutcome::Replaced);
        EXPECT_EQ(platform::replaceFileIf(path, "new", first, &second), platform::ReplaceOutcome::Replaced);
        EXPECT_EQ(testsupport::readFile(path), "new");
        EXPECT_EQ(entriesIn(tmp.path()), 1u);
        EXPECT_TRUE(log.lines().empty());
    }
    PathFailureScope interrupted(tmp.file("new/Documents"), "mkdir", EINTR, platform::kMaxInterruptedCalls);
    EXPECT_EQ(platform::makeFolder(tmp.file("new/Documents")), 0);
}

// readFileBytes stopped at the first end of file and never compared what it had read with the size
// fstat gave: a file rewritten while it was read, or on a folder whose size is stale, came back cut
// short as if whole (the store then moved the player's file aside as damaged). A read is whole only
// when it ends where the size said and the file's size and time did not change meanwhile; else it is
// a failed call (EIO), which readSavedFile tries once more.
TEST(Paths, AReadThatEndsBeforeTheFileSaidIsAFailedCall) {
    TempDir tmp;
    const std::string path = tmp.file("file");
    std::string large(100 << 10, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = char('a' + i % 26);
    const std::string small(977, 's');
    using Change = testsupport::CutShortReads::Change;
    const Change grow = [](const std::string& p) { testsupport::writeFile(p, testsupport::readFile(p) + "more"); };
    const Change truncate = [](const std::string& p) { fs::resize_file(p, 10); };
    const Change growPastTheLimit = [](const std::string& p) { fs::resize_file(p, 2 << 20); };
    // Another program writes the same length over it: only the time tells.
    const Change rewrite = [](const std::string& p) {
        std::string bytes = testsupport::readFile(p);
        std::reverse(bytes.begin(), bytes.end());
        struct stat st {};
        ::stat(p.c_str(), &st);
        testsupport::writeFile(p, bytes);
        const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
        ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    };
    // The same with its times set back (cp -p): only the change time tells, and the read would be
    // half the old bytes and half the new.
    const Change rewriteTimesKept = [](const std::string& p) {
        std::string bytes = testsupport::readFile(p);
        std::reverse(bytes.begin(), bytes.end());
        testsupport::rewriteWithTimesKept(p, bytes);
    };
    struct Case {
        const char* what;
        std::string content;
        int at;  // the read cut, or changed before
        Change change;
        std::string why;  // "" when the read is whole
    };
    const std::string changed = "changed while it was read";
    const Case cases[] = {
        {"end of file at the first read", small, 1, {}, "read cut short at 0 of its 977 bytes"},
        {"end of file at the second read", large, 2, {}, "read cut short at 65536 of its 102400 bytes"},
        {"end of file where the file ends", large, 3, {}, ""},
        {"an empty file", "", 1, {}, ""},
        {"grown while read", small, 1, grow, changed},
        {"cut while read", large, 2, truncate, changed},
        {"rewritten in place, the same length", small, 1, rewrite, changed},
        {"rewritten in place, the same length, its times set back", large, 2, rewriteTimesKept, changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            testsupport::writeFile(path, c.content);
            testsupport::CutShortReads cut(path, c.at, 1, c.change);
            std::string why;
            int sysError = -1;
            const auto bytes = platform::readFileBytes(path, 1 << 20, &why, &sysError);
            if (c.why.empty()) {
                EXPECT_EQ(bytes, c.content);
                EXPECT_EQ(sysError, 0);
            } else {
                EXPECT_EQ(bytes, std::nullopt);
                EXPECT_EQ(sysError, EIO);
                EXPECT_EQ(why, c.why);
            }
        }
        if (c.why.empty()) continue;
        // Once: the second try reads the file whole, as it is by then.
        {
            testsupport::writeFile(path, c.content);
            testsupport::CutShortReads cut(path, c.at, 1, c.change);
            int sysError = -1;
            const auto bytes = platform::readSavedFile(path, 1 << 20, nullptr, &sysError);
            EXPECT_EQ(bytes, testsupport::readFile(path));
            EXPECT_EQ(sysError, 0);
            EXPECT_EQ(cut.cut(), 1);
        }
        // Every time: a failed call.
        testsupport::writeFile(path, c.content);
        testsupport::CutShortReads cut(path, c.at, 1000, c.change);
        std::string why;
        int sysError = -1;
        EXPECT_EQ(platform::readSavedFile(path, 1 << 20, &why, &sysError), std::nullopt);
        EXPECT_EQ(sysError, EIO);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(cut.cut(), 2);
    }
    // Grown past the limit while read, a file changed: it is not refused as too large (a store would be
    // moved aside), and the second try judges it as it then is.
    {
        testsupport::writeFile(path, small);
        testsupport::CutShortReads cut(path, 1, 1, growPastTheLimit);
        std::string why;
        int sysError = -1;
        EXPECT_EQ(platform::readFileBytes(path, 1 << 20, &why, &sysError), std::nullopt);
        EXPECT_EQ(sysError, EIO);
        EXPECT_EQ(why, changed);
    }
    // Grown past the limit, and the look at what it became fails: a failed call, not a file too large.
    {
        testsupport::writeFile(path, small);
        static bool grown;
        grown = false;
        platform::setFileStepHook([](const char* step, const std::string& p) {
            if (std::strcmp(step, "eof") == 0 && !grown) {
                fs::resize_file(p, 2 << 20);
                grown = true;
            }
            if (std::strcmp(step, "fstat") != 0 || !grown) return true;
            errno = EACCES;
            return false;
        });
        std::string why;
        int sysError = -1;
        EXPECT_EQ(platform::readFileBytes(path, 1 << 20, &why, &sysError), std::nullopt);
        platform::setFileStepHook(nullptr);
        EXPECT_EQ(sysError, EACCES);
        EXPECT_FALSE(platform::isOverLimit(why)) << why;
    }
    // Readers of the bundle's files say the read was cut, and decode nothing.
    for (const Reader& r : wholeFileReaders()) {
        SCOPED_TRACE(r.name);
        testsupport::writeFile(path, large);
        testsupport::CutShortReads cut(path, 2, 1);
        std::string why;
        EXPECT_FALSE(r.read(path, &why));
        EXPECT_EQ(why, "read cut short at 65536 of its 102400 bytes");
    }
}

// Two reads of a file nobody touched have the same stamp; any change to it between them, also one
// that keeps its size and sets its times back, gives another.
TEST(Paths, AFileChangedBetweenTwoReadsHasAnotherStamp) {
    TempDir tmp;
    const std::string path = tmp.file("file");
    const std::string bytes(3000, 'b');
    using Change = std::function<void()>;
    struct Case {
        const char* what;
        Change change;
        bool same;
    };
    const Case cases[] = {
        {"nothing done", [] {}, true},
        {"read again", [&] { testsupport::readFile(path); }, true},
        {"rewritten the same", [&] { testsupport::rewriteInPlace(path, bytes); }, false},
        {"the same length, its times set back", [&] { testsupport::rewriteWithTimesKept(path, std::string(3000, 'c')); }, false},
        {"the same bytes written again, its times set back", [&] { testsupport::rewriteWithTimesKept(path, bytes); }, false},
        {"replaced by another file of the same bytes",
         [&] {
             testsupport::writeFile(path + ".new", bytes);
             fs::rename(path + ".new", path);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(path, bytes);
        platform::FileStamp first, second;
        ASSERT_TRUE(platform::readFileBytes(path, 1 << 20, nullptr, nullptr, &first));
        c.change();
        ASSERT_TRUE(platform::readFileBytes(path, 1 << 20, nullptr, nullptr, &second));
        EXPECT_EQ(first == second, c.same);
        EXPECT_EQ(first.size, 3000);
    }
    // A file refused for its size is stamped too: a later look tells whether it is still the same.
    fs::resize_file(path, 2 << 20);
    platform::FileStamp over;
    std::string why;
    EXPECT_FALSE(platform::readFileBytes(path, 1 << 20, &why, nullptr, &over));
    EXPECT_TRUE(platform::isOverLimit(why));
    EXPECT_EQ(over.size, 2 << 20);
}

// A copy onto a file in place (cp, cat >, a restore) empties it and holds it open while it writes.
// The system tells such a file apart, whoever holds it; a file read, closed, or not there is not one.
TEST(Paths, AFileHeldOpenForWritingIsToldApart) {
    TempDir tmp;
    const std::string path = tmp.file("store.plist");
    testsupport::writeFile(path, "bytes");
    EXPECT_FALSE(platform::isOpenForWriting(path));
    EXPECT_FALSE(platform::isOpenForWriting(tmp.file("missing")));
    for (int flags : {O_WRONLY | O_TRUNC, O_RDWR, O_WRONLY | O_APPEND, O_RDONLY}) {
        SCOPED_TRACE(flags);
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(platform::isOpenForWriting(path), (flags & O_ACCMODE) != O_RDONLY);
        ::close(fd);
        EXPECT_FALSE(platform::isOpenForWriting(path));
    }
    // Another program: a child that empties the file and holds it until told.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        char c = fd >= 0 ? 'o' : 'x';
        if (::write(ready[1], &c, 1) != 1 || ::read(done[0], &c, 1) != 1) ::_exit(2);
        ::_exit(0);
    }
    char told = 0;
    ASSERT_EQ(::read(ready[0], &told, 1), 1);
    ASSERT_EQ(told, 'o');
    EXPECT_TRUE(platform::isOpenForWriting(path));
    EXPECT_EQ(::write(done[1], "d", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(platform::isOpenForWriting(path));
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// A network file system refuses a read lease whenever its server granted no delegation or oplock:
// there the refusal says nothing of writers, or a damaged store would be "being written" for ever.
TEST(Paths, OnlyALocalFileSystemsRefusedLeaseTellsOfWriters) {
    const std::pair<unsigned long, bool> cases[] = {
        {0xEF53, true},       // ext2/3/4
        {0x01021994, true},   // tmpfs
        {0x794C7630, true},   // overlay
        {0x58465342, true},   // xfs
        {0x9123683E, true},   // btrfs
        {0x6969, false},      // NFS
        {0xFE534D42, false},  // SMB2/3
        {0xFF534D42, false},  // CIFS
        {0x517B, false},      // SMB
    };
    for (const auto& [type, tells] : cases)
        EXPECT_EQ(platform::leaseRefusalMeansWriters(type), tells) << std::hex << type;
}

// Where the folder keeps no hard links, link() says so in several ways; FUSE without a link
// operation says ENOSYS, which was not among them.
TEST(Paths, KeepFileAsCopiesWhereTheFolderHasNoHardLinks) {
    TempDir tmp;
    const std::string path = tmp.file("store");
    testsupport::writeFile(path, "the player's bytes");
    for (int error : {EPERM, EOPNOTSUPP, ENOTSUP, EXDEV, EMLINK, ENOSYS}) {
        SCOPED_TRACE(std::strerror(error));
        fs::remove(tmp.file("aside"));
        PathFailureScope failing(tmp.file("aside"), "link", error);
        EXPECT_EQ(platform::keepFileAs(path, tmp.file("aside")), 0);
        EXPECT_EQ(testsupport::readFile(tmp.file("aside")), "the player's bytes");
        struct stat original {}, copy {};
        ASSERT_EQ(::stat(path.c_str(), &original), 0);
        ASSERT_EQ(::stat(tmp.file("aside").c_str(), &copy), 0);
        EXPECT_NE(original.st_ino, copy.st_ino);
        EXPECT_EQ(entriesIn(tmp.path()), 2u);
    }
    // Other errors are the system's, not the folder's: no copy.
    fs::remove(tmp.file("aside"));
    for (int error : {EIO, ENOSPC, EACCES}) {
        SCOPED_TRACE(std::strerror(error));
        PathFailureScope failing(tmp.file("aside"), "link", error);
        EXPECT_EQ(platform::keepFileAs(path, tmp.file("aside")), error);
        EXPECT_EQ(entriesIn(tmp.path()), 1u);
    }
    // A copy whose read fails says why, and leaves nothing.
    platform::setFileStepHook([](const char* step, const std::string&) {
        const bool link = std::strcmp(step, "link") == 0;
        if (!link && std::strcmp(step, "read") != 0) return true;
        errno = link ? ENOSYS : EIO;
        return false;
    });
    EXPECT_EQ(platform::keepFileAs(path, tmp.file("aside")), EIO);
    platform::setFileStepHook(nullptr);
    EXPECT_EQ(entriesIn(tmp.path()), 1u);
    // A copy whose read ends before the file's size said is no copy: it would stand for the file.
    static int readsToTheEnd;
    for (int at : {1, 2}) {
        SCOPED_TRACE(at);
        readsToTheEnd = at;
        testsupport::writeFile(path, std::string(100 << 10, 'p'));
        platform::setFileStepHook([](const char* step, const std::string&) {
            if (std::strcmp(step, "link") == 0) return errno = ENOSYS, false;
            return std::strcmp(step, "eof") != 0 || --readsToTheEnd > 0;
        });
        EXPECT_EQ(platform::keepFileAs(path, tmp.file("aside")), EIO);
        platform::setFileStepHook(nullptr);
        EXPECT_EQ(entriesIn(tmp.path()), 1u);
    }
}

// A write looked up the old file's permissions and took a failed look for "no file": a 0600 file
// came back 0644. Not knowing them, it keeps the old file.
TEST(Paths, AtomicWriteThatCannotLookUpThePermissionsKeepsTheOldFile) {
    TempDir tmp;
    const std::string path = tmp.file("store");
    ASSERT_TRUE(platform::atomicWriteFile(path, "old"));
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    {
        LogCapture log;
        PathFailureScope failing(path, "stat", EIO);
        EXPECT_FALSE(platform::atomicWriteFile(path, "new"));
        EXPECT_EQ(log.lines(), std::vector<std::string>{"platform: could not write " + path + " (stat: " + std::strerror(EIO) + ")"});
    }
    EXPECT_EQ(testsupport::readFile(path), "old");
    EXPECT_EQ(entriesIn(tmp.path()), 1u);
    ASSERT_TRUE(platform::atomicWriteFile(path, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A store behind a symlink (a player keeping it in a synced folder) was kept aside as a second link
// to the same file: the next write through the link replaced that file, and the bytes kept aside
// were in no file at all. What is kept is the file the link leads to, beside it, as a hard link or,
// where the folder has none, a copy; the link stays a link.
TEST(Paths, KeepFileAsKeepsTheFileALinkLeadsTo) {
    TempDir tmp;
    fs::create_directories(tmp.file("synced"));
    const std::string target = tmp.file("synced/store"), link = tmp.file("store");
    const std::string aside = tmp.file("synced/store.corrupt");
    for (const int noLinks : {0, EPERM}) {
        SCOPED_TRACE(noLinks ? "no hard links" : "hard links");
        fs::remove(aside);
        fs::remove(link);
        testsupport::writeFile(target, "the player's bytes");
        fs::create_symlink(target, link);
        ASSERT_EQ(platform::fileBehind(link), fs::canonical(target).string());
        {
            PathFailureScope failing(aside, "link", noLinks, noLinks ? 1000 : 0);
            ASSERT_EQ(platform::keepFileAs(link, aside), 0);
        }
        EXPECT_FALSE(fs::is_symlink(aside));
        platform::FileStamp read;
        const auto bytes = platform::readFileBytes(link, 1 << 20, nullptr, nullptr, &read);
        ASSERT_TRUE(bytes);
        platform::KnownFile known{read, platform::digestOf(*bytes)};
        ASSERT_EQ(platform::replaceFileIf(link, "saved over it", known, nullptr), platform::ReplaceOutcome::Replaced);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(testsupport::readFile(target), "saved over it");
        EXPECT_EQ(testsupport::readFile(aside), "the player's bytes");
    }
    fs::remove(target);
    EXPECT_EQ(platform::fileBehind(link), "");
    EXPECT_EQ(platform::fileBehind(target), target);
}

// The documents folder was made again (a stat at least) at every call: each path a store's line or
// verdict named, each crash mark, each picture looked up cost the calling frame a disk call. It is
// made when a folder is first named, and the calls after touch no disk.
TEST(Paths, TheDocumentsFolderIsMadeOnceForEachFolderNamed) {
    TempDir tmp;
    static int made;
    made = 0;
    platform::setFileStepHook([](const char* step, const std::string&) {
        made += std::strcmp(step, "mkdir") == 0;
        return true;
    });
    for (const char* name : {"first/Documents", "second/Documents"}) {
        SCOPED_TRACE(name);
        made = 0;
        ScopedEnv env("BRONDIX_DOCUMENTS", tmp.file(name));
        EXPECT_EQ(platform::documentsPath(), tmp.file(name));
        EXPECT_TRUE(fs::is_directory(tmp.file(name)));
        fs::remove(tmp.file(name));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(platform::documentPath("gamedata.plist"), tmp.file(name) + "/gamedata.plist");
        EXPECT_EQ(made, 1);
        EXPECT_FALSE(fs::exists(tmp.file(name)));
    }
    platform::setFileStepHook(nullptr);
}

// The folder's open and sync after a rename or a new name were not checked: a write whose folder
// sync failed (EIO, ENOSPC) counted as done, and a crash could undo it. It is a failed write now,
// with its line; a name kept aside whose folder sync failed is taken back.
TEST(Paths, AWriteWhoseFolderSyncFailsIsNotDone) {
    TempDir tmp;
    const std::string path = tmp.file("store");
    for (const char* step : {"open folder", "sync folder"}) {
        for (int error : {EIO, ENOSPC}) {
            SCOPED_TRACE(std::string(step) + " failing with " + std::strerror(error));
            ASSERT_TRUE(platform::atomicWriteFile(path, "old"));
            LogCapture log;
            {
                PathFailureScope failing(tmp.path(), step, error);
                EXPECT_FALSE(platform::atomicWriteFile(path, "new"));
                fs::remove(tmp.file("aside"));
                EXPECT_EQ(platform::keepFileAs(path, tmp.file("aside")), error);
            }
            EXPECT_EQ(log.lines(), std::vector<std::string>{"platform: could not write " + path + " (sync folder: " +
                                                            std::strerror(error) + ")"});
            EXPECT_FALSE(fs::exists(tmp.file("aside")));
            EXPECT_EQ(entriesIn(tmp.path()), 1u);
        }
    }
}

// A documents folder that could not be made (no room, no permission, a file in its place) was
// passed over without a word, every save of the run failing with "No such file or directory". The
// launch says why, with the system's reason, once.
TEST(Paths, ADocumentsFolderThatCannotBeMadeIsSaidOnce) {
    TempDir tmp;
    testsupport::writeFile(tmp.file("data"), "a file");
    const std::string docs = tmp.file("data/brondix/Documents");
    ScopedEnv env("BRONDIX_DOCUMENTS", docs);
    LogCapture log;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(platform::documentPath("gamedata.plist"), docs + "/gamedata.plist");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"platform: the documents folder " + docs + " could not be made (" +
                                                    tmp.file("data") + ": " + std::strerror(ENOTDIR) + ")"});
}

// One rename that never replaces what is at its target, however the file system is: the kernel's
// no-replace rename; where that is missing (EINVAL), a second name and the first one's removal; where
// hard links are missing too, a look first. A name taken just before the second name is given stays.
TEST(Paths, RenameNoReplaceNeverReplacesWhatIsThere) {
    struct Way {
        const char* what;
        int noReplace;  // the kernel's answer played, 0 for none
        int link;
    };
    static std::string putThere;  // a file another program puts at the target as the link comes
    for (const Way& way : {Way{"the kernel's", 0, 0}, Way{"a link, then the unlink", EINVAL, 0},
                           Way{"a look, then the rename", EINVAL, EPERM}}) {
        SCOPED_TRACE(way.what);
        TempDir tmp;
        static Way played;
        played = way;
        putThere.clear();
        platform::setFileStepHook([](const char* step, const std::string& path) {
            if (played.noReplace && std::strcmp(step, "no-replace rename") == 0) return errno = played.noReplace, false;
            if (std::strcmp(step, "link") != 0) return true;
            if (!putThere.empty()) testsupport::writeFile(path, putThere);
            if (played.link) return errno = played.link, false;
            return true;
        });
        testsupport::writeFile(tmp.file("a"), "a");
        EXPECT_EQ(platform::renameNoReplace(tmp.file("a"), tmp.file("b")), 0);
        EXPECT_FALSE(fs::exists(tmp.file("a")));
        EXPECT_EQ(testsupport::readFile(tmp.file("b")), "a");
        // Taken: both stay as they are.
        testsupport::writeFile(tmp.file("a"), "another");
        EXPECT_EQ(platform::renameNoReplace(tmp.file("a"), tmp.file("b")), EEXIST);
        EXPECT_EQ(testsupport::readFile(tmp.file("a")), "another");
        EXPECT_EQ(testsupport::readFile(tmp.file("b")), "a");
        // A symlink and a folder move as they are.
        fs::create_symlink("/dev/null", tmp.file("link"));
        EXPECT_EQ(platform::renameNoReplace(tmp.file("link"), tmp.file("link.moved")), 0);
        EXPECT_EQ(fs::read_symlink(tmp.file("link.moved")), "/dev/null");
        fs::create_directories(tmp.file("folder/in"));
        EXPECT_EQ(platform::renameNoReplace(tmp.file("folder"), tmp.file("folder.moved")), 0);
        EXPECT_TRUE(fs::is_directory(tmp.file("folder.moved/in")));
        EXPECT_EQ(entriesIn(tmp.path()), 4u);
        // Another program's file put at the name as the second name comes is kept.
        if (way.noReplace && !way.link) {
            putThere = "another program's";
            EXPECT_EQ(platform::renameNoReplace(tmp.file("a"), tmp.file("c")), EEXIST);
            EXPECT_EQ(testsupport::readFile(tmp.file("c")), "another program's");
            EXPECT_EQ(testsupport::readFile(tmp.file("a")), "another");
        }
        platform::setFileStepHook(nullptr);
    }
}

// The documents folder is made with its parents, at the launch and again by a save that finds it
// gone; where it cannot be, the answer says why and where: a file in its place or on its way.
TEST(Paths, MakeFolderMakesItsParentsAndSaysWhereItCannot) {
    TempDir tmp;
    testsupport::writeFile(tmp.file("file"), "the player's");
    fs::create_directories(tmp.file("there"));
    fs::create_symlink(tmp.file("there"), tmp.file("link"));
    struct Case {
        const char* dir;
        int error;
        bool made;
        const char* at;
    };
    for (const Case& c : {Case{"new/brondix/Documents", 0, true, ""}, Case{"new/brondix/Documents", 0, false, ""},
                          Case{"there", 0, false, ""}, Case{"link", 0, false, ""},
                          // A folder named with a slash at its end ($BRONDIX_DOCUMENTS="/x/y/") is made by this call.
                          Case{"slash/brondix/Documents/", 0, true, ""},
                          Case{"file", ENOTDIR, false, "file"}, Case{"file/brondix/Documents", ENOTDIR, false, "file"}}) {
        SCOPED_TRACE(c.dir);
        bool made = !c.made;
        std::string at = "unset";
        EXPECT_EQ(platform::makeFolder(tmp.file(c.dir), &made, &at), c.error);
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(at, *c.at ? tmp.file(c.at) : "");
        if (!c.error) {
            EXPECT_TRUE(fs::is_directory(tmp.file(c.dir)));
        }
    }
    EXPECT_EQ(testsupport::readFile(tmp.file("file")), "the player's");
    PathFailureScope failing(tmp.file("full/Documents"), "mkdir", ENOSPC);
    std::string at;
    EXPECT_EQ(platform::makeFolder(tmp.file("full/Documents"), nullptr, &at), ENOSPC);
    EXPECT_EQ(at, tmp.file("full/Documents"));
    EXPECT_FALSE(fs::exists(tmp.file("full")));
}

// A folder that was there was made again all the same (mkdir, then a look): a mkdir is a write, which
// a frozen file system holds until it thaws, so a launch on a frozen disk waited there for the whole
// freeze and drew no frame. A folder that is there (or a link to one) is only looked at; mkdir comes
// only for one that is missing.
TEST(Paths, MakeFolderOnlyLooksAtAFolderThatIsThere) {
    TempDir tmp;
    fs::create_directories(tmp.file("there/Documents"));
    fs::create_symlink(tmp.file("there/Documents"), tmp.file("link"));
    static int mkdirs;
    mkdirs = 0;
    // Every mkdir fails, as on a read-only disk (a frozen one never answers).
    platform::setFileStepHook([](const char* step, const std::string&) {
        if (std::strcmp(step, "mkdir") != 0) return true;
        ++mkdirs;
        return errno = EROFS, false;
    });
    for (const char* dir : {"there/Documents", "there/Documents/", "link", "there"}) {
        SCOPED_TRACE(dir);
        bool made = true;
        EXPECT_EQ(platform::makeFolder(tmp.file(dir), &made), 0);
        EXPECT_FALSE(made);
    }
    {
        LogCapture log;
        ScopedEnv env("BRONDIX_DOCUMENTS", tmp.file("there/Documents"));
        EXPECT_EQ(platform::documentsPath(), tmp.file("there/Documents"));
        EXPECT_TRUE(log.lines().empty());
    }
    EXPECT_EQ(mkdirs, 0);
    EXPECT_EQ(platform::makeFolder(tmp.file("there/missing")), EROFS);
    EXPECT_EQ(mkdirs, 1);
    platform::setFileStepHook(nullptr);
}

// The digest a writer compares files by (libcrypto's), on inputs whose SHA-256 is published: empty,
// one block, a block and a half, and many blocks.
TEST(Paths, FileDigestsAreSha256) {
    const struct Case {
        std::string bytes;
        const char* sha;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        const platform::FileDigest digest = platform::digestOf(c.bytes);
        std::string hex;
        for (uint8_t b : digest.sha) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        EXPECT_EQ(hex, c.sha) << c.bytes.size() << " bytes";
        EXPECT_EQ(digest.size, static_cast<long long>(c.bytes.size()));
    }
}
