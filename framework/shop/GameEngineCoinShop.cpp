#include "framework/shop/GameEngineCoinShop.h"

#include "framework/services/GameEngineStorage.h"

GameEngineCoinShop* gameEngineCoinShop = nullptr;

GameEngineCoinShop* GameEngineCoinShop::Instance() {
    if (!gameEngineCoinShop) {
        gameEngineCoinShop = new GameEngineCoinShop();
        gameEngineCoinShop->init();
    }
    return gameEngineCoinShop;
}

GameEngineCoinShop::~GameEngineCoinShop() {
    if (gameEngineCoinShop == this) gameEngineCoinShop = nullptr;
}

bool GameEngineCoinShop::init() {
    _storage = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    _storage->initWithFile("coinStorage.plist");
    _coins = _storage->getIntValueForKey("coins", 10000);
    return true;
}
