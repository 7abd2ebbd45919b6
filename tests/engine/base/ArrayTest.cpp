/*
 * Tests the engine's C-level object and value arrays, its sort helpers, and the QNArray wrapper
 * built on them. Item counts its own destruction through a shared counter and carries a sort key.
 * That lets each test check growth, element order, stability of the sorts, and that every removal
 * path releases each element exactly once. compareSlots adapts Item::compare to comparators that
 * receive pointers to array slots, and items() copies a QNArray into a vector for direct
 * comparison.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/QNArray.h"
#include "engine/support/qnArray.h"

namespace {
// Counts its frees and carries a sort key.
struct Item : NSObject {
    // freed may be null for items whose lifetime the test does not track.
    Item(int key, int* freed) : key(key), freed(freed) {}
    ~Item() override {
        if (freed) ++*freed;
    }
    // Three-way result: -1, 0 or 1.
    int compare(Item* other) { return key < other->key ? -1 : key > other->key ? 1 : 0; }
    void bump() { ++hits; }
    int key;
    int hits = 0;
    int* freed;
};

// Receives pointers to slots holding NSObject pointers, not the objects themselves, so each is
// dereferenced once before the cast.
int compareSlots(const void* a, const void* b) {
    auto* x = static_cast<Item*>(*static_cast<NSObject* const*>(a));
    auto* y = static_cast<Item*>(*static_cast<NSObject* const*>(b));
    return x->compare(y);
}

std::vector<Item*> items(QNArray* a) {
    std::vector<Item*> v;
    for (NSObject* o : *a) v.push_back(static_cast<Item*>(o));
    return v;
}
}  // namespace

TEST(ObjectArray, GrowthAndRemovalOrder) {
    qnArray* a = objectArrayNew(0);
    // A requested capacity of 0 still gets one slot.
    EXPECT_EQ(a->max, 1u);
    int freed = 0;
    Item* x[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = new Item(i, &freed);
        objectArrayAppendWithResize(a, x[i]);
        x[i]->release();
    }
    // Three appends grow the capacity 1 → 2 → 4.
    EXPECT_EQ(a->max, 4u);
    Item other(0, nullptr);
    // Lookup compares pointers, so an Item with the same key is not found.
    EXPECT_EQ(objectArrayIndexOf(a, &other), QNNotFound);  // identity, not equality

    // The extra reference keeps x[0] alive while the array drops its own during the fast removal.
    x[0]->retain();
    // A fast removal moves the last element into the hole, so [x0, x1, x2] becomes [x2, x1].
    objectArrayFastRemoveAt(a, 0);
    ASSERT_EQ(a->num, 2u);
    EXPECT_EQ(a->arr[0], x[2]);
    EXPECT_EQ(a->arr[1], x[1]);
    objectArrayInsertAt(a, x[0], 0);
    x[0]->release();
    // Removing x[0] with order kept frees it, because the array held its only reference after the
    // release above.
    objectArrayRemoveAt(a, 0);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(a->arr[0], x[2]);
    EXPECT_EQ(a->arr[1], x[1]);
    objectArrayShrink(a);
    // Shrink trims the capacity to the count, 2.
    EXPECT_EQ(a->max, 2u);
    objectArrayFree(a);
    // Freeing the array releases the two remaining items.
    EXPECT_EQ(freed, 3);
}

TEST(ValueArray, InsertAndRemove) {
    qnValueArray* v = valueArrayNew(4);
    valueArrayInsertAt(v, 1, 0);
    valueArrayInsertAt(v, 3, 1);
    // Inserting 2 at index 1 shifts 3 up, giving 1, 2, 3.
    valueArrayInsertAt(v, 2, 1);
    ASSERT_EQ(v->num, 3u);
    EXPECT_EQ(v->arr[0], 1u);
    EXPECT_EQ(v->arr[1], 2u);
    EXPECT_EQ(v->arr[2], 3u);
    valueArrayRemoveAt(v, 2);  // last: only the count drops
    EXPECT_EQ(v->num, 2u);
    valueArrayRemoveAt(v, 0);
    EXPECT_EQ(v->arr[0], 2u);
    valueArrayFree(v);
    // Freeing a null array must be harmless.
    valueArrayFree(nullptr);
}

TEST(Sorts, MergeSortIsStableAndInsertionSortNeedsExactlyOne) {
    struct Pair { int key, seq; };
    std::vector<Pair> v;
    const int keys[] = {5, 3, 5, 1, 3, 9, 0, 5, 1, 7, 3};
    for (int i = 0; i < 11; ++i) v.push_back({keys[i], i});
    // Keys are small, so subtracting them gives the sign of the comparison.
    arrayMergeSort(v.data(), v.size(), sizeof(Pair), [](const void* a, const void* b) {
        return static_cast<const Pair*>(a)->key - static_cast<const Pair*>(b)->key;
    });
    for (size_t i = 1; i < v.size(); ++i) {
        ASSERT_LE(v[i - 1].key, v[i].key);
        if (v[i - 1].key == v[i].key) {
            // Equal keys must keep their original order, checked through seq.
            EXPECT_LT(v[i - 1].seq, v[i].seq);
        }
    }

    int freed = 0;
    qnArray* a = objectArrayNew(4);
    for (int k : {3, 1, 2, 1}) {
        auto* it = new Item(k, &freed);
        // hits stores each item's insertion index, so the result shows the order of the two items
        // with key 1.
        it->hits = a->num;
        objectArrayAppend(a, it);
        it->release();
    }
    arrayInsertionSort(a, compareSlots);
    std::vector<int> got;
    for (uint32_t i = 0; i < a->num; ++i) got.push_back(static_cast<Item*>(a->arr[i])->key * 10 + static_cast<Item*>(a->arr[i])->hits);
    // Keys 3, 1, 2, 1 with indexes 0 to 3 sort to (1,1), (1,3), (2,2), (3,0), which encodes to 11,
    // 13, 22, 30 with the two 1s kept in insertion order.
    EXPECT_EQ(got, (std::vector<int>{11, 13, 22, 30}));
    // A comparator answering 2 for "greater" moves nothing.
    arrayInsertionSort(a, [](const void* x, const void* y) { return -2 * compareSlots(x, y); });
    // The reversed comparator would put 3 first, but values of ±2 are not taken as "greater", so
    // key 1 stays at the front.
    EXPECT_EQ(static_cast<Item*>(a->arr[0])->key, 1);
    objectArrayFree(a);
    EXPECT_EQ(freed, 4);
}

TEST(QNArray, ReleasesEachElementOnceThroughEveryRemovalPath) {
    using Op = std::function<void(QNArray*, std::vector<Item*>&)>;
    struct Case {
        const char* name;
        Op op;
        int freedAfterOp;
    } cases[] = {
        {"removeObject", [](QNArray* a, auto& x) { a->removeObject(x[1]); }, 1},
        {"removeObjectAtIndex", [](QNArray* a, auto&) { a->removeObjectAtIndex(0); }, 1},
        {"fastRemoveObject", [](QNArray* a, auto& x) { a->fastRemoveObject(x[0]); }, 1},
        {"fastRemoveObjectAtIndex", [](QNArray* a, auto&) { a->fastRemoveObjectAtIndex(2); }, 1},
        {"removeLastObject", [](QNArray* a, auto&) { a->removeLastObject(); }, 1},
        {"removeAllObjects", [](QNArray* a, auto&) { a->removeAllObjects(); }, 3},
        {"removeObjectsInArray",
         [](QNArray* a, auto& x) {
             QNArray* b = QNArray::array();
             b->addObject(x[0]);
             b->addObject(x[2]);
             a->removeObjectsInArray(b);
         },
         0},  // b still holds them until the pool drains
        {"replaceObjectAtIndex",
         [](QNArray* a, auto& x) { a->replaceObjectAtIndex(1, x[1]); }, 0},  // same object: stays alive
        {"copy",
         [](QNArray* a, auto&) {
             QNArray* c = a->copy();
             c->release();
         },
         0},
    };
    for (const auto& c : cases) {
        int freed = 0;
        {
            // Each case gets its own pool, so autoreleased arrays and objects go away before the
            // final count.
            NSAutoreleasePool pool;
            QNArray* a = QNArray::array();
            std::vector<Item*> x;
            for (int i = 0; i < 3; ++i) {
                x.push_back(new Item(i, &freed));
                a->addObject(x.back());
                x.back()->release();
            }
            // QNArray::array() is autoreleased. The extra reference keeps a alive through the
            // drain below, so only the operation's releases are counted.
            a->retain();
            c.op(a, x);
            NSAutoreleasePool::drainCurrent();
            int expected = c.freedAfterOp;
            // Draining also frees b, the only remaining holder of x[0] and x[2], so two are freed
            // by now.
            if (std::string(c.name) == "removeObjectsInArray") expected = 2;
            EXPECT_EQ(freed, expected) << c.name;
            a->release();
        }
        // Releasing a frees every element that is left, so each case ends with all three freed
        // once.
        EXPECT_EQ(freed, 3) << c.name;
    }
}

TEST(QNArray, OrderChanges) {
    NSAutoreleasePool pool;
    int freed = 0;
    QNArray* a = QNArray::array();
    // A new array starts with capacity 2, and five adds grow it 2 → 4 → 8.
    EXPECT_EQ(a->capacity(), 2u);
    std::vector<Item*> x;
    for (int i = 0; i < 5; ++i) {
        x.push_back(autoreleased(new Item(i, &freed)));
        a->addObject(x.back());
    }
    EXPECT_EQ(a->capacity(), 8u);
    a->reverseObjects();
    EXPECT_EQ(items(a), (std::vector<Item*>{x[4], x[3], x[2], x[1], x[0]}));
    Item absent(9, nullptr);
    // Exchanging with an object that is not in the array changes nothing.
    a->exchangeObject(x[4], &absent);
    EXPECT_EQ(a->objectAtIndex(0), x[4]);
    a->exchangeObject(x[4], x[0]);
    EXPECT_EQ(a->objectAtIndex(0), x[0]);
    EXPECT_EQ(a->lastObject(), x[4]);
    // The same object may appear twice. indexOfObject finds its first position.
    a->insertObject(x[2], 1);
    EXPECT_EQ(a->count(), 6u);
    EXPECT_EQ(a->indexOfObject(x[2]), 1u);

    QNArray* one = QNArray::array();
    one->addObject(x[0]);
    // Reversing a single-element array leaves it as it is.
    one->reverseObjects();
    EXPECT_EQ(one->objectAtIndex(0), x[0]);

    a->makeObjectsPerformSelector(&Item::bump);
    // x[2] is held twice after the insert above, so it receives the selector twice.
    EXPECT_EQ(x[2]->hits, 2);
}

TEST(QNArray, SortsAndTheirStability) {
    NSAutoreleasePool pool;
    Item* a1 = autoreleased(new Item(1, nullptr));
    Item* b = autoreleased(new Item(2, nullptr));
    Item* a2 = autoreleased(new Item(1, nullptr));
    auto fill = [&] {
        QNArray* a = QNArray::array();
        for (Item* i : {a1, b, a2}) a->addObject(i);
        return a;
    };
    QNArray* s = fill();
    s->sortUsingSelector(&Item::compare);
    // Items a1 and a2 both have key 1, and this sort puts the later one first.
    EXPECT_EQ(items(s), (std::vector<Item*>{a2, a1, b}));  // ties swap in this sort
    QNArray* i = fill();
    i->insertionSort(&Item::compare);
    EXPECT_EQ(items(i), (std::vector<Item*>{a1, a2, b}));
    QNArray* m = fill();
    m->mergesortLUsingCFuncComparator(compareSlots);
    EXPECT_EQ(items(m), (std::vector<Item*>{a1, a2, b}));
    // Each of the three arrays holds one reference, and the autorelease pool holds the creating
    // one.
    EXPECT_EQ(a1->retainCount(), 4u);  // pool + three arrays, nothing leaked by the sorts
}

TEST(QNArray, EqualityAndRandomPickStayInBounds) {
    NSAutoreleasePool pool;
    Item* x = autoreleased(new Item(0, nullptr));
    Item* y = autoreleased(new Item(1, nullptr));
    QNArray* a = QNArray::array();
    QNArray* b = QNArray::array();
    a->addObject(x);
    a->addObject(y);
    b->addObject(x);
    // One array being a prefix of the other is not equality, in either direction.
    EXPECT_FALSE(a->isEqualToArray(b));
    EXPECT_FALSE(b->isEqualToArray(a));
    EXPECT_FALSE(QNArray::array()->isEqualToArray(a));
    b->addObject(y);
    EXPECT_TRUE(a->isEqualToArray(b));

    // The cases fit index = floor(count × draw / 2^31). For example, 2 × 1073741824 / 2^31 = 1,
    // and 3 × 2147483600 / 2^31 ≈ 2.99999998, which gives 2. The largest draw still lands on count
    // − 1.
    struct Case { uint32_t count; long draw; uint32_t want; } cases[] = {
        {2, 0, 0}, {2, 1073741700, 0}, {2, 1073741824, 1}, {2, 2147483647, 1}, {1000, 2147483647, 999},
        {3, 2147483600, 2},
    };
    for (auto c : cases) EXPECT_EQ(QNArray::randomIndexForDraw(c.count, c.draw), c.want) << c.count << " " << c.draw;
    // An empty array gives null instead of an index.
    EXPECT_EQ(QNArray::array()->randomObject(), nullptr);
    NSObject* r = a->randomObject();
    EXPECT_TRUE(r == x || r == y);
}
