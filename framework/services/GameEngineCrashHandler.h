#pragma once
// The crash marker: "running.dat" in the documents folder exists exactly while the game runs in the
// foreground, so a start that finds it knows the last run ended without a clean shutdown.
#include <atomic>
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

class GameEngineCrashHandler : public NSObject {
public:
    // First call: checks for a leftover marker (logged only), then writes a new one.
    static GameEngineCrashHandler* Instance();
    ~GameEngineCrashHandler() override;

    std::string dataFilePath() const;
    // Writes the 4 marker bytes FE AF AD DE, on the stores' writer; logs when that fails. Answers
    // that the write was handed over. A file or link of the name that does not hold those bytes is
    // the player's: it stays as it is, with one line a run, and no marker is kept.
    bool markAsCrashStart();
    // Deletes the marker, on the stores' writer; logs when there is none or it cannot be deleted.
    // Only a file holding the marker's bytes is the marker.
    bool markAsCleanShutdown();
    // NO (and a log line) when a marker is left from the previous run, or when the system could not
    // say whether one is (after a second try). Another file of the name is no marker.
    bool isCleanStart();
    // A quit whose save failed where no player saw it (headless, the display gone): the marker goes
    // to "unsaved.dat" on the stores' writer, a rename, which needs no room on a full disk (without a
    // marker the note is written anew), so the next start tells the player instead of taking the run
    // for a crash. A player's file at either name stays; then the marker stays too, with one line.
    bool markAsUnsavedQuit();
    // Whether the note of the unsaved session is in place, once the writes are done (false before).
    bool unsavedNoteLeft() const { return *_noteLeft; }
    // The start: a note the last quit left tells the player (an alert) that the last session's
    // progress could not be saved, and goes, on the writer. Answers whether there was one.
    bool tellOfAnUnsavedLastSession();
    std::string unsavedNotePath() const;

private:
    // Whether the line about a file of the name that is not the marker was logged (shared with the
    // writer's tasks).
    std::shared_ptr<std::atomic<bool>> _toldNotOurs = std::make_shared<std::atomic<bool>>(false);
    // Set by the writer once the note is in place.
    std::shared_ptr<std::atomic<bool>> _noteLeft = std::make_shared<std::atomic<bool>>(false);
};

extern GameEngineCrashHandler* gameEngineCrashHandler;
