#include "framework/online/GameEngineAds.h"

#include "framework/online/GameEngineOnlineSettings.h"
#include "platform/foundation/Log.h"

GameEngineAds* gameEngineAds = nullptr;

GameEngineAds* GameEngineAds::Instance() {
    if (!gameEngineAds) {
        gameEngineAds = new GameEngineAds();
        gameEngineAds->init();
        if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(gameEngineAds);
        gameEngineAds->updateBannerVisibility();
    }
    return gameEngineAds;
}

bool GameEngineAds::init() {
    if (gameEngineOnlineSetting("ADS_BANNER_ID").empty()) QNLog("GameEngineAds: no banner id set");
    return true;
}

void GameEngineAds::setLocation(const std::string& location) {
    _location = location;
    QNLog("GameEngineAds: location '%s'", location.c_str());
    updateBannerVisibility();
}

void GameEngineAds::updateBannerVisibility() {
    // Without an ad network there is no banner view to show or hide.
}

void GameEngineAds::setForceHide(bool hide) {
    _forceHide = hide;
    updateBannerVisibility();
}
