#pragma once
// Stand-in for the coin bank until the coin shop is built: the registry makes it, and it keeps the
// coin count of its own store "coinStorage.plist" (10000 at first).
#include <cstdint>

#include "platform/foundation/NSObject.h"

class GameEngineStorage;

class GameEngineCoinShop : public NSObject {
public:
    // First call: creates it into gameEngineCoinShop.
    static GameEngineCoinShop* Instance();
    bool init();
    int32_t coins() const { return _coins; }

protected:
    ~GameEngineCoinShop() override;

private:
    Ref<GameEngineStorage> _storage;
    int32_t _coins = 0;
};

extern GameEngineCoinShop* gameEngineCoinShop;
