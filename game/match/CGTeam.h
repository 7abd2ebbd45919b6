#pragma once
// The 22 national teams the player and the computer choose from.

struct CGTeam {
    int ranking;                 // 1-22, each once; nothing in the match reads it
    int goalie, defense, offense;  // skills 0-100
    int strength;                // season simulation
    const char* name;            // the country
    const char* code;            // three letters on the score board
    const char* flag;            // flag image file name
    int homeR, homeG, homeB;     // home shirt colour
    int awayR, awayG, awayB;     // away shirt colour
};

inline constexpr int kTeamCount = 22;
// Indexed by the values of team1 / team2.
extern const CGTeam teams[kTeamCount];
