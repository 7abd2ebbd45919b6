/*
 * Implements QNArray's constructors, random pick, comparison, description and the mutating helpers
 * not inlined in its class, all over the qnArray held in data. Every init path allocates data
 * through initWithCapacity, and the methods here dereference it unchecked. The sorts work either
 * on data->arr directly or, in sortUsingFunction, by moving elements through replaceObjectAtIndex.
 */
#include "engine/base/QNArray.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Random.h"

QNArray* QNArray::array() { return arrayWithCapacity(2); }

QNArray* QNArray::arrayWithCapacity(uint32_t capacity) {
    auto* a = new QNArray();
    return autoreleasedIf(a, a->initWithCapacity(capacity));
}

QNArray* QNArray::arrayWithArray(QNArray* other) {
    auto* a = new QNArray();
    return autoreleasedIf(a, a->initWithArray(other));
}

QNArray* QNArray::arrayWithNSArray(const std::vector<Ref<NSObject>>& objects) {
    auto* a = new QNArray();
    return autoreleasedIf(a, a->initWithNSArray(objects));
}

bool QNArray::init() { return initWithCapacity(2); }

bool QNArray::initWithCapacity(uint32_t capacity) {
    data = objectArrayNew(capacity);
    return true;
}

bool QNArray::initWithArray(QNArray* other) {
    // Capacity matches the other array's count; other must not be null.
    if (!initWithCapacity(other->data->num)) return false;
    addObjectsFromArray(other);
    return true;
}

bool QNArray::initWithNSArray(const std::vector<Ref<NSObject>>& objects) {
    if (!initWithCapacity(static_cast<uint32_t>(objects.size()))) return false;
    addObjectsFromNSArray(objects);
    return true;
}

QNArray::~QNArray() { objectArrayFree(data); }

QNArray* QNArray::copy() const {
    auto* a = new QNArray();
    a->initWithArray(const_cast<QNArray*>(this));
    return a;
}

uint32_t QNArray::randomIndexForDraw(uint32_t count, long draw) {
    // r is draw / 2^31. For count 10 and draw 2147483647, the float r rounds to 1.0, the index
    // comes out 10 and is clamped to 9.
    const float r = static_cast<float>(draw) * (1.0f / 2147483648.0f);
    auto index = static_cast<uint32_t>(static_cast<float>(count) * r);
    // The float product can round up to the count itself.
    return index < count ? index : count - 1;
}

NSObject* QNArray::randomObject() const {
    if (data->num == 0) return nullptr;
    return data->arr[randomIndexForDraw(data->num, platform::qnRandom())];
}

std::vector<Ref<NSObject>> QNArray::getNSArray() const {
    std::vector<Ref<NSObject>> out;
    out.reserve(data->num);
    for (uint32_t i = 0; i < data->num; ++i) out.emplace_back(data->arr[i]);
    return out;
}

bool QNArray::isEqualToArray(const QNArray* other) const {
    if (!other || other->data->num != data->num) return false;
    for (uint32_t i = 0; i < data->num; ++i)
        if (data->arr[i] != other->data->arr[i]) return false;
    return true;
}

std::string QNArray::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(this));
    std::string s = "<" + className() + " = " + buf + "> = ( ";
    for (uint32_t i = 0; i < data->num; ++i) s += data->arr[i]->description() + ", ";
    return s + ")";
}

void QNArray::addObjectsFromNSArray(const std::vector<Ref<NSObject>>& objects) {
    // Room is made once for the whole list, so the appends need no resize.
    objectArrayEnsureExtraCapacity(data, static_cast<uint32_t>(objects.size()));
    for (const auto& o : objects) objectArrayAppend(data, o.get());
}

void QNArray::exchangeObject(NSObject* object1, NSObject* object2) {
    const uint32_t i = indexOfObject(object1);
    // The first occurrence of each is swapped; if either is absent nothing changes.
    if (i == QNNotFound) return;
    const uint32_t j = indexOfObject(object2);
    if (j == QNNotFound) return;
    objectArraySwap(data, i, j);
}

void QNArray::replaceObjectAtIndex(uint32_t index, NSObject* object) {
    // Inserting first adds the new reference before the old element, now at index + 1, is removed,
    // so replacing an element with itself never leaves it unowned.
    objectArrayInsertAt(data, object, index);
    objectArrayRemoveAt(data, index + 1);
}

void QNArray::reverseObjects() {
    if (data->num < 2) return;
    // An odd count leaves the middle in place: 5 elements give half 2, swapping 0 with 4 and 1
    // with 3.
    const uint32_t half = static_cast<uint32_t>(data->num * 0.5f);
    for (uint32_t i = 0; i < half; ++i) objectArraySwap(data, i, data->num - 1 - i);
}

void QNArray::qsortUsingCFuncComparator(qnCompareFunc cmp) {
    std::qsort(data->arr, data->num, sizeof(NSObject*), cmp);
}

void QNArray::sortUsingFunction(Comparator cmp, void* context) {
    const uint32_t n = data->num;
    if (n < 2) return;
    // Every element stays alive while replaceObjectAtIndex shuffles it through the array.
    for (uint32_t i = 0; i < n; ++i) data->arr[i]->retain();
    // A left run is at most min(h, n - h) long, never over n / 2, so this buffer always holds it.
    std::vector<NSObject*> buffer(n / 2 + 1);
    const long len = n;
    // Bottom-up merge with runs of width h aligned from the right end. For 5 elements, h = 1
    // merges [3] with [4] and [1] with [2], h = 2 merges [1..2] with [3..4], and h = 4 merges [0]
    // with [1..4].
    for (long h = 1; h < len; h *= 2) {
        for (long m = len - 1 - h; m >= 0; m -= 2 * h) {
            const long l = m - h + 1 > 0 ? m - h + 1 : 0;
            const long hi = m + h < len - 1 ? m + h : len - 1;
            const long leftLen = m - l + 1;
            // Only the left run is copied out: writes at k stay behind j, so the right run is read
            // in place before it is overwritten.
            for (long k = 0; k < leftLen; ++k) buffer[k] = data->arr[l + k];
            long i = 0, j = m + 1, k = l;
            while (i < leftLen && j <= hi) {
                NSObject* A = data->arr[j];
                NSObject* B = buffer[i];
                if (cmp(A, B, context) == 1) {
                    replaceObjectAtIndex(k, B);
                    ++i;
                } else {
                    replaceObjectAtIndex(k, A);
                    ++j;
                }
                ++k;
            }
            while (i < leftLen) replaceObjectAtIndex(k++, buffer[i++]);
        }
    }
    for (uint32_t i = 0; i < n; ++i) data->arr[i]->release();
}
