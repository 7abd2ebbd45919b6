#pragma once
// Banner advertising. No ad network exists on this platform: there is never a banner view, so
// nothing is shown; the current screen is recorded and logged.
#include <string>

#include "framework/online/GameEngineAppConfig.h"
#include "platform/foundation/NSObject.h"

class GameEngineAds : public NSObject, public GameEngineAppConfigObserver {
public:
    // First call: creates the service into gameEngineAds, registers it with gameEngineAppConfig
    // and updates the banner's visibility.
    static GameEngineAds* Instance();
    bool init();

    void setLocation(const std::string& location);
    const std::string& location() const { return _location; }
    // A full-screen layer keeps the banner hidden at any location until it lets go.
    void setForceHide(bool hide);
    bool forceHide() const { return _forceHide; }
    // A banner view exists and banners are not switched off.
    bool adsToDismissAvailable() const { return _hasBannerView && !_bannersOff; }
    void updateBannerVisibility();

    void appConfigurationChanged() override { updateBannerVisibility(); }

protected:
    ~GameEngineAds() override = default;

private:
    std::string _location;
    bool _hasBannerView = false;
    bool _bannersOff = false;
    bool _forceHide = false;
};

extern GameEngineAds* gameEngineAds;
