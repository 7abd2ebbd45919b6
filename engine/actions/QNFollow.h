#pragma once
// Keeps a followed node in the middle of the screen by moving the action's target (usually a
// layer holding it), optionally clamped so a world rectangle never leaves the screen. It never
// finishes by time: it is done when the followed node stops running.
#include "engine/actions/QNAction.h"
#include "platform/foundation/Geometry.h"

class QNNode;

class QNFollow : public QNAction {
public:
    static QNFollow* actionWithTarget(QNNode* followedNode);
    static QNFollow* actionWithTarget(QNNode* followedNode, CGRect rect);
    bool initWithTarget(QNNode* followedNode);
    // `rect` in points.
    bool initWithTarget(QNNode* followedNode, CGRect rect);
    // Carries the followed node and the boundary.
    QNFollow* copy() const override;
    void step(float dt) override;
    bool isDone() const override;
    void stop() override;
    bool boundarySet() const { return _boundarySet; }
    void setBoundarySet(bool set) { _boundarySet = set; }

protected:
    Ref<QNNode> _followedNode;
    bool _boundarySet = false;
    bool _boundaryFullyCovered = false;
    CGPoint _halfScreenSize{};
    CGPoint _fullScreenSize{};
    float _leftBoundary = 0, _rightBoundary = 0, _topBoundary = 0, _bottomBoundary = 0;
};
