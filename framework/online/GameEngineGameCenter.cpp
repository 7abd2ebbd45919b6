#include "framework/online/GameEngineGameCenter.h"

#include "framework/services/GameEngineStorage.h"
#include "framework/online/GameEngineNotificationCenter.h"
#include "platform/foundation/Log.h"

GameEngineGameCenter* gameEngineGameCenter = nullptr;

GameEngineGameCenter* GameEngineGameCenter::Instance() {
    if (!gameEngineGameCenter) {
        gameEngineGameCenter = new GameEngineGameCenter();
        gameEngineGameCenter->init();
    }
    return gameEngineGameCenter;
}

GameEngineGameCenter::~GameEngineGameCenter() = default;

bool GameEngineGameCenter::init() {
    _achievements = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    _achievements->initWithFile("GameCenterAchievements.data");
    _leaderboards = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    _leaderboards->initWithFile("GameCenterLeaderboards.data");
    _enabled = false;
    QNLog("GameEngineGameCenter: not available, disabled");
    return true;
}

bool GameEngineGameCenter::isAchievementComplete(const std::string& identifier) const {
    return _achievements->getFloatValueForKey(identifier) >= 100.0f;
}

void GameEngineGameCenter::unlockAchievement(const std::string& identifier) {
    if (isAchievementComplete(identifier)) return;
    _achievements->setValueForKey(identifier, 100.0f);
    _achievements->save();
    GameEngineNotificationCenter::defaultCenter()->notifyWithTitle("Achievement unlocked", identifier);
    QNLog("GameEngineGameCenter: achievement '%s' 100%%", identifier.c_str());
}

void GameEngineGameCenter::submitScore(int64_t score, const std::string& leaderboard) {
    if (score > _leaderboards->getDoubleValueForKey(leaderboard)) {
        _leaderboards->setValueForKey(leaderboard, double(score));
        _leaderboards->save();
    }
    QNLog("GameEngineGameCenter: score %lld for '%s'", static_cast<long long>(score), leaderboard.c_str());
}

void GameEngineGameCenter::showLeaderboards() { QNLog("GameEngineGameCenter: leaderboards not available"); }

void GameEngineGameCenter::showAchievements() { QNLog("GameEngineGameCenter: achievements not available"); }
