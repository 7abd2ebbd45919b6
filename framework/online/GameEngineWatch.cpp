#include "framework/online/GameEngineWatch.h"

GameEngineWatch* GameEngineWatch::Instance() {
    static GameEngineWatch* instance = new GameEngineWatch();
    return instance;
}
