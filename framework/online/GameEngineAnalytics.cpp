/*
 * Builds the analytics facade and its one tracker, which keeps the most recent events and writes
 * each one to the log. Every non-deprecated logEvent variant fills a GameEngineAnalyticsEvent and
 * goes through the private send. The tracker records the event, then logs it through a LogBudget
 * when one is given, or through QNLog otherwise. The facade is created lazily into the
 * gameEngineAnalytics global, and init reads the "ANALYTICS_KEY" setting.
 */
#include "framework/online/GameEngineAnalytics.h"

#include "framework/online/GameEngineOnlineSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogBudget.h"
#include "platform/foundation/LogText.h"

GameEngineAnalytics* gameEngineAnalytics = nullptr;

bool GameEngineAnalyticsTracker::initWithTrackingId(const std::string& trackingId) {
    _trackingId = trackingId;
    return true;
}

// A label is a short name; one from outside (a feed's) may be long and come for each of dozens.
static constexpr size_t kLabelBytesLogged = 64;

void GameEngineAnalyticsTracker::send(const GameEngineAnalyticsEvent& event, platform::LogBudget* lines) {
    // The oldest event is dropped before the new one is appended, so the list never grows past
    // kSentKept; at 256 entries, one is erased and one is pushed.
    if (_sent.size() >= kSentKept) _sent.erase(_sent.begin());
    _sent.push_back(event);
    const char* format = "GameEngineAnalytics: event '%s' '%s' '%s' %s";
    // Only the logged copy is cut to kLabelBytesLogged bytes; the recorded event keeps the full
    // label. A missing label logs as '' and a missing value logs as "-".
    const std::string label = event.label ? platform::logText(*event.label, kLabelBytesLogged) : "";
    const std::string value = event.value ? std::to_string(*event.value) : "-";
    if (lines) lines->log(format, event.category.c_str(), event.action.c_str(), label.c_str(), value.c_str());
    else QNLog(format, event.category.c_str(), event.action.c_str(), label.c_str(), value.c_str());
}

GameEngineAnalytics* GameEngineAnalytics::Instance() {
    if (!gameEngineAnalytics) {
        gameEngineAnalytics = new GameEngineAnalytics();
        gameEngineAnalytics->init();
    }
    return gameEngineAnalytics;
}

GameEngineAnalytics::~GameEngineAnalytics() {
    // The global is cleared only while it still points at this object, so destroying any other
    // instance leaves the singleton intact.
    if (gameEngineAnalytics == this) gameEngineAnalytics = nullptr;
}

bool GameEngineAnalytics::init() {
    const std::string trackingId = gameEngineOnlineSetting("ANALYTICS_KEY");
    if (trackingId.empty()) QNLog("GameEngineAnalytics: no tracking identifier set, events are logged only");
    // The tracker is built even when the key is empty, so events are still recorded and logged.
    _tracker = Ref<GameEngineAnalyticsTracker>::adopt(new GameEngineAnalyticsTracker());
    _tracker->initWithTrackingId(trackingId);
    _tracker->setAllowIDFACollection(true);
    return true;
}

void GameEngineAnalytics::send(GameEngineAnalyticsEvent event, platform::LogBudget* lines) {
    if (_tracker) _tracker->send(event, lines);
}

void GameEngineAnalytics::logEvent(const std::string& category, const std::string& action) {
    send({category, action, std::nullopt, std::nullopt});
}

void GameEngineAnalytics::logEventActionLabel(const std::string& category, const std::string& action,
                                              const std::optional<std::string>& label, platform::LogBudget* lines) {
    send({category, action, label, std::nullopt}, lines);
}

void GameEngineAnalytics::logEvent(const std::string& category, const std::string& action,
                                   const std::optional<std::string>& label, int32_t value) {
    send({category, action, label, value});
}

void GameEngineAnalytics::logEvent(const std::string&) {
    QNLog("GameEngineAnalytics: Warning! Using deprecated logEvent");
}

void GameEngineAnalytics::logEvent(const std::string&, const std::string&, const std::string&) {
    QNLog("GameEngineAnalytics: Warning! Using deprecated logEvent");
}

void GameEngineAnalytics::logEventDict(const std::string&, const platform::PlistValue&) {
    QNLog("GameEngineAnalytics: Warning! Using deprecated logEvent");
}
