#pragma once
// The rewards service: empty.
#include <cstdint>
#include <string>

#include "platform/foundation/NSObject.h"

class GameEngineKiip : public NSObject {
public:
    // First call: creates it into gameEngineKiip.
    static GameEngineKiip* Instance();
    bool init() { return true; }
    void updateScore(int64_t score, const std::string& leaderboard) { (void)score, (void)leaderboard; }

protected:
    ~GameEngineKiip() override;
};

extern GameEngineKiip* gameEngineKiip;
