#pragma once
// The replay-recording wrapper: decides whether recording is allowed here (the recording client's
// support, the device's performance class and the "Kamcord" configuration), forwards start, pause,
// resume and stop to the client, fills the texts a replay is shared with and opens the replay view.
// No recording service exists on this platform: the default client reports no support.
#include <string>

#include "framework/online/GameEngineAppConfig.h"
#include "platform/foundation/NSObject.h"

class UIView;
class UIViewController;
class UIWindow;

// Optional callbacks of the recording delegate.
class GameEngineKamcordDelegate {
public:
    virtual ~GameEngineKamcordDelegate() = default;
    virtual void moviePlayerDidAppear() {}
    virtual void moviePlayerDidDisappear() {}
};

// The texts a recorded replay is shared with.
struct GameEngineKamcordShareTexts {
    std::string title;
    std::string videoSiteDescription;
    std::string videoSiteTags;
    std::string socialDescription;
    std::string emailBody;
};

// The outside recording and sharing client. This base is the stand-in: it supports nothing and
// every operation does nothing; tests install one that records.
class GameEngineKamcordClient : public NSObject {
public:
    virtual bool isSupported() { return false; }
    virtual void setUp(const std::string& developerKey, const std::string& developerSecret,
                       const std::string& appName, UIViewController* presenter) {
        (void)developerKey, (void)developerSecret, (void)appName, (void)presenter;
    }
    virtual void setSocialAppId(const std::string& appId) { (void)appId; }
    virtual void setDelegate(GameEngineKamcordDelegate* delegate) { (void)delegate; }
    virtual GameEngineKamcordDelegate* delegate() { return nullptr; }
    virtual void setLevelScore(NSObject* level, NSObject* score) { (void)level, (void)score; }
    virtual void setShareTexts(const GameEngineKamcordShareTexts& texts) { (void)texts; }
    virtual void startRecording() {}
    virtual void pauseRecording() {}
    virtual void resumeRecording() {}
    virtual void stopRecording() {}
    virtual bool isPaused() { return false; }
    virtual void showView() {}

protected:
    ~GameEngineKamcordClient() override = default;
};

class GameEngineKamcord : public NSObject, public GameEngineAppConfigObserver {
public:
    // Made on the first call.
    static GameEngineKamcord* Instance();

    // The client's support, asked once and kept.
    bool isAvailable();
    // Available, and allowed by the device's performance class and the configuration.
    bool isEnabled();
    // Sets the client up: the credentials (settings "KAMCORD_KEY", "KAMCORD_SECRET"), the name and
    // the window's root controller; then the default replay title.
    void initializeWithView(UIView* view, UIWindow* window);
    void appConfigReady();
    void appConfigurationChanged() override;

    // The replay's title and the share texts built around it.
    void setMessageText(const std::string& text);
    // Stored here (for callers that must clear what they set) and passed to an available client.
    void setDelegate(GameEngineKamcordDelegate* delegate);
    GameEngineKamcordDelegate* delegate() const { return _delegate; }
    // The client's delegate; nullptr when recording is not available.
    GameEngineKamcordDelegate* getDelegate();
    void setLevelScore(NSObject* level, NSObject* score);

    bool startRecording();
    void pauseRecording();
    void resumeRecording();
    // Resumes a paused recording first.
    void stopRecording();
    void stopRecordingAndDiscardVideo() { stopRecording(); }
    bool showRecordingView();

    bool isRecording() const { return _isRecording; }
    bool useRootController() const { return _useRootController; }
    void setUseRootController(bool use) { _useRootController = use; }
    // Kept; nothing reads it.
    void setIsEnabled(bool enabled) { _enabledFlag = enabled; }

    // nullptr puts the stand-in client back. The support answer is asked again and a recording
    // in progress is forgotten.
    void setClient(GameEngineKamcordClient* client);
    GameEngineKamcordClient* client() const { return _client.get(); }

protected:
    ~GameEngineKamcord() override = default;

private:
    Ref<GameEngineKamcordClient> _client;
    int _available = -1;  // not asked yet
    bool _isRecording = false;
    bool _useRootController = false;
    bool _enabledFlag = true;
    GameEngineKamcordDelegate* _delegate = nullptr;
};
