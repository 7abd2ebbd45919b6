#pragma once
// Layout routines shared by the match and the game's screens. Phones lay out in points of the real
// window; tablets lay out for a 512 x 384 screen that is doubled: at content scale 1 every layout
// value is doubled (see layoutDoubled), at content scale 2 the screen's layer is scaled by 2.
#include <string>

#include "engine/menus/QNMenuItem.h"

class QNLayer;

// The device reports the tablet idiom.
bool layoutTablet();
// A tablet at content scale 2.
bool layoutRetinaTablet();
// v, doubled on a tablet at content scale 1.
float layoutValue(float v);

// Prepares a screen's layer before its scene adds it: on a retina tablet scale 2 about the screen
// centre (512, 384); on every device touches on.
void setupSceneLayer(QNLayer* layer);

// A button of three sprites of one image (normal; selected, tinted grey and carrying the tag as its
// user data; disabled, faint) that slides in from a screen edge with an elastic ease. Positions are
// relative to a menu at the screen centre. side 0: from the left; 1: from the right; 2 and 3: the
// same with a margin for wider screens. x moves the end position inward by 2x (the item ends half
// its width inside the edge for x = 0). nullptr when the image cannot be read.
QNMenuItemSprite* slidingMenuButton(int tag, NSObject* target, SEL_MenuHandler selector, const std::string& image,
                                    int x, int y, float delay, int side);
// The tag a sliding button carries (0 for any other sender).
int slidingMenuButtonTag(NSObject* sender);
