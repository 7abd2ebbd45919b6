/*
 * Implements reference counting and per-thread autorelease pools. autorelease pushes an object
 * onto one flat thread-local list. Each nested pool remembers the list's size when it opened, and
 * draining releases entries from the back down to that mark.
 */
#include "platform/foundation/NSObject.h"

#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>
#include <vector>

void NSObject::release() {
    // fetch_sub answers the count before the decrement, so 1 means this was the last reference;
    // acq_rel makes other threads' earlier writes visible before the delete.
    if (_retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

NSObject* NSObject::autorelease() {
    NSAutoreleasePool::addObject(this);
    return this;
}

std::string NSObject::className() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // When demangling fails, the mangled name is used as it stands.
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    return name;
}

std::string NSObject::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(this));
    return "<" + className() + " = " + buf + ">";
}

namespace {
struct PoolStack {
    std::vector<NSObject*> objects;
    std::vector<size_t> marks;  // start index of each nested pool
    ~PoolStack() {
        // Thread exit: give back what is left.
        while (!objects.empty()) {
            NSObject* o = objects.back();
            objects.pop_back();
            o->release();
        }
    }
};
thread_local PoolStack tPools;

void drainFrom(size_t mark) {
    // Releasing may autorelease more objects; they land in this pool and are drained too.
    while (tPools.objects.size() > mark) {
        NSObject* o = tPools.objects.back();
        tPools.objects.pop_back();
        o->release();
    }
}
}  // namespace

// Only objects added after this mark belong to the pool; the marks stack assumes pools close in
// the reverse order they opened, as stack objects do.
NSAutoreleasePool::NSAutoreleasePool() : _mark(tPools.objects.size()) { tPools.marks.push_back(_mark); }

NSAutoreleasePool::~NSAutoreleasePool() {
    drainFrom(_mark);
    tPools.marks.pop_back();
}

void NSAutoreleasePool::addObject(NSObject* obj) {
    if (obj) tPools.objects.push_back(obj);
}

// With no nested pool open, the base pool is the whole list from index 0.
void NSAutoreleasePool::drainCurrent() { drainFrom(tPools.marks.empty() ? 0 : tPools.marks.back()); }

size_t NSAutoreleasePool::pendingCount() {
    size_t mark = tPools.marks.empty() ? 0 : tPools.marks.back();
    return tPools.objects.size() - mark;
}
