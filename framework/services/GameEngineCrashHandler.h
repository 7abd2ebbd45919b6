#pragma once
// The crash marker: "running.dat" in the documents folder exists exactly while the game runs in the
// foreground, so a start that finds it knows the last run ended without a clean shutdown.
#include <string>

#include "platform/foundation/NSObject.h"

class GameEngineCrashHandler : public NSObject {
public:
    // First call: checks for a leftover marker (logged only), then writes a new one.
    static GameEngineCrashHandler* Instance();
    ~GameEngineCrashHandler() override;

    std::string dataFilePath() const;
    // Writes the 4 marker bytes FE AF AD DE, on the stores' writer; logs when that fails. Answers
    // that the write was handed over.
    bool markAsCrashStart();
    // Deletes the marker, on the stores' writer; logs when there is none or it cannot be deleted.
    bool markAsCleanShutdown();
    // NO (and a log line) when a marker is left from the previous run, or when the system could not
    // say whether one is (after a second try).
    bool isCleanStart();
};

extern GameEngineCrashHandler* gameEngineCrashHandler;
