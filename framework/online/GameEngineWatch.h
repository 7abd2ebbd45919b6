#pragma once
// The property-watch service; disabled on this platform.
#include "platform/foundation/NSObject.h"

class GameEngineWatch : public NSObject {
public:
    // Made once, disabled, kept in a private static.
    static GameEngineWatch* Instance();
    bool isEnabled() const { return _enabled; }

protected:
    ~GameEngineWatch() override = default;

private:
    bool _enabled = false;
};
