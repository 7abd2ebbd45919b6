#pragma once
// The platform service: nothing asks it anything; the registry makes it so its global exists.
#include "platform/foundation/NSObject.h"

class GameEnginePlatform : public NSObject {
public:
    // First call: creates it into gameEnginePlatform.
    static GameEnginePlatform* Instance();

protected:
    ~GameEnginePlatform() override;
};

extern GameEnginePlatform* gameEnginePlatform;
