#include "framework/online/GameEngineInterstitial.h"

#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/foundation/Log.h"

GameEngineInterstitial* gameEngineInterstitial = nullptr;

GameEngineInterstitial* GameEngineInterstitial::Instance() {
    if (!gameEngineInterstitial) {
        gameEngineInterstitial = new GameEngineInterstitial();
        gameEngineInterstitial->init();
    }
    return gameEngineInterstitial;
}

bool GameEngineInterstitial::init() {
    _countryCode = gameEngineDevice ? gameEngineDevice->getCurrentCountryCode() : "";
    if (_countryCode.empty()) _countryCode = "US";
    if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(this);
    return true;
}

void GameEngineInterstitial::show(NSObject* layer, const std::string& tag, int z) {
    _layer = layer;
    _tag = tag;
    _z = z;
    if (gameEngineStorage) {
        const std::string key = "VideoAdCount_" + tag;
        gameEngineStorage->setValueForKey(key, gameEngineStorage->getIntValueForKey(key) + 1);
    }
    QNLog("GameEngineInterstitial: show '%s': no provider has an advertisement", tag.c_str());
}

void GameEngineInterstitial::hide() {
    _layer = nullptr;
    _tag.clear();
    _z = -1;
}
