#pragma once
// Moves each child by its own fraction of the node's absolute movement, for layered backgrounds.
// Children must be added with the ratio form of addChild.
#include "engine/base/QNNode.h"
#include "engine/support/qnArray.h"

// One child's ratio of the movement and its offset.
class CGPointObject : public NSObject {
public:
    static CGPointObject* pointWithCGPoint(CGPoint ratio, CGPoint offset);
    bool initWithCGPoint(CGPoint ratio, CGPoint offset);

    CGPoint ratio() const { return _ratio; }
    void setRatio(CGPoint ratio) { _ratio = ratio; }
    CGPoint offset() const { return _offset; }
    void setOffset(CGPoint offset) { _offset = offset; }
    QNNode* child() const { return _child; }
    void setChild(QNNode* child) { _child = child; }

protected:
    ~CGPointObject() override = default;

private:
    CGPoint _ratio{};
    CGPoint _offset{};
    QNNode* _child = nullptr;
};

class QNParallaxNode : public QNNode {
public:
    using QNNode::addChild;
    using QNNode::removeChild;

    static QNParallaxNode* node();
    bool init() override;

    // Refused: a child needs its ratio and offset.
    void addChild(QNNode* child, int z, int tag) override;
    void addChild(QNNode* child, int z, CGPoint ratio, CGPoint offset);
    void removeChild(QNNode* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // The node's position plus those of all its ancestors.
    CGPoint absolutePosition_() const;
    void visit() override;

    qnArray* parallaxArray() const { return _parallaxArray; }
    // Takes over the array; the old one is freed with its point objects.
    void setParallaxArray(qnArray* array);

protected:
    ~QNParallaxNode() override;

private:
    qnArray* _parallaxArray = nullptr;
    CGPoint _lastPosition{-100, -100};
};
