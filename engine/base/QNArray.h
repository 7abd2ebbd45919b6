#pragma once
// The engine's ordered collection of objects: a thin class around qnArray. Owns one reference
// per element, compares by identity and checks no indexes; other classes walk `data` directly.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/support/qnArray.h"
#include "platform/foundation/NSObject.h"

class QNArray : public NSObject {
public:
    using Comparator = int (*)(NSObject*, NSObject*, void*);

    static QNArray* array();
    static QNArray* arrayWithCapacity(uint32_t capacity);
    static QNArray* arrayWithArray(QNArray* other);
    static QNArray* arrayWithNSArray(const std::vector<Ref<NSObject>>& objects);

    QNArray() = default;
    bool init();
    bool initWithCapacity(uint32_t capacity);
    bool initWithArray(QNArray* other);
    bool initWithNSArray(const std::vector<Ref<NSObject>>& objects);
    // A new owned array sharing (and retaining again) the elements.
    QNArray* copy() const;

    uint32_t count() const { return data->num; }
    uint32_t capacity() const { return data->max; }
    uint32_t indexOfObject(const NSObject* object) const { return objectArrayIndexOf(data, object); }
    NSObject* objectAtIndex(uint32_t index) const { return data->arr[index]; }
    bool containsObject(const NSObject* object) const { return objectArrayContains(data, object); }
    NSObject* lastObject() const { return data->num ? data->arr[data->num - 1] : nullptr; }
    NSObject* randomObject() const;
    // Index for a draw of the random()-style generator (0 .. 2^31 - 1); always below `count`.
    static uint32_t randomIndexForDraw(uint32_t count, long draw);
    std::vector<Ref<NSObject>> getNSArray() const;
    // Same count and the same element at every index.
    bool isEqualToArray(const QNArray* other) const;
    std::string description() const override;

    void addObject(NSObject* object) { objectArrayAppendWithResize(data, object); }
    void addObjectsFromArray(QNArray* other) { objectArrayAppendArrayWithResize(data, other->data); }
    void addObjectsFromNSArray(const std::vector<Ref<NSObject>>& objects);
    void insertObject(NSObject* object, uint32_t index) { objectArrayInsertAt(data, object, index); }
    void removeObject(NSObject* object) { objectArrayRemoveObject(data, object); }
    void removeObjectAtIndex(uint32_t index) { objectArrayRemoveAt(data, index); }
    void fastRemoveObject(NSObject* object) { objectArrayFastRemoveObject(data, object); }
    void fastRemoveObjectAtIndex(uint32_t index) { objectArrayFastRemoveAt(data, index); }
    void removeObjectsInArray(QNArray* other) { objectArrayRemoveArray(data, other->data); }
    void removeLastObject() { objectArrayRemoveAt(data, data->num - 1); }
    void removeAllObjects() { objectArrayRemoveAll(data); }
    void exchangeObject(NSObject* object1, NSObject* object2);
    void exchangeObjectAtIndex(uint32_t index1, uint32_t index2) { objectArraySwap(data, index1, index2); }
    void replaceObjectAtIndex(uint32_t index, NSObject* object);
    void reverseObjects();
    void reduceMemoryFootprint() { objectArrayShrink(data); }

    template <class T>
    void makeObjectsPerformSelector(void (T::*selector)()) { objectArrayPerformSelector(data, selector); }
    template <class T, class A>
    void makeObjectsPerformSelector(void (T::*selector)(A), A object) {
        objectArrayPerformSelectorWithObject(data, selector, object);
    }
    template <class T, class E>
    void makeObjectPerformSelectorWithArrayObjects(T* target, void (T::*selector)(E*)) {
        objectArrayPerformTargetSelector(data, selector, target);
    }

    // Comparators get pointers to two element slots, as qsort's do.
    void insertionSortUsingCFuncComparator(qnCompareFunc cmp) { arrayInsertionSort(data, cmp); }
    void mergesortLUsingCFuncComparator(qnCompareFunc cmp) {
        arrayMergeSort(data->arr, data->num, sizeof(NSObject*), cmp);
    }
    // Not stable.
    void qsortUsingCFuncComparator(qnCompareFunc cmp);
    // Stable: an element moves down while the one before it answers exactly 1.
    template <class T>
    void insertionSort(int (T::*selector)(T*));
    template <class T>
    void sortUsingSelector(int (T::*selector)(T*));
    // Merge sort through replaceObjectAtIndex; on ties the right element goes first, so equal
    // elements do not keep their order.
    void sortUsingFunction(Comparator cmp, void* context);

    NSObject** begin() const { return data->arr; }
    NSObject** end() const { return data->arr + data->num; }

    qnArray* data = nullptr;

protected:
    ~QNArray() override;
};

template <class T>
void QNArray::insertionSort(int (T::*selector)(T*)) {
    NSObject** x = data->arr;
    for (uint32_t i = 1; i < data->num; ++i) {
        for (uint32_t j = i; j > 0; --j) {
            auto* prev = static_cast<T*>(x[j - 1]);
            auto* cur = static_cast<T*>(x[j]);
            if ((prev->*selector)(cur) != 1) break;
            x[j - 1] = cur;
            x[j] = prev;
        }
    }
}

template <class T>
void QNArray::sortUsingSelector(int (T::*selector)(T*)) {
    struct Context {
        int (T::*sel)(T*);
    } ctx{selector};
    sortUsingFunction(
        [](NSObject* a, NSObject* b, void* c) {
            return (static_cast<T*>(a)->*(static_cast<Context*>(c)->sel))(static_cast<T*>(b));
        },
        &ctx);
}
