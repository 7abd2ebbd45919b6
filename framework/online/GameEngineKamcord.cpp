#include "framework/online/GameEngineKamcord.h"

#include "platform/foundation/Log.h"

GameEngineKamcord* GameEngineKamcord::Instance() {
    static GameEngineKamcord* instance = new GameEngineKamcord();
    return instance;
}

bool GameEngineKamcord::isAvailable() {
    // The recording service is never linked here; the key alone does not make it usable.
    if (_available < 0) _available = 0;
    return _available == 1;
}

bool GameEngineKamcord::isEnabled() {
    // Performance and configuration rules only matter once a recording service can exist.
    return _enabled && isAvailable();
}

void GameEngineKamcord::initializeWithView(UIView*, UIWindow*) {
    if (!isAvailable()) return;
    QNLog("GameEngineKamcord: initialised for 'Brondix'");
}

void GameEngineKamcord::appConfigReady() {
    if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(this);
}

void GameEngineKamcord::startRecording() {
    if (!isEnabled()) return;
    _recording = true;
    _paused = false;
    QNLog("GameEngineKamcord: startRecording");
}

void GameEngineKamcord::stopRecording() {
    if (!_recording) return;
    _recording = _paused = false;
    QNLog("GameEngineKamcord: stopRecording");
}

void GameEngineKamcord::stopRecordingAndDiscardVideo() {
    if (!_recording) return;
    _recording = _paused = false;
    QNLog("GameEngineKamcord: stopRecordingAndDiscardVideo");
}

void GameEngineKamcord::pauseRecording() {
    if (!_recording || _paused) return;
    _paused = true;
    QNLog("GameEngineKamcord: pauseRecording");
}

void GameEngineKamcord::resumeRecording() {
    if (!_recording || !_paused) return;
    _paused = false;
    QNLog("GameEngineKamcord: resumeRecording");
}

void GameEngineKamcord::showRecordingView() {
    if (!isAvailable()) return;
    if (_delegate) _delegate->moviePlayerDidAppear();
    if (_delegate) _delegate->moviePlayerDidDisappear();
}

void GameEngineKamcord::appConfigurationChanged() {
    QNLog("GameEngineKamcord: enabled %s", isEnabled() ? "YES" : "NO");
}
