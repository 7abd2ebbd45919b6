#include "framework/online/GameEngineStatistics.h"

#include <chrono>

#include "framework/services/GameEngineStorage.h"
#include "framework/online/GameEngineAnalytics.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

GameEngineStatistics* gameEngineStatistics = nullptr;

namespace {
const char* const kStartsKey = "Statistics_GameStarts";
const char* const kPlayTimeKey = "Statistics_PlayTime";
const char* const kVersionKey = "Statistics_Version";
const char* const kInstallDateKey = "Statistics_InstallDate";
const char* const kRatingStartsKey = "Statistics_RatingStarts";
}  // namespace

GameEngineStatistics* GameEngineStatistics::Instance() {
    if (!gameEngineStatistics) {
        gameEngineStatistics = new GameEngineStatistics();
        gameEngineStatistics->init();
    }
    return gameEngineStatistics;
}

bool GameEngineStatistics::init() {
    if (gameEngineStorage && !gameEngineStorage->hasKey(kInstallDateKey)) {
        const double unixNow = double(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
        gameEngineStorage->setValueForKey(kInstallDateKey,
                                          std::optional<platform::PlistDate>(platform::PlistDate::fromUnixTime(unixNow)));
        if (gameEngineAnalytics) gameEngineAnalytics->logEvent("Install");
    }
    if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(this);
    return true;
}

void GameEngineStatistics::applicationWillResignActive() {
    if (_activeSince < 0 || !gameEngineStorage) return;
    const double played = platform::clock().now() - _activeSince;
    _activeSince = -1;
    gameEngineStorage->setValueForKey(kPlayTimeKey, playTime() + played);
}

void GameEngineStatistics::updateStatistics() {
    _activeSince = platform::clock().now();
    if (!gameEngineStorage) return;
    if (gameEngineStorage->getStringValueForKey(kVersionKey, "") != kVersion) {
        gameEngineStorage->setValueForKey(kVersionKey, std::string(kVersion));
        gameEngineStorage->setValueForKey(kRatingStartsKey, 0);
    }
    gameEngineStorage->setValueForKey(kStartsKey, gameStarts() + 1);
    gameEngineStorage->setValueForKey(kRatingStartsKey, gameEngineStorage->getIntValueForKey(kRatingStartsKey) + 1);
}

int GameEngineStatistics::gameStarts() const {
    return gameEngineStorage ? gameEngineStorage->getIntValueForKey(kStartsKey) : 0;
}

double GameEngineStatistics::playTime() const {
    return gameEngineStorage ? gameEngineStorage->getDoubleValueForKey(kPlayTimeKey) : 0;
}
