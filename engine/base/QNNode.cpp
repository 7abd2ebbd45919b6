/*
 * Implements the scene-graph node declared beside it: geometry setters only store values and mark
 * the cached forward and inverse transforms stale, and nodeToParentTransform and
 * parentToNodeTransform rebuild them on the next read. Children live in an array that is created
 * on the first addChild, marked dirty on insert or reorder, and sorted at the start of visit.
 * Adding or removing a child while this node is running sends it the enter or exit callbacks.
 * Those callbacks pause or resume its timers and actions in the scheduler and action manager that
 * init takes from the shared director. visit pushes the matrix, applies this node's transform,
 * draws negative-z children, then itself, then the rest, and pops.
 */
#include "engine/base/QNNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/base/QNArray.h"
#include "engine/base/QNCamera.h"
#include "engine/base/QNDirector.h"
#include "engine/gl/QNGLProgram.h"
#include "engine/grids/QNGrid.h"
#include "engine/actions/QNAction.h"
#include "engine/actions/QNActionManager.h"
#include "engine/support/matrixStack.h"
#include "platform/foundation/Log.h"
#include "platform/input/UITouch.h"

// Shared by every node: addChild and reorderChild each take the current value, so among children
// of equal z the one added or reordered last sorts last.
uint32_t nextOrderOfArrival = 1;

namespace {
// pi / 180: 90 degrees becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;

// The point conversions work in double precision, unlike the platform's float helper.
CGPoint apply(CGPoint p, const CGAffineTransform& t) {
    // Maps (x, y) to (a*x + c*y + tx, b*x + d*y + ty); a pure translation with tx = 10 sends (1,
    // 2) to (11, 2).
    const double x = p.x, y = p.y;
    return {static_cast<float>(static_cast<double>(t.a) * x + static_cast<double>(t.c) * y + t.tx),
            static_cast<float>(static_cast<double>(t.b) * x + static_cast<double>(t.d) * y + t.ty)};
}

// Reads the array's storage with no bounds check, so i must be below count(); the pointer returned
// holds no reference.
QNNode* childAt(QNArray* children, uint32_t i) { return static_cast<QNNode*>(children->data->arr[i]); }
}  // namespace

QNNode* QNNode::node() {
    auto* n = new QNNode();
    return autoreleasedIf(n, n->init());
}

// Each setter drops anything this node registered with a previous scheduler or manager before
// switching; this always returns true.
bool QNNode::init() {
    QNDirector* director = QNDirector::sharedDirector();
    setActionManager(director->actionManager());
    setScheduler(director->scheduler());
    return true;
}

// Out of line so the owned fields' types need not be complete in the header.
QNNode::QNNode() = default;

// Clears each child's parent pointer so a child that outlives this node does not point back at it.
QNNode::~QNNode() {
    if (_children) {
        for (uint32_t i = 0; i < _children->count(); ++i) childAt(_children, i)->setParent(nullptr);
    }
}

// snprintf cuts the text to 127 characters; a fresh node prints Tag = -1.
std::string QNNode::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "<%s = %p | Tag = %ld>", className().c_str(), static_cast<const void*>(this),
                  static_cast<long>(_tag));
    return buf;
}

// ---- geometry ----

void QNNode::setRotation(float degrees) {
    // Every geometry setter marks both the forward and the inverse transform stale; they are
    // rebuilt only when next read. rotation() returns the X angle only.
    _rotationX = _rotationY = degrees;
    _isTransformDirty = _isInverseDirty = true;
}

void QNNode::setRotationX(float degrees) {
    _rotationX = degrees;
    _isTransformDirty = _isInverseDirty = true;
}

void QNNode::setRotationY(float degrees) {
    _rotationY = degrees;
    _isTransformDirty = _isInverseDirty = true;
}

void QNNode::setScale(float scale) {
    _scaleX = _scaleY = scale;
    _isTransformDirty = _isInverseDirty = true;
}

void QNNode::setScaleX(float scale) {
    _scaleX = scale;
    _isTransformDirty = _isInverseDirty = true;
}

void QNNode::setScaleY(float scale) {
    _scaleY = scale;
    _isTransformDirty = _isInverseDirty = true;
}

void QNNode::setSkewX(float degrees) {
    _skewX = degrees;
    _isTransformDirty = _isInverseDirty = true;
}

void QNNode::setSkewY(float degrees) {
    _skewY = degrees;
    _isTransformDirty = _isInverseDirty = true;
}

void QNNode::setPosition(CGPoint position) {
    _position = position;
    _isTransformDirty = _isInverseDirty = true;
}

void QNNode::setAnchorPoint(CGPoint anchorPoint) {
    // An unchanged anchor returns early, keeping the cached transforms. With content size 100 x
    // 40, anchor (0.5, 0.5) gives (50, 20) in points.
    if (anchorPoint == _anchorPoint) return;
    _anchorPoint = anchorPoint;
    _anchorPointInPoints = {anchorPoint.x * _contentSize.width, anchorPoint.y * _contentSize.height};
    _isTransformDirty = _isInverseDirty = true;
}

void QNNode::setContentSize(CGSize size) {
    // The normalised anchor is kept and its point form recomputed, so a centred anchor stays
    // centred when the size changes.
    if (size == _contentSize) return;
    _contentSize = size;
    _anchorPointInPoints = {_anchorPoint.x * size.width, _anchorPoint.y * size.height};
    _isTransformDirty = _isInverseDirty = true;
}

void QNNode::setIgnoreAnchorPointForPosition(bool ignore) {
    if (ignore == _ignoreAnchorPointForPosition) return;
    _ignoreAnchorPointForPosition = ignore;
    _isTransformDirty = _isInverseDirty = true;
}

// The rectangle from the origin with the content size, mapped into the parent; a rotated node
// gives the axis-aligned box around the turned corners.
CGRect QNNode::boundingBox() {
    return CGRectApplyAffineTransform({{0, 0}, _contentSize}, nodeToParentTransform());
}

void QNNode::setShaderProgram(QNGLProgram* program) { _shaderProgram = program; }

void QNNode::setGrid(QNGridBase* grid) { _grid = grid; }

QNCamera* QNNode::camera() {
    if (!_camera) {
        _camera = Ref<QNCamera>::adopt(new QNCamera());
        _camera->init();
    }
    return _camera;
}

// ---- children ----

void QNNode::childrenAlloc() {
    // Created on the first addChild; until then _children is null, which every child method
    // checks.
    _children = Ref<QNArray>::adopt(new QNArray());
    _children->initWithCapacity(4);
}

// A null child, or one that already has a parent (logged), is ignored. Otherwise the child is
// appended, tagged, parented and numbered before any enter callback runs, so its onEnter already
// sees its parent.
void QNNode::addChild(QNNode* child, int z, int tag) {
    if (!child) return;
    // One parent per node: a second parent would leave it in two child lists.
    if (child->_parent) {
        QNLog("quarnel: addChild: %s already has a parent", child->description().c_str());
        return;
    }
    if (!_children) childrenAlloc();
    insertChild(child, z);
    child->setTag(tag);
    child->setParent(this);
    child->setOrderOfArrival(nextOrderOfArrival++);
    // When this node is not running, the child enters later, as this node's own onEnter passes
    // down.
    if (_isRunning) {
        // The child may leave again from inside its own onEnter.
        Ref<QNNode> keep(child);
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

void QNNode::addChild(QNNode* child, int z) {
    // The child keeps its own tag; the single-argument form also keeps its own z.
    if (child) addChild(child, z, child->_tag);
}

void QNNode::addChild(QNNode* child) {
    if (child) addChild(child, child->_zOrder, child->_tag);
}

void QNNode::insertChild(QNNode* child, int z) {
    // Appended without sorting: the dirty flag makes the next visit sort it into place.
    _isReorderChildDirty = true;
    _children->addObject(child);
    child->_setZOrder(z);
}

void QNNode::reorderChild(QNNode* child, int z) {
    // The child stays where it is in the array; the new arrival number puts it last among equal z
    // at the next sort. Whether the child belongs to this node is not checked.
    if (!child) return;
    _isReorderChildDirty = true;
    child->setOrderOfArrival(nextOrderOfArrival++);
    child->_setZOrder(z);
}

void QNNode::setZOrder(int z) {
    _setZOrder(z);
    // reorderChild stores the same z again and marks the parent's list for sorting.
    if (_parent) _parent->reorderChild(this, z);
}

QNNode* QNNode::getChildByTag(int tag) const {
    // Linear search; with duplicate tags the first in the current array order wins, and sorting
    // may change that order.
    if (!_children) return nullptr;
    for (uint32_t i = 0; i < _children->count(); ++i) {
        QNNode* child = childAt(_children, i);
        if (child->_tag == tag) return child;
    }
    return nullptr;
}

void QNNode::removeChild(QNNode* child, bool cleanup) {
    // Only a child in this node's list is detached; anything else returns silently.
    if (!child || !_children || !_children->containsObject(child)) return;
    detachChild(child, cleanup);
}

void QNNode::removeChild(QNNode* child) { removeChild(child, true); }

void QNNode::detachChild(QNNode* child, bool doCleanup) {
    // The exit callbacks may drop other references to the child.
    Ref<QNNode> keep(child);
    // Exit callbacks run while the child is still attached, then cleanup, then the parent pointer
    // is cleared, and removal from the array comes last.
    if (_isRunning) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (doCleanup) child->cleanup();
    child->setParent(nullptr);
    _children->removeObject(child);
}

void QNNode::removeChildByTag(int tag, bool cleanup) {
    if (QNNode* child = getChildByTag(tag)) removeChild(child, cleanup);
}

void QNNode::removeChildByTag(int tag) { removeChildByTag(tag, true); }

void QNNode::removeFromParentAndCleanup(bool cleanup) {
    if (_parent) _parent->removeChild(this, cleanup);
}

void QNNode::removeFromParent() { removeFromParentAndCleanup(true); }

void QNNode::removeAllChildrenWithCleanup(bool cleanup) {
    if (!_children) return;
    // Held locally so the array stays alive across the callbacks; every child gets the exit
    // callbacks, cleanup and a cleared parent before all are removed at once.
    Ref<QNArray> children = _children;
    for (uint32_t i = 0; i < children->count(); ++i) {
        Ref<QNNode> child(childAt(children, i));
        if (_isRunning) {
            child->onExitTransitionDidStart();
            child->onExit();
        }
        if (cleanup) child->cleanup();
        child->setParent(nullptr);
    }
    children->removeAllObjects();
}

void QNNode::removeAllChildren() { removeAllChildrenWithCleanup(true); }

namespace {
// A child, its sort key and its place before the sort. Ordering by (z, order of arrival, place)
// gives exactly the order of a stable sort by (z, order of arrival).
struct SortItem {
    NSObject* node;
    int z;
    uint32_t order;
    uint32_t place;
};

// Place makes every key distinct, so std::sort, which is not stable, still yields the stable
// order.
bool before(const SortItem& a, const SortItem& b) {
    if (a.z != b.z) return a.z < b.z;
    if (a.order != b.order) return a.order < b.order;
    return a.place < b.place;
}

// How many kept children a child may pass before it, rather than itself, is set aside.
constexpr uint32_t kMostPassed = 8;
// How many children ahead of the current one the loop prefetches.
constexpr uint32_t kSortPrefetchAhead = 16;
}  // namespace

// Does nothing unless a child was added or reordered since the last sort.
void QNNode::sortAllChildren() {
    if (!_isReorderChildDirty) return;
    if (_children && _children->count() > 1) {
        // Children are mostly in order already: a few reordered ones move to the end of their z. One
        // pass keeps the children that stay in order and sets the few others aside: a child that
        // falls behind the ones kept, or the last few kept when a child fits just before them (so
        // one child moved far ahead does not put every child after it out of place). The few are
        // sorted and merged back in.
        NSObject** x = _children->data->arr;
        const uint32_t n = _children->count();
        // Reused across calls on the same thread so a sort need not allocate; kept only grows, and
        // aside is emptied each time.
        static thread_local std::vector<SortItem> kept, aside;
        if (kept.size() < n) kept.resize(n);
        aside.clear();
        uint32_t k = 0;
        for (uint32_t i = 0; i < n; ++i) {
            // The keys of children further on, asked for early: children lie apart in memory.
            if (i + kSortPrefetchAhead < n) __builtin_prefetch(&static_cast<const QNNode*>(x[i + kSortPrefetchAhead])->_zOrder);
            const auto* child = static_cast<const QNNode*>(x[i]);
            const SortItem item{x[i], child->_zOrder, child->_orderOfArrival, i};
            // An item not before the last kept one extends the sorted run.
            if (k == 0 || !before(item, kept[k - 1])) {
                kept[k++] = item;
                continue;
            }
            uint32_t passed = 1;  // the last `passed` kept belong after the item
            while (passed < k && passed < kMostPassed && before(item, kept[k - 1 - passed])) ++passed;
            // Example by z alone: [0, 5, 1, 2] keeps 0 and 5; 1 passes one kept item and fits
            // after 0, so 5 goes aside and 1 is kept; 2 is kept; the merge gives 0, 1, 2, 5. A
            // child of z 0 after kept z 1 to 10 passes eight and still does not fit, so it alone
            // goes aside.
            if (passed == k || !before(item, kept[k - 1 - passed])) {
                aside.insert(aside.end(), kept.begin() + (k - passed), kept.begin() + k);
                k -= passed;
                kept[k++] = item;
            } else {
                aside.push_back(item);
            }
        }
        // Nothing aside means the array was already in order and is left untouched.
        if (!aside.empty()) {
            std::sort(aside.begin(), aside.end(), before);
            const auto m = uint32_t(aside.size());
            // kept and aside hold copies, so the merge can overwrite the array in place; both runs
            // are sorted and keys never tie, so all n entries come out in full order.
            uint32_t a = 0, b = 0, out = 0;
            while (a < k && b < m) x[out++] = before(aside[b], kept[a]) ? aside[b++].node : kept[a++].node;
            while (a < k) x[out++] = kept[a++].node;
            while (b < m) x[out++] = aside[b++].node;
        }
    }
    // Cleared even when there were fewer than two children to sort.
    _isReorderChildDirty = false;
}

// ---- life cycle ----

void QNNode::onEnter() {
    // Children enter first, then this node's timers and actions resume and it is marked running;
    // onExit runs the same steps in reverse order.
    if (_children) _children->makeObjectsPerformSelector(&QNNode::onEnter);
    resumeSchedulerAndActions();
    _isRunning = true;
}

void QNNode::onEnterTransitionDidFinish() {
    // Only passes the call down the tree.
    if (_children) _children->makeObjectsPerformSelector(&QNNode::onEnterTransitionDidFinish);
}

void QNNode::onExitTransitionDidStart() {
    if (_children) _children->makeObjectsPerformSelector(&QNNode::onExitTransitionDidStart);
}

void QNNode::onExit() {
    pauseSchedulerAndActions();
    _isRunning = false;
    if (_children) _children->makeObjectsPerformSelector(&QNNode::onExit);
}

void QNNode::cleanup() {
    // Unlike pauseSchedulerAndActions, this removes the actions and timers rather than suspending
    // them.
    stopAllActions();
    unscheduleAllSelectors();
    if (_children) _children->makeObjectsPerformSelector(&QNNode::cleanup);
}

// ---- drawing ----

void QNNode::visit() {
    // An invisible node skips its whole subtree, children included.
    if (!_visible) return;
    // Paired with the pop at the end, so this node's transform only affects its own subtree.
    pushCurrentMatrix();
    // Held for the whole visit, so the grab it starts is always ended, even if a child drops it.
    Ref<QNGridBase> grid = _grid && _grid->active() ? _grid : nullptr;
    if (grid) grid->beforeDraw();
    // Applied before any child is visited, so children draw in this node's space.
    transform();
    if (_children && _children->count() > 0) {
        sortAllChildren();
        // Storage and count are read again each step: a child's visit may add or remove children.
        uint32_t i = 0;
        for (; i < _children->count(); ++i) {
            QNNode* child = childAt(_children, i);
            // The sort put negative z first, so the first child with z 0 or more ends this loop
            // and the second loop resumes from it.
            if (child->_zOrder >= 0) break;
            Ref<QNNode> keep(child);
            child->visit();
        }
        // Drawn between the negative-z children and the rest.
        draw();
        for (; i < _children->count(); ++i) {
            Ref<QNNode> keep(childAt(_children, i));
            keep->visit();
        }
    } else {
        draw();
    }
    _orderOfArrival = 0;
    if (grid) grid->afterDraw(this);
    popCurrentMatrix();
}

void QNNode::transform() {
    // Multiplied onto the current matrix rather than replacing it, so the result builds on every
    // ancestor already applied.
    const CGAffineTransform t = nodeToParentTransform();
    mxMat4 m;
    affineTransformToMatrix(&t, &m);
    m.mat[14] = _vertexZ;
    multiplyCurrentMatrix(&m);

    // Read directly: camera() would give every node one. An active grid applies the camera itself.
    if (_camera && !(_grid && _grid->active())) {
        const float ax = _anchorPointInPoints.x, ay = _anchorPointInPoints.y;
        // The camera is placed about the anchor point: moved there, located, and moved back; a
        // zero anchor skips the two translations.
        if (ax != 0 || ay != 0) {
            translateCurrentMatrix(ax, ay, 0);
            _camera->locate();
            translateCurrentMatrix(-ax, -ay, 0);
        } else {
            _camera->locate();
        }
    }
}

void QNNode::transformAncestors() {
    // The recursion applies the root's transform first and ends with the parent's; this node's own
    // transform is not applied.
    if (_parent) {
        _parent->transformAncestors();
        _parent->transform();
    }
}

// ---- actions ----

QNAction* QNNode::runAction(QNAction* action) {
    // When the node is not running, the action is added paused. The action is returned for
    // chaining, even when nothing was added.
    if (action && _actionManager) _actionManager->addAction(action, this, !_isRunning);
    return action;
}

void QNNode::stopAllActions() {
    if (_actionManager) _actionManager->removeAllActionsFromTarget(this);
}

void QNNode::stopAction(QNAction* action) {
    if (_actionManager) _actionManager->removeAction(action);
}

void QNNode::stopActionByTag(int tag) {
    if (_actionManager) _actionManager->removeActionByTag(tag, const_cast<QNNode*>(this));
}

QNAction* QNNode::getActionByTag(int tag) const {
    return _actionManager ? _actionManager->getActionByTag(tag, const_cast<QNNode*>(this)) : nullptr;
}

uint32_t QNNode::numberOfRunningActions() const {
    return _actionManager ? _actionManager->numberOfRunningActionsInTarget(const_cast<QNNode*>(this)) : 0;
}

void QNNode::setActionManager(QNActionManager* manager) {
    // The same manager is a no-op; stopAllActions runs against the old manager before it is
    // replaced.
    if (manager == _actionManager.get()) return;
    stopAllActions();
    _actionManager = manager;
}

// ---- scheduling ----

void QNNode::setScheduler(QNScheduler* scheduler) {
    // Likewise, the old scheduler loses this node's timers and update before the switch.
    if (scheduler == _scheduler.get()) return;
    unscheduleAllSelectors();
    _scheduler = scheduler;
}

void QNNode::scheduleUpdateWithPriority(int priority) {
    // Scheduled paused when the node is not running; onEnter resumes it.
    if (_scheduler) _scheduler->scheduleUpdateForTarget(this, priority, !_isRunning);
}

void QNNode::unscheduleUpdate() {
    if (_scheduler) _scheduler->unscheduleUpdateForTarget(this);
}

void QNNode::schedule(SEL_SCHEDULE selector, float interval, uint32_t repeat, float delay) {
    if (_scheduler) _scheduler->scheduleSelector(selector, this, interval, repeat, delay, !_isRunning);
}

void QNNode::unschedule(SEL_SCHEDULE selector) {
    // A null selector does nothing.
    if (selector && _scheduler) _scheduler->unscheduleSelector(selector, this);
}

void QNNode::unscheduleAllSelectors() {
    if (_scheduler) _scheduler->unscheduleAllForTarget(this);
}

void QNNode::resumeSchedulerAndActions() {
    if (_scheduler) _scheduler->resumeTarget(this);
    if (_actionManager) _actionManager->resumeTarget(this);
}

void QNNode::pauseSchedulerAndActions() {
    if (_scheduler) _scheduler->pauseTarget(this);
    if (_actionManager) _actionManager->pauseTarget(this);
}

// ---- transforms ----

CGAffineTransform QNNode::nodeToParentTransform() {
    // Rebuilt only when a setter marked it stale. Rotation angles are negated, so positive degrees
    // turn clockwise.
    if (_isTransformDirty) {
        float x = _position.x, y = _position.y;
        const float ax = _anchorPointInPoints.x, ay = _anchorPointInPoints.y;
        // The anchor is added to the position, so with scale 1 and no rotation the node's origin
        // lands on the position.
        if (_ignoreAnchorPointForPosition) {
            x += ax;
            y += ay;
        }
        float cx = 1, sx = 0, cy = 1, sy = 0;
        // Unrotated nodes skip the trigonometry and keep cos 1 and sin 0.
        if (_rotationX != 0 || _rotationY != 0) {
            const float rx = -_rotationX * kDegreesToRadians;
            const float ry = -_rotationY * kDegreesToRadians;
            cx = std::cos(rx);
            sx = std::sin(rx);
            cy = std::cos(ry);
            sy = std::sin(ry);
        }
        const bool needsSkew = _skewX != 0 || _skewY != 0;
        const bool hasAnchor = ax != 0 || ay != 0;
        // Without skew the anchor offset folds into the translation. Scale 2, anchor (50, 20) and
        // position (100, 100) give x = 100 - 100 = 0 and y = 100 - 40 = 60, so the anchor maps to
        // 2*50 + 0 = 100 and 2*20 + 60 = 100, the position.
        if (!needsSkew && hasAnchor) {
            x += sx * ay * _scaleY - cy * ax * _scaleX;
            y += -sy * ax * _scaleX - cx * ay * _scaleY;
        }
        // Built in a local and returned from it: reading the member back right after writing it
        // would wait on those stores.
        CGAffineTransform t{cy * _scaleX, sy * _scaleX, -sx * _scaleY, cx * _scaleY, x, y};
        // With skew the anchor is not folded in above. A point is first shifted by minus the
        // anchor, then skewed, then scaled and rotated, then moved by the position, so the anchor
        // again lands on the position.
        if (needsSkew) {
            const CGAffineTransform skew{1, std::tan(_skewY * kDegreesToRadians), std::tan(_skewX * kDegreesToRadians),
                                         1, 0, 0};
            t = CGAffineTransformConcat(skew, t);
            if (hasAnchor) t = CGAffineTransformTranslate(t, -ax, -ay);
        }
        // Cached with the flag cleared; the local t is returned.
        _transform = t;
        _isTransformDirty = false;
        return t;
    }
    return _transform;
}

CGAffineTransform QNNode::parentToNodeTransform() {
    // The inverse has its own flag, which every setter raises along with the forward one.
    if (_isInverseDirty) {
        _inverse = CGAffineTransformInvert(nodeToParentTransform());
        _isInverseDirty = false;
    }
    return _inverse;
}

CGAffineTransform QNNode::nodeToWorldTransform() {
    CGAffineTransform t = nodeToParentTransform();
    // Concat(t, parent) applies t first, so the node's transform comes first and the root's last;
    // each ancestor supplies its cached transform.
    for (QNNode* p = _parent; p; p = p->_parent) t = CGAffineTransformConcat(t, p->nodeToParentTransform());
    return t;
}

// Not cached: the whole chain is walked and inverted on every call.
CGAffineTransform QNNode::worldToNodeTransform() { return CGAffineTransformInvert(nodeToWorldTransform()); }

CGPoint QNNode::convertToNodeSpace(CGPoint worldPoint) { return apply(worldPoint, worldToNodeTransform()); }

CGPoint QNNode::convertToWorldSpace(CGPoint nodePoint) { return apply(nodePoint, nodeToWorldTransform()); }

CGPoint QNNode::convertToNodeSpaceAR(CGPoint worldPoint) {
    const CGPoint p = convertToNodeSpace(worldPoint);
    // Relative to the anchor: with anchor (50, 20) in points, a node-space point (60, 25) becomes
    // (10, 5).
    return {p.x - _anchorPointInPoints.x, p.y - _anchorPointInPoints.y};
}

CGPoint QNNode::convertToWorldSpaceAR(CGPoint nodePoint) {
    return convertToWorldSpace({nodePoint.x + _anchorPointInPoints.x, nodePoint.y + _anchorPointInPoints.y});
}

CGPoint QNNode::convertToWindowSpace(CGPoint nodePoint) {
    // World space first, then the director's conversion to UI coordinates.
    return QNDirector::sharedDirector()->convertToUI(convertToWorldSpace(nodePoint));
}

CGPoint QNNode::convertTouchToNodeSpace(UITouch* touch) {
    const CGPoint gl = QNDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
    return convertToNodeSpace(gl);
}

CGPoint QNNode::convertTouchToNodeSpaceAR(UITouch* touch) {
    const CGPoint gl = QNDirector::sharedDirector()->convertToGL(touch->locationInView(touch->view()));
    return convertToNodeSpaceAR(gl);
}
