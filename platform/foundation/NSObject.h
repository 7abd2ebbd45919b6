#pragma once
// The root of every engine, framework and game object: intrusive reference counting with
// autorelease pools, as the rest of the code base assumes (see docs/ARCHITECTURE.md).
#include <atomic>
#include <cstddef>
#include <string>
#include <utility>

class NSObject {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    void retain() { _retainCount.fetch_add(1, std::memory_order_relaxed); }
    // Frees the object when the last reference goes.
    void release();
    // Hands one reference to the innermost autorelease pool of this thread.
    NSObject* autorelease();
    unsigned retainCount() const { return _retainCount.load(std::memory_order_relaxed); }

    // The class name without namespace decoration, for log lines.
    std::string className() const;
    virtual std::string description() const;

protected:
    // Only release() destroys an object; never delete one directly.
    virtual ~NSObject() = default;

private:
    std::atomic<unsigned> _retainCount{1};
};

// Typed autorelease: `return autoreleased(new QNNode())`.
template <class T>
T* autoreleased(T* obj) {
    if (obj) obj->autorelease();
    return obj;
}

// Releases an owned object that failed its initialiser and yields nullptr, or autoreleases it.
template <class T>
T* autoreleasedIf(T* obj, bool ok) {
    if (!obj) return nullptr;
    if (!ok) {
        obj->release();
        return nullptr;
    }
    obj->autorelease();
    return obj;
}

// Retaining handle for owned fields: retains on copy and assignment, releases on destruction.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : _p(p) { if (_p) _p->retain(); }
    Ref(const Ref& o) : _p(o._p) { if (_p) _p->retain(); }
    Ref(Ref&& o) noexcept : _p(std::exchange(o._p, nullptr)) {}
    template <class U>
    Ref(const Ref<U>& o) : _p(o.get()) { if (_p) _p->retain(); }
    ~Ref() { if (_p) _p->release(); }

    Ref& operator=(T* p) {
        if (p) p->retain();
        T* old = std::exchange(_p, p);
        if (old) old->release();
        return *this;
    }
    Ref& operator=(const Ref& o) { return *this = o._p; }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            T* old = std::exchange(_p, std::exchange(o._p, nullptr));
            if (old) old->release();
        }
        return *this;
    }
    Ref& operator=(std::nullptr_t) { reset(); return *this; }

    // Takes over a reference the caller already owns (e.g. from `new`), without retaining.
    static Ref adopt(T* p) { Ref r; r._p = p; return r; }

    void reset() {
        T* old = std::exchange(_p, nullptr);
        if (old) old->release();
    }
    T* get() const { return _p; }
    T* operator->() const { return _p; }
    T& operator*() const { return *_p; }
    operator T*() const { return _p; }
    explicit operator bool() const { return _p != nullptr; }

private:
    T* _p = nullptr;
};

// A stack of pools per thread. The main loop drains the outermost pool once per frame and
// after each event batch; `NSAutoreleasePool pool;` on the stack opens a nested pool.
class NSAutoreleasePool {
public:
    NSAutoreleasePool();
    ~NSAutoreleasePool();
    NSAutoreleasePool(const NSAutoreleasePool&) = delete;
    NSAutoreleasePool& operator=(const NSAutoreleasePool&) = delete;

    // Adds to the innermost pool of this thread (a per-thread base pool exists always).
    static void addObject(NSObject* obj);
    // Releases everything in the innermost pool of this thread.
    static void drainCurrent();
    // Number of objects waiting in the innermost pool.
    static size_t pendingCount();

private:
    size_t _mark;
};
