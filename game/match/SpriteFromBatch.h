#pragma once
// Sprites cut from a batch's sheet by rectangles given once, in the phone sheet's coordinates. A
// tablet whose content scale is 1 loads the double-size ("-hd") sheet, so every value is doubled
// there; phones, retina phones and tablets at content scale 2 use the rectangle as given.

class QNSprite;
class QNSpriteBatchNode;

// Whether layout values are doubled on this device (a tablet at content scale 1).
bool layoutDoubled();
// A new autoreleased sprite on the batch's texture, cut at (x, y, w, h) (doubled where due).
// The caller adds it to the batch. nullptr without a batch.
QNSprite* spriteFromBatch(QNSpriteBatchNode* batch, int x, int y, int w, int h);
// The sprite's texture rectangle becomes (x, y, w, h), doubled where due.
void setTextureRectScaled(QNSprite* sprite, int x, int y, int w, int h);
