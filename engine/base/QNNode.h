#pragma once
// The base of everything the engine draws: geometry, a z-ordered list of children, the
// enter/exit protocol that pauses and resumes its timers and actions, and visit(), which applies
// the node's transform to the modelview stack and draws children with negative z behind it.
//
// Subclasses that override one form of an overloaded method (addChild, removeChild, schedule...)
// add `using QNNode::name;` so the other forms stay visible.
#include <cstdint>
#include <string>

#include "engine/base/QNArray.h"
#include "engine/base/QNCamera.h"
#include "engine/base/QNScheduler.h"
#include "engine/actions/QNActionManager.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class QNAction;
class QNGLProgram;
class QNGridBase;
class UITouch;

// Orders children of equal z: each use takes the value and moves on. Starts at 1.
extern uint32_t nextOrderOfArrival;

class QNNode : public NSObject {
public:
    static QNNode* node();

    QNNode();
    // Defaults, and the director's scheduler and action manager.
    virtual bool init();
    std::string description() const override;

    // ---- geometry ----
    virtual void setRotation(float degrees);  // both axes
    float rotation() const { return _rotationX; }
    virtual void setRotationX(float degrees);
    float rotationX() const { return _rotationX; }
    virtual void setRotationY(float degrees);
    float rotationY() const { return _rotationY; }
    virtual void setScale(float scale);  // both axes
    float scale() const { return _scaleX; }
    virtual void setScaleX(float scale);
    float scaleX() const { return _scaleX; }
    virtual void setScaleY(float scale);
    float scaleY() const { return _scaleY; }
    virtual void setSkewX(float degrees);
    float skewX() const { return _skewX; }
    virtual void setSkewY(float degrees);
    float skewY() const { return _skewY; }
    virtual void setPosition(CGPoint position);
    CGPoint position() const { return _position; }
    virtual void setAnchorPoint(CGPoint anchorPoint);
    CGPoint anchorPoint() const { return _anchorPoint; }
    CGPoint anchorPointInPoints() const { return _anchorPointInPoints; }
    virtual void setContentSize(CGSize size);
    CGSize contentSize() const { return _contentSize; }
    // Read by transform() directly; marks nothing dirty.
    virtual void setVertexZ(float z) { _vertexZ = z; }
    float vertexZ() const { return _vertexZ; }
    void setIgnoreAnchorPointForPosition(bool ignore);
    bool ignoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }
    // Older names: the negation of ignoreAnchorPointForPosition.
    void setIsRelativeAnchorPoint(bool relative) { setIgnoreAnchorPointForPosition(!relative); }
    bool isRelativeAnchorPoint() const { return !_ignoreAnchorPointForPosition; }
    // The content rectangle in the parent's space (axis-aligned box around it).
    CGRect boundingBox();

    // ---- identity and state ----
    virtual void setZOrder(int z);
    int zOrder() const { return _zOrder; }
    // Plain store, without telling the parent.
    void _setZOrder(int z) { _zOrder = z; }
    int tag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    bool visible() const { return _visible; }
    virtual void setVisible(bool visible) { _visible = visible; }
    QNNode* parent() const { return _parent; }
    virtual void setParent(QNNode* parent) { _parent = parent; }
    QNArray* children() const { return _children; }
    bool isRunning() const { return _isRunning; }
    virtual void* userData() { return _userData; }
    virtual void setUserData(void* data) { _userData = data; }
    NSObject* userObject() const { return _userObject; }
    void setUserObject(NSObject* object) { _userObject = object; }
    QNGLProgram* shaderProgram() const { return _shaderProgram; }
    void setShaderProgram(QNGLProgram* program);
    // While active, visit() draws the node through it.
    QNGridBase* grid() const { return _grid; }
    void setGrid(QNGridBase* grid);
    uint32_t orderOfArrival() const { return _orderOfArrival; }
    void setOrderOfArrival(uint32_t order) { _orderOfArrival = order; }
    int glServerState() const { return _glServerState; }
    void setGlServerState(int state) { _glServerState = state; }
    // Made on first access.
    QNCamera* camera();

    // ---- children ----
    virtual void addChild(QNNode* child, int z, int tag);
    void addChild(QNNode* child, int z);
    void addChild(QNNode* child);
    virtual void reorderChild(QNNode* child, int z);
    QNNode* getChildByTag(int tag) const;
    virtual void removeChild(QNNode* child, bool cleanup);
    void removeChild(QNNode* child);
    void removeChildByTag(int tag, bool cleanup);
    void removeChildByTag(int tag);
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    void removeAllChildren();
    void removeFromParentAndCleanup(bool cleanup);
    void removeFromParent();
    // Sorts by z order, then order of arrival, when a child was added or reordered.
    virtual void sortAllChildren();

    // ---- life cycle ----
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    // Stops actions and timers for good, here and below.
    virtual void cleanup();

    // ---- drawing ----
    virtual void draw() {}
    virtual void visit();
    // Multiplies the current matrix by this node's transform (and camera).
    void transform();
    void transformAncestors();

    // ---- actions ----
    QNAction* runAction(QNAction* action);
    void stopAllActions();
    void stopAction(QNAction* action);
    void stopActionByTag(int tag);
    QNAction* getActionByTag(int tag) const;
    uint32_t numberOfRunningActions() const;
    QNActionManager* actionManager() const { return _actionManager; }
    // A different manager first drops this node's actions from the old one.
    void setActionManager(QNActionManager* manager);

    // ---- scheduling ----
    QNScheduler* scheduler() const { return _scheduler; }
    // A different scheduler first drops this node's timers and update from the old one.
    void setScheduler(QNScheduler* scheduler);
    void scheduleUpdate() { scheduleUpdateWithPriority(0); }
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    void schedule(SEL_SCHEDULE selector, float interval, uint32_t repeat, float delay);
    void schedule(SEL_SCHEDULE selector, float interval) { schedule(selector, interval, QNTimerRepeatForever, 0); }
    void schedule(SEL_SCHEDULE selector) { schedule(selector, 0, QNTimerRepeatForever, 0); }
    void scheduleOnce(SEL_SCHEDULE selector, float delay) { schedule(selector, 0, 0, delay); }
    void unschedule(SEL_SCHEDULE selector);
    // The same with a member function of a subclass.
    template <class T>
    void schedule(void (T::*selector)(float), float interval, uint32_t repeat, float delay) {
        schedule(static_cast<SEL_SCHEDULE>(selector), interval, repeat, delay);
    }
    template <class T>
    void schedule(void (T::*selector)(float), float interval = 0) {
        schedule(static_cast<SEL_SCHEDULE>(selector), interval, QNTimerRepeatForever, 0);
    }
    template <class T>
    void scheduleOnce(void (T::*selector)(float), float delay) {
        schedule(static_cast<SEL_SCHEDULE>(selector), 0, 0, delay);
    }
    template <class T>
    void unschedule(void (T::*selector)(float)) {
        unschedule(static_cast<SEL_SCHEDULE>(selector));
    }
    // This node's timers and its update.
    void unscheduleAllSelectors();
    void resumeSchedulerAndActions();
    void pauseSchedulerAndActions();
    virtual void update(float) {}

    // ---- transforms ----
    virtual CGAffineTransform nodeToParentTransform();
    virtual CGAffineTransform parentToNodeTransform();
    CGAffineTransform nodeToWorldTransform();
    CGAffineTransform worldToNodeTransform();
    CGPoint convertToNodeSpace(CGPoint worldPoint);
    CGPoint convertToWorldSpace(CGPoint nodePoint);
    CGPoint convertToNodeSpaceAR(CGPoint worldPoint);
    CGPoint convertToWorldSpaceAR(CGPoint nodePoint);
    CGPoint convertToWindowSpace(CGPoint nodePoint);
    // The touch's location in its view, turned to GL coordinates, then into this node's space.
    CGPoint convertTouchToNodeSpace(UITouch* touch);
    CGPoint convertTouchToNodeSpaceAR(UITouch* touch);

protected:
    ~QNNode() override;
    void childrenAlloc();
    void insertChild(QNNode* child, int z);
    void detachChild(QNNode* child, bool doCleanup);

    // What moving, sorting and transforming read for every child each frame, together at the front
    // (moving and sorting first, up to _position): a pass over many children then loads as few cache
    // lines per child as it can.
    bool _isTransformDirty = true;
    bool _isInverseDirty = true;
    bool _visible = true;
    bool _ignoreAnchorPointForPosition = false;
    bool _isReorderChildDirty = false;
    int _zOrder = 0;
    uint32_t _orderOfArrival = 0;
    float _vertexZ = 0;
    Ref<QNArray> _children;
    CGPoint _position{};
    float _rotationX = 0, _rotationY = 0;
    float _scaleX = 1, _scaleY = 1;
    float _skewX = 0, _skewY = 0;
    CGPoint _anchorPointInPoints{};
    QNNode* _parent = nullptr;
    CGAffineTransform _transform{};

    CGPoint _anchorPoint{};
    CGSize _contentSize{};
    CGAffineTransform _inverse{};
    Ref<QNCamera> _camera;
    Ref<QNGridBase> _grid;
    int _tag = -1;
    void* _userData = nullptr;
    Ref<NSObject> _userObject;
    Ref<QNGLProgram> _shaderProgram;
    int _glServerState = 0;
    Ref<QNScheduler> _scheduler;
    Ref<QNActionManager> _actionManager;
    bool _isRunning = false;
};
