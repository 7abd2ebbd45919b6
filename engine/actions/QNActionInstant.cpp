/*
 * Implements the instant actions declared alongside. Each one does all its work in update() and
 * ignores t; it casts the target it runs on to the interface it needs and does nothing if the cast
 * fails. Factories build the object with new, run the matching init and pass the object and the
 * init result to autoreleasedIf. copy() builds the same way but returns the object without
 * autoreleasing it, and reverse() returns a fresh factory-made action. The call actions route
 * update() through the virtual execute(), where each subclass calls its own typed member pointer
 * or std::function.
 */
#include "engine/actions/QNActionInstant.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/base/QNNode.h"

namespace {
// dynamic_cast yields nullptr for a null target or for one that is not a QNNode, so the node
// actions below then do nothing.
QNNode* asNode(NSObject* target) { return dynamic_cast<QNNode*>(target); }

// A member pointer has no name at run time; its code address stands in for it.
template <class S>
unsigned long codeOf(S selector) {
    // Only the leading sizeof(uintptr_t) bytes of the member pointer's representation are read;
    // any bytes after them are not part of the result.
    uintptr_t code = 0;
    std::memcpy(&code, &selector, sizeof code);
    return static_cast<unsigned long>(code);
}

// Builds a T with new and runs its argument-less init() without checking the result. Factories
// autorelease the object; copy() hands it out as is.
template <class T>
T* plain() {
    auto* a = new T();
    a->init();
    return a;
}
}  // namespace

// ---- visibility ----

QNShow* QNShow::action() { return autoreleased(plain<QNShow>()); }
QNShow* QNShow::copy() const { return plain<QNShow>(); }
void QNShow::update(float) {
    // Writes visible = true on every call, so repeated updates with any t leave the node shown.
    if (QNNode* n = asNode(_target)) n->setVisible(true);
}
// A show reverses to a new hide, and QNHide reverses back to a show.
QNActionInstant* QNShow::reverse() const { return QNHide::action(); }

QNHide* QNHide::action() { return autoreleased(plain<QNHide>()); }
QNHide* QNHide::copy() const { return plain<QNHide>(); }
void QNHide::update(float) {
    if (QNNode* n = asNode(_target)) n->setVisible(false);
}
QNActionInstant* QNHide::reverse() const { return QNShow::action(); }

QNToggleVisibility* QNToggleVisibility::action() { return autoreleased(plain<QNToggleVisibility>()); }
QNToggleVisibility* QNToggleVisibility::copy() const { return plain<QNToggleVisibility>(); }
void QNToggleVisibility::update(float) {
    // Each call reads the current visibility and inverts it, so an even number of update calls
    // leaves the node as it was.
    if (QNNode* n = asNode(_target)) n->setVisible(!n->visible());
}

// ---- flips ----

QNFlipX* QNFlipX::actionWithFlipX(bool x) {
    auto* a = new QNFlipX();
    // The flag is stored only once the base init succeeds, and autoreleasedIf receives that result
    // together with the object.
    return autoreleasedIf(a, a->initWithFlipX(x));
}
bool QNFlipX::initWithFlipX(bool x) {
    if (!QNActionInstant::init()) return false;
    _flipX = x;
    return true;
}
QNFlipX* QNFlipX::copy() const {
    auto* a = new QNFlipX();
    a->initWithFlipX(_flipX);
    return a;
}
void QNFlipX::update(float) {
    // Targets that are not a QNFlipProtocol are left alone. The flag is set absolutely, so running
    // the action twice gives the same result as running it once.
    if (auto* f = dynamic_cast<QNFlipProtocol*>(_target)) f->setFlipX(_flipX);
}
// Reverse is the opposite flag: FlipX(true) reverses to FlipX(false), not to whatever flip the
// target had before it ran.
QNActionInstant* QNFlipX::reverse() const { return actionWithFlipX(!_flipX); }

QNFlipY* QNFlipY::actionWithFlipY(bool y) {
    auto* a = new QNFlipY();
    return autoreleasedIf(a, a->initWithFlipY(y));
}
bool QNFlipY::initWithFlipY(bool y) {
    if (!QNActionInstant::init()) return false;
    _flipY = y;
    return true;
}
QNFlipY* QNFlipY::copy() const {
    auto* a = new QNFlipY();
    a->initWithFlipY(_flipY);
    return a;
}
void QNFlipY::update(float) {
    if (auto* f = dynamic_cast<QNFlipProtocol*>(_target)) f->setFlipY(_flipY);
}
QNActionInstant* QNFlipY::reverse() const { return actionWithFlipY(!_flipY); }

// ---- place ----

QNPlace* QNPlace::actionWithPosition(CGPoint position) {
    auto* a = new QNPlace();
    return autoreleasedIf(a, a->initWithPosition(position));
}
bool QNPlace::initWithPosition(CGPoint position) {
    if (!QNActionInstant::init()) return false;
    _position = position;
    return true;
}
QNPlace* QNPlace::copy() const {
    auto* a = new QNPlace();
    a->initWithPosition(_position);
    return a;
}
void QNPlace::update(float) {
    // Sets the stored absolute position at once, whatever t is.
    if (QNNode* n = asNode(_target)) n->setPosition(_position);
}

// ---- call with target and method ----

QNCallFunc* QNCallFunc::actionWithTarget(NSObject* target, SEL_CallFunc selector) {
    auto* a = new QNCallFunc();
    return autoreleasedIf(a, a->initWithTarget(target, selector));
}

bool QNCallFunc::initWithTarget(NSObject* target, SEL_CallFunc selector) {
    if (!QNActionInstant::init()) return false;
    // The callee goes into the Ref member, which is how the action keeps it alive. Subclasses call
    // this init with a nullptr selector and keep their own typed member pointer instead.
    setTargetCallback(target);
    _selector = selector;
    return true;
}

std::string QNCallFunc::description() const {
    char buf[160];
    // snprintf truncates anything beyond the 160-byte buffer. selectorCode() is virtual, so each
    // subclass prints the member pointer it actually calls, in hex with a 0x prefix.
    std::snprintf(buf, sizeof buf, "<%s = %p | Tag = %ld | selector = %#lx>", className().c_str(),
                  static_cast<const void*>(this), static_cast<long>(_tag), selectorCode());
    return buf;
}

// Subclasses leave _selector null, so they override this to report their own member pointer.
unsigned long QNCallFunc::selectorCode() const { return codeOf(_selector); }

QNCallFunc* QNCallFunc::copy() const {
    auto* a = new QNCallFunc();
    a->initWithTarget(_targetCallback, _selector);
    return a;
}

// update ignores t and calls the virtual execute(). A QNCallFuncN, QNCallFuncND or QNCallFuncO
// therefore makes its own call through this inherited update.
void QNCallFunc::update(float) { execute(); }

void QNCallFunc::execute() {
    // The callback may drop this action; keep the callee alive for the call.
    Ref<NSObject> callee = _targetCallback;
    // Nothing is called when either the callee or the selector is null.
    if (callee && _selector) (callee.get()->*_selector)();
}

QNCallFuncN* QNCallFuncN::actionWithTarget(NSObject* target, SEL_CallFuncN selector) {
    auto* a = new QNCallFuncN();
    return autoreleasedIf(a, a->initWithTarget(target, selector));
}

bool QNCallFuncN::initWithTarget(NSObject* target, SEL_CallFuncN selector) {
    // Chains to the base init with a null base selector, so only _selectorN is used, through the
    // execute below.
    if (!QNCallFunc::initWithTarget(target, nullptr)) return false;
    _selectorN = selector;
    return true;
}

unsigned long QNCallFuncN::selectorCode() const { return codeOf(_selectorN); }

QNCallFuncN* QNCallFuncN::copy() const {
    auto* a = new QNCallFuncN();
    a->initWithTarget(_targetCallback, _selectorN);
    return a;
}

void QNCallFuncN::execute() {
    Ref<NSObject> callee = _targetCallback;
    // Passes _target, the object the action runs on, which is separate from the callee that
    // receives the call.
    if (callee && _selectorN) (callee.get()->*_selectorN)(_target);
}

QNCallFuncND* QNCallFuncND::actionWithTarget(NSObject* target, SEL_CallFuncND selector, void* data) {
    auto* a = new QNCallFuncND();
    return autoreleasedIf(a, a->initWithTarget(target, selector, data));
}

bool QNCallFuncND::initWithTarget(NSObject* target, SEL_CallFuncND selector, void* data) {
    // Derives from QNCallFuncN but skips its init and goes straight to QNCallFunc's, so both
    // _selector and _selectorN stay null and _callbackMethod holds the call.
    if (!QNCallFunc::initWithTarget(target, nullptr)) return false;
    // The data pointer is stored as given. Nothing here frees or checks it, and copy() passes the
    // same pointer to the copy.
    _data = data;
    _callbackMethod = selector;
    return true;
}

unsigned long QNCallFuncND::selectorCode() const { return codeOf(_callbackMethod); }

QNCallFuncND* QNCallFuncND::copy() const {
    auto* a = new QNCallFuncND();
    a->initWithTarget(_targetCallback, _callbackMethod, _data);
    return a;
}

void QNCallFuncND::execute() {
    Ref<NSObject> callee = _targetCallback;
    if (callee && _callbackMethod) (callee.get()->*_callbackMethod)(_target, _data);
}

QNCallFuncO* QNCallFuncO::actionWithTarget(NSObject* target, SEL_CallFuncO selector, NSObject* object) {
    auto* a = new QNCallFuncO();
    return autoreleasedIf(a, a->initWithTarget(target, selector, object));
}

bool QNCallFuncO::initWithTarget(NSObject* target, SEL_CallFuncO selector, NSObject* object) {
    if (!QNCallFunc::initWithTarget(target, nullptr)) return false;
    _selectorO = selector;
    // setObject stores the object in a Ref, so the action holds it for as long as the action
    // exists.
    setObject(object);
    return true;
}

unsigned long QNCallFuncO::selectorCode() const { return codeOf(_selectorO); }

QNCallFuncO* QNCallFuncO::copy() const {
    auto* a = new QNCallFuncO();
    a->initWithTarget(_targetCallback, _selectorO, _object);
    return a;
}

void QNCallFuncO::execute() {
    Ref<NSObject> callee = _targetCallback;
    // Both callee and object are held in locals, so the callback may reset _object or drop this
    // action without either being freed during the call.
    Ref<NSObject> object = _object;
    if (callee && _selectorO) (callee.get()->*_selectorO)(object);
}

// ---- call a function object ----

QNCallBlock* QNCallBlock::actionWithBlock(Block block) {
    auto* a = new QNCallBlock();
    // The callable is taken by value and moved through to the member.
    return autoreleasedIf(a, a->initWithBlock(std::move(block)));
}
bool QNCallBlock::initWithBlock(Block block) {
    if (!QNActionInstant::init()) return false;
    _block = std::move(block);
    return true;
}
QNCallBlock* QNCallBlock::copy() const {
    auto* a = new QNCallBlock();
    // _block is passed by value, so the copy gets its own std::function holding a copy of the
    // callable.
    a->initWithBlock(_block);
    return a;
}
// Like the member-pointer actions, update ignores t and defers to execute().
void QNCallBlock::update(float) { execute(); }
void QNCallBlock::execute() {
    // A copy, so the callable survives the callback dropping this action.
    if (Block b = _block) b();
}

QNCallBlockN* QNCallBlockN::actionWithBlock(Block block) {
    auto* a = new QNCallBlockN();
    return autoreleasedIf(a, a->initWithBlock(std::move(block)));
}
bool QNCallBlockN::initWithBlock(Block block) {
    if (!QNActionInstant::init()) return false;
    _block = std::move(block);
    return true;
}
QNCallBlockN* QNCallBlockN::copy() const {
    auto* a = new QNCallBlockN();
    a->initWithBlock(_block);
    return a;
}
void QNCallBlockN::update(float) { execute(); }
void QNCallBlockN::execute() {
    // An empty std::function tests false, so an action built without a callable does nothing.
    if (Block b = _block) b(_target);
}

QNCallBlockO* QNCallBlockO::actionWithBlock(Block block, NSObject* object) {
    auto* a = new QNCallBlockO();
    return autoreleasedIf(a, a->initWithBlock(std::move(block), object));
}
bool QNCallBlockO::initWithBlock(Block block, NSObject* object) {
    if (!QNActionInstant::init()) return false;
    _block = std::move(block);
    setObject(object);
    return true;
}
QNCallBlockO* QNCallBlockO::copy() const {
    auto* a = new QNCallBlockO();
    a->initWithBlock(_block, _object);
    return a;
}
void QNCallBlockO::update(float) { execute(); }
void QNCallBlockO::execute() {
    // The object is held in a local Ref for the duration of the call, as in QNCallFuncO::execute.
    Ref<NSObject> object = _object;
    if (Block b = _block) b(object);
}
