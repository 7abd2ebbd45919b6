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
    if (auto list = platform::readPlistFile(platform::resourcePath("MoreGames.plist"))) _games = *list;
    return true;
}

void GameEngineMoreGamesManager::startDownload() {
    if (gameEngineOnlineSetting("MOREGAMES_URL").empty())
        QNLog("GameEngineMoreGamesManager: no list address set");
    else
        QNLog("GameEngineMoreGamesManager: downloading is not available on this platform");
}
