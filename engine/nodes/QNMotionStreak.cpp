/*
 * Draws a fading trail behind a moving point. setPosition only records the target, and update ages
 * the stored samples, drops the expired ones, appends a new sample when it is far enough from the
 * last ones, and builds strip vertices through lineToTriangleStrip. draw sends the arrays as a
 * textured triangle strip whose per-vertex alpha follows each sample's remaining life. All arrays
 * are sized once at init to _maxPoints samples, with two vertices, two texture coordinates and
 * eight colour bytes per sample, kept at the same index.
 */
#include "engine/nodes/QNMotionStreak.h"

#include <cmath>
#include <cstring>

#include "engine/gl/QNGLProgram.h"
#include "engine/gl/QNGLStateCache.h"
#include "engine/gl/QNShaderCache.h"
#include "engine/nodes/QNLineStrip.h"
#include "engine/textures/QNTexture2D.h"
#include "engine/textures/QNTextureCache.h"
#include "platform/foundation/Log.h"

namespace {
float squaredDistance(CGPoint a, CGPoint b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}
}  // namespace

QNMotionStreak* QNMotionStreak::streakWithFade(float fade, float minSeg, float stroke, _qnColor3B color,
                                               const std::string& path) {
    auto* s = new QNMotionStreak();
    return autoreleasedIf(s, s->initWithFade(fade, minSeg, stroke, color, path));
}

QNMotionStreak* QNMotionStreak::streakWithFade(float fade, float minSeg, float stroke, _qnColor3B color,
                                               QNTexture2D* texture) {
    auto* s = new QNMotionStreak();
    return autoreleasedIf(s, s->initWithFade(fade, minSeg, stroke, color, texture));
}

bool QNMotionStreak::initWithFade(float fade, float minSeg, float stroke, _qnColor3B color, const std::string& path) {
    QNTexture2D* texture = QNTextureCache::sharedTextureCache()->addImage(path);
    return initWithFade(fade, minSeg, stroke, color, texture);
}

bool QNMotionStreak::initWithFade(float fade, float minSeg, float stroke, _qnColor3B color, QNTexture2D* texture) {
    // Zero, negative, NaN and infinite fades are refused before anything is allocated, because the
    // fade is divided by and sets the array sizes.
    if (!(fade > 0) || !std::isfinite(fade)) {
        QNLog("quarnel: QNMotionStreak: invalid fade time %g", double(fade));
        return false;
    }
    if (!QNNodeRGBA::init()) return false;
    // The node itself stays at the origin with its anchor ignored, so stored samples are drawn in
    // the coordinates setPosition receives.
    QNNode::setPosition(CGPointZero);
    setAnchorPoint(CGPointZero);
    setIgnoreAnchorPointForPosition(true);
    _startingPositionInitialized = false;
    _positionR = CGPointZero;
    _fastMode = true;

    // −1 selects a fifth of the stroke; stroke 10 gives 2, stored squared as 4 for comparison with
    // squared distances.
    if (minSeg == -1.0f) minSeg = stroke / 5.0f;
    _minSeg = minSeg * minSeg;
    _stroke = stroke;
    _fadeDelta = 1.0f / fade;
    // Roughly 60 samples per second of fade, plus 2: a fade of 0.5 gives 32 samples, 64 vertices
    // and 256 colour bytes.
    _maxPoints = uint32_t(fade * 60.0f) + 2;
    _nuPoints = _previousNuPoints = 0;

    _pointState.assign(_maxPoints, 0.0f);
    _pointVertexes.assign(_maxPoints, CGPointZero);
    _vertices.assign(size_t(_maxPoints) * 2, _qnVertex2F{0, 0});
    _texCoords.assign(size_t(_maxPoints) * 2, _qnTex2F{0, 0});
    _colorPointer.assign(size_t(_maxPoints) * 8, 0);

    _blendFunc = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    setShaderProgram(QNShaderCache::sharedShaderCache()->programForKey(kQNShader_PositionTextureColor));
    setTexture(texture);
    setColor(color);
    scheduleUpdate();
    return true;
}

void QNMotionStreak::setPosition(CGPoint position) {
    // The first call enables update; until then no samples are taken.
    _startingPositionInitialized = true;
    _positionR = position;
}

void QNMotionStreak::setTexture(QNTexture2D* texture) { _texture = texture; }

void QNMotionStreak::tintWithColor(_qnColor3B color) {
    setColor(color);
    // Only RGB is replaced; each vertex keeps its current alpha.
    for (uint32_t i = 0; i < _nuPoints * 2; ++i) {
        _colorPointer[i * 4] = color.r;
        _colorPointer[i * 4 + 1] = color.g;
        _colorPointer[i * 4 + 2] = color.b;
    }
}

void QNMotionStreak::update(float delta) {
    if (!_startingPositionInitialized) return;
    // delta becomes a fraction of a sample's life: with fade 0.5 and 1/60 s frames, each sample
    // loses 1/30 per frame.
    delta *= _fadeDelta;

    // Age the samples; dropped ones close up from behind.
    uint32_t moved = 0;
    // Compaction is done in place: survivors move down by the number dropped before them, so n ≤ i
    // and no unread entry is overwritten.
    for (uint32_t i = 0; i < _nuPoints; ++i) {
        _pointState[i] -= delta;
        if (_pointState[i] <= 0) {
            ++moved;
            continue;
        }
        const uint32_t n = i - moved;
        if (moved > 0) {
            _pointState[n] = _pointState[i];
            _pointVertexes[n] = _pointVertexes[i];
            _vertices[n * 2] = _vertices[i * 2];
            _vertices[n * 2 + 1] = _vertices[i * 2 + 1];
            std::memcpy(&_colorPointer[n * 8], &_colorPointer[i * 8], 8);
        }
        // Life 1 gives alpha 255, and 0.5 gives 127.
        const auto alpha = uint8_t(_pointState[n] * 255.0f);
        _colorPointer[n * 8 + 3] = alpha;
        _colorPointer[n * 8 + 7] = alpha;
    }
    _nuPoints -= moved;

    bool append = true;
    // When the arrays are full, no sample is added this frame.
    if (_nuPoints >= _maxPoints) {
        append = false;
    } else if (_nuPoints > 0) {
        const bool tooClose = squaredDistance(_pointVertexes[_nuPoints - 1], _positionR) < _minSeg;
        // The sample before the last is checked against twice the squared threshold.
        const bool tooCloseBefore =
            _nuPoints > 1 && squaredDistance(_pointVertexes[_nuPoints - 2], _positionR) < _minSeg * 2;
        if (tooClose || tooCloseBefore) append = false;
    }

    if (append) {
        const uint32_t n = _nuPoints;
        _pointVertexes[n] = _positionR;
        _pointState[n] = 1.0f;
        const _qnColor3B c = _displayedColor;
        const uint8_t rgba[8] = {c.r, c.g, c.b, 255, c.r, c.g, c.b, 255};
        std::memcpy(&_colorPointer[n * 8], rgba, 8);
        // Fast mode computes only the new sample's vertices and keeps the earlier ones. The second
        // sample builds both, because the first sample's direction needs the second.
        if (n > 0 && _fastMode) {
            if (n > 1)
                lineToTriangleStrip(_pointVertexes.data(), _stroke, _vertices.data(), n, 1);
            else
                lineToTriangleStrip(_pointVertexes.data(), _stroke, _vertices.data(), 0, 2);
        }
        ++_nuPoints;
    }

    // Otherwise the whole strip is rebuilt every frame.
    if (!_fastMode) lineToTriangleStrip(_pointVertexes.data(), _stroke, _vertices.data(), 0, _nuPoints);

    // The texture runs along the trail in steps of 1/count and is recomputed only when the count
    // changes; 4 samples give 0, 0.25, 0.5 and 0.75.
    if (_nuPoints && _previousNuPoints != _nuPoints) {
        const float texDelta = 1.0f / float(_nuPoints);
        for (uint32_t i = 0; i < _nuPoints; ++i) {
            _texCoords[i * 2] = {0, texDelta * float(i)};
            _texCoords[i * 2 + 1] = {1, texDelta * float(i)};
        }
        _previousNuPoints = _nuPoints;
    }
}

// Only the count is emptied; the arrays keep their size and contents.
void QNMotionStreak::reset() { _nuPoints = 0; }

void QNMotionStreak::draw() {
    // A strip needs at least two samples.
    if (_nuPoints <= 1 || !_shaderProgram) return;
    glCacheEnableServerState(_glServerState);
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    glCacheEnableVertexAttribs(kQNVertexAttribFlag_PosColorTex);
    glCacheBlendFunc(_blendFunc.src, _blendFunc.dst);
    glCacheBindTexture(_texture ? _texture->name() : 0);
    // These are client-side arrays with tightly packed data (stride 0), two vertices per sample.
    glVertexAttribPointer(kQNVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, _vertices.data());
    glVertexAttribPointer(kQNVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, _texCoords.data());
    glVertexAttribPointer(kQNVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, _colorPointer.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(_nuPoints * 2));
    ++drawCallsThisFrame;
}
