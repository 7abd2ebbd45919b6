#pragma once
// Options and mode flags: the screens write them before a match, the match only reads them.
// Exactly one of quickMode, demoMode, trainingMode, streetMode is set, or none for a season match.

extern int team1;            // row of teams for the player's side (10)
extern int team2;            // row of teams for the opponent (2)
extern int soundOn;          // 1 sound on
extern int quickMode;
extern int demoMode;         // no human, no storage, no Game Center, no interstitials
extern int trainingMode;
extern int streetMode;       // smaller pitch, five a side, no outs
extern int matchDifficulty;  // 0 easy, 1 medium, 2 hard
extern int autoRun;          // 0 manual running, 1 automatic
extern int gameLength;       // 0-3
extern int team1Away;        // team 1 wears its away shirts
extern int team2Away;
