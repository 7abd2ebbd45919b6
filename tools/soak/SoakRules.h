#pragma once
// What must hold after every frame of a soaked match. The first broken rule is reported with the
// values that broke it.
//
// Rules, checked in this order:
//   - the ball, every figure, every physics body and the clock are finite;
//   - the periods run 1 then 2 (training stays in 1); the first half starts at 0, the second at
//     45:00 with no stoppage drawn; a whistle comes exactly at 45 or 90 minutes plus the stoppage
//     drawn (1-4 and 2-5 minutes); otherwise the clock stands or moves by 1 (a restart pending) or
//     timeStep (open play) while the match has started and no whistle has blown;
//   - the score changes only with a goal: by one, for the side that scored. The goal is seen from
//     `goal` set in the frame, or, when the whistle blows in the frame the goal is scored (and clears
//     `goal` again), from the ball itself lying over the goal line between the posts;
//   - one restart at a time, each taken within the bound of its span (below);
//   - a pending set piece is held by a figure of the side its code names, and once the holder lets
//     go, the ball was played by a figure of that side;
//   - no figure holds a set-piece pose (the thrower's ball overhead) unless that set piece is
//     pending for its side and the figure is its taker;
//   - hasCtrl is one of team 1's figures or -1;
//   - the ball is never below the ground, rests inside the pitch while a set piece waits, and is
//     inside the lines (3 units' grace) while play goes on; every possession index names an active
//     figure or is -1;
//   - full time comes within fullTimeBound() frames.
//
// Bounds. A restart is pending from the moment the ball goes out (or in), or a half begins, until its
// taker plays it. Every wait in that span is timed, so the span has a bound:
//   - before the placement: a goal's kickoff is placed 361 frames after the goal at the latest, an
//     out's restart 181 frames after it; a half's kickoff is placed at once, and its intro lasts
//     420 frames (street 220, training 1);
//   - the taker then walks to its spot. The farthest it can be is the diagonal between the figures'
//     pitch limits (x within +-(MAXX - 8), z within +-(MAXZ - 4)), and its slowest gait is a walk
//     of 1 unit per frame; a figure lying on the ground first needs 81 frames plus 17 to stand up;
//   - standing there, a side played by the computer takes it after 121 frames, the human up to 601
//     (the scripted player's button, else the time-out); a goal kick's or corner's taker then walks
//     less than 60 units to the ball itself.
// Full time then comes within
//   1 + ceil(U1 / timeStep) + ceil(U2 / timeStep) + 239 + 119 + (the bounds of the spans so far)
// frames: the first frame sets up the half; the clock runs timeStep units a frame in open play and
// U1 = (45 + stoppage 1) * 3600, U2 = (45 + stoppage 2) * 3600 units per half (stoppage at most 4
// and 5 minutes until it is drawn); every frame with the clock at 1 unit or standing lies in a span,
// except the 239 frames from the half-time whistle to the second half and the 119 from the final
// whistle to the end screen.
#include <string>

class CGGame;

namespace soak {

// Normal and street matches are demonstrations (the computer plays both sides); player and
// training matches have the scripted player on team 1.
enum class Kind { Normal, Player, Street, Training };

struct ModeBounds {
    int intro, walk, take;
};
ModeBounds modeBounds(Kind kind);

// The side a pending set piece belongs to, 0 when none is pending.
int setPieceSide(const CGGame& g);

class Rules {
public:
    // Remembers the match as it is now; check() after each frame stepped from here.
    Rules(const CGGame& g, Kind kind);

    // The first rule the frame just stepped broke, empty when none.
    std::string check();

    // The frames full time may take, from what the match has drawn and the restarts it has had so far.
    long fullTimeBound() const;

    long spans = 0;  // the bounds of the restart spans so far
    int longestWait = 0, longestWaitBound = 0;

private:
    void remember();

    const CGGame& _g;
    const bool _training;
    const ModeBounds _mode;
    int _period = 0;
    float _time = 0;
    int _goal = 0, _end = 0;
    int _score[3] = {};
    int _wait = 0, _spanBound = 0;
    int _stoppage1 = 0;
    int _side = 0;
    bool _refereed = false;
    const char* _code = "";
};

}  // namespace soak
