/*
 * Fills a game store with each key the game writes to it, chosen by the store's file name, and
 * gives each key the value whose written form is longest for its kind: INT_MIN for integers, false
 * for flags, a long negative real, one fixed date, and long or fixed texts. gameIntegerKeys
 * supplies the integer keys that applyGameStoreSets writes as "int_" plus the number. A store
 * whose file name matches none of the five branches is left as it was.
 */
#pragma once
// Every key the game writes into its stores, each at the largest value its kind can take written
// (the longest integer, real, text or date it can hold), for the stores' tests and fuzz target.
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "framework/services/GameEngineStorage.h"

namespace testsupport {

// The game's persistent integers ("int_<n>"): options, team choices, wins and the season table.
inline std::vector<int> gameIntegerKeys() {
    // Nineteen fixed keys; the loop below adds 22 for each base, so the list has 107 keys, e.g.
    // base 300 and team 5 give 305.
    std::vector<int> keys = {1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26, 33, 50};
    for (int base : {100, 200, 300, 400})
        for (int team = 0; team < 22; ++team) keys.push_back(base + team);
    return keys;
}

// Sets every key the game writes into the store of that file name, at its largest.
inline void applyGameStoreSets(GameEngineStorage& store) {
    const std::string& file = store.storageFile();
    // Negative, with seventeen significant digits and a three-digit exponent, so its decimal text
    // is long.
    const double longestReal = -2.2250738585072014e-308;
    const std::optional<platform::PlistDate> latestDate = platform::PlistDate{252423993599.0};
    const std::string ids = "com.wuq.Brondix.";
    if (file == "gamedata.plist") {
        // INT_MIN is the longest int in decimal: eleven characters counting its sign.
        for (int key : gameIntegerKeys()) store.setValueForKey("int_" + std::to_string(key), INT_MIN);
        for (const char* key : {"GraphicQuality", "OnlineService", "StatisticsPlayTime", "StatisticsGameStartCountOverall",
                                "StatisticsGameStartCount", "StatisticsRatingSpecialCounter", "VideoAdCount_Menu"})
            store.setValueForKey(key, INT_MIN);
        for (const char* key : {"soundDisabled", "ingameBackgroundMusicEnabled_Test", "optionFullScreen", "LikedMorvanta",
                                "StatisticsRateDeclined", "StatisticsRatedAlready"})
            store.setValueForKey(key, false);
        for (const char* key : {"StatisticsRatingDate", "StatisticsRatingReminderDate"}) store.setValueForKey(key, longestReal);
        for (const char* key : {"StatisticsDateInstall", "StatisticsDateInstallVersion", "AdsDisabledUntil"})
            store.setValueForKey(key, latestDate);
        store.setValueForKey("appFirstInstallType", std::string("UNKNOWN"));
        store.setValueForKey("StatisticsLastPlayedVersion", std::string(32, '9'));
        for (const char* key : {"MediationLastFramework", "MediationLastFramework_Menu"})
            store.setValueForKey(key, std::string("Chartboost"));
    } else if (file == "coinStorage.plist") {
        for (const char* key : {"coins", "coins_earned", "coins_purchased"}) store.setValueForKey(key, INT_MIN);
        // Each key is "Item_", sixty i's and a number from 0 to 63, so 66 or 67 characters; the
        // missions branch builds its "MS_" keys the same way.
        for (int item = 0; item < 64; ++item) store.setValueForKey("Item_" + std::string(60, 'i') + std::to_string(item), false);
    } else if (file == "missions.plist") {
        for (int difficulty = 0; difficulty < 3; ++difficulty)
            store.setValueForKey("ActiveMission" + std::to_string(difficulty), std::string(64, 'm'));
        for (int mission = 0; mission < 64; ++mission) store.setValueForKey("MS_" + std::string(60, 'm') + std::to_string(mission), false);
    } else if (file == "newsfeed.plist") {
        store.setValueForKey("GameEngineNewsFeedNextNewsIndex", INT_MIN);
        store.setValueForKey("GameEngineNewsFeedDateLastShown", latestDate);
    } else if (file == "GameCenterAchievements.data") {
        for (const char* name : {"Achievement1GoalInGame", "Achievement3GoalsInGame", "Achievement5GoalsInGame",
                                 "AchievementWon1Game", "AchievementWon15Games", "AchievementWon50Games",
                                 "AchievementBallPossession", "AchievementSeasonPos1", "AchievementSeasonPos2",
                                 "AchievementSeasonComplete"})
            store.setValueForKey(ids + name, false);
    }
}

}  // namespace testsupport
