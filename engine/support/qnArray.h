#pragma once
// Plain growable arrays for per-frame lists (children, timers, actions): contiguous storage,
// doubling growth, identity search and no bounds checks. Callers keep indexes below the count
// and use the resizing forms whenever the capacity may run out.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/NSObject.h"

inline constexpr uint32_t QNNotFound = 0x7FFFFFFF;

// Holds one reference to each element.
struct qnArray {
    uint32_t num;
    uint32_t max;
    NSObject** arr;
};

qnArray* objectArrayNew(uint32_t capacity);
void objectArrayFree(qnArray* a);
void objectArrayRemoveAll(qnArray* a);
void objectArrayDoubleCapacity(qnArray* a);
void objectArrayEnsureExtraCapacity(qnArray* a, uint32_t extra);
void objectArrayShrink(qnArray* a);
uint32_t objectArrayIndexOf(const qnArray* a, const NSObject* object);
bool objectArrayContains(const qnArray* a, const NSObject* object);
void objectArrayAppend(qnArray* a, NSObject* object);
void objectArrayAppendWithResize(qnArray* a, NSObject* object);
void objectArrayAppendArray(qnArray* a, const qnArray* other);
void objectArrayAppendArrayWithResize(qnArray* a, const qnArray* other);
void objectArrayInsertAt(qnArray* a, NSObject* object, uint32_t index);
void objectArraySwap(qnArray* a, uint32_t index1, uint32_t index2);
void objectArrayRemoveAt(qnArray* a, uint32_t index);
void objectArrayFastRemoveAt(qnArray* a, uint32_t index);
void objectArrayRemoveObject(qnArray* a, const NSObject* object);
void objectArrayFastRemoveObject(qnArray* a, const NSObject* object);
void objectArrayRemoveArray(qnArray* a, const qnArray* other);

// Each element, first to last, runs the member function. The storage and count are read again
// at every step and the element is kept alive for its call, since the call may change the array.
// Elements that are not a T are skipped.
template <class T>
void objectArrayPerformSelector(qnArray* a, void (T::*selector)()) {
    for (uint32_t i = 0; i < a->num; ++i) {
        NSObject* o = a->arr[i];
        if (auto* t = dynamic_cast<T*>(o)) {
            Ref<NSObject> keep(o);
            (t->*selector)();
        }
    }
}

template <class T, class A>
void objectArrayPerformSelectorWithObject(qnArray* a, void (T::*selector)(A), A object) {
    for (uint32_t i = 0; i < a->num; ++i) {
        NSObject* o = a->arr[i];
        if (auto* t = dynamic_cast<T*>(o)) {
            Ref<NSObject> keep(o);
            (t->*selector)(object);
        }
    }
}

// The target runs the member function once per element, with the element as argument.
template <class T, class E>
void objectArrayPerformTargetSelector(qnArray* a, void (T::*selector)(E*), T* target) {
    for (uint32_t i = 0; i < a->num; ++i) {
        NSObject* o = a->arr[i];
        if (auto* e = dynamic_cast<E*>(o)) {
            Ref<NSObject> keep(o);
            (target->*selector)(e);
        }
    }
}

// qsort-style comparator: called with pointers to two elements.
using qnCompareFunc = int (*)(const void*, const void*);
// Stable ascending bottom-up merge sort; the right element goes first only when cmp(left, right) > 0.
int arrayMergeSort(void* base, size_t count, size_t elementSize, qnCompareFunc cmp);
// Stable insertion sort; an element moves down while cmp(previous, element) answers exactly 1.
void arrayInsertionSort(qnArray* a, qnCompareFunc cmp);

// Plain 32-bit values, nothing retained.
struct qnValueArray {
    uint32_t num;
    uint32_t max;
    uint32_t* arr;
};

qnValueArray* valueArrayNew(uint32_t capacity);
void valueArrayFree(qnValueArray* a);
// No capacity check: the caller has ensured room.
void valueArrayInsertAt(qnValueArray* a, uint32_t value, uint32_t index);
void valueArrayRemoveAt(qnValueArray* a, uint32_t index);
