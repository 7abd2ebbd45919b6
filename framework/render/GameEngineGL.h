#pragma once
// GL helpers of the framework: touch-to-GL conversion and point and angle functions. The rectangle
// and batch drawing calls were never carried over to this renderer; they log and draw nothing.
#include <atomic>
#include <cstdint>

#include "engine/base/QNTypes.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/input/UITouch.h"

// One vertex of the batch draw call.
struct GameEngineGLBatchVertex {
    _qnVertex3F position;
    _qnTex2F texCoord;
    _qnColor4B color;
};

class QNNode;

class GameEngineGL : public NSObject {
public:
    // First call: creates it into gameEngineGL.
    static GameEngineGL* Instance();

    bool init();

    // Any one touch's location, converted by the device service; (0, 0) without one.
    CGPoint getGLPointFromTouches(const platform::TouchSet& touches) const;
    CGPoint getGLPointFromTouch(const UITouch* touch) const;

    void glDrawRectFrom(CGPoint from, CGPoint to, _qnColor4B color);
    // Four rectangles of the given width along the inside of the box from a to b.
    void glDrawBorderFrom(CGPoint a, CGPoint b, _qnColor4B color, float width);
    void glDrawBatchVertices(const GameEngineGLBatchVertex* vertices, int32_t count, uint32_t flags);

    bool isPointZero(CGPoint p) const { return p.x == 0 && p.y == 0; }
    // angle: degrees, clockwise.
    CGPoint movePoint(CGPoint p, float distance, float angle) const;
    // Degrees, counter-clockwise from the x axis.
    float getAngleFrom(CGPoint from, CGPoint to) const;
    CGPoint getNormalizedVectorFrom(CGPoint from, CGPoint to) const;
    // -1 inside the rectangle, else the distance to its nearest edge or corner.
    float getDistanceFromPoint(CGPoint p, CGRect rect) const;

    float drawRatio() const { return _drawRatio; }
    void setDrawRatio(float v) { _drawRatio = v; }
    float scaleFactor() const { return _scaleFactor; }
    void setScaleFactor(float v) { _scaleFactor = v; }

protected:
    ~GameEngineGL() override;

private:
    std::atomic<float> _drawRatio{8};
    std::atomic<float> _scaleFactor{1};
};

// Logs a node tree.
class GameEngineDebug : public NSObject {
public:
    bool init() { return true; }
    // One line per node, each level indented by three more spaces.
    static void dumpNodes(const QNNode* node, int indent);
};

extern GameEngineGL* gameEngineGL;
