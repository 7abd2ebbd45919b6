#pragma once
// Layout helpers that the match's overlay and the game screens share: a screen layer's place in
// its scene and the buttons that slide in from a side of the screen.
#include "engine/menus/QNMenuItem.h"

class QNLayer;
class QNMenuItemSprite;

// On a tablet at content scale 2 the layer is scaled by 2 and centred at (512, 384); on every
// device its touches are switched on.
void setupSceneLayer(QNLayer* layer);

// A menu item of three sprites of the image (normal; selected, tinted (200, 200, 200) and carrying
// the tag as user data; disabled, opacity 90) that slides in from a side after the delay: side 0
// from the left, 1 from the right, 2 and 3 likewise with the design area centred on wide screens.
// (x, y) is relative to the menu that holds the item. nullptr when the image cannot be loaded.
QNMenuItemSprite* slidingMenuButton(int tag, NSObject* target, SEL_MenuHandler selector, const char* image, float x,
                                    float y, float delay, int side);
