/*
 * Moves its target each step so that the followed node's position maps to the middle of the
 * screen. The target position can also be clamped to boundaries worked out from a world rectangle.
 * Screen size is read from the director once, at init. The init methods compute the cached sizes
 * and boundaries, and step only reads them.
 */
#include "engine/actions/QNFollow.h"

#include <algorithm>

#include "engine/base/QNDirector.h"
#include "engine/base/QNNode.h"

QNFollow* QNFollow::actionWithTarget(QNNode* followedNode) {
    auto* a = new QNFollow();
    return autoreleasedIf(a, a->initWithTarget(followedNode));
}

QNFollow* QNFollow::actionWithTarget(QNNode* followedNode, CGRect rect) {
    auto* a = new QNFollow();
    return autoreleasedIf(a, a->initWithTarget(followedNode, rect));
}

bool QNFollow::initWithTarget(QNNode* followedNode) {
    if (!QNAction::init()) return false;
    _followedNode = followedNode;
    _boundarySet = false;
    _boundaryFullyCovered = false;
    const CGSize win = QNDirector::sharedDirector()->winSize();
    _fullScreenSize = {win.width, win.height};
    _halfScreenSize = {win.width * 0.5f, win.height * 0.5f};
    return true;
}

bool QNFollow::initWithTarget(QNNode* followedNode, CGRect rect) {
    if (!initWithTarget(followedNode)) return false;
    _boundarySet = true;
    const float x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    // Left is the target x at which the rectangle's right edge meets the screen's right edge,
    // right where its left edge meets screen left. For a 2000 by 1000 rect at the origin on a 1000
    // by 500 screen, left = -1000, right = 0, bottom = -500 and top = 0.
    _leftBoundary = -((x + w) - _fullScreenSize.x);
    _rightBoundary = -x;
    _topBoundary = -y;
    _bottomBoundary = -((y + h) - _fullScreenSize.y);
    // A world narrower (lower) than the screen is held at its middle.
    if (_rightBoundary < _leftBoundary) _rightBoundary = _leftBoundary = (_leftBoundary + _rightBoundary) * 0.5f;
    if (_topBoundary < _bottomBoundary) _topBoundary = _bottomBoundary = (_topBoundary + _bottomBoundary) * 0.5f;
    // Averaging also keeps each lower bound no greater than its upper one, as std::clamp in step
    // requires; with both axes collapsed the target is never moved.
    if (_topBoundary == _bottomBoundary && _leftBoundary == _rightBoundary) _boundaryFullyCovered = true;
    return true;
}

QNFollow* QNFollow::copy() const {
    auto* a = new QNFollow();
    // Fields are copied as computed, so the copy keeps the original's screen size and shares its
    // followed node.
    a->init();
    a->setTag(_tag);
    a->_followedNode = _followedNode;
    a->_boundarySet = _boundarySet;
    a->_boundaryFullyCovered = _boundaryFullyCovered;
    a->_halfScreenSize = _halfScreenSize;
    a->_fullScreenSize = _fullScreenSize;
    a->_leftBoundary = _leftBoundary;
    a->_rightBoundary = _rightBoundary;
    a->_topBoundary = _topBoundary;
    a->_bottomBoundary = _bottomBoundary;
    return a;
}

void QNFollow::step(float) {
    auto* target = dynamic_cast<QNNode*>(_target);
    if (!target || !_followedNode) return;
    const CGPoint followed = _followedNode->position();
    const CGPoint p{_halfScreenSize.x - followed.x, _halfScreenSize.y - followed.y};
    if (_boundarySet) {
        if (_boundaryFullyCovered) return;
        // With the rect above, a followed node at (1500, 300) gives (500 - 1500, 250 - 300) =
        // (-1000, -50), already within both ranges.
        target->setPosition({std::clamp(p.x, _leftBoundary, _rightBoundary),
                             std::clamp(p.y, _bottomBoundary, _topBoundary)});
    } else {
        target->setPosition(p);
    }
}

bool QNFollow::isDone() const { return !_followedNode || !_followedNode->isRunning(); }

void QNFollow::stop() {
    _target = nullptr;
    QNAction::stop();
}
