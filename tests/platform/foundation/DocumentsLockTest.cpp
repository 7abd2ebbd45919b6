// One game per documents folder: the lock's file is made once and marked, and held while its holder
// lives; another holder on the folder is refused until the first lets go. A name that holds anything
// the game did not make stays as it is, with one line, and there is no lock that run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/foundation/DocumentsLock.h"
#include "platform/foundation/Paths.h"
#include "support/TestSupport.h"

namespace {

using platform::DocumentsLock;

std::string lockPath(const testsupport::TempDir& folder) { return folder.file(DocumentsLock::kFileName); }

TEST(DocumentsLock, OneHolderAtATime) {
    testsupport::TempDir folder;
    testsupport::LogCapture log;
    struct stat made {};
    {
        DocumentsLock first;
        EXPECT_EQ(first.take(folder.path()), DocumentsLock::Result::Held);
        EXPECT_EQ(testsupport::readFile(lockPath(folder)), DocumentsLock::kMark);
        ASSERT_EQ(lstat(lockPath(folder).c_str(), &made), 0);
        DocumentsLock second;
        EXPECT_EQ(second.take(folder.path()), DocumentsLock::Result::HeldByAnother);
    }
    // Let go: the next holder takes the same file, as it is.
    DocumentsLock next;
    EXPECT_EQ(next.take(folder.path()), DocumentsLock::Result::Held);
    struct stat now {};
    ASSERT_EQ(lstat(lockPath(folder).c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, made.st_ino);
    EXPECT_EQ(now.st_mtim.tv_nsec, made.st_mtim.tv_nsec);
    EXPECT_EQ(testsupport::readFile(lockPath(folder)), DocumentsLock::kMark);
    EXPECT_TRUE(log.lines().empty());
}

// Two games started together on a new folder: one holds it, the other is refused; neither finds the
// file half made.
TEST(DocumentsLock, TwoTakersAtOnceOneHolds) {
    for (int round = 0; round < 50; ++round) {
        testsupport::TempDir folder;
        testsupport::LogCapture log;
        DocumentsLock a, b;
        DocumentsLock::Result ra{}, rb{};
        std::thread other([&] { rb = b.take(folder.path()); });
        ra = a.take(folder.path());
        other.join();
        ASSERT_TRUE((ra == DocumentsLock::Result::Held && rb == DocumentsLock::Result::HeldByAnother) ||
                    (rb == DocumentsLock::Result::Held && ra == DocumentsLock::Result::HeldByAnother))
            << "round " << round << ": " << int(ra) << " " << int(rb);
        EXPECT_TRUE(log.lines().empty());
    }
}

// A file of the lock's name the game did not make (an empty file, the player's, a link to a file)
// switched the lock off: two games ran on one folder. A regular file the game can open is locked as
// it is, never written; anything else (a link to nothing, a folder, a FIFO) stays as it is, with one
// line, and there is no lock that run.
TEST(DocumentsLock, ANameTheGameDidNotMakeIsLockedWhenItIsARegularFile) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path, const testsupport::TempDir& elsewhere)> make;
        bool locked;
    };
    const Case cases[] = {
        {"a file of the player's", [](const std::string& p, auto&) { testsupport::writeFile(p, "my notes\n"); }, true},
        {"an empty file", [](const std::string& p, auto&) { testsupport::writeFile(p, ""); }, true},
        {"the mark and more", [](const std::string& p, auto&) {
             testsupport::writeFile(p, std::string(DocumentsLock::kMark) + "x");
         }, true},
        {"a link to a marked file", [](const std::string& p, const testsupport::TempDir& elsewhere) {
             testsupport::writeFile(elsewhere.file("target"), DocumentsLock::kMark);
             std::filesystem::create_symlink(elsewhere.file("target"), p);
         }, true},
        {"a link to nothing", [](const std::string& p, const testsupport::TempDir& elsewhere) {
             std::filesystem::create_symlink(elsewhere.file("missing"), p);
         }, false},
        {"a folder", [](const std::string& p, auto&) { std::filesystem::create_directory(p); }, false},
        {"a FIFO", [](const std::string& p, auto&) { mkfifo(p.c_str(), 0644); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir folder, elsewhere;
        c.make(lockPath(folder), elsewhere);
        struct stat before {};
        ASSERT_EQ(lstat(lockPath(folder).c_str(), &before), 0);
        const std::string bytes = S_ISREG(before.st_mode) ? testsupport::readFile(lockPath(folder)) : "";
        testsupport::LogCapture log;
        DocumentsLock lock;
        DocumentsLock second;
        if (c.locked) {
            EXPECT_EQ(lock.take(folder.path()), DocumentsLock::Result::Held);
            EXPECT_EQ(second.take(folder.path()), DocumentsLock::Result::HeldByAnother);
            EXPECT_EQ(lock.keep(folder.path()), DocumentsLock::Result::Held);
            EXPECT_TRUE(log.lines().empty());
        } else {
            EXPECT_EQ(lock.take(folder.path()), DocumentsLock::Result::NotHeld);
            EXPECT_EQ(lock.keep(folder.path()), DocumentsLock::Result::NotHeld);
            EXPECT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.count(lockPath(folder)), 1);
        }
        struct stat after {};
        ASSERT_EQ(lstat(lockPath(folder).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(testsupport::readFile(lockPath(folder)), bytes);
        }
    }
}

// The lock was taken once at launch: the folder or the lock file removed during play (a cleaner, the
// player's rm), a second game started on the folder took it and ran, and the first's saves then
// went over the second's files. Before each write the lock is kept: the file held still at its name
// holds it; a file removed or replaced, or a folder made again, is taken again on what is there; one
// another game holds now is said once and refused.
// A look at the lock's name that the system fails (an I/O error, no memory) says nothing of the name:
// the lock held stays held, let go of at no moment, and nothing is said.
TEST(DocumentsLock, ALookTheSystemFailsKeepsTheLockHeld) {
    testsupport::TempDir folder;
    testsupport::LogCapture log;
    DocumentsLock first;
    ASSERT_EQ(first.take(folder.path()), DocumentsLock::Result::Held);
    static std::string failed;
    failed = lockPath(folder);
    platform::setFileStepHook([](const char* step, const std::string& path) {
        if (std::string(step) != "stat" || path != failed) return true;
        errno = EIO;
        return false;
    });
    const DocumentsLock::Result kept = first.keep(folder.path());
    platform::setFileStepHook(nullptr);
    EXPECT_EQ(kept, DocumentsLock::Result::Held);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    DocumentsLock second;
    EXPECT_EQ(second.take(folder.path()), DocumentsLock::Result::HeldByAnother);
}

TEST(DocumentsLock, TheLockIsTakenAgainWhereItsFileOrFolderWasMadeAgain) {
    testsupport::TempDir base;
    const std::string folder = base.file("Documents");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + DocumentsLock::kFileName;
    testsupport::LogCapture log;
    DocumentsLock first;
    ASSERT_EQ(first.take(folder), DocumentsLock::Result::Held);
    EXPECT_FALSE(first.readWatch());
    EXPECT_EQ(first.keep(folder), DocumentsLock::Result::Held);
    EXPECT_TRUE(log.lines().empty());

    struct Case {
        const char* what;
        std::function<void()> remove;
    };
    const Case cases[] = {
        {"the lock file removed", [&] { std::filesystem::remove(path); }},
        {"the lock file moved away", [&] { std::filesystem::rename(path, folder + "/moved"); }},
        {"the folder removed", [&] { std::filesystem::remove_all(folder); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        testsupport::writeFile(folder + "/other", "a change the lock does not hear of");
        EXPECT_FALSE(first.readWatch());
        c.remove();
        EXPECT_TRUE(first.readWatch()) << "the change is heard";
        if (!std::filesystem::exists(folder)) {
            EXPECT_EQ(first.keep(folder), DocumentsLock::Result::FolderGone);
            std::filesystem::create_directories(folder);
        }
        EXPECT_EQ(first.keep(folder), DocumentsLock::Result::Held);
        EXPECT_EQ(testsupport::readFile(path), DocumentsLock::kMark);
        DocumentsLock second;
        EXPECT_EQ(second.take(folder), DocumentsLock::Result::HeldByAnother);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count("is taken again"), 1);
    }

    // Another game took it first: said once, and refused until that game lets go.
    std::filesystem::remove(path);
    log.clear();
    {
        DocumentsLock second;
        ASSERT_EQ(second.take(folder), DocumentsLock::Result::Held);
        for (int save = 0; save < 3; ++save) EXPECT_EQ(first.keep(folder), DocumentsLock::Result::HeldByAnother);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count("another Brondix game took the lock"), 1);
    }
    EXPECT_EQ(first.keep(folder), DocumentsLock::Result::Held);
    DocumentsLock third;
    EXPECT_EQ(third.take(folder), DocumentsLock::Result::HeldByAnother);

    // A run without a lock stays without one: nothing is taken behind the player's back.
    DocumentsLock none;
    EXPECT_EQ(none.keep(folder), DocumentsLock::Result::NotHeld);

    // A folder that could not be made at the launch: the lock is taken once a save has made it.
    const std::string later = base.file("later/Documents");
    DocumentsLock waiting;
    EXPECT_EQ(waiting.take(later), DocumentsLock::Result::NotHeld);
    EXPECT_EQ(waiting.keep(later), DocumentsLock::Result::FolderGone);
    std::filesystem::create_directories(later);
    EXPECT_EQ(waiting.keep(later), DocumentsLock::Result::Held);
    DocumentsLock another;
    EXPECT_EQ(another.take(later), DocumentsLock::Result::HeldByAnother);
}

}  // namespace
