/*
 * Keeps each registered child offset against its parent by a share of this node's absolute
 * movement, for layered scrolling. The ratio form of addChild records a CGPointObject pairing the
 * child with its ratio and offset in the parallax array. visit recomputes every recorded child's
 * position whenever the summed ancestor position changes, and the remove calls drop the record
 * along with the node child.
 */
#include "engine/nodes/QNParallaxNode.h"

CGPointObject* CGPointObject::pointWithCGPoint(CGPoint ratio, CGPoint offset) {
    auto* p = new CGPointObject();
    return autoreleasedIf(p, p->initWithCGPoint(ratio, offset));
}

bool CGPointObject::initWithCGPoint(CGPoint ratio, CGPoint offset) {
    _ratio = ratio;
    _offset = offset;
    _child = nullptr;
    return true;
}

QNParallaxNode* QNParallaxNode::node() {
    auto* n = new QNParallaxNode();
    return autoreleasedIf(n, n->init());
}

bool QNParallaxNode::init() {
    if (!QNNode::init()) return false;
    if (!_parallaxArray) _parallaxArray = objectArrayNew(5);
    // Starting value for the change test in visit, so the first visit places the children.
    _lastPosition = CGPointMake(-100, -100);
    return true;
}

QNParallaxNode::~QNParallaxNode() {
    if (_parallaxArray) objectArrayFree(_parallaxArray);
}

void QNParallaxNode::setParallaxArray(qnArray* array) {
    if (array == _parallaxArray) return;
    if (_parallaxArray) objectArrayFree(_parallaxArray);
    _parallaxArray = array;
}

// The plain form adds nothing, so every child goes through the ratio form and has a record.
void QNParallaxNode::addChild(QNNode*, int, int) {}

void QNParallaxNode::addChild(QNNode* child, int z, CGPoint ratio, CGPoint offset) {
    if (!child || !_parallaxArray) return;
    CGPointObject* point = CGPointObject::pointWithCGPoint(ratio, offset);
    point->setChild(child);
    objectArrayAppendWithResize(_parallaxArray, point);
    // This is only the first placement; visit applies its own formula on the next change of
    // absolute position.
    child->setPosition(CGPointMake(offset.x + ratio.x * _position.x, offset.y + ratio.y * _position.y));
    QNNode::addChild(child, z, child->tag());
}

void QNParallaxNode::removeChild(QNNode* child, bool cleanup) {
    // Only the first record for that child is dropped, and the node removal happens whether or not
    // a record was found.
    for (uint32_t i = 0; _parallaxArray && i < _parallaxArray->num; ++i) {
        auto* point = static_cast<CGPointObject*>(_parallaxArray->arr[i]);
        if (point->child() == child) {
            objectArrayRemoveAt(_parallaxArray, i);
            break;
        }
    }
    QNNode::removeChild(child, cleanup);
}

void QNParallaxNode::removeAllChildrenWithCleanup(bool cleanup) {
    if (_parallaxArray) objectArrayRemoveAll(_parallaxArray);
    QNNode::removeAllChildrenWithCleanup(cleanup);
}

CGPoint QNParallaxNode::absolutePosition_() const {
    CGPoint p = _position;
    // Only positions are summed; the ancestors' scale, rotation and anchor points are not applied.
    for (const QNNode* n = _parent; n; n = n->parent()) {
        p.x += n->position().x;
        p.y += n->position().y;
    }
    return p;
}

void QNParallaxNode::visit() {
    const CGPoint p = absolutePosition_();
    // Example: ratio (0.5, 1), offset (0, 0) and absolute x 200 give child x = -200 + 100 = -100,
    // so on screen it sits at 100, moving half as far as the node; ratio 1 gives 0 and follows the
    // node fully.
    if (p.x != _lastPosition.x || p.y != _lastPosition.y) {
        for (uint32_t i = 0; _parallaxArray && i < _parallaxArray->num; ++i) {
            auto* point = static_cast<CGPointObject*>(_parallaxArray->arr[i]);
            if (!point->child()) continue;
            const CGPoint r = point->ratio(), o = point->offset();
            point->child()->setPosition(CGPointMake(-p.x + p.x * r.x + o.x, -p.y + p.y * r.y + o.y));
        }
        _lastPosition = p;
    }
    QNNode::visit();
}
