#pragma once
// A horizontal strip of the 22 teams' flags that a finger drags: it coasts, snaps the nearest flag
// to the middle of the screen, fades flags with their distance from it and marks the middle one
// with a pulsing glow. The middle flag is the chosen team.
#include <cstdint>

class QNLabelBMFont;
class QNLayer;
class QNNode;
class QNSprite;

struct FlagScroller {
    int TILE = 90;  // flag spacing in points
    int cnt = 0;    // flags, one per team in table order
    int ypos = 0;   // the strip's height above dy
    QNSprite* flag[25] = {};
    QNLabelBMFont* name[25] = {};
    QNSprite* glow = nullptr;
    int pos = 0;    // x of flag 0 relative to the screen's middle, plus 45
    int last = 0;   // x of the finger at its last event; 0 while no finger rests on the strip
    int speed = 0;  // points per frame
    int sel = 0;    // the centred team
};

// Fills the strip centred on the team (an index outside the table leaves it between the first two
// flags) and adds its flags to the parent. The flags are placed and `sel` names the centred team
// at once, so the strip shows its team before its first frame.
void buildFlagGrid(FlagScroller& strip, QNLayer* parent, int ypos, int team);
// One frame: snapping, motion, limits, placement, fading, selection, slowing down, the glow.
void updateFlagGrid(FlagScroller& strip);
// The motion of one frame alone (snapping, the move, the limits, slowing down).
void flagStripMotion(FlagScroller& strip);
// Places the flags, fades them, picks the centred one and moves the glow onto it.
void layoutFlagGrid(FlagScroller& strip);

// A finger on the strip, at logical x.
void flagTouchBegan(FlagScroller& strip, float x);
void flagTouchMoved(FlagScroller& strip, float x);
void flagTouchEnded(FlagScroller& strip);

// By keys: the strip moves one flag (step -1 or 1, held at the ends) and shows that team as a drag
// leaves it, centred and glowing. A drag under way goes on from where its finger is.
void flagStep(FlagScroller& strip, int step);
// A node the size of a flag where the chosen flag rests, for the button navigation to focus the
// strip by; added to the parent.
QNNode* addFlagStripFocus(const FlagScroller& strip, QNLayer* parent);
// The room right of the chosen flag, up to the next one: where its focus mark stands.
float flagStripMarkRoom(const FlagScroller& strip);
// Left and Right on a team choice: the focused strip (or, with nothing focused, the first) moves a
// flag. Answers whether a strip took the key.
bool flagStripKey(int32_t key, QNNode* const focusNodes[], FlagScroller* const strips[], int count);
