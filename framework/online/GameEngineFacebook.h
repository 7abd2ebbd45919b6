#pragma once
// The page-like offer, minimal for now: only whether it is offered, which the coin shop asks.
#include "platform/foundation/NSObject.h"

class GameEngineFacebook : public NSObject {
public:
    // First call: creates the single instance.
    static GameEngineFacebook* Instance();
    bool init();

    bool isSupported() const { return _isSupported; }
    void setIsSupported(bool supported) { _isSupported = supported; }

protected:
    ~GameEngineFacebook() override = default;

private:
    bool _isSupported = true;
};
