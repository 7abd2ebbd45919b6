/*
 * Computes the season from the stored data alone. roundRobinSchedule fills the fixture table and
 * fixtureRow picks a round's row. simulateRound rebuilds that table on each call and draws the
 * results of the round's other fixtures. seasonOrder ranks teams by points, and
 * seasonEndAchievement names the achievement for the final standing.
 */
#include "game/screens/Season.h"

#include "game/match/CGTeam.h"
#include "game/screens/ScreenFlow.h"

void roundRobinSchedule(ScheduleTable& table, int n) {
    if (n < 1 || n > kScheduleSize) return;
    // An odd n gets an extra slot so that m is even, and there are m - 1 rounds. 22 teams give 21
    // rounds; 5 teams give m = 6 and 5 rounds.
    const int m = n % 2 == 0 ? n : n + 1;
    const int rounds = m - 1;
    if (rounds < 1) return;
    for (int j = 0; j < rounds; ++j)
        for (int k = 0; k < n; ++k) table[j][k] = k < j ? j - k : (2 * m - 1 - (k - j)) % m;
    int s = 0;
    // In each row s reached, team 0 takes over team j's entry, and team j is set to play team 0.
    for (int j = m - 2; j >= 1; --j) {
        s = (s + m - 3) % (m - 1);
        table[s][0] = table[s][j];
        table[s][j] = 0;
    }
    if (n % 2 == 1)
        for (int k = 0; k <= m - 2; ++k) table[k][k] = -1;
}

// Rounds 22 to 42 reuse rows 0 to 20: for example, round 30 plays row 8.
int fixtureRow(int round) { return round <= 21 ? round - 1 : round - 22; }

int SeasonOrder::standingOf(int t) const {
    const int r = rowOf(t);
    return r < 0 ? 0 : standing[r];
}

int SeasonOrder::rowOf(int t) const {
    for (int r = 0; r < kSeasonTeams; ++r)
        if (team[r] == t) return r;
    return -1;
}

SeasonOrder seasonOrder(const int points[kSeasonTeams]) {
    SeasonOrder order;
    bool used[kSeasonTeams] = {};
    for (int r = 0; r < kSeasonTeams; ++r) {
        int best = -1;
        for (int i = 0; i < kSeasonTeams; ++i)
            if (!used[i] && (best < 0 || points[i] > points[best])) best = i;
        used[best] = true;
        order.team[r] = best;
        // Equal points copy the row above's standing: points 9, 9, 7 give standings 1, 1, 3.
        order.standing[r] = r > 0 && points[best] == points[order.team[r - 1]] ? order.standing[r - 1] : r + 1;
    }
    return order;
}

int simulateRound(int round, int playerTeam, int points[kSeasonTeams]) {
    // One table is shared by every call. It is cleared and rebuilt each time, so no fixture data
    // carries over between rounds.
    static ScheduleTable table;
    for (auto& row : table)
        for (int& v : row) v = 0;
    roundRobinSchedule(table, kSeasonTeams);
    const int* fixtures = table[fixtureRow(round)];
    // points holds only this round's results, not a running total.
    for (int i = 0; i < kSeasonTeams; ++i) points[i] = 0;
    int opponent = 0;
    for (int k = 0; k < kSeasonTeams; ++k) {
        const int o = fixtures[k];
        if (k == playerTeam) {
            opponent = o;
        } else if (o >= 0 && k < o) {
            const float a = randomUnit() * 80.0f;
            const float b = randomUnit() * 80.0f;
            // A side scores when its draw in 0 to 80 falls below its strength, so a strength of 40
            // scores about half the time.
            const bool kScores = a < float(teams[k].strength);
            const bool oScores = b < float(teams[o].strength);
            if (kScores != oScores) {
                points[kScores ? k : o] += 3;
            } else {
                points[k] += 1;
                points[o] += 1;
            }
        }
    }
    return opponent;
}

std::string seasonEndAchievement(int standing) {
    if (standing == 1) return "com.wuq.Brondix.AchievementSeasonPos1";
    if (standing == 2) return "com.wuq.Brondix.AchievementSeasonPos2";
    return "com.wuq.Brondix.AchievementSeasonComplete";
}
