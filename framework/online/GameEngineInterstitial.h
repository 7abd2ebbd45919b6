#pragma once
// Full-screen advertising. No ad provider exists on this platform, so the selection never shows
// anything; the request is recorded and counted as the callers expect.
#include <string>

#include "framework/online/GameEngineAppConfig.h"
#include "platform/foundation/NSObject.h"


// Optional callback of the layer an advertisement will cover.
class GameEngineInterstitialListener {
public:
    virtual ~GameEngineInterstitialListener() = default;
    virtual void willShowInterstitial() {}
};

class GameEngineInterstitial : public NSObject, public GameEngineAppConfigObserver {
public:
    // First call: creates the service into gameEngineInterstitial with the device's country code
    // ("US" when unknown) and registers it with gameEngineAppConfig.
    static GameEngineInterstitial* Instance();
    bool init();

    // Records the layer (not retained), tag and z, counts "VideoAdCount_<tag>" in the main store
    // and starts the selection.
    void show(NSObject* layer, const std::string& tag, int z);
    // Hides every provider's advertisement and forgets layer, tag and z.
    void hide();

    const std::string& countryCode() const { return _countryCode; }
    NSObject* layer() const { return _layer; }
    const std::string& tag() const { return _tag; }
    int z() const { return _z; }

    void appConfigurationChanged() override {}

protected:
    ~GameEngineInterstitial() override = default;

private:
    std::string _countryCode;
    NSObject* _layer = nullptr;
    std::string _tag;
    int _z = -1;
};

extern GameEngineInterstitial* gameEngineInterstitial;
