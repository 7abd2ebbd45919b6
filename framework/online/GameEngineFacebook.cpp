#include "framework/online/GameEngineFacebook.h"

GameEngineFacebook* GameEngineFacebook::Instance() {
    static GameEngineFacebook* instance = [] {
        auto* f = new GameEngineFacebook();
        f->init();
        return f;
    }();
    return instance;
}

bool GameEngineFacebook::init() {
    _isSupported = true;
    return true;
}
