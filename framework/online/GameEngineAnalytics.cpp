#include "framework/online/GameEngineAnalytics.h"

#include "framework/online/GameEngineOnlineSettings.h"
#include "platform/foundation/Log.h"

GameEngineAnalytics* gameEngineAnalytics = nullptr;

GameEngineAnalytics* GameEngineAnalytics::Instance() {
    if (!gameEngineAnalytics) {
        gameEngineAnalytics = new GameEngineAnalytics();
        gameEngineAnalytics->init();
    }
    return gameEngineAnalytics;
}

bool GameEngineAnalytics::init() {
    if (gameEngineOnlineSetting("ANALYTICS_KEY").empty())
        QNLog("GameEngineAnalytics: no tracker key set, events are logged only");
    return true;
}

void GameEngineAnalytics::logEvent(const std::string& event) {
    QNLog("GameEngineAnalytics: logEvent '%s'", event.c_str());
}

void GameEngineAnalytics::logEvent(const std::string& event, const std::string& eventParameterName,
                                   const std::string& eventParameterValue) {
    QNLog("GameEngineAnalytics: logEvent '%s' %s='%s'", event.c_str(), eventParameterName.c_str(),
          eventParameterValue.c_str());
}
