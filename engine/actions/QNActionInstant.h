#pragma once
// Instant actions: show, hide or flip a node, place it, or call back into the program. They act in
// update(), whatever t is, so a composite that sends them any t makes them happen at that moment.
//
// Call actions keep their callback target, object and callable alive while they exist. Callbacks
// are a target plus a member pointer (static_cast from the subclass's method, or the templates
// below), or a std::function.
#include <functional>
#include <string>

#include "engine/actions/QNAction.h"
#include "platform/foundation/Geometry.h"

class QNNode;

using SEL_CallFunc = void (NSObject::*)();
using SEL_CallFuncN = void (NSObject::*)(NSObject* node);
using SEL_CallFuncND = void (NSObject::*)(NSObject* node, void* data);
using SEL_CallFuncO = void (NSObject::*)(NSObject* object);

// What the flip actions need of their target; sprites provide it.
class QNFlipProtocol {
public:
    virtual ~QNFlipProtocol() = default;
    virtual void setFlipX(bool flipX) = 0;
    virtual void setFlipY(bool flipY) = 0;
};

class QNShow : public QNActionInstant {
public:
    static QNShow* action();
    QNShow* copy() const override;
    void update(float t) override;
    QNActionInstant* reverse() const override;
};

class QNHide : public QNActionInstant {
public:
    static QNHide* action();
    QNHide* copy() const override;
    void update(float t) override;
    QNActionInstant* reverse() const override;
};

class QNToggleVisibility : public QNActionInstant {
public:
    static QNToggleVisibility* action();
    QNToggleVisibility* copy() const override;
    void update(float t) override;
};

class QNFlipX : public QNActionInstant {
public:
    static QNFlipX* actionWithFlipX(bool x);
    bool initWithFlipX(bool x);
    QNFlipX* copy() const override;
    void update(float t) override;
    QNActionInstant* reverse() const override;

protected:
    bool _flipX = false;
};

class QNFlipY : public QNActionInstant {
public:
    static QNFlipY* actionWithFlipY(bool y);
    bool initWithFlipY(bool y);
    QNFlipY* copy() const override;
    void update(float t) override;
    QNActionInstant* reverse() const override;

protected:
    bool _flipY = false;
};

class QNPlace : public QNActionInstant {
public:
    static QNPlace* actionWithPosition(CGPoint position);
    bool initWithPosition(CGPoint position);
    QNPlace* copy() const override;
    void update(float t) override;

protected:
    CGPoint _position{};
};

class QNCallFunc : public QNActionInstant {
public:
    static QNCallFunc* actionWithTarget(NSObject* target, SEL_CallFunc selector);
    // The method may belong to a base class of the target's class.
    template <class T, class U>
    static QNCallFunc* actionWithTarget(T* target, void (U::*selector)()) {
        return actionWithTarget(static_cast<NSObject*>(target), static_cast<SEL_CallFunc>(selector));
    }
    bool initWithTarget(NSObject* target, SEL_CallFunc selector);
    std::string description() const override;
    QNCallFunc* copy() const override;
    void update(float t) override;
    virtual void execute();
    NSObject* targetCallback() const { return _targetCallback; }
    void setTargetCallback(NSObject* target) { _targetCallback = target; }

protected:
    // The member pointer's code address, for descriptions.
    virtual unsigned long selectorCode() const;

    Ref<NSObject> _targetCallback;
    SEL_CallFunc _selector = nullptr;
};

// Calls the method with the node the action runs on.
class QNCallFuncN : public QNCallFunc {
public:
    static QNCallFuncN* actionWithTarget(NSObject* target, SEL_CallFuncN selector);
    template <class T, class U>
    static QNCallFuncN* actionWithTarget(T* target, void (U::*selector)(NSObject*)) {
        return actionWithTarget(static_cast<NSObject*>(target), static_cast<SEL_CallFuncN>(selector));
    }
    bool initWithTarget(NSObject* target, SEL_CallFuncN selector);
    QNCallFuncN* copy() const override;
    void execute() override;

protected:
    unsigned long selectorCode() const override;

    SEL_CallFuncN _selectorN = nullptr;
};

// Calls the method with the node and a data pointer that belongs to the caller.
class QNCallFuncND : public QNCallFuncN {
public:
    static QNCallFuncND* actionWithTarget(NSObject* target, SEL_CallFuncND selector, void* data);
    template <class T, class U>
    static QNCallFuncND* actionWithTarget(T* target, void (U::*selector)(NSObject*, void*), void* data) {
        return actionWithTarget(static_cast<NSObject*>(target), static_cast<SEL_CallFuncND>(selector), data);
    }
    bool initWithTarget(NSObject* target, SEL_CallFuncND selector, void* data);
    QNCallFuncND* copy() const override;
    void execute() override;
    SEL_CallFuncND callbackMethod() const { return _callbackMethod; }
    void setCallbackMethod(SEL_CallFuncND method) { _callbackMethod = method; }

protected:
    unsigned long selectorCode() const override;

    void* _data = nullptr;
    SEL_CallFuncND _callbackMethod = nullptr;
};

// Calls the method with the stored object.
class QNCallFuncO : public QNCallFunc {
public:
    static QNCallFuncO* actionWithTarget(NSObject* target, SEL_CallFuncO selector, NSObject* object);
    template <class T, class U>
    static QNCallFuncO* actionWithTarget(T* target, void (U::*selector)(NSObject*), NSObject* object) {
        return actionWithTarget(static_cast<NSObject*>(target), static_cast<SEL_CallFuncO>(selector), object);
    }
    bool initWithTarget(NSObject* target, SEL_CallFuncO selector, NSObject* object);
    QNCallFuncO* copy() const override;
    void execute() override;
    NSObject* object() const { return _object; }
    void setObject(NSObject* object) { _object = object; }

protected:
    unsigned long selectorCode() const override;

    SEL_CallFuncO _selectorO = nullptr;
    Ref<NSObject> _object;
};

class QNCallBlock : public QNActionInstant {
public:
    using Block = std::function<void()>;
    static QNCallBlock* actionWithBlock(Block block);
    bool initWithBlock(Block block);
    QNCallBlock* copy() const override;
    void update(float t) override;
    virtual void execute();

protected:
    Block _block;
};

class QNCallBlockN : public QNActionInstant {
public:
    using Block = std::function<void(NSObject* node)>;
    static QNCallBlockN* actionWithBlock(Block block);
    bool initWithBlock(Block block);
    QNCallBlockN* copy() const override;
    void update(float t) override;
    virtual void execute();

protected:
    Block _block;
};

class QNCallBlockO : public QNActionInstant {
public:
    using Block = std::function<void(NSObject* object)>;
    static QNCallBlockO* actionWithBlock(Block block, NSObject* object);
    bool initWithBlock(Block block, NSObject* object);
    QNCallBlockO* copy() const override;
    void update(float t) override;
    virtual void execute();
    NSObject* object() const { return _object; }
    void setObject(NSObject* object) { _object = object; }

protected:
    Block _block;
    Ref<NSObject> _object;
};
