/*
 * Holds the storage and starting values for the options the header declares.
 */
#include "game/match/CGOptions.h"

int team1 = 10;
int team2 = 2;
int soundOn = 0;
int quickMode = 0;
int demoMode = 0;
int trainingMode = 0;
int streetMode = 0;
int matchDifficulty = 0;
int autoRun = 0;
int gameLength = 0;
int team1Away = 0;
int team2Away = 0;
