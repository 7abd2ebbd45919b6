#include "framework/online/GameEngineMoreGamesManager.h"

#include "framework/online/GameEngineOnlineSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

GameEngineMoreGamesManager* GameEngineMoreGamesManager::Instance() {
    static GameEngineMoreGamesManager* instance = [] {
        auto* m = new GameEngineMoreGamesManager();
        m->init();
        m->startDownload();
        return m;
    }();
    return instance;
}

bool GameEngineMoreGamesManager::init() {
    const std::string path = platform::resourcePath(kGameEngineMoreGamesFile);
    std::string error;
    if (auto list = platform::readPlistFile(path, &error))
        _games = *list;
    else
        QNLog("GameEngineMoreGamesManager: cannot read %s: %s", path.c_str(), error.c_str());
    return true;
}

void GameEngineMoreGamesManager::startDownload() {
    if (gameEngineOnlineSetting("MOREGAMES_URL").empty())
        QNLog("GameEngineMoreGamesManager: no list address set");
    else
        QNLog("GameEngineMoreGamesManager: downloading is not available on this platform");
}
