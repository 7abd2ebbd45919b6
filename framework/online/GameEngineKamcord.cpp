/*
 * Implements the replay wrapper over a replaceable recording client: the singleton starts with the
 * default client, the client's support is asked once and kept until the client is replaced, and
 * isEnabled combines that answer with the device's performance class and two optional
 * configuration thresholds. Pause, resume and stop reach the client only while _isRecording is
 * set, which only a successful startRecording does. Setup passes the credential settings and the
 * window's root controller, then builds the share texts from the store-page and social-handle
 * settings.
 */
#include "framework/online/GameEngineKamcord.h"

#include "framework/online/GameEngineConfigDigest.h"
#include "framework/online/GameEngineOnlineSettings.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/app/UIViewController.h"
#include "platform/foundation/Log.h"

namespace {
const char* const kAppName = "Brondix";
}

GameEngineKamcord* GameEngineKamcord::Instance() {
    // A function-local static: the lambda runs once, even when first calls race, and the instance
    // is never deleted.
    static GameEngineKamcord* instance = [] {
        auto* kamcord = new GameEngineKamcord();
        // Installs the default client through the same path used to swap clients, so the cache and
        // recording flag start reset.
        kamcord->setClient(nullptr);
        return kamcord;
    }();
    return instance;
}

void GameEngineKamcord::setClient(GameEngineKamcordClient* client) {
    if (client) {
        _client = client;
    } else {
        _client = Ref<GameEngineKamcordClient>::adopt(new GameEngineKamcordClient());
    }
    // A new client may answer differently, so its support is asked again on the next isAvailable.
    _available = -1;
    // The replaced client's recording cannot be paused or stopped through the new one, so it is
    // forgotten.
    _isRecording = false;
}

bool GameEngineKamcord::isAvailable() {
    // -1 means not asked yet; afterwards 1 or 0 is kept and the client is not asked again.
    if (_available < 0) _available = _client->isSupported() ? 1 : 0;
    return _available == 1;
}

bool GameEngineKamcord::isEnabled() {
    if (!isAvailable()) return false;
    // With no device service the class is taken as 3, which is enabled unless the configuration
    // says otherwise.
    const uint32_t performance = gameEngineDevice ? gameEngineDevice->devicePerformance() : 3;
    bool enabled = performance >= 3;
    const GameEngineConfigDigest* config = gameEngineAppConfig ? gameEngineAppConfig->digest() : nullptr;
    if (!config) return enabled;
    // Unsigned comparisons: a negative setting reads as a huge class.
    if (config->replayDisableFor && performance <= static_cast<uint32_t>(*config->replayDisableFor)) enabled = false;
    // The enable threshold is checked last, so it wins when both match: class 3 with
    // replayDisableFor 4 and replayEnableFor 3 is first disabled, then enabled.
    if (config->replayEnableFor && performance >= static_cast<uint32_t>(*config->replayEnableFor)) enabled = true;
    return enabled;
}

void GameEngineKamcord::initializeWithView(UIView*, UIWindow* window) {
    // Without a window the client is set up with no presenter.
    UIViewController* presenter = window ? window->rootViewController() : nullptr;
    _client->setUp(gameEngineOnlineSetting("KAMCORD_KEY"), gameEngineOnlineSetting("KAMCORD_SECRET"), kAppName,
                   presenter);
    // No social-network application here; one would be passed unless empty or "0".
    const std::string socialAppId;
    if (!socialAppId.empty() && socialAppId != "0") _client->setSocialAppId(socialAppId);
    // Does nothing when the client has no support, because setMessageText returns early.
    setMessageText(std::string(kAppName) + " - Replay");
}

void GameEngineKamcord::appConfigReady() {
    // Only registration; the observer callback below logs the current decision.
    if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(this);
}

void GameEngineKamcord::appConfigurationChanged() {
    // isEnabled reads the configuration on every call, so nothing has to be refreshed here.
    QNLog("GameEngineKamcord: %s for this device", isEnabled() ? "Enabled" : "Disabled");
}

void GameEngineKamcord::setMessageText(const std::string& text) {
    if (!isAvailable()) return;
    // The settings are read on each call, so a later change in them shows up in the next texts.
    const std::string storePage = gameEngineOnlineSetting("STORE_PAGE");
    const std::string handle = gameEngineOnlineSetting("MAKER_SOCIAL_HANDLE");
    GameEngineKamcordShareTexts texts;
    texts.title = text;
    texts.videoSiteDescription =
        std::string(kAppName) + ", now available for iPhone, iPod, iPad and Android! " + storePage;
    texts.videoSiteTags = handle + "," + kAppName;
    texts.socialDescription = std::string(kAppName) + ", now available for iPhone, iPod, iPad and Android!";
    texts.emailBody = "Get " + std::string(kAppName) + " here: " + storePage;
    _client->setShareTexts(texts);
}

void GameEngineKamcord::setDelegate(GameEngineKamcordDelegate* delegate) {
    _delegate = delegate;
    // The delegate is stored even without support, so delegate() returns what was set while
    // getDelegate() may not.
    if (isAvailable()) _client->setDelegate(delegate);
}

GameEngineKamcordDelegate* GameEngineKamcord::getDelegate() { return isAvailable() ? _client->delegate() : nullptr; }

void GameEngineKamcord::setLevelScore(NSObject* level, NSObject* score) {
    if (isAvailable()) _client->setLevelScore(level, score);
}

bool GameEngineKamcord::startRecording() {
    // The availability test only short-circuits; isEnabled checks it too.
    if (!isAvailable() || !isEnabled()) return false;
    _isRecording = true;
    _client->startRecording();
    QNLog("start video");
    return true;
}

void GameEngineKamcord::pauseRecording() {
    // Pausing leaves _isRecording set, so a stop after a pause still reaches the client.
    if (!_isRecording) return;
    _client->pauseRecording();
    QNLog("pause video");
}

void GameEngineKamcord::resumeRecording() {
    if (!_isRecording) return;
    _client->resumeRecording();
    QNLog("resume video");
}

void GameEngineKamcord::stopRecording() {
    if (!_isRecording) return;
    _isRecording = false;
    // A paused recording is resumed before it is stopped.
    if (_client->isPaused()) _client->resumeRecording();
    _client->stopRecording();
    QNLog("stop video");
}

bool GameEngineKamcord::showRecordingView() {
    // Does not require a recording in progress.
    if (!isAvailable() || !isEnabled()) return false;
    _client->showView();
    return true;
}
