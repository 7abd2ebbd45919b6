#include "framework/services/GameEngineCrashHandler.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/services/GameEngineStorage.h"
#include "platform/app/UIAlertView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"
#include "platform/foundation/Paths.h"

GameEngineCrashHandler* gameEngineCrashHandler = nullptr;

namespace {
// 0xDEADAFFE, little-endian.
const char kMarkerBytes[4] = {'\xFE', '\xAF', '\xAD', '\xDE'};

const std::string& markerBytes() {
    static const auto* bytes = new std::string(kMarkerBytes, sizeof kMarkerBytes);
    return *bytes;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// What is at the marker's name: nothing, the game's marker (its stamp in `stamp`), a file of
// someone else's (why in `why`), or no answer from the system (errno in `why`).
enum class AtName { Nothing, Marker, NotOurs, NoAnswer };

AtName lookAtName(const std::string& path, platform::FileStamp* stamp, std::string* why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return AtName::Nothing;
        *why = std::strerror(errno);
        return AtName::NoAnswer;
    }
    if (S_ISLNK(st.st_mode)) {
        *why = "a link";
        return AtName::NotOurs;
    }
    if (!S_ISREG(st.st_mode) || st.st_size != off_t(sizeof kMarkerBytes)) {
        *why = S_ISREG(st.st_mode) ? "a file of other bytes" : "not a file";
        return AtName::NotOurs;
    }
    int sysError = 0;
    const auto bytes = platform::readFileBytes(path, sizeof kMarkerBytes, why, &sysError, stamp);
    if (!bytes) return sysError == ENOENT ? AtName::Nothing : sysError ? AtName::NoAnswer : AtName::NotOurs;
    if (*bytes == markerBytes()) return AtName::Marker;
    *why = "a file of other bytes";
    return AtName::NotOurs;
}

// A file at the marker's name that the game did not write is left as it is, said once a run.
void leftAsItIs(const std::string& path, const std::string& why, std::atomic<bool>& told) {
    if (told.exchange(true)) return;
    QNLog("GameEngineCrashHandler: %s is %s, not the game's crash mark: left as it is, and no crash mark is kept this "
          "run",
          path.c_str(), why.c_str());
}
}  // namespace

GameEngineCrashHandler* GameEngineCrashHandler::Instance() {
    if (!gameEngineCrashHandler) {
        gameEngineCrashHandler = new GameEngineCrashHandler();
        gameEngineCrashHandler->isCleanStart();
        gameEngineCrashHandler->tellOfAnUnsavedLastSession();
        gameEngineCrashHandler->markAsCrashStart();
    }
    return gameEngineCrashHandler;
}

GameEngineCrashHandler::~GameEngineCrashHandler() {
    if (gameEngineCrashHandler == this) gameEngineCrashHandler = nullptr;
}

std::string GameEngineCrashHandler::dataFilePath() const { return platform::documentPath("running.dat"); }

std::string GameEngineCrashHandler::unsavedNotePath() const { return platform::documentPath("unsaved.dat"); }

// Both run on the stores' writer, in the order asked, so the main thread never waits on the disk.
// The marker is written over or removed only where the name holds the marker's own bytes (or, for
// the write, nothing): the player's file or link of that name stays.
bool GameEngineCrashHandler::markAsCrashStart() {
    const bool handed = GameEngineStorage::handToWriter([path = dataFilePath(), told = _toldNotOurs] {
        // Another game's folder now: its mark is its own.
        if (!GameEngineStorage::keepDocumentsFolder(folderOf(path), false)) return;
        platform::FileStamp stamp;
        std::string why;
        platform::FileExpectation expected;
        switch (lookAtName(path, &stamp, &why)) {
        case AtName::NotOurs:
            leftAsItIs(path, why, *told);
            return;
        case AtName::NoAnswer:
            QNLog("GameEngineCrashHandler: Unable to create crash mark file!\n");
            return;
        case AtName::Marker:
            expected = platform::KnownFile{stamp, platform::digestOf(markerBytes())};
            break;
        case AtName::Nothing:
            break;
        }
        const platform::ReplaceOutcome outcome = platform::replaceFileIf(path, markerBytes(), expected, nullptr);
        if (outcome == platform::ReplaceOutcome::Changed) {
            leftAsItIs(path, "a file put there as the mark was written", *told);
        } else if (outcome != platform::ReplaceOutcome::Replaced) {
            QNLog("GameEngineCrashHandler: Unable to create crash mark file!\n");
        }
    });
    if (!handed) QNLog("GameEngineCrashHandler: Unable to create crash mark file!\n");
    return handed;
}

bool GameEngineCrashHandler::markAsCleanShutdown() {
    const bool handed = GameEngineStorage::handToWriter([path = dataFilePath(), told = _toldNotOurs] {
        if (!GameEngineStorage::keepDocumentsFolder(folderOf(path), false)) return;
        platform::FileStamp stamp;
        std::string why;
        const AtName at = lookAtName(path, &stamp, &why);
        if (at == AtName::NotOurs) {
            leftAsItIs(path, why, *told);
            return;
        }
        // The marker as it was read, still there just before it goes.
        platform::FileStamp now;
        if (at != AtName::Marker || platform::lookAtFile(path, nullptr, &now) != platform::FileLook::Present ||
            now != stamp || ::unlink(path.c_str()) != 0)
            QNLog("GameEngineCrashHandler: Couldn't delete crash mark file!\n");
    });
    if (!handed) QNLog("GameEngineCrashHandler: Couldn't delete crash mark file!\n");
    return handed;
}

bool GameEngineCrashHandler::isCleanStart() {
    const std::string path = dataFilePath();
    int sysError = 0;
    platform::FileLook look = platform::lookAtFile(path, &sysError);
    if (look == platform::FileLook::Failed) look = platform::lookAtFile(path, &sysError);
    if (look == platform::FileLook::Absent) return true;
    if (look == platform::FileLook::Present) {
        // Another file of that name tells nothing of the last run: it kept no mark.
        platform::FileStamp stamp;
        std::string why;
        if (lookAtName(path, &stamp, &why) == AtName::NotOurs) return true;
        QNLog("GameEngineCrashHandler: Crash start\n");
    } else {
        // No answer is no sign of a clean shutdown.
        QNLog("GameEngineCrashHandler: could not look for crash mark file %s (%s)", path.c_str(), std::strerror(sysError));
    }
    return false;
}

namespace {
// The note made in place where nothing is (O_EXCL never replaces), synced with its folder: no
// temporary, whose longer name a folder near the system's limit may not take. 0, or the errno.
int makeNote(const std::string& note) {
    int fd = -1;
    do fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    ssize_t n = -1;
    do n = ::write(fd, kMarkerBytes, sizeof kMarkerBytes);
    while (n < 0 && errno == EINTR);
    int err = n == ssize_t(sizeof kMarkerBytes) ? 0 : n < 0 ? errno : EIO;
    while (!err && ::fsync(fd) != 0) {
        if (errno != EINTR) err = errno;
    }
    ::close(fd);
    if (!err) {
        const int dir = ::open(folderOf(note).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            while (::fsync(dir) != 0 && errno == EINTR) {
            }
            ::close(dir);
        }
    }
    if (err) ::unlink(note.c_str());
    return err;
}
}  // namespace

bool GameEngineCrashHandler::markAsUnsavedQuit() {
    *_noteLeft = false;
    const bool handed = GameEngineStorage::handToWriter([marker = dataFilePath(), note = unsavedNotePath(),
                                                          left = _noteLeft] {
        // A folder removed is made again for the note, as for a save.
        if (!GameEngineStorage::keepDocumentsFolder(folderOf(note), true)) {
            QNLog("GameEngineCrashHandler: no note of the unsaved session is left for the next start");
            return;
        }
        platform::FileStamp stamp;
        std::string why;
        const AtName atNote = lookAtName(note, &stamp, &why);
        if (atNote == AtName::NotOurs || atNote == AtName::NoAnswer) {
            QNLog("GameEngineCrashHandler: %s is %s: no note of the unsaved session is left for the next start",
                  note.c_str(), atNote == AtName::NotOurs ? why.c_str() : ("not to be looked at: " + why).c_str());
            return;
        }
        if (lookAtName(marker, &stamp, &why) == AtName::Marker) {
            // A note of ours may be replaced; where there was none, the rename refuses to replace one
            // put there since the look.
            int error = 0;
            if (atNote == AtName::Marker) {
                if (::rename(marker.c_str(), note.c_str()) != 0) error = errno;
            } else {
                error = platform::renameNoReplace(marker, note);
            }
            if (error)
                QNLog("GameEngineCrashHandler: the crash mark could not become the note of the unsaved session (%s)",
                      std::strerror(error));
            // A note of ours already there tells the next start as well.
            *left = !error || atNote == AtName::Marker;
            return;
        }
        // A note of ours already there says it all.
        const int error = atNote == AtName::Marker ? 0 : makeNote(note);
        if (error)
            QNLog("GameEngineCrashHandler: the note of the unsaved session could not be written to %s (%s)",
                  platform::logText(note, platform::kLogPathBytes, 0).c_str(), std::strerror(error));
        *left = error == 0;
    });
    if (!handed) QNLog("GameEngineCrashHandler: the note of the unsaved session could not be left");
    return handed;
}

bool GameEngineCrashHandler::tellOfAnUnsavedLastSession() {
    platform::FileStamp stamp;
    std::string why;
    if (lookAtName(unsavedNotePath(), &stamp, &why) != AtName::Marker) return false;
    QNLog("GameEngineCrashHandler: the last session's progress was not saved");
    UIAlertView::alertViewWithTitle("Progress not saved",
                                    "The progress of your last session could not be saved.", nullptr, "OK", {})
        ->show();
    // Only the note as it was read goes.
    GameEngineStorage::handToWriter([note = unsavedNotePath(), stamp] {
        platform::FileStamp now;
        std::string why;
        if (lookAtName(note, &now, &why) == AtName::Marker && now == stamp) ::unlink(note.c_str());
    });
    return true;
}
