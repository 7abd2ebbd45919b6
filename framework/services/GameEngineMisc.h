#pragma once
// Formatting service: race-time strings, dates, and names shortened to fit a width.
#include <chrono>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"

// Runs of digits compare as numbers ("1.10" after "1.9"), other characters one by one;
// answers -1, 0 or 1.
int gameEngineCompareVersions(const std::string& a, const std::string& b);

// Measures text in a named system font. By default the platform's FreeType fonts measure; tests
// put in a fake.
class GameEngineTextMeasurer {
public:
    virtual ~GameEngineTextMeasurer() = default;
    // Width in points of text (UTF-8) in the font of that name and size.
    virtual float widthOfText(const std::string& text, const std::string& fontName, int fontSize) = 0;
};

class GameEngineMisc : public NSObject {
public:
    static GameEngineMisc* Instance();
    ~GameEngineMisc() override;

    // Not owned; nullptr restores the platform's fonts. A font the platform does not know measures
    // every text 0 wide, so names are not shortened.
    void setTextMeasurer(GameEngineTextMeasurer* measurer) { _measurer = measurer; }
    GameEngineTextMeasurer* textMeasurer() const { return _measurer; }

    // At most 254 UTF-16 units; every unit at or above U+0800 becomes "_".
    std::string makeValidBMFontString(const std::string& text);
    // Cuts the name from the end until it fits maxWidth (with "..." appended once cut), never below
    // 7 characters; names under 8 characters come back unmeasured. nullopt for no name.
    std::optional<std::string> getShortPlayerName(const std::optional<std::string>& name, const std::string& fontName,
                                                  int fontSize, int maxWidth, bool removeUnichars);
    // 75.25 -> "1:15.25", 3.25 -> "3.25", 2.0 -> "2.00".
    std::string convertFloatToTimeString(float seconds);
    // "%02d:%02d.00"
    std::string convertSecondsToFixedTimeString(int seconds);
    // "%02d:%02d.%02d" (minutes, seconds, hundredths)
    std::string convertTimeToFixedTimeString(float seconds);
    // "9.50", "12.00", " 1:05.00", "10:00.00"
    std::string convertTimeToFixedTimeStringShort(float seconds);
    // A reminder further off than ten years either way means nothing; past it days are held there.
    static constexpr int kMaxDaysAway = 3650;
    // days from now, at hour:min:00 local time; days held to +-kMaxDaysAway, hour to 0-23 and minute
    // to 0-59, so that any values give a date (now, when the calendar cannot give one).
    std::chrono::system_clock::time_point getDateForDaysAtHourAndMinute(int days, int hour, int min);
    std::chrono::system_clock::time_point getDateForDaysAtHourAndMinute(int days, int hour, int min,
                                                                        std::chrono::system_clock::time_point now);

private:
    GameEngineTextMeasurer* _measurer = nullptr;
};

extern GameEngineMisc* gameEngineMisc;
