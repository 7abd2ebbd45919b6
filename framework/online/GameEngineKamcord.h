#pragma once
// The replay-recording wrapper. No recording service exists on this platform, so it is never
// available: recording calls do nothing and say so in the log.
#include <string>

#include "framework/online/GameEngineAppConfig.h"
#include "platform/foundation/NSObject.h"

class UIView;
class UIWindow;

// Optional callbacks of the recording delegate.
class GameEngineKamcordDelegate {
public:
    virtual ~GameEngineKamcordDelegate() = default;
    virtual void moviePlayerDidAppear() {}
    virtual void moviePlayerDidDisappear() {}
};

class GameEngineKamcord : public NSObject, public GameEngineAppConfigObserver {
public:
    // Made on the first call, enabled.
    static GameEngineKamcord* Instance();

    // Asked of the recording service once and kept.
    bool isAvailable();
    // Available, and allowed by the device's performance and the configuration.
    bool isEnabled();
    void initializeWithView(UIView* view, UIWindow* window);
    void appConfigReady();

    void startRecording();
    void stopRecording();
    void stopRecordingAndDiscardVideo();
    void pauseRecording();
    void resumeRecording();
    bool isRecording() const { return _recording; }
    void setMessageText(const std::string& text) { _messageText = text; }
    const std::string& messageText() const { return _messageText; }
    void showRecordingView();

    // Not retained.
    void setDelegate(GameEngineKamcordDelegate* delegate) { _delegate = delegate; }
    GameEngineKamcordDelegate* delegate() const { return _delegate; }

    void appConfigurationChanged() override;

protected:
    ~GameEngineKamcord() override = default;

private:
    bool _enabled = true;
    int _available = -1;  // not asked yet
    bool _recording = false;
    bool _paused = false;
    std::string _messageText;
    GameEngineKamcordDelegate* _delegate = nullptr;
};
