/*
 * Sets up a sprite from an image file and keeps the wave settings (segment count, skipped
 * segments, peak, draw offset) that the header's accessors read and write. Both initialisers fail
 * only when the base sprite cannot load the file.
 */
#include "framework/widgets/GameEngineWavingSprite.h"

#include "engine/textures/QNTextureCache.h"
#include "platform/foundation/Log.h"

bool GameEngineWavingSprite::initWithFileName(const std::string& file) {
    if (!initWithFile(file)) return false;
    _cntSegments = 10;
    _skipSegments = 0;
    _peak = 50;
    _drawOffset = CGPointZero;
    QNLog("QUARNELPORT: UNIMPLEMTEND");
    return true;
}

// Unlike the one-argument form, this one also sets the time back to zero.
bool GameEngineWavingSprite::initWithFileName(const std::string& file, unsigned segments, unsigned skipSegments,
                                              float peak, CGPoint drawOffset) {
    if (!initWithFile(file)) return false;
    _cntSegments = segments;
    _skipSegments = skipSegments;
    _peak = peak;
    _drawOffset = drawOffset;
    QNLog("QUARNELPORT: UNIMPLEMTEND");
    _time = 0;
    return true;
}

void GameEngineWavingSprite::draw() { QNLog("QUARNELPORT: UNIMPLEMTEND"); }

// When the cache returns no texture, the sprite keeps the one it had.
void GameEngineWavingSprite::setTextureWithName(const std::string& file) {
    if (QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addImage(file)) setTexture(texture);
}
