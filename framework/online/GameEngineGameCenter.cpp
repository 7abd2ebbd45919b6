/*
 * Wraps the platform's game network in one service. Instance creates it, and init opens two file
 * stores; when the API is available, init also listens for authentication changes and starts
 * sign-in. Each sign-in enables the service, loads achievements, descriptions and friends, reports
 * every achievement completed locally, and installs an invite handler. While the service is
 * disabled, unlocks are only stored locally. Score tables take two stages:
 * queryScoreTableForLeaderboard starts asynchronous loads into a fresh ScoreQuery, and
 * getScoreTable later merges whatever has arrived into rows sorted by rank.
 */
#include "framework/online/GameEngineGameCenter.h"

#include <algorithm>

#include "engine/base/QNDirector.h"
#include "engine/gl/QNGLView.h"
#include "framework/app/GameEngineAppDelegate.h"
#include "framework/online/GameEngineNotificationCenter.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/app/UIAlertView.h"
#include "platform/app/UIApplication.h"
#include "platform/app/URLOpener.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

// Set by Instance and cleared by the destructor of the service it points to.
GameEngineGameCenter* gameEngineGameCenter = nullptr;

namespace {
// The service whose handler the matchmaker holds (it does not retain it).
const GameEngineGameCenter* gInviteHandlerOwner = nullptr;
}  // namespace

// ---- table entries ----

GameEngineGameCenterLeaderboardTableEntry* GameEngineGameCenterLeaderboardTableEntry::entryFromScore(GKScore* score,
                                                                                                    int type) {
    // A null score gives an entry with rank 0, an empty name and no lookup.
    auto* entry = new GameEngineGameCenterLeaderboardTableEntry();
    entry->type = type;
    if (score) {
        entry->rank = score->rank();
        entry->formattedValue = score->formattedValue();
        // held retains the entry until the player lookup completes, after the autoreleased
        // reference may be gone.
        Ref<GameEngineGameCenterLeaderboardTableEntry> held = entry;
        GKPlayer::loadPlayersForIdentifiers({score->playerID()},
                                            [held](const std::vector<Ref<GKPlayer>>& players, const std::string& error) {
                                                // A name set meanwhile wins, as with the local
                                                // player's display name. An error or an empty result
                                                // leaves the name empty, and the table builders then
                                                // skip the entry.
                                                if (!error.empty() || players.empty() || !held->name.empty()) return;
                                                held->name = players[0]->displayName();
                                            });
    }
    return autoreleased(entry);
}

// A smaller rank number sorts first. Equal ranks give 0, so the stable sort in getScoreTable keeps
// their insertion order.
int GameEngineGameCenterLeaderboardTableEntry::compare(const GameEngineGameCenterLeaderboardTableEntry* other) const {
    if (rank < other->rank) return -1;
    if (rank > other->rank) return 1;
    return 0;
}

// Only the director's current orientation is accepted, so the screen never rotates away from the
// game.
bool GameEngineViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    const int directorOrientation = QNDirector::sharedDirector()->deviceOrientation();
    QNLog("GameEngineViewController::shouldAutorotateToInterfaceOrientation %d / %d", directorOrientation, orientation);
    return orientation == directorOrientation;
}

// ---- construction and authentication ----

GameEngineGameCenter* GameEngineGameCenter::Instance() {
    // Once the destructor clears the global, the next call creates and initialises a new service.
    if (!gameEngineGameCenter) {
        gameEngineGameCenter = new GameEngineGameCenter();
        gameEngineGameCenter->init();
    }
    return gameEngineGameCenter;
}

GameEngineGameCenter::~GameEngineGameCenter() {
    // The global and the invite handler are cleared only while they still point here, so a newer
    // service's handler is left alone.
    if (gameEngineGameCenter == this) gameEngineGameCenter = nullptr;
    if (gInviteHandlerOwner == this) {
        GKMatchmaker::sharedMatchmaker().setInviteHandler({});
        gInviteHandlerOwner = nullptr;
    }
    // Only removes the observer that init actually added.
    if (_observing) platform::NotificationCenter::defaultCenter().removeObserver(this);
}

bool GameEngineGameCenter::init() {
    // The achievement store maps identifiers to completed flags. It is saved after every change,
    // and loadAchievements replays it.
    _achievementStorage = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    _achievementStorage->initWithFile("GameCenterAchievements.data");
    _leaderboardStorage = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    _leaderboardStorage->initWithFile("GameCenterLeaderboards.data");
    _achievementsDictionary.clear();
    _achievementsDescriptionDictionary.clear();
    // Without the API nothing observes authentication, so the service stays disabled unless
    // setEnabled is called.
    if (isGameCenterAPIAvailable()) {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, platform::kGKPlayerAuthenticationDidChangeNotificationName,
            [this](const platform::Notification&) { gameCenterAuthenticationChanged(); });
        _observing = true;
        gameCenterAuthenticate();
    } else {
        _enabled = false;
    }
    return true;
}

bool GameEngineGameCenter::isGameCenterAPIAvailable() const {
    // With no device service, the API is assumed to be present.
    return !gameEngineDevice || gameEngineDevice->isIOSVersionOrGreater("4.1");
}

void GameEngineGameCenter::gameCenterAuthenticate() {
    GKLocalPlayer* player = GKLocalPlayer::localPlayer();
    // The outcome arrives later through the authentication notification, not here.
    if (!player->isAuthenticated()) player->authenticate();
}

void GameEngineGameCenter::gameCenterAuthenticationChanged() {
    // Signing out only disables the service; cached achievements and descriptions stay.
    if (!GKLocalPlayer::localPlayer()->isAuthenticated()) {
        QNLog("GameEngineGameCenter: Authentication changed: player not authenticated");
        _enabled = false;
        return;
    }
    QNLog("GameEngineGameCenter: Authentication changed: player authenticated.");
    _enabled = true;
    loadAchievements();
    loadLeaderboards();
    // Records the owner so the destructor clears only a handler this service installed. Each
    // invite overwrites the previous pending one until clearInvites.
    gInviteHandlerOwner = this;
    GKMatchmaker::sharedMatchmaker().setInviteHandler(
        [this](GKInvite* acceptedInvite, const std::vector<std::string>& playersToInvite) {
            QNLog("gameCenterAuthenticationChanged: Received invite");
            _pendingInvite = acceptedInvite;
            _pendingPlayersToInvite = playersToInvite;
        });
}

void GameEngineGameCenter::showGameCenterNotAvailable() {
    const bool api = isGameCenterAPIAvailable();
    // With the API present but no sign-in, the alert gets a "Sign In" button at index 1. Any other
    // case gets only Cancel.
    if (api && !_enabled) {
        // Kept in _alert so it stays alive while shown; a second call replaces it.
        _alert = Ref<UIAlertView>::adopt(new UIAlertView());
        _alert->initWithTitle("Game Center Disabled", "Sign in with the Game Center application to enable.", this,
                              "Cancel", {"Sign In"});
    } else {
        _alert = Ref<UIAlertView>::adopt(new UIAlertView());
        _alert->initWithTitle("Game Center not available", "Game Center is not available on your device", this,
                              "Cancel", {});
    }
    _alert->show();
}

void GameEngineGameCenter::alertViewClickedButtonAtIndex(UIAlertView* alert, int index) {
    (void)alert;
    // Index 0 is Cancel. Index 1 exists only in the signed-out alert.
    if (index == 1 && !platform::openURL("gamecenter:"))
        QNLog("GameEngineGameCenter: the game network's application cannot be opened here");
}

void GameEngineGameCenter::clearInvites() {
    _pendingInvite = nullptr;
    _pendingPlayersToInvite.clear();
}

// ---- achievements ----

bool GameEngineGameCenter::achievementLocallyCompleted(const std::string& identifier) const {
    // False when there is no store or the key was never set.
    return _achievementStorage && _achievementStorage->getBoolValueForKey(identifier);
}

void GameEngineGameCenter::setAchievementLocallyCompleted(const std::string& identifier, bool completed) {
    if (!_achievementStorage) return;
    _achievementStorage->setValueForKey(identifier, completed);
    _achievementStorage->save();
}

// Returns the cached achievement, or creates one and caches it so later unlocks reuse the same
// object.
GKAchievement* GameEngineGameCenter::getAchievementForIdentifier(const std::string& identifier) {
    auto it = _achievementsDictionary.find(identifier);
    if (it != _achievementsDictionary.end()) return it->second.get();
    GKAchievement* achievement = GKAchievement::achievementWithIdentifier(identifier);
    _achievementsDictionary[identifier] = achievement;
    return achievement;
}

GKAchievementDescription* GameEngineGameCenter::getAchievementDescriptionForIdentifier(
    const std::string& identifier) const {
    auto it = _achievementsDescriptionDictionary.find(identifier);
    // Null until descriptions have loaded after sign-in, so an unlock before that shows no banner.
    return it == _achievementsDescriptionDictionary.end() ? nullptr : it->second.get();
}

void GameEngineGameCenter::unlockAchievement(const std::string& identifier) {
    if (identifier.empty()) return;
    if (!_enabled) {
        // Kept for the reconciliation at the next sign-in, which reports it; no banner.
        if (!achievementLocallyCompleted(identifier)) setAchievementLocallyCompleted(identifier, true);
        return;
    }
    GKAchievement* achievement = getAchievementForIdentifier(identifier);
    // The banner appears only the first time on this device; the stored flag keeps later unlocks
    // silent.
    if (!achievementLocallyCompleted(identifier)) {
        if (GKAchievementDescription* description = getAchievementDescriptionForIdentifier(identifier))
            if (GameEngineNotificationCenter* center = GameEngineNotificationCenter::defaultCenter())
                center->notifyWithAchievementDescription(description);
        setAchievementLocallyCompleted(identifier, true);
    }
    // Reports only when the network copy is not already complete. An achievement loaded at 100
    // sends nothing.
    if (achievement->percentComplete() != 100.0) {
        achievement->setPercentComplete(100);
        achievement->reportAchievementWithCompletionHandler();
    }
}

void GameEngineGameCenter::loadAchievements() {
    // self retains the service until both completions have run.
    Ref<GameEngineGameCenter> self = this;
    GKAchievement::loadAchievementsWithCompletionHandler(
        [self](const std::vector<Ref<GKAchievement>>& achievements, const std::string& error) {
            if (!error.empty()) return;
            // Loaded achievements replace cached ones with the same identifier, including objects
            // created by getAchievementForIdentifier.
            for (const Ref<GKAchievement>& a : achievements) self->_achievementsDictionary[a->identifier()] = a;
        });
    GKAchievementDescription::loadAchievementDescriptionsWithCompletionHandler(
        [self](const std::vector<Ref<GKAchievementDescription>>& descriptions, const std::string& error) {
            if (!error.empty()) return;
            for (const Ref<GKAchievementDescription>& d : descriptions)
                self->_achievementsDescriptionDictionary[d->identifier()] = d;
        });
    // Achievements completed here while offline or signed out reach the network now.
    if (const platform::PlistValue::Dict* store = _achievementStorage ? _achievementStorage->preferences().dict() : nullptr) {
        for (const auto& [identifier, value] : *store) {
            if (!_achievementStorage->getBoolValueForKey(identifier)) continue;
            GKAchievement* achievement = GKAchievement::achievementWithIdentifier(identifier);
            achievement->setPercentComplete(100);
            achievement->reportAchievementWithCompletionHandler();
        }
    }
}

void GameEngineGameCenter::resetAllAchievements() {
    // Does nothing while disabled, so the local flags survive.
    if (!_enabled) return;
    if (_achievementStorage) {
        // An empty dictionary wipes the local flags, so the next sign-in reports nothing.
        _achievementStorage->setPreferences(platform::PlistValue::makeDict());
        _achievementStorage->save();
    }
    _achievementsDictionary.clear();
    // The description cache is kept.
    GKAchievement::resetAchievementsWithCompletionHandler();
}

// ---- the network's screens ----

namespace {
// Prefers the app delegate's window and falls back to the key window. Returns null when there is
// no window or no root controller.
UIViewController* presentingController() {
    UIWindow* window = nullptr;
    if (UIApplicationDelegate* delegate = UIApplication::sharedApplication()->delegate())
        if (auto* app = dynamic_cast<GameEngineAppDelegate*>(delegate)) window = app->window();
    if (!window) window = UIWindow::keyWindow();
    return window ? window->rootViewController() : nullptr;
}
}  // namespace

void GameEngineGameCenter::showAchievements() {
    if (!_enabled) return showGameCenterNotAvailable();
    UIViewController* root = presentingController();
    if (!root) {
        QNLog("GameEngineGameCenter: no window to show the achievements on");
        return;
    }
    // Presented without animation; dismissScreen later removes it and restores the game window.
    auto controller = Ref<GKAchievementViewController>::adopt(new GKAchievementViewController());
    controller->setAchievementDelegate(this);
    root->presentModalViewController(controller.get(), false);
}

void GameEngineGameCenter::showLeaderboard(const std::string& leaderboard) {
    if (!_enabled) return showGameCenterNotAvailable();
    UIViewController* root = presentingController();
    if (!root) {
        QNLog("GameEngineGameCenter: no window to show the leaderboard on");
        return;
    }
    auto controller = Ref<GKLeaderboardViewController>::adopt(new GKLeaderboardViewController());
    controller->setLeaderboardDelegate(this);
    controller->setCategory(leaderboard);
    root->presentModalViewController(controller.get(), false);
}

void GameEngineGameCenter::dismissScreen(UIViewController* controller) {
    // Keeps the controller retained until this method returns, even if dismissing drops other
    // references.
    Ref<UIViewController> held = controller;
    if (UIViewController* root = presentingController())
        if (root->modalViewController() == controller) root->dismissModalViewControllerAnimated(false);
    if (QNGLView* view = QNDirector::sharedDirector()->view())
        if (UIWindow* window = view->window()) window->makeKeyAndVisible();
}

void GameEngineGameCenter::leaderboardViewControllerDidFinish(GKLeaderboardViewController* controller) {
    dismissScreen(controller);
}

void GameEngineGameCenter::achievementViewControllerDidFinish(GKAchievementViewController* controller) {
    dismissScreen(controller);
}

// ---- scores ----

void GameEngineGameCenter::submitScore(int64_t score, const std::string& leaderboard) {
    // While disabled, the score is dropped, not queued.
    if (!_enabled) return;
    GKScore* report = GKScore::scoreWithCategory(leaderboard);
    report->setValue(score);
    Ref<GameEngineGameCenter> self = this;
    report->reportScoreWithCompletionHandler([self](const std::string& error) {
        // A successful report marks the table dirty, so the next getScoreTable restarts the query.
        if (error.empty()) self->_queryBecauseOfSubmitDirty = true;
    });
}

void GameEngineGameCenter::getWorldRankingForLeaderboard(const std::string& leaderboard, RankCallback selector,
                                                         std::function<void()> selectorFailed) {
    RankLeaderboardCallback both;
    // The adapter drops the leaderboard argument. A null selector stays empty, and the failure
    // callback still works.
    if (selector) both = [selector](int rank, const std::string&) { selector(rank); };
    getWorldRankingForLeaderboard(leaderboard, both, std::move(selectorFailed));
}

void GameEngineGameCenter::getWorldRankingForLeaderboard(const std::string& leaderboard,
                                                         RankLeaderboardCallback selector,
                                                         std::function<void()> selectorFailed) {
    // While disabled, neither callback is ever called.
    if (!_enabled) return;
    auto board = Ref<GKLeaderboard>::adopt(new GKLeaderboard());
    board->setCategory(leaderboard);
    GKLeaderboard* held = board.get();
    board->loadScoresWithCompletionHandler(
        [held, leaderboard, selector, selectorFailed](const std::vector<Ref<GKScore>>&, const std::string& error) {
            if (!error.empty()) {
                if (selectorFailed) selectorFailed();
                return;
            }
            // The rank comes from the board's local-player score, not from the returned list. It
            // is 0 when the player has no score there.
            const int rank = held->localPlayerScore() ? held->localPlayerScore()->rank() : 0;
            if (selector) selector(rank, leaderboard);
        });
}

// The loaded friends are read later by queryScoreFriends through friends().
void GameEngineGameCenter::getFriends() { GKLocalPlayer::localPlayer()->loadFriendsWithCompletionHandler(); }

// ---- the score table ----

void GameEngineGameCenter::queryScoreTableForLeaderboard(const std::string& leaderboard) {
    // The new ScoreQuery means late completions of an older query fill the old lists and never mix
    // into this one.
    _queryBecauseOfSubmitDirty = false;
    _query = std::make_shared<ScoreQuery>();
    _queryScoresTable.clear();
    _queryScoreLeaderboard = leaderboard;
    // While disabled, the state is reset but nothing is loaded.
    if (!_enabled) return;
    queryScoreLocalScore();
    queryScoreFriends();
}

void GameEngineGameCenter::queryScoreLocalScore() {
    GKLocalPlayer* me = GKLocalPlayer::localPlayer();
    // This board is limited to the local player's own ID.
    auto board = Ref<GKLeaderboard>::adopt(new GKLeaderboard({me->playerID()}));
    board->setCategory(_queryScoreLeaderboard);
    board->setTimeScope(GKLeaderboardTimeScopeAllTime);
    Ref<GameEngineGameCenter> self = this;
    std::shared_ptr<ScoreQuery> query = _query;
    const std::string leaderboard = _queryScoreLeaderboard;
    board->loadScoresWithCompletionHandler(
        [self, query, leaderboard](const std::vector<Ref<GKScore>>& scores, const std::string& error) {
            if (!error.empty()) return;
            if (!scores.empty()) {
                // The local player's display name is set at once, so the entry's own name lookup
                // leaves it unchanged.
                Entry* entry = Entry::entryFromScore(scores[0].get(), Entry::kLocalPlayer);
                entry->name = GKLocalPlayer::localPlayer()->displayName();
                query->localEntry = entry;
                query->local.emplace_back(entry);
            }
            // Near-me starts only after the local score, so its range can centre on that rank. If
            // this load fails, near-me never runs; with no score it starts at rank 1.
            self->queryScoreNearMe(query, leaderboard);
        });
}

void GameEngineGameCenter::queryScoreFriends() {
    GKLocalPlayer* me = GKLocalPlayer::localPlayer();
    // Needs friends loaded by getFriends at sign-in; otherwise the table has no friend rows.
    if (!me->isAuthenticated() || !me->friends()) return;
    auto board = Ref<GKLeaderboard>::adopt(new GKLeaderboard(*me->friends()));
    board->setCategory(_queryScoreLeaderboard);
    board->setTimeScope(GKLeaderboardTimeScopeAllTime);
    std::shared_ptr<ScoreQuery> query = _query;
    board->loadScoresWithCompletionHandler([query](const std::vector<Ref<GKScore>>& scores, const std::string& error) {
        if (!error.empty()) return;
        for (const Ref<GKScore>& s : scores) query->friends.emplace_back(Entry::entryFromScore(s.get(), Entry::kFriend));
    });
}

void GameEngineGameCenter::queryScoreNearMe() { queryScoreNearMe(_query, _queryScoreLeaderboard); }

void GameEngineGameCenter::queryScoreNearMe(const std::shared_ptr<ScoreQuery>& query, const std::string& leaderboard) {
    auto board = Ref<GKLeaderboard>::adopt(new GKLeaderboard());
    board->setCategory(leaderboard);
    board->setPlayerScope(GKLeaderboardPlayerScopeGlobal);
    board->setTimeScope(GKLeaderboardTimeScopeAllTime);
    // For local rank 57, the range covers the twenty ranks from 47 to 66. For rank 5, 5 - 10 = -5
    // is clamped to 1, giving ranks 1 to 20.
    const int from = query->localEntry ? query->localEntry->rank - 10 : 1;
    board->setRange({std::max(1, from), 20});
    board->loadScoresWithCompletionHandler([query](const std::vector<Ref<GKScore>>& scores, const std::string& error) {
        if (!error.empty()) return;
        for (const Ref<GKScore>& s : scores) query->nearMe.emplace_back(Entry::entryFromScore(s.get(), Entry::kNearMe));
    });
}

bool GameEngineGameCenter::arrayHasEntryForPlayer(const std::string& name, const EntryList& array) {
    // Matches by name only, so entries whose name has not arrived match only other nameless
    // entries.
    return std::any_of(array.begin(), array.end(), [&name](const Ref<Entry>& e) { return e->name == name; });
}

GameEngineGameCenter::Entry* GameEngineGameCenter::getEntryWithBetterRankThan(int rank, const EntryList& from,
                                                                             const EntryList& exclude) {
    Entry* best = nullptr;
    for (const Ref<Entry>& e : from) {
        // Skips nameless, excluded and not strictly better entries, then keeps the nearest better
        // one. For rank 10 with candidates 3, 7 and 9, it returns 9.
        if (e->name.empty() || e->rank >= rank || arrayHasEntryForPlayer(e->name, exclude)) continue;
        if (!best || e->rank > best->rank) best = e.get();
    }
    return best;
}

GameEngineGameCenter::Entry* GameEngineGameCenter::getEntryWithWorseRankThan(int rank, const EntryList& from,
                                                                            const EntryList& exclude) {
    Entry* best = nullptr;
    for (const Ref<Entry>& e : from) {
        // The mirror case: for rank 10 with candidates 12 and 15, it returns 12.
        if (e->name.empty() || e->rank <= rank || arrayHasEntryForPlayer(e->name, exclude)) continue;
        if (!best || e->rank < best->rank) best = e.get();
    }
    return best;
}

GameEngineGameCenter::EntryList GameEngineGameCenter::getScoreTable(int n) {
    // The restarted query has loaded nothing yet, so this call returns only what the fresh lists
    // hold (at first nothing), and later calls get the new rows.
    if (_queryBecauseOfSubmitDirty && _enabled) queryScoreTableForLeaderboard(_queryScoreLeaderboard);
    if (!_enabled) return {};

    const EntryList friends = _query->friends;
    const EntryList nearMe = _query->nearMe;
    const EntryList none;
    EntryList table;
    const Entry* local = _query->localEntry.get();
    if (local) table.emplace_back(_query->localEntry);
    // With no local entry, every cursor starts at 0. Better searches then find nothing, and worse
    // searches walk down from rank 1.
    const int start = local ? local->rank : 0;
    int betterFriend = start, worseFriend = start, betterNear = start, worseNear = start;

    // At most n - 1 rows besides the local entry, each put in front.
    int added = 0;
    auto add = [&table, &added](Entry* e) {
        table.insert(table.begin(), Ref<Entry>(e));
        ++added;
    };
    // n - 1 because the local row is already counted, even when absent. For n of 1 or less, only
    // the local row (if any) is returned.
    auto full = [&added, n] { return added >= n - 1; };
    if (!full()) {
        // Each round adds the next better friend, then the next worse friend. A near-me row is
        // added only in a round with no friend, better side first, excluding friends by name.
        // Example: local rank 50, no friends, n = 5 gives 46 to 50. The near-me copy of rank 50 is
        // never added.
        for (;;) {
            bool foundFriend = false;
            if (Entry* e = getEntryWithBetterRankThan(betterFriend, friends, none)) {
                add(e);
                betterFriend = e->rank;
                foundFriend = true;
                if (full()) break;
            }
            if (Entry* e = getEntryWithWorseRankThan(worseFriend, friends, none)) {
                add(e);
                worseFriend = e->rank;
                if (full()) break;
                continue;
            }
            if (foundFriend) continue;
            Entry* e = getEntryWithBetterRankThan(betterNear, nearMe, friends);
            if (e) {
                betterNear = e->rank;
            } else if ((e = getEntryWithWorseRankThan(worseNear, nearMe, friends))) {
                worseNear = e->rank;
            } else {
                break;
            }
            add(e);
            if (full()) break;
        }
    }
    // Ascending by rank; ties keep insertion order, later additions first.
    std::stable_sort(table.begin(), table.end(), [](const Ref<Entry>& a, const Ref<Entry>& b) { return a->compare(b.get()) < 0; });
    // Cached for queryScoresTable.
    _queryScoresTable = table;
    return table;
}
