#pragma once
// The common base of the full-screen advertising providers: the operations the mediation calls
// (availability, show, video play), the bookkeeping it writes (selection, campaign, completion target)
// and the start rule: a provider's client starts only when its "Enabled" under
// "Interstitial" / "Configuration" / <name> is YES. The base itself shows nothing and is always
// available for plain interstitials.
#include <memory>
#include <optional>
#include <string>

#include "framework/online/GameEngineConfigDigest.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

// Receiver of a video's outcome. Providers hold it weakly: one that goes before its video ends
// hears nothing.
class GameEngineInterstitialTarget {
public:
    // The completion message: called with the living target and YES when the video counts as
    // completed (a captureless lambda that casts the target to its own class).
    using Selector = void (*)(GameEngineInterstitialTarget* target, bool completed);

    GameEngineInterstitialTarget() : _self(std::make_shared<GameEngineInterstitialTarget*>(this)) {}
    GameEngineInterstitialTarget(const GameEngineInterstitialTarget&) = delete;
    GameEngineInterstitialTarget& operator=(const GameEngineInterstitialTarget&) = delete;
    virtual ~GameEngineInterstitialTarget() = default;

    std::weak_ptr<GameEngineInterstitialTarget*> weakTarget() const { return _self; }

private:
    std::shared_ptr<GameEngineInterstitialTarget*> _self;
};

class GameEngineInterstitialBase : public NSObject {
public:
    virtual bool init() { return true; }
    virtual void appConfigurationChanged() {}
    // Presents the advertisement; answers whether something was presented.
    virtual bool show() { return false; }
    virtual void hide() {}
    void initInterstitialIfEnabled();
    virtual bool interstitialAvailable() { return true; }
    virtual bool videoAvailable() { return false; }
    virtual void initInterstitial() {}
    // Whether a video was started.
    virtual bool playVideo() { return false; }
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillResignActive() {}
    virtual void reload() {}

    const std::string& name() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    bool selected() const { return _selected; }
    void setSelected(bool selected) { _selected = selected; }
    const std::string& backgroundMusicPath() const { return _backgroundMusicPath; }
    const std::optional<std::string>& selectedCampaignName() const { return _selectedCampaignName; }
    void setSelectedCampaignName(const std::optional<std::string>& name) { _selectedCampaignName = name; }
    GameEngineInterstitialTarget::Selector selectorFinished() const { return _selectorFinished; }
    void setSelectorFinished(GameEngineInterstitialTarget::Selector selector) { _selectorFinished = selector; }
    // nullptr once the target has gone.
    GameEngineInterstitialTarget* target() const;
    void setTarget(GameEngineInterstitialTarget* target);
    const std::optional<platform::PlistDate>& nextShowDate() const { return _nextShowDate; }
    void setNextShowDate(const std::optional<platform::PlistDate>& date) { _nextShowDate = date; }
    int nextShowInterval() const { return _nextShowInterval; }
    void setNextShowInterval(int interval) { _nextShowInterval = interval; }
    bool nonExclusiveAlways() const { return _nonExclusiveAlways; }
    void setNonExclusiveAlways(bool always) { _nonExclusiveAlways = always; }
    bool backgroundMusicWasPlaying() const { return _backgroundMusicWasPlaying; }
    float backgroundMusicVolume() const { return _backgroundMusicVolume; }

protected:
    ~GameEngineInterstitialBase() override = default;

    // This provider's settings under "Interstitial" / "Configuration", or nullptr.
    const GameEngineConfigDigest::ProviderSettings* settings() const;
    // Category "Interstitial", this action, the name as label.
    void logAnalytics(const char* action) const;
    // The mediation's layer hears that an advertisement will cover the screen.
    void willShowInterstitial() const;
    // Notes the music that plays and stops it.
    void saveAndStopMusic();
    // Starts the noted music again, looping, at its noted volume.
    void restoreMusic();
    // The completion message, when a selector and a living target are set.
    void sendFinished(bool completed) const;
    bool hasFinishedReceiver() const { return _selectorFinished && target(); }

    std::string _name;

private:
    bool _selected = false;
    std::string _backgroundMusicPath;
    std::optional<std::string> _selectedCampaignName;
    GameEngineInterstitialTarget::Selector _selectorFinished = nullptr;
    std::weak_ptr<GameEngineInterstitialTarget*> _target;
    std::optional<platform::PlistDate> _nextShowDate;
    int _nextShowInterval = 0;
    bool _nonExclusiveAlways = false;
    bool _backgroundMusicWasPlaying = false;
    float _backgroundMusicVolume = 0;
};
