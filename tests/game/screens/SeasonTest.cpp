// The season: fixtures, standings, simulated rounds, the season table screen and a season round
// played to full time.
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "engine/labels/QNLabelBMFont.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/online/GameEngineGameCenter.h"
#include "framework/services/GameEngineStorage.h"
#include "game/match/CGGame.h"
#include "game/match/CGMatchServices.h"
#include "game/match/CGTeam.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/Season.h"
#include "game/screens/SeasonLayer2.h"
#include "game/screens/ScreenTestSupport.h"
#include "platform/foundation/TaskQueue.h"
#include "support/TestSupport.h"

namespace {

using screentest::ScreenTest;

// Rows start zeroed, so any entry roundRobinSchedule leaves unwritten reads 0; the counts 0 and
// 100 below rely on this.
struct Schedule {
    ScheduleTable rows = {};
    const int* operator[](int r) const { return rows[r]; }
};

// Allocates a zeroed table on the heap and fills it for n teams through roundRobinSchedule.
std::unique_ptr<Schedule> schedule(int n) {
    auto t = std::make_unique<Schedule>();
    roundRobinSchedule(t->rows, n);
    return t;
}

TEST(SeasonSchedule, EveryTeamMeetsEveryOtherOnceAndOddCountsRestOnce) {
    // Even, odd and tiny counts. An odd n plays n rounds, each team resting in exactly one of
    // them; an even n plays n - 1 rounds with no rests. For example, n = 5 gives 5 rounds, 10
    // pairs and one rest per team.
    for (int n : {22, 21, 5, 4, 2, 1}) {
        SCOPED_TRACE(n);
        auto t = schedule(n);
        const int rounds = n % 2 ? n : n - 1;
        std::set<std::pair<int, int>> pairs;
        // Rest counts per team; 99 slots cover every n tried here.
        int byes[99] = {};
        for (int r = 0; r < rounds; ++r)
            for (int k = 0; k < n; ++k) {
                const int o = (*t)[r][k];
                // -1 marks a team resting that round.
                if (o == -1) {
                    ++byes[k];
                    continue;
                }
                ASSERT_GE(o, 0);
                ASSERT_LT(o, n);
                ASSERT_NE(o, k);
                // Fixtures must be symmetric: if k meets o in round r, then o's entry in round r
                // is k.
                ASSERT_EQ((*t)[r][o], k) << "round " << r;
                // Stored as (lower, higher), so a meeting counts once whichever side lists it.
                pairs.insert({std::min(k, o), std::max(k, o)});
            }
        // Together with the symmetry check, reaching n(n-1)/2 distinct pairs means every pair met.
        // For example, 22 teams give 231 pairs over 21 rounds of 11.
        EXPECT_EQ(int(pairs.size()), n * (n - 1) / 2);
        for (int k = 0; k < n; ++k) EXPECT_EQ(byes[k], n % 2) << k;
    }
    // The rows the season plays, as pinned.
    auto t = schedule(22);
    // Round row 0 mirrors the indices: 0 meets 21, 1 meets 20, and so on to 10 meeting 11.
    for (int k = 0; k < 22; ++k) EXPECT_EQ((*t)[0][k], 21 - k);
    // Read two entries at a time: entry i gives (row, team) and entry i + 1's second value is that
    // team's opponent. For example, {1, 0}, {1, 11} means team 0 meets 11 in row 1.
    const std::pair<int, int> pinned[] = {{1, 0}, {1, 11}, {1, 1}, {1, 21}, {1, 2}, {1, 20}, {1, 3}, {1, 19},
                                          {1, 10}, {1, 12}, {2, 0}, {2, 1}, {2, 2}, {2, 21}, {2, 3}, {2, 20},
                                          {2, 11}, {2, 12}, {20, 0}, {20, 10}, {20, 1}, {20, 19}, {20, 9},
                                          {20, 11}, {20, 20}, {20, 21}};
    for (size_t i = 0; i < std::size(pinned); i += 2)
        EXPECT_EQ((*t)[pinned[i].first][pinned[i].second], pinned[i + 1].second)
            << "round row " << pinned[i].first << ": " << pinned[i].second;
    // Round 22 plays round 1's fixtures again; nothing is written outside 1..99 teams.
    EXPECT_EQ(fixtureRow(1), 0);
    EXPECT_EQ(fixtureRow(21), 20);
    EXPECT_EQ(fixtureRow(22), 0);
    EXPECT_EQ(fixtureRow(42), 20);
    // Team counts outside 1..99 leave the table as zeroed.
    for (int n : {0, 100}) {
        auto empty = schedule(n);
        EXPECT_EQ((*empty)[0][0], 0);
        EXPECT_EQ((*empty)[0][1], 0);
    }
}

// Ordered by points, highest first, with ties taking the lower index first. Teams 2 and 9 on 7
// points both stand 2, and team 1 follows at standing 4, with 3 skipped.
TEST(SeasonStandings, TiesGoToTheLowerIndexAndShareTheirStanding) {
    int points[22] = {};
    points[4] = 9;
    points[2] = 7;
    points[9] = 7;
    points[1] = 3;
    const SeasonOrder order = seasonOrder(points);
    const int wantTeams[5] = {4, 2, 9, 1, 0};
    const int wantStandings[5] = {1, 2, 2, 4, 5};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(order.team[r], wantTeams[r]) << r;
        EXPECT_EQ(order.standing[r], wantStandings[r]) << r;
    }
    EXPECT_EQ(order.standing[21], 5);  // the 18 teams on 0 points share the fifth place
    // standingOf and rowOf look up by team index rather than by row.
    EXPECT_EQ(order.standingOf(9), 2);
    EXPECT_EQ(order.rowOf(1), 3);

    // With all teams level, the order is the index order and every team stands 1.
    const int zero[22] = {};
    const SeasonOrder start = seasonOrder(zero);
    for (int r = 0; r < 22; ++r) {
        EXPECT_EQ(start.team[r], r);
        EXPECT_EQ(start.standing[r], 1);
    }
}

// simulateRound fills every team's points for that round and returns the player's opponent. Rounds
// 22 and 42 check that fixtureRow wraps.
TEST(SeasonSimulation, EachPairIsDrawnOnceFromItsLowerIndex) {
    auto t = schedule(22);
    for (unsigned seed : {1u, 7u, 2024u}) {
        for (int round : {1, 5, 22, 42}) {
            for (int player : {0, 11, 21}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round << " player " << player);
                platform::qnSrandom(seed);
                int points[22];
                const int opponent = simulateRound(round, player, points);
                const int* row = (*t)[fixtureRow(round)];
                EXPECT_EQ(opponent, row[player]);
                // Draws: two per pair, except the player's own pair when the player has the lower index.
                const int draws = 2 * (11 - (player < opponent ? 1 : 0));
                // Counts the generator calls by replay: it takes the value after the simulation,
                // reseeds, skips `draws` values and expects the same next value.
                const long next = platform::qnRandom();
                platform::qnSrandom(seed);
                for (int i = 0; i < draws; ++i) platform::qnRandom();
                EXPECT_EQ(platform::qnRandom(), next);
                for (int k = 0; k < 22; ++k) {
                    const int o = row[k];
                    if (k > o) continue;
                    // Only pairs that were drawn are checked, each seen from its lower index.
                    if (k == player || (player < opponent && o == player)) continue;
                    const int sum = points[k] + points[o];
                    // A drawn pair ends either level on one point each or as 3 to 0.
                    EXPECT_TRUE((points[k] == 1 && points[o] == 1) || sum == 3) << k << " v " << o;
                    EXPECT_TRUE(points[k] == 0 || points[k] == 1 || points[k] == 3);
                }
                // The player's own pair, when not drawn, is left at 0 points for both sides.
                if (player < opponent) {
                    EXPECT_EQ(points[player] + points[opponent], 0);
                }
            }
        }
    }
    // The same seed draws the same round; round 22 repeats round 1.
    int a[22], b[22];
    // Round 22 uses row 0 like round 1, so the same seed gives the same opponent and points.
    platform::qnSrandom(3);
    const int oa = simulateRound(1, 6, a);
    platform::qnSrandom(3);
    const int ob = simulateRound(22, 6, b);
    EXPECT_EQ(oa, ob);
    for (int i = 0; i < 22; ++i) EXPECT_EQ(a[i], b[i]);
    // Leaves the generator seeded with 1, as ScreenTest's TearDown does.
    platform::qnSrandom(1);
}

class SeasonTableTest : public ScreenTest {
protected:
    // The saves handed to the stores' writer land first, or one would bring the file back.
    static void removeAchievements() {
        GameEngineStorage::finishWrites();
        std::remove(platform::documentPath("GameCenterAchievements.data").c_str());
    }
    void SetUp() override {
        ScreenTest::SetUp();
        // A game-network service of the test's own on a fresh achievement store.
        removeAchievements();
        // Keeps the global service and swaps in a fresh one. TearDown puts the saved one back
        // before releasing this one.
        savedCenter = gameEngineGameCenter;
        center = Ref<GameEngineGameCenter>::adopt(new GameEngineGameCenter());
        center->init();
        gameEngineGameCenter = center.get();
    }
    void TearDown() override {
        // Completions the service queued hold it; they end before it goes.
        platform::MainThreadQueue::shared().runPending();
        gameEngineGameCenter = savedCenter;
        center = nullptr;
        removeAchievements();
        ScreenTest::TearDown();
    }
    SeasonLayer2* openTable() {
        // Replaces any running scene without a fade and runs one frame. The result is null when
        // the first layer is not a SeasonLayer2.
        show(SeasonLayer2::scene());
        return screen<SeasonLayer2>();
    }
    int completed() const {
        int n = 0;
        // Counts the season-end achievements completed locally, one for each trophy level from 1
        // to 3.
        for (int s : {1, 2, 3}) n += center->achievementLocallyCompleted(seasonEndAchievement(s));
        return n;
    }

    GameEngineGameCenter* savedCenter = nullptr;
    Ref<GameEngineGameCenter> center;
};

TEST_F(SeasonTableTest, RoundOneListsTheTeamsInIndexOrderAndNamesTheOpponent) {
    // The player's team is 7 and the round is 1. With every team on 0 points, rows follow index
    // order and each standing prints as 01.
    MenuLayer::save(1, 7);
    MenuLayer::save(2, 1);
    SeasonLayer2* table = openTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowLabel(0)->string(), "01. Argentina");
    EXPECT_EQ(table->rowLabel(7)->string(), std::string("01. ") + teams[7].name);
    EXPECT_EQ(table->rowPoints(3)->string(), "0");
    const _qnColor3B yellow{255, 255, 0}, white{255, 255, 255};
    EXPECT_EQ(table->rowLabel(7)->color(), yellow);
    EXPECT_EQ(table->rowPoints(7)->color(), yellow);
    EXPECT_EQ(table->rowLabel(6)->color(), white);
    EXPECT_EQ(table->rowLabel(23)->string(), "Round: 1 / 42");
    auto t = schedule(22);
    // Round 1 uses row 0, where team 7 meets 21 - 7 = 14.
    EXPECT_EQ(team2, (*t)[0][7]);
    EXPECT_EQ(table->rowLabel(24)->string(), std::string("Opponent: ") + teams[team2].name);
    for (int i = 0; i < 22; ++i) {
        // Every team's 400 key reads 1, matching the standing of 1 that all teams share in round
        // 1. The 200 keys each hold a result of 0, 1 or 3.
        EXPECT_EQ(store.onDisk(400 + i), 1);  // written to the file before the player can leave
        const int q = *store.onDisk(200 + i);
        EXPECT_TRUE(q == 0 || q == 1 || q == 3);
    }
    EXPECT_EQ(completed(), 0);
    EXPECT_TRUE(table->buttonWithTag(3)->visible());
}

TEST_F(SeasonTableTest, AStoredTeamOutsideTheTableIsLoggedAndReadAsTheFirst) {
    // Only indices 0..21 are teams, so 57 is logged and replaced by team 0, whose row is then
    // highlighted.
    MenuLayer::save(1, 57);
    testsupport::LogCapture log;
    SeasonLayer2* table = openTable();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(log.contains("SeasonLayer2: stored season team 57 is not a team, using Argentina"));
    EXPECT_EQ(team1, 0);
    EXPECT_EQ(table->rowLabel(0)->color(), (_qnColor3B{255, 255, 0}));
}

TEST_F(SeasonTableTest, MarksCompareWithThePreviousStandingAndStandingsPrintWithTwoDigits) {
    MenuLayer::save(1, 0);
    MenuLayer::save(2, 3);
    for (int i = 0; i < 22; ++i) {
        // Points that fall with the index give each team its own standing, i + 1. The 300 keys
        // hold the standing to compare against.
        MenuLayer::saveFast(100 + i, 22 - i);  // index order, every standing its own
        MenuLayer::saveFast(300 + i, i + 1);
    }
    // Team 5 now stands 6 against a stored 9, so it shows Up; team 6 now stands 7 against 2, so it
    // shows Down. Team 4 stays at 5, so it shows Equal.
    MenuLayer::saveFast(300 + 5, 9);  // was lower: up
    MenuLayer::saveFast(300 + 6, 2);  // was higher: down
    MenuLayer::saveOnly();
    SeasonLayer2* table = openTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowLabel(6)->string(), std::string("07. ") + teams[6].name);
    auto textureOf = [](const char* file) { return QNTextureCache::sharedTextureCache()->addImage(file); };
    EXPECT_EQ(table->rowMark(4)->texture(), textureOf("RankEqual.png"));
    EXPECT_EQ(table->rowMark(5)->texture(), textureOf("RankUp.png"));
    EXPECT_EQ(table->rowMark(6)->texture(), textureOf("RankDown.png"));
}

TEST_F(SeasonTableTest, TheTableScrollsUpByAtMost54PointsAndFadesOutsideItsBand) {
    struct Case {
        float above;  // points above the band's top (negative: below its bottom)
        int opacity;
    } cases[] = {{0, 255}, {-176, 255}, {1, 220}, {2, 185}, {7, 10}, {8, 0}, {-177, 220}, {-184, 0}};
    for (const Case& c : cases) EXPECT_EQ(SeasonLayer2::rowOpacity(270 + c.above), c.opacity) << c.above;

    // The player in row 20 (index order in round 1): the table starts scrolled up, held at 54.
    MenuLayer::save(1, 20);
    SeasonLayer2* table = openTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowLabel(0)->position().y, 324);
    EXPECT_EQ(table->rowLabel(20)->position().y, 104);
    EXPECT_TRUE(table->upArrow()->visible());
    // Scrolling is clamped to 0..54: +10 holds at 324 and -500 stops at 270.
    table->updateInfo(10);
    EXPECT_EQ(table->rowLabel(0)->position().y, 324);
    table->updateInfo(-500);
    EXPECT_EQ(table->rowLabel(0)->position().y, 270);
    EXPECT_EQ(table->rowPoints(0)->position().y, 270);
    EXPECT_EQ(table->rowMark(0)->position().y, 270);
    EXPECT_EQ(table->rowLabel(0)->opacity(), 255);
    EXPECT_FALSE(table->upArrow()->visible());
    EXPECT_TRUE(table->downArrow()->visible());
    // Row 21 sits at 270 - 231 = 39, which is 55 points below the band, so its opacity is 0.
    EXPECT_EQ(table->rowLabel(21)->opacity(), 0);
    // A finger on the left half drags the table; the right half does nothing.
    press({100, 200});
    drag({100, 220});
    release({100, 220});
    EXPECT_EQ(table->rowLabel(0)->position().y, 290);
    press({300, 200});
    drag({300, 150});
    release({300, 150});
    EXPECT_EQ(table->rowLabel(0)->position().y, 290);
}

TEST_F(SeasonTableTest, TheSeasonEndReportsExactlyOneAchievementByStanding) {
    struct Case {
        int playerPoints;
        const char* trophy;
        int achievement;
    } cases[] = {{100, "pokal_Large.png", 1}, {39, "pokal_Mid.png", 2}, {0, "pokal_Small.png", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trophy);
        removeAchievements();
        // Each case gets a fresh service and an emptied achievement file, so exactly one
        // completion shows.
        center = Ref<GameEngineGameCenter>::adopt(new GameEngineGameCenter());
        center->init();
        gameEngineGameCenter = center.get();
        MenuLayer::saveFast(1, 3);
        // Round 43 lies past the 42 rounds, which brings the season-end screen.
        MenuLayer::saveFast(2, 43);
        // Team 1 ties with the player on 39: both stand second.
        for (int i = 0; i < 22; ++i) MenuLayer::saveFast(100 + i, i == 3 ? c.playerPoints : 40 - i);
        MenuLayer::saveOnly();
        SeasonLayer2* table = openTable();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(completed(), 1);
        EXPECT_TRUE(center->achievementLocallyCompleted(seasonEndAchievement(c.achievement)));
        EXPECT_EQ(table->rowLabel(22)->string(), "Congratulations!");
        EXPECT_FALSE(table->buttonWithTag(3)->visible());
        bool found = false;
        for (uint32_t i = 0; i < table->children()->count(); ++i)
            if (auto* s = dynamic_cast<QNSprite*>(table->children()->objectAtIndex(i)))
                found |= s->texture() == QNTextureCache::sharedTextureCache()->addImage(c.trophy);
        EXPECT_TRUE(found);
    }
}

}  // namespace

namespace {

// The match's outside calls go nowhere during the test.
class SilentServices : public CGMatchServices {
public:
    // Every outside call is an empty override, so the match runs without sound, network or
    // recording.
    void playEffect(const std::string&, float, float, float, bool) override {}
    void unlockAchievement(const std::string&) override {}
    void submitScore(int64_t, const std::string&) override {}
    void showInterstitial(NSObject*, const std::string&, int) override {}
    void startRecording() override {}
    void stopRecording() override {}
};

TEST_F(SeasonTableTest, ASeasonRoundPlayedToFullTimeMovesTheTable) {
    // The player is team 7 in round 4. Opening the table simulates that round and fixes team2 as
    // the opponent.
    MenuLayer::saveFast(1, 7);
    MenuLayer::saveFast(2, 4);
    MenuLayer::saveFast(5, 0);  // the shortest match
    for (int i = 0; i < 22; ++i) MenuLayer::saveFast(100 + i, (i * 5) % 9);
    MenuLayer::saveOnly();
    ASSERT_NE(openTable(), nullptr);
    const int opponent = team2;
    int before100[22], before200[22], before400[22];
    for (int i = 0; i < 22; ++i) {
        before100[i] = *store.onDisk(100 + i);
        before200[i] = *store.onDisk(200 + i);
        before400[i] = *store.onDisk(400 + i);
    }

    // Installed before the game is made and cleared only after it is destroyed.
    SilentServices services;
    setMatchServices(&services);
    auto game = std::make_unique<CGGame>();
    game->reset();
    game->setupMatch(nullptr);
    bool fullTime = false;
    // Stepped without input for up to 40000 frames until the second period has ended.
    for (int frame = 0; frame < 40000 && !fullTime; ++frame) {
        game->step();
        // With nobody pressing a button, each kickoff that is held with the ball owned is released
        // by hand so play goes on.
        if (game->start == 1 && game->kickoff && game->hasBall >= 0) {
            // The side to kick off plays the ball away.
            game->hadBall = game->hasBall;
            game->hasBall = -1;
            game->kickoff = 0;
            game->waitButton = 0;
        }
        fullTime = game->period == 2 && game->end >= 1;
    }
    // Read before the game is destroyed. From the checks below, 1 is a team 7 win, 2 a win for the
    // opponent and 0 a draw.
    const int won = game->won;
    game.reset();
    setMatchServices(nullptr);
    ASSERT_TRUE(fullTime);

    // The stored round has moved on from 4 to 5.
    EXPECT_EQ(store.onDisk(2), 5);
    for (int i = 0; i < 22; ++i) {
        int gained = before200[i];
        if (i == 7) gained = won == 1 ? 3 : won == 0 ? 1 : 0;
        if (i == opponent) gained = won == 2 ? 3 : won == 0 ? 1 : 0;
        // Every team adds its points for the round: the simulated 200 key for the others, or the
        // match result for the two sides. Each 300 key then takes the old 400 value.
        EXPECT_EQ(store.onDisk(100 + i), before100[i] + gained) << i;
        EXPECT_EQ(store.onDisk(300 + i), before400[i]) << i;
    }
    // Back on the table: the next round, with the new points.
    SeasonLayer2* table = openTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowLabel(23)->string(), "Round: 5 / 42");
    int shown = 0;
    // The labels are parsed back, so the table shows exactly the stored totals.
    for (int r = 0; r < 22; ++r) shown += std::stoi(table->rowPoints(r)->string());
    int total = 0;
    for (int i = 0; i < 22; ++i) total += *store.onDisk(100 + i);
    EXPECT_EQ(shown, total);
}

}  // namespace

