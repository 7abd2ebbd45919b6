#include "framework/services/GameEngineCrashHandler.h"

#include <cstdio>
#include <cstring>

#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

GameEngineCrashHandler* gameEngineCrashHandler = nullptr;

namespace {
// 0xDEADAFFE, little-endian.
const char kMarkerBytes[4] = {'\xFE', '\xAF', '\xAD', '\xDE'};
}  // namespace

GameEngineCrashHandler* GameEngineCrashHandler::Instance() {
    if (!gameEngineCrashHandler) {
        gameEngineCrashHandler = new GameEngineCrashHandler();
        gameEngineCrashHandler->isCleanStart();
        gameEngineCrashHandler->markAsCrashStart();
    }
    return gameEngineCrashHandler;
}

GameEngineCrashHandler::~GameEngineCrashHandler() {
    if (gameEngineCrashHandler == this) gameEngineCrashHandler = nullptr;
}

std::string GameEngineCrashHandler::dataFilePath() const { return platform::documentPath("running.dat"); }

// Both run on the stores' writer, in the order asked, so the main thread never waits on the disk.
bool GameEngineCrashHandler::markAsCrashStart() {
    GameEngineStorage::handToWriter([path = dataFilePath()] {
        if (!platform::atomicWriteFile(path, std::string(kMarkerBytes, sizeof kMarkerBytes)))
            QNLog("GameEngineCrashHandler: Unable to create crash mark file!\n");
    });
    return true;
}

bool GameEngineCrashHandler::markAsCleanShutdown() {
    GameEngineStorage::handToWriter([path = dataFilePath()] {
        if (std::remove(path.c_str()) != 0) QNLog("GameEngineCrashHandler: Couldn't delete crash mark file!\n");
    });
    return true;
}

bool GameEngineCrashHandler::isCleanStart() {
    const std::string path = dataFilePath();
    int sysError = 0;
    platform::FileLook look = platform::lookAtFile(path, &sysError);
    if (look == platform::FileLook::Failed) look = platform::lookAtFile(path, &sysError);
    if (look == platform::FileLook::Absent) return true;
    if (look == platform::FileLook::Present) {
        QNLog("GameEngineCrashHandler: Crash start\n");
    } else {
        // No answer is no sign of a clean shutdown.
        QNLog("GameEngineCrashHandler: could not look for crash mark file %s (%s)", path.c_str(), std::strerror(sysError));
    }
    return false;
}
