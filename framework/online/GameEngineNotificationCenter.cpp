#include "framework/online/GameEngineNotificationCenter.h"

#include "platform/foundation/Log.h"

GameEngineNotificationCenter* GameEngineNotificationCenter::defaultCenter() {
    static GameEngineNotificationCenter* center = new GameEngineNotificationCenter();
    return center;
}

void GameEngineNotificationCenter::notifyWithTitle(const std::string& title, const std::string& message) {
    QNLog("GameEngineNotificationCenter: %s: %s", title.c_str(), message.c_str());
    _queue.push_back({title, message});
}

bool GameEngineNotificationCenter::takeNext(Banner& banner) {
    if (_queue.empty()) return false;
    banner = _queue.front();
    _queue.pop_front();
    return true;
}
