// Reading animation lists (formats 1 and 2) from arbitrary bytes through a file. Their frames come
// from a small sheet made once, so that entries naming frames that exist build animations.
#include <cstdint>
#include <string>

#include "engine/sprites/QNAnimationCache.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/sprites/QNSpriteFrameCache.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::ScratchFile file(data, size, "animations.plist");
    if (file.path().empty()) return 0;
    NSAutoreleasePool pool;
    QNSpriteFrameCache* frames = QNSpriteFrameCache::sharedSpriteFrameCache();
    for (const char* name : {"a", "b", "c.png", "walk1.png"}) {
        auto* frame = new QNSpriteFrame();
        frame->initWithTextureFilename("sheet.png", CGRectMake(0, 0, 8, 8));
        frames->addSpriteFrame(frame, name);
        frame->release();
    }
    QNAnimationCache* cache = QNAnimationCache::sharedAnimationCache();
    cache->addAnimationsWithFile(file.path());
    volatile size_t sink = cache->count();
    (void)sink;
    cache->description();
    QNAnimationCache::purgeSharedAnimationCache();
    frames->removeSpriteFrames();
    return 0;
}
