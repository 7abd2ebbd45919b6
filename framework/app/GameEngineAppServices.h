#pragma once
// The platform entry points of the framework. Only opening an address does something here; the
// others belong to services this platform does not have.
#include <cstdint>
#include <string>

class GameEngineAppServices {
public:
    // http and https addresses only; NO when the address cannot be opened.
    static bool openURL(const std::string& url);
    static void showNewsfeed(bool show) { (void)show; }
    static void openURLWithMessageBox(const std::string&, const std::string&, const std::string&, const std::string&,
                                      const std::string&) {}
    static void showMessage(const std::string&, const std::string&, const std::string&, const std::string&) {}
    static void askExit() {}
    static void showRatingAlert(const std::string&, const std::string&, int32_t) {}
    static void signInGooglePlus() {}
    static void showLeaderboardWithID(const std::string&) {}
    static void showLeaderboards() {}
    static void showAchievements() {}
    static void submitScore(const std::string&, int64_t) {}
    static void unlockAchievement(const std::string&) {}
    static void playVideo(const std::string&) {}
    // No address on this platform.
    static std::string getAppUrl(const std::string&) { return {}; }
    static bool isGooglePlayUserSignedIn() { return false; }
};
