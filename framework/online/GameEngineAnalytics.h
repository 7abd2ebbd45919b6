#pragma once
// The analytics facade: each call becomes one event (category, action, optional label, optional
// value) sent to the default tracker. No outside tracker exists on this platform: the tracker
// records and logs its events. The tracking identifier is the "ANALYTICS_KEY" setting.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/LogBudget.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

struct GameEngineAnalyticsEvent {
    std::string category;
    std::string action;
    std::optional<std::string> label;
    std::optional<int32_t> value;
};

class GameEngineAnalyticsTracker : public NSObject {
public:
    bool initWithTrackingId(const std::string& trackingId);
    // Recorded, and logged (through `lines` when given: an event outside bytes cause, one a feed).
    void send(const GameEngineAnalyticsEvent& event, platform::LogBudget* lines = nullptr);
    const std::string& trackingId() const { return _trackingId; }
    // The latest events, at most kSentKept: events that outside bytes cause come for as long as the game runs.
    static constexpr size_t kSentKept = 256;
    const std::vector<GameEngineAnalyticsEvent>& sentEvents() const { return _sent; }
    bool allowIDFACollection() const { return _allowIDFACollection; }
    void setAllowIDFACollection(bool allow) { _allowIDFACollection = allow; }

protected:
    ~GameEngineAnalyticsTracker() override = default;

private:
    std::string _trackingId;
    std::vector<GameEngineAnalyticsEvent> _sent;
    bool _allowIDFACollection = false;
};

class GameEngineAnalytics : public NSObject {
public:
    // First call: creates the facade into gameEngineAnalytics.
    static GameEngineAnalytics* Instance();
    bool init();

    void logEvent(const std::string& category, const std::string& action);
    // `logEvent:action:label:`; joined, as it would clash with the older three-text variant.
    void logEventActionLabel(const std::string& category, const std::string& action,
                             const std::optional<std::string>& label, platform::LogBudget* lines = nullptr);
    void logEvent(const std::string& category, const std::string& action, const std::optional<std::string>& label,
                  int32_t value);

    // Older entry points: they send nothing and log a warning.
    void logEvent(const std::string& event);
    void logEvent(const std::string& event, const std::string& eventParameterName,
                  const std::string& eventParameterValue);
    // `logEvent:dict:`; joined, as a dictionary could stand for the action text.
    void logEventDict(const std::string& event, const platform::PlistValue& dict);

    GameEngineAnalyticsTracker* defaultTracker() const { return _tracker.get(); }

protected:
    ~GameEngineAnalytics() override;

private:
    void send(GameEngineAnalyticsEvent event, platform::LogBudget* lines = nullptr);
    Ref<GameEngineAnalyticsTracker> _tracker;
};

extern GameEngineAnalytics* gameEngineAnalytics;
