#pragma once
// The season: a double round robin of the 22 teams over 42 rounds, the order and standings of the
// table, the simulated results of the round's other fixtures and the achievement of the season's
// end. The season's state lives in the stored integers only.
#include <string>

inline constexpr int kScheduleSize = 99;   // the fixture work array holds up to 99 teams
inline constexpr int kSeasonTeams = 22;
inline constexpr int kSeasonRounds = 42;

using ScheduleTable = int[kScheduleSize][kScheduleSize];

// T[r][k] = the opponent of team k in round r (0-based), -1 when k rests (odd n only). Nothing is
// written for fewer than two rounds' worth of teams, nor for n above 99.
void roundRobinSchedule(ScheduleTable& table, int n);

// The row of the fixture table that round d (1 to 42) plays: the second half repeats the first.
int fixtureRow(int round);

// The table: teams by points, equal points in index order; equal points share a standing.
struct SeasonOrder {
    int team[kSeasonTeams] = {};      // row -> team
    int standing[kSeasonTeams] = {};  // row -> standing (1 = first)
    int standingOf(int t) const;
    int rowOf(int t) const;
};
SeasonOrder seasonOrder(const int points[kSeasonTeams]);

// Round d's fixtures for the player's team: every other pair drawn once from its lower index
// (two draws of the platform's random(), team k's first), 3 points for the only side that scores,
// 1 each otherwise. Answers the player's opponent; `points` gets the round's simulated points.
int simulateRound(int round, int playerTeam, int points[kSeasonTeams]);

// The achievement for a finished season by the player's final standing.
std::string seasonEndAchievement(int standing);
