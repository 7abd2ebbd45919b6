/*
 * Geometry helpers for the framework's GL layer, reached through a lazily created singleton. Touch
 * locations are converted to logical points by the device service; the other helpers are pure
 * functions of their arguments. init copies the device's draw ratio into scaleFactor and eight
 * times that ratio into drawRatio. GameEngineDebug logs a node tree recursively.
 */
#include "framework/render/GameEngineGL.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/base/QNArray.h"
#include "engine/base/QNNode.h"
#include "engine/support/QNPointExtension.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/foundation/Log.h"

GameEngineGL* gameEngineGL = nullptr;

GameEngineGL* GameEngineGL::Instance() {
    if (!gameEngineGL) {
        gameEngineGL = new GameEngineGL();
        gameEngineGL->init();
    }
    return gameEngineGL;
}

GameEngineGL::~GameEngineGL() {
    if (gameEngineGL == this) gameEngineGL = nullptr;
}

bool GameEngineGL::init() {
    const float ratio = gameEngineDevice ? gameEngineDevice->glDrawRatio() : 1.0f;
    _scaleFactor = ratio;
    _drawRatio = 8 * ratio;
    return true;
}

CGPoint GameEngineGL::getGLPointFromTouches(const platform::TouchSet& touches) const {
    return touches.empty() ? CGPointZero : getGLPointFromTouch(touches.front());
}

CGPoint GameEngineGL::getGLPointFromTouch(const UITouch* touch) const {
    if (!touch || !gameEngineDevice) return CGPointZero;
    return gameEngineDevice->convertTouchToLogical(touch->locationInView(touch->view()));
}

void GameEngineGL::glDrawRectFrom(CGPoint, CGPoint, _qnColor4B) { QNLog("QUARNELPORT: UNIMPLEMTEND"); }

void GameEngineGL::glDrawBorderFrom(CGPoint a, CGPoint b, _qnColor4B color, float w) {
    // With a (0,0), b (10,10) and w 2, the strips are left (0,0)-(2,10) and right (8,0)-(10,10),
    // then bottom and top between x 2 and 8, so no corner is covered twice.
    glDrawRectFrom(CGPointMake(a.x, a.y), CGPointMake(a.x + w, b.y), color);
    glDrawRectFrom(CGPointMake(b.x - w, a.y), CGPointMake(b.x, b.y), color);
    glDrawRectFrom(CGPointMake(a.x + w, a.y), CGPointMake(b.x - w, a.y + w), color);
    glDrawRectFrom(CGPointMake(a.x + w, b.y - w), CGPointMake(b.x - w, b.y), color);
}

void GameEngineGL::glDrawBatchVertices(const GameEngineGLBatchVertex*, int32_t, uint32_t) {
    QNLog("QUARNELPORT: UNIMPLEMTEND");
}

CGPoint GameEngineGL::movePoint(CGPoint p, float distance, float angle) const {
    // The angle is negated before the degree-to-radian conversion, so 90 moves straight down:
    // distance 10 from (0,0) gives (0,-10).
    const float r = angle * -0.017453292f;
    return CGPointMake(p.x + distance * std::cos(r), p.y + distance * std::sin(r));
}

float GameEngineGL::getAngleFrom(CGPoint from, CGPoint to) const {
    // The radians from atan2 are converted to degrees, in the range (-180, 180]; (0,0) to (0,1)
    // gives 90.
    return std::atan2(to.y - from.y, to.x - from.x) * 57.29578f;
}

CGPoint GameEngineGL::getNormalizedVectorFrom(CGPoint from, CGPoint to) const {
    return pointNormalize(CGPointMake(to.x - from.x, to.y - from.y));
}

float GameEngineGL::getDistanceFromPoint(CGPoint p, CGRect rect) const {
    const float x = rect.origin.x, y = rect.origin.y;
    const float right = x + rect.size.width, top = y + rect.size.height;
    // The space around the rectangle falls into nine regions: corner regions use the Euclidean
    // distance, side regions the straight gap. p (-3,-4) with the origin at (0,0) gives 5.
    if (p.y < y) {
        if (p.x < x) return pointDistance(p, CGPointMake(x, y));
        if (p.x > right) return pointDistance(p, CGPointMake(right, y));
        return y - p.y;
    }
    if (p.y <= top) {
        if (p.x < x) return x - p.x;
        if (p.x > right) return p.x - right;
        // Edges count as inside, so a point on the border also returns -1.
        return -1;
    }
    if (p.x < x) return pointDistance(p, CGPointMake(x, top));
    if (p.x > right) return pointDistance(p, CGPointMake(right, top));
    return p.y - top;
}

void GameEngineDebug::dumpNodes(const QNNode* node, int indent) {
    if (!node) return;
    // The address is cut to its low 32 bits to fit %08X, and a negative indent prints no spaces.
    QNLog("%s%08X %s", std::string(static_cast<size_t>(std::max(indent, 0)), ' ').c_str(),
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(node)), node->className().c_str());
    if (QNArray* children = node->children()) {
        for (uint32_t i = 0; i < children->count(); ++i)
            dumpNodes(static_cast<const QNNode*>(children->objectAtIndex(i)), indent + 3);
    }
}
