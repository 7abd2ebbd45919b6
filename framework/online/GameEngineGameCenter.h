#pragma once
// The game network service: authentication, achievements with a local store of what was completed
// on this device, scores, the network's own screens, the player's world rank and a short table of
// scores around the local player. It talks to the platform's game network (platform/gamenet), whose
// completions arrive later on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/UIAlertView.h"
#include "platform/foundation/NSObject.h"
#include "platform/gamenet/GKAchievement.h"
#include "platform/gamenet/GKLeaderboard.h"
#include "platform/gamenet/GKPlayer.h"
#include "platform/gamenet/GKViewController.h"

class GameEngineStorage;

// One row of a leaderboard's score table.
class GameEngineGameCenterLeaderboardTableEntry : public NSObject {
public:
    enum Type { kLocalPlayer = 0, kFriend = 1, kNearMe = 2 };

    // Autoreleased: the score's rank and formatted value, no name yet; the player's details are
    // asked for and give the name when they arrive (unless one was set meanwhile).
    static GameEngineGameCenterLeaderboardTableEntry* entryFromScore(GKScore* score, int type);
    // -1, 0 or 1 by rank.
    int compare(const GameEngineGameCenterLeaderboardTableEntry* other) const;

    int rank = 0;
    std::string name;  // "" until looked up
    std::string formattedValue;
    int type = 0;
};

// A leaderboard screen that keeps the director's orientation.
class GameEngineViewController : public GKLeaderboardViewController {
public:
    bool shouldAutorotate() const override { return false; }
    unsigned supportedInterfaceOrientations() const override { return 1; }
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

protected:
    ~GameEngineViewController() override = default;
};

class GameEngineGameCenter : public NSObject,
                             public GKLeaderboardViewControllerDelegate,
                             public GKAchievementViewControllerDelegate,
                             public UIAlertViewDelegate {
public:
    using Entry = GameEngineGameCenterLeaderboardTableEntry;
    using EntryList = std::vector<Ref<Entry>>;
    // World-rank callbacks: the rank, or the rank and the leaderboard.
    using RankCallback = std::function<void(int rank)>;
    using RankLeaderboardCallback = std::function<void(int rank, const std::string& leaderboard)>;

    // First call: creates the service into gameEngineGameCenter.
    static GameEngineGameCenter* Instance();
    bool init();

    bool enabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }

    // ---- authentication ----
    bool isGameCenterAPIAvailable() const;
    void gameCenterAuthenticate();
    void gameCenterAuthenticationChanged();
    void showGameCenterNotAvailable();
    // "Sign In" (index 1) opens the network's application.
    void alertViewClickedButtonAtIndex(UIAlertView* alert, int index) override;
    void clearInvites();
    GKInvite* pendingInvite() const { return _pendingInvite.get(); }
    const std::vector<std::string>& pendingPlayersToInvite() const { return _pendingPlayersToInvite; }
    UIAlertView* alert() const { return _alert.get(); }

    // ---- achievements ----
    void unlockAchievement(const std::string& identifier);
    bool achievementLocallyCompleted(const std::string& identifier) const;
    void setAchievementLocallyCompleted(const std::string& identifier, bool completed);
    GKAchievement* getAchievementForIdentifier(const std::string& identifier);
    GKAchievementDescription* getAchievementDescriptionForIdentifier(const std::string& identifier) const;
    void loadAchievements();
    void resetAllAchievements();
    void showAchievements();
    void achievementViewControllerDidFinish(GKAchievementViewController* controller) override;
    const std::map<std::string, Ref<GKAchievement>>& achievementsDictionary() const { return _achievementsDictionary; }
    const std::map<std::string, Ref<GKAchievementDescription>>& achievementsDescriptionDictionary() const {
        return _achievementsDescriptionDictionary;
    }

    // ---- leaderboards ----
    void submitScore(int64_t score, const std::string& leaderboard);
    // "" shows the default leaderboard.
    void showLeaderboard(const std::string& leaderboard);
    void showLeaderboards() { showLeaderboard(""); }
    void leaderboardViewControllerDidFinish(GKLeaderboardViewController* controller) override;
    // The local player's rank goes to `selector` (when given); a failure to `selectorFailed`.
    void getWorldRankingForLeaderboard(const std::string& leaderboard, RankCallback selector,
                                       std::function<void()> selectorFailed = {});
    void getWorldRankingForLeaderboard(const std::string& leaderboard, RankLeaderboardCallback selector,
                                       std::function<void()> selectorFailed = {});
    void loadLeaderboards() { getFriends(); }
    void getFriends();

    void queryScoreTableForLeaderboard(const std::string& leaderboard);
    // At most n rows around the local player, by rank; an empty list when not enabled (the
    // design's "none").
    EntryList getScoreTable(int n);
    void queryScoreLocalScore();
    void queryScoreFriends();
    void queryScoreNearMe();
    static bool arrayHasEntryForPlayer(const std::string& name, const EntryList& array);
    static Entry* getEntryWithBetterRankThan(int rank, const EntryList& from, const EntryList& exclude);
    static Entry* getEntryWithWorseRankThan(int rank, const EntryList& from, const EntryList& exclude);

    const std::string& queryScoreLeaderboard() const { return _queryScoreLeaderboard; }
    const EntryList& queryScoresTable() const { return _queryScoresTable; }
    const EntryList& scoresLocalPlayer() const { return _query->local; }
    const EntryList& scoresFriends() const { return _query->friends; }
    const EntryList& scoresNearMe() const { return _query->nearMe; }
    Entry* queryLocalScoreEntry() const { return _query->localEntry.get(); }
    bool queryBecauseOfSubmitDirty() const { return _queryBecauseOfSubmitDirty; }

    GameEngineStorage* achievementStorage() const { return _achievementStorage.get(); }
    GameEngineStorage* leaderboardStorage() const { return _leaderboardStorage.get(); }

protected:
    ~GameEngineGameCenter() override;

private:
    void dismissScreen(UIViewController* controller);

    bool _enabled = false;
    std::map<std::string, Ref<GKAchievement>> _achievementsDictionary;
    std::map<std::string, Ref<GKAchievementDescription>> _achievementsDescriptionDictionary;
    Ref<GameEngineStorage> _achievementStorage;
    Ref<GameEngineStorage> _leaderboardStorage;
    Ref<GKInvite> _pendingInvite;
    std::vector<std::string> _pendingPlayersToInvite;
    // The partial results of one score-table query. A new query starts new lists; completions of
    // an older one keep writing into the lists they were started for.
    struct ScoreQuery {
        EntryList local, friends, nearMe;
        Ref<Entry> localEntry;
    };
    void queryScoreNearMe(const std::shared_ptr<ScoreQuery>& query, const std::string& leaderboard);
    std::shared_ptr<ScoreQuery> _query = std::make_shared<ScoreQuery>();
    std::string _queryScoreLeaderboard;
    EntryList _queryScoresTable;
    Ref<UIAlertView> _alert;
    bool _queryBecauseOfSubmitDirty = false;
    bool _observing = false;
};

extern GameEngineGameCenter* gameEngineGameCenter;
