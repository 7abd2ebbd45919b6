#pragma once
// The rewards service: empty.
#include "platform/foundation/NSObject.h"

class GameEngineKiip : public NSObject {
public:
    // First call: creates it into gameEngineKiip.
    static GameEngineKiip* Instance();

protected:
    ~GameEngineKiip() override = default;
};

extern GameEngineKiip* gameEngineKiip;
