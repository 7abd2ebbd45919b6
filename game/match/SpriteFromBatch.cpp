/*
 * Cuts sprites from a batch's texture and resets texture rectangles. Every rectangle value is
 * doubled when layoutDoubled holds.
 */
#include "game/match/SpriteFromBatch.h"

#include "engine/base/QNDirector.h"
#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "platform/display/DeviceProfile.h"

bool layoutDoubled() {
    return platform::currentDeviceProfile().idiom == platform::DeviceIdiom::Tablet && globalContentScale == 1.0f;
}

namespace {
CGRect scaledRect(int x, int y, int w, int h) {
    const float f = layoutDoubled() ? 2.0f : 1.0f;
    // For example, (10, 20, 30, 40) becomes (20, 40, 60, 80) on a doubled tablet and stays as
    // given elsewhere.
    return CGRectMake(float(x) * f, float(y) * f, float(w) * f, float(h) * f);
}
}  // namespace

QNSprite* spriteFromBatch(QNSpriteBatchNode* batch, int x, int y, int w, int h) {
    if (!batch) return nullptr;
    return QNSprite::spriteWithTexture(batch->texture(), scaledRect(x, y, w, h));
}

void setTextureRectScaled(QNSprite* sprite, int x, int y, int w, int h) {
    // A null sprite is ignored.
    if (sprite) sprite->setTextureRect(scaledRect(x, y, w, h));
}
