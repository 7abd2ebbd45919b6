/*
 * Growable arrays of retained object pointers and of plain 32-bit values, plus two sorts. An
 * object array retains each object it stores and releases it on removal, so each slot owns one
 * reference. Capacity doubles through objectArrayEnsureExtraCapacity, which the WithResize and
 * insert calls use; plain appends assume room already exists. The value array never grows by
 * itself.
 */
#include "engine/support/qnArray.h"

#include <cstdlib>
#include <cstring>
#include <vector>

qnArray* objectArrayNew(uint32_t capacity) {
    // A zero capacity is raised to 1, because doubling zero would never make room.
    if (capacity == 0) capacity = 1;
    auto* a = static_cast<qnArray*>(std::malloc(sizeof(qnArray)));
    a->num = 0;
    a->max = capacity;
    a->arr = static_cast<NSObject**>(std::calloc(capacity, sizeof(NSObject*)));
    return a;
}

void objectArrayFree(qnArray* a) {
    if (!a) return;
    while (a->num > 0) a->arr[--a->num]->release();
    std::free(a->arr);
    std::free(a);
}

void objectArrayRemoveAll(qnArray* a) {
    while (a->num > 0) a->arr[--a->num]->release();
}

void objectArrayDoubleCapacity(qnArray* a) {
    a->max *= 2;
    a->arr = static_cast<NSObject**>(std::realloc(a->arr, a->max * sizeof(NSObject*)));
}

void objectArrayEnsureExtraCapacity(qnArray* a, uint32_t extra) {
    while (a->max < a->num + extra) objectArrayDoubleCapacity(a);
}

void objectArrayShrink(qnArray* a) {
    // Shrinks to exactly num slots, or to one slot for an empty array, and skips the realloc when
    // the array is already that size.
    if (a->num < a->max && !(a->num == 0 && a->max == 1)) {
        a->max = a->num ? a->num : 1;
        a->arr = static_cast<NSObject**>(std::realloc(a->arr, a->max * sizeof(NSObject*)));
    }
}

uint32_t objectArrayIndexOf(const qnArray* a, const NSObject* object) {
    for (uint32_t i = 0; i < a->num; ++i)
        if (a->arr[i] == object) return i;
    return QNNotFound;
}

bool objectArrayContains(const qnArray* a, const NSObject* object) {
    return objectArrayIndexOf(a, object) != QNNotFound;
}

// Does not grow: the caller must have made room first, as the WithResize variants do.
void objectArrayAppend(qnArray* a, NSObject* object) {
    object->retain();
    a->arr[a->num++] = object;
}

void objectArrayAppendWithResize(qnArray* a, NSObject* object) {
    objectArrayEnsureExtraCapacity(a, 1);
    objectArrayAppend(a, object);
}

void objectArrayAppendArray(qnArray* a, const qnArray* other) {
    // Appending an array to itself must stop at its original length.
    const uint32_t n = other->num;
    for (uint32_t i = 0; i < n; ++i) objectArrayAppend(a, other->arr[i]);
}

void objectArrayAppendArrayWithResize(qnArray* a, const qnArray* other) {
    // Room is made before the loop, so no reallocation happens while other's slots are being read,
    // even when other is a.
    objectArrayEnsureExtraCapacity(a, other->num);
    objectArrayAppendArray(a, other);
}

void objectArrayInsertAt(qnArray* a, NSObject* object, uint32_t index) {
    objectArrayEnsureExtraCapacity(a, 1);
    // index may equal num, which appends. Example: num 3 and index 1 move slots 1 and 2 up to
    // slots 2 and 3.
    const uint32_t tail = a->num - index;
    if (tail > 0) std::memmove(&a->arr[index + 1], &a->arr[index], tail * sizeof(NSObject*));
    object->retain();
    a->arr[index] = object;
    a->num++;
}

void objectArraySwap(qnArray* a, uint32_t index1, uint32_t index2) {
    NSObject* t = a->arr[index1];
    a->arr[index1] = a->arr[index2];
    a->arr[index2] = t;
}

void objectArrayRemoveAt(qnArray* a, uint32_t index) {
    NSObject* gone = a->arr[index];
    a->num--;
    const uint32_t tail = a->num - index;
    if (tail > 0) std::memmove(&a->arr[index], &a->arr[index + 1], tail * sizeof(NSObject*));
    // Released after the array is consistent again: the release may run code that reads it.
    gone->release();
}

void objectArrayFastRemoveAt(qnArray* a, uint32_t index) {
    NSObject* gone = a->arr[index];
    // Fills the hole with the last element, so order is not kept; removing the last element copies
    // it onto itself.
    const uint32_t last = --a->num;
    a->arr[index] = a->arr[last];
    gone->release();
}

void objectArrayRemoveObject(qnArray* a, const NSObject* object) {
    uint32_t i = objectArrayIndexOf(a, object);
    if (i != QNNotFound) objectArrayRemoveAt(a, i);
}

void objectArrayFastRemoveObject(qnArray* a, const NSObject* object) {
    uint32_t i = objectArrayIndexOf(a, object);
    if (i != QNNotFound) objectArrayFastRemoveAt(a, i);
}

void objectArrayRemoveArray(qnArray* a, const qnArray* other) {
    // Removing from the array being walked would shift elements under the loop, so that case
    // empties the array instead. Otherwise each entry of other removes only the first equal
    // pointer in a.
    if (a == other) {
        objectArrayRemoveAll(a);
        return;
    }
    for (uint32_t i = 0; i < other->num; ++i) objectArrayRemoveObject(a, other->arr[i]);
}

// Stable bottom-up merge sort: runs of width h are merged in pairs, aligned from the end so any
// short run sits at the front. Example with n = 5: h 1 merges 3-4 and 1-2, h 2 merges 1..2 with
// 3..4, and h 4 merges 0 with 1..4.
int arrayMergeSort(void* base, size_t count, size_t elementSize, qnCompareFunc cmp) {
    if (count < 2) return 0;
    auto* v = static_cast<unsigned char*>(base);
    // A left run never exceeds count / 2 elements, so tmp can hold any of them.
    std::vector<unsigned char> tmp(elementSize * (count / 2 + 1));
    const long n = static_cast<long>(count);
    for (long h = 1; h < n; h *= 2) {
        for (long m = n - 1 - h; m >= 0; m -= 2 * h) {
            const long lo = m - h + 1 > 0 ? m - h + 1 : 0;
            const long hi = m + h < n - 1 ? m + h : n - 1;
            const long leftLen = m - lo + 1;
            std::memcpy(tmp.data(), v + lo * elementSize, leftLen * elementSize);
            long i = 0, j = m + 1, k = lo;
            while (i < leftLen && j <= hi) {
                const unsigned char* left = tmp.data() + i * elementSize;
                const unsigned char* right = v + j * elementSize;
                // Ties take the left element, which keeps the sort stable. The write position k
                // never overtakes j, so the merge can fill v in place.
                if (cmp(left, right) > 0) {
                    std::memmove(v + k * elementSize, right, elementSize);
                    ++j;
                } else {
                    std::memcpy(v + k * elementSize, left, elementSize);
                    ++i;
                }
                ++k;
            }
            if (i < leftLen)
                std::memcpy(v + k * elementSize, tmp.data() + i * elementSize, (leftLen - i) * elementSize);
        }
    }
    return 0;
}

void arrayInsertionSort(qnArray* a, qnCompareFunc cmp) {
    if (a->num < 2) return;
    NSObject** x = a->arr;
    for (uint32_t i = 1; i < a->num; ++i) {
        // cmp receives pointers to the slots. Adjacent entries swap only while it answers exactly
        // 1, so equal entries keep their order.
        for (uint32_t j = i; j > 0 && cmp(&x[j - 1], &x[j]) == 1; --j) {
            NSObject* t = x[j - 1];
            x[j - 1] = x[j];
            x[j] = t;
        }
    }
}

qnValueArray* valueArrayNew(uint32_t capacity) {
    if (capacity == 0) capacity = 1;
    auto* a = static_cast<qnValueArray*>(std::malloc(sizeof(qnValueArray)));
    a->num = 0;
    a->max = capacity;
    a->arr = static_cast<uint32_t*>(std::malloc(capacity * sizeof(uint32_t)));
    return a;
}

void valueArrayFree(qnValueArray* a) {
    if (!a) return;
    a->num = 0;
    std::free(a->arr);
    std::free(a);
}

void valueArrayInsertAt(qnValueArray* a, uint32_t value, uint32_t index) {
    // No growth here: the caller keeps num below max. Inserting at num appends without a move.
    if (index != a->num)
        std::memmove(&a->arr[index + 1], &a->arr[index], (a->num - index) * sizeof(uint32_t));
    a->arr[index] = value;
    a->num++;
}

void valueArrayRemoveAt(qnValueArray* a, uint32_t index) {
    a->num--;
    if (index < a->num)
        std::memmove(&a->arr[index], &a->arr[index + 1], (a->num - index) * sizeof(uint32_t));
}
