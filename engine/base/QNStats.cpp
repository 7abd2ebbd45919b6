// The director's frame statistics: three character-map labels in the bottom-left corner showing
// frames per second, seconds per frame and draw calls, updated at most ten times a second. They are
// built when statistics are first turned on, not with the view: a launch without them decodes no digits
// and builds no shader for them.
#include <cstdio>

#include "QNFPSImages.h"
#include "engine/gl/QNConfiguration.h"
#include "engine/base/QNDirector.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTextureCache.h"
#include "engine/labels/QNLabelAtlas.h"
#include "platform/display/GLContext.h"
#include "platform/foundation/Clock.h"
#include "platform/image/Image.h"

namespace {
const char* const kStatsTextureKey = "qn_fps_images";

// Cells of 12 x 32 points starting at '.': ". / 0 1 ... 9".
QNLabelAtlas* statsLabel(const char* text, QNTexture2D* texture) {
    auto* label = new QNLabelAtlas();
    return autoreleasedIf(label, label->initWithString(text, texture, 12, 32, '.'));
}
}  // namespace

void QNDirector::getFPSImageData(const unsigned char** datapointer, unsigned* length) {
    *datapointer = qn_fps_images_png;
    *length = qn_fps_images_png_len;
}

void QNDirectorIOS::getFPSImageData(const unsigned char** datapointer, unsigned* length) {
    // Retina phones and retina tablets share the large digits.
    switch (QNConfiguration::sharedConfiguration()->runningDevice()) {
        case kQNDeviceiPhoneRetinaDisplay:
        case kQNDeviceiPhone5RetinaDisplay:
        case kQNDeviceiPadRetinaDisplay:
            *datapointer = qn_fps_images_hd_png;
            *length = qn_fps_images_hd_png_len;
            break;
        default:
            QNDirector::getFPSImageData(datapointer, length);
    }
}

void QNDirector::createStatsLabel() {
    QNTextureCache* cache = QNTextureCache::sharedTextureCache();
    if (_FPSLabel && _SPFLabel) {
        _FPSLabel = _SPFLabel = _drawsLabel = nullptr;
        cache->removeTextureForKey(kStatsTextureKey);
        QNFileUtils::sharedFileUtils()->purgeCachedEntries();
    }

    QNTexture2DPixelFormat currentFormat = QNTexture2D::defaultAlphaPixelFormat();
    QNTexture2D::setDefaultAlphaPixelFormat(kQNTexture2DPixelFormat_RGBA4444);

    const unsigned char* data = nullptr;
    unsigned length = 0;
    getFPSImageData(&data, &length);
    QNTexture2D* texture = nullptr;
    if (CGImage* image = platform::decodeImageData(data, length)) {
        texture = cache->addCGImage(image, kStatsTextureKey);
        image->release();
    }

    if (texture) {
        _FPSLabel = statsLabel("00.0", texture);
        _SPFLabel = statsLabel("0.000", texture);
        _drawsLabel = statsLabel("000", texture);
    }

    QNTexture2D::setDefaultAlphaPixelFormat(currentFormat);
    if (_drawsLabel) _drawsLabel->setPosition(CGPointMake(0, 34));
    if (_SPFLabel) _SPFLabel->setPosition(CGPointMake(0, 17));
    if (_FPSLabel) _FPSLabel->setPosition(CGPointMake(0, 0));
}

void QNDirector::createStatsLabelIfShown() {
    if (_displayStats || _FPSLabel) createStatsLabel();
}

void QNDirector::setDisplayStats(bool on) {
    _displayStats = on;
    if (!on || _FPSLabel || !_glView) return;
    if (_glView->context()) _glView->context()->makeCurrent();
    createStatsLabel();
}

void QNDirector::showStats() {
    ++_frames;
    _accumDt += _dt;
    if (_displayStats && _accumDt > 0.1f) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", double(_secondsPerFrame));
        if (_SPFLabel) _SPFLabel->setString(text);

        _frameRate = float(_frames) / _accumDt;
        _frames = 0;
        _accumDt = 0;

        std::snprintf(text, sizeof text, "%.1f", double(_frameRate));
        if (_FPSLabel) _FPSLabel->setString(text);
        std::snprintf(text, sizeof text, "%4lu", (unsigned long)drawCallsThisFrame);
        if (_drawsLabel) _drawsLabel->setString(text);
    }
    if (_displayStats) {
        if (_drawsLabel) _drawsLabel->visit();
        if (_FPSLabel) _FPSLabel->visit();
        if (_SPFLabel) _SPFLabel->visit();
    }
    // The count covers the next frame from its start, without the labels' own draws.
    drawCallsThisFrame = 0;
}

void QNDirector::calculateMPF() { _secondsPerFrame = float(platform::clock().now() - _lastUpdate); }
