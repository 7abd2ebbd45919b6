#include "platform/foundation/BinaryPropertyList.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Byte = unsigned char;

// ---- what built values cost ---------------------------------------------------------------------
// Close to what the values hold resident: libstdc++ keeps up to 15 characters inside the string, a
// heap block carries 16 bytes of its own and rounds up to 16, and a map node adds its links.
constexpr uint64_t kHeapOverhead = 16;
constexpr uint64_t kSlotBytes = sizeof(PlistValue);
constexpr uint64_t kEntryBytes = sizeof(PlistValue::Dict::value_type) + 32 + kHeapOverhead;

constexpr uint64_t heapBytes(uint64_t n) { return n == 0 ? 0 : ((n + 15) & ~uint64_t(15)) + kHeapOverhead; }
constexpr uint64_t textBytes(uint64_t length) { return length < 16 ? 0 : heapBytes(length + 1); }
// A text or data built once and shared by every value naming it: the reader's entry for it while
// building, the block holding it with its counts.
struct SharedLeaf {
    uint64_t index;
    std::shared_ptr<const void> value;
};
constexpr uint64_t kShareBytes = heapBytes(16 + std::max(sizeof(std::string), sizeof(PlistValue::Data))) + sizeof(SharedLeaf);

// The UTF-8 bytes of one UTF-16 unit: each half of a pair gives two of its four.
unsigned utf8Bytes(unsigned unit) { return unit < 0x80 ? 1 : unit < 0x800 || (unit >= 0xD800 && unit <= 0xDFFF) ? 2 : 3; }

uint64_t bigEndian(const Byte* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// ---- objects ------------------------------------------------------------------------------------

enum class Kind : uint8_t { Bool, Integer, Real, Date, Data, Ascii, Utf16, Uid, Array, Dict };

bool isContainer(Kind k) { return k == Kind::Array || k == Kind::Dict; }

// One object as its marker and length give it: `body` is what follows them; `length` is the bytes of
// a number, date or UID, the units of text, the bytes of data, or a container's entries.
struct Object {
    Kind kind = Kind::Bool;
    const Byte* body = nullptr;
    uint64_t length = 0;
    bool truth = false;
};

struct Integer {
    uint64_t bits = 0;
    bool isUnsigned = false;  // past INT64_MAX, from sixteen bytes
};

class Reader {
public:
    // The walk's stack, then building's: what a read takes whatever the list holds.
    static constexpr uint64_t ownBytes();

    Reader(const char* bytes, size_t size, size_t budget, size_t nodeBudget = SIZE_MAX)
        : _b(reinterpret_cast<const Byte*>(bytes)), _size(size), _budget(budget), _nodeBudget(nodeBudget) {}

    std::optional<PlistValue> read(std::string* error, size_t* charged) {
        std::optional<PlistValue> value;
        if (trailer() && measure()) {
            if (_repeated) chooseShared();
            // The walk's tables go before building, which needs only what is shared.
            release(_height), release(_nodes), release(_text);
            value = build();
            if (charged) *charged = size_t(_charged);
        }
        if (!value && error) *error = _why;
        return value;
    }

private:
    // What the walk keeps on its stack for each container it is inside.
    struct WalkFrame {
        uint64_t index;
        Object o;
        uint64_t slot;  // what the parent pays to hold it
        uint64_t next = 0;
        uint64_t nodes = 0;
        uint64_t text = 0;
        unsigned height = 0;
    };
    // What building keeps on its stack for each container it is inside.
    struct BuildFrame {
        Object o;
        PlistValue value;
        uint64_t next = 0;
        uint64_t key = 0;  // the object of the key whose value is being built
    };
    // The reader's own memory: the walk's tables (an entry an object) and its stack, then the
    // building's stack with the values. Each stack holds every level a list may nest.
    static constexpr uint64_t kTableBytes = sizeof(uint8_t) + sizeof(uint16_t) + 2 * sizeof(uint64_t);
    static constexpr uint64_t kWalkStackBytes = (kPlistMaxDepth + 1) * sizeof(WalkFrame);
    static constexpr uint64_t kBuildStackBytes = (kPlistMaxDepth + 1) * sizeof(BuildFrame);

    template <class T>
    static void release(std::vector<T>& v) {
        std::vector<T>().swap(v);
    }

    bool fail(const char* why) {
        _why = why;
        return false;
    }

    bool trailer() {
        if (_size < 8 + 32) return fail("not a complete property list");
        if (std::memcmp(_b, "bplist00", 8) != 0) return fail("not a property list");
        const Byte* t = _b + _size - 32;
        _offsetSize = t[6];
        _refSize = t[7];
        _count = bigEndian(t + 8, 8);
        _top = bigEndian(t + 16, 8);
        _table = bigEndian(t + 24, 8);
        const uint64_t body = _size - 32;
        // Every object takes at least its marker byte, at its own offset.
        if (_offsetSize < 1 || _offsetSize > 8 || _refSize < 1 || _refSize > 8 || _count == 0 || _top >= _count ||
            _table <= 8 || _table > body || _count > (body - _table) / _offsetSize || _count > _table - 8)
            return fail("a damaged object table");
        return true;
    }

    // The integer object at `p`, as its marker 0x1n gives it: 2^n bytes, big-endian. One, two and
    // four bytes are unsigned, eight two's complement; sixteen bytes must hold a 64-bit value (a high
    // half of zeros, or of ones under a negative low half), and wider ones are refused. Every count
    // and every integer value is read here, so none is read at another width than the one used.
    // `p` moves past the object.
    bool integer(const Byte*& p, Integer& out) {
        if (p >= _b + _table || (*p >> 4) != 0x1 || (*p & 0xF) > 4) return fail("a damaged value");
        const uint64_t width = uint64_t(1) << (*p & 0xF);
        if (uint64_t(_b + _table - p) - 1 < width) return fail("a damaged value");
        const Byte* v = p + 1;
        p += 1 + width;
        if (width < 16) {
            out = {bigEndian(v, size_t(width)), false};
            return true;
        }
        const uint64_t high = bigEndian(v, 8);
        const uint64_t low = bigEndian(v + 8, 8);
        if (high == 0) {
            out = {low, low > uint64_t(INT64_MAX)};
            return true;
        }
        if (high == UINT64_MAX && low > uint64_t(INT64_MAX)) {
            out = {low, false};
            return true;
        }
        return fail("a number wider than 64 bits");
    }

    // Object `index` of the offset table as its marker gives it, its bytes all before the table.
    bool object(uint64_t index, Object& o) {
        const uint64_t off = bigEndian(_b + _table + index * _offsetSize, _offsetSize);
        if (off < 8 || off >= _table) return fail("a damaged object table");
        const Byte* p = _b + off;
        const Byte* end = _b + _table;
        const unsigned high = *p >> 4, low = *p & 0xF;
        auto fixed = [&](Kind kind, uint64_t width) {
            o = {kind, p + 1, width};
            return uint64_t(end - p) - 1 >= width || fail("a damaged value");
        };
        auto counted = [&](Kind kind, uint64_t unit) {
            const Byte* q = p + 1;
            uint64_t n = low;
            if (low == 0xF) {
                Integer count;
                if (!integer(q, count)) return false;
                n = count.bits;
            }
            if (n > uint64_t(end - q) / unit) return fail(isContainer(kind) ? "a damaged object table" : "a damaged value");
            o = {kind, q, n};
            return true;
        };
        switch (high) {
            case 0x0:
                if (low != 0x8 && low != 0x9) return fail("a damaged value");
                o = {Kind::Bool, p + 1, 0, low == 0x9};
                return true;
            case 0x1:
                if (low > 4) return fail("a damaged value");
                return fixed(Kind::Integer, uint64_t(1) << low);
            case 0x2:
                if (low != 2 && low != 3) return fail("a damaged value");
                return fixed(Kind::Real, uint64_t(1) << low);
            case 0x3:
                if (low != 3) return fail("a damaged value");
                return fixed(Kind::Date, 8);
            case 0x4: return counted(Kind::Data, 1);
            case 0x5: return counted(Kind::Ascii, 1);
            case 0x6: return counted(Kind::Utf16, 2);
            case 0x8: return fixed(Kind::Uid, low + 1);
            case 0xA:
            case 0xC: return counted(Kind::Array, _refSize);  // a set reads as an array
            case 0xD: return counted(Kind::Dict, 2 * _refSize);
            default: return fail("a damaged value");
        }
    }

    uint64_t ref(const Object& o, uint64_t i) const { return bigEndian(o.body + i * _refSize, _refSize); }

    // UTF-16 code unit `i` of a text.
    unsigned unit(const Object& o, uint64_t i) const { return (unsigned(o.body[2 * i]) << 8) | o.body[2 * i + 1]; }

    // Checks a leaf's contents and gives the heap bytes it takes once built.
    bool leafCost(const Object& o, uint64_t& cost) {
        cost = 0;
        switch (o.kind) {
            case Kind::Integer:
                if (o.length == 16) {
                    const Byte* p = o.body - 1;
                    Integer unused;
                    return integer(p, unused);
                }
                return true;
            case Kind::Uid:
                // A reference is an index into an archive's objects: 32 bits, never cut short.
                for (uint64_t i = 0; i + 4 < o.length; ++i)
                    if (o.body[i] != 0) return fail("a damaged value");
                return true;
            case Kind::Data: cost = heapBytes(o.length); return true;
            case Kind::Ascii: {
                // A NUL, or a byte past ASCII: writers put such text as UTF-16, so these bytes are no
                // text at all. One pass without branches, the reason looked for only on a refusal.
                bool bad = false;
                for (uint64_t i = 0; i < o.length; ++i) bad |= Byte(o.body[i] - 1) >= 0x7F;
                if (bad)
                    return fail(std::memchr(o.body, 0, o.length) ? "a string holds a NUL character"
                                                                 : "text that is not ASCII");
                cost = textBytes(o.length);
                return true;
            }
            case Kind::Utf16: {
                uint64_t utf8 = 0;
                for (uint64_t i = 0; i < o.length; ++i) {
                    const unsigned u = (unsigned(o.body[2 * i]) << 8) | o.body[2 * i + 1];
                    if (u == 0) return fail("a string holds a NUL character");
                    if (u >= 0xD800 && u <= 0xDBFF) {
                        const unsigned next = i + 1 < o.length ? (unsigned(o.body[2 * i + 2]) << 8) | o.body[2 * i + 3] : 0;
                        if (next < 0xDC00 || next > 0xDFFF) return fail("text that is not UTF-16");
                        utf8 += 4;
                        ++i;
                    } else if (u >= 0xDC00 && u <= 0xDFFF) {
                        return fail("text that is not UTF-16");
                    } else {
                        utf8 += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
                    }
                }
                cost = textBytes(utf8);
                return true;
            }
            default: return true;
        }
    }

    // Walks everything the root reaches, each object once, with an explicit stack: the depth, loops
    // and what the values will cost, charged at every reference to an object (building copies a
    // shared container once per reference; a shared text or data, value or key, it builds once,
    // but charges as copies all the same, see chooseShared). Past the budget the walk stops at
    // once. The walk's own memory is charged before it is taken, and building's stack beside the
    // values.
    bool measure() {
        if (_count > (_budget - std::min(_budget, kWalkStackBytes)) / kTableBytes || _budget < kBuildStackBytes)
            return fail("too many objects");
        // Building keeps the state table, to find what is shared.
        if (_budget - kBuildStackBytes < _count) return fail("too many objects");
        const uint64_t budget = _budget - kBuildStackBytes - _count;
        _state.assign(_count, kUnseen);
        _height.assign(_count, 0);
        _nodes.assign(_count, 0);
        _text.assign(_count, 0);
        std::vector<WalkFrame> stack;
        stack.reserve(kPlistMaxDepth + 1);
        uint64_t rootNodes = 0, rootText = 0;
        // Charges `index` (just finished or seen before) to the frame on top, or to the root.
        auto charge = [&](uint64_t index, uint64_t slot) {
            uint64_t& nodes = stack.empty() ? rootNodes : stack.back().nodes;
            uint64_t& text = stack.empty() ? rootText : stack.back().text;
            if (!stack.empty()) stack.back().height = std::max(stack.back().height, unsigned(_height[index]) + 1);
            nodes = std::min(nodes + slot + _nodes[index], budget + 1);
            // Still charged at every reference, as if each were a copy: the bound holds however the
            // values are built.
            text = std::min(text + _text[index], budget + 1);
            // Building also keeps the texts it converted last.
            const uint64_t converted = std::min(_utf16, kConverted * _widestUtf16);
            if (nodes + text + converted <= budget && nodes <= _nodeBudget) return true;
            return fail(text > nodes && nodes <= _nodeBudget ? "too much shared text or data" : "too many shared objects");
        };
        // Reaches `index` at `depth`: a leaf or an empty container is done at once, a container is
        // opened. `slot` is what the parent pays to hold it.
        auto reach = [&](uint64_t index, uint64_t depth, uint64_t slot, bool mustBeText) {
            if (index >= _count) return fail("a damaged object table");
            if (_state[index] == kOpen) return fail("an object that contains itself");
            if (_state[index] == kUnseen) {
                Object o;
                if (!object(index, o)) return false;
                if (depth > uint64_t(kPlistMaxDepth)) return fail("nested too deeply");
                if (isContainer(o.kind) && o.length != 0) {
                    if (mustBeText) return fail("a damaged value");
                    _state[index] = kOpen;
                    stack.push_back({index, o, slot});
                    return true;
                }
                if (mustBeText && o.kind != Kind::Ascii && o.kind != Kind::Utf16) return fail("a damaged value");
                uint64_t cost = 0;
                if (!leafCost(o, cost)) return false;
                _state[index] = kOnce;
                _text[index] = cost;
                if (o.kind == Kind::Utf16) _utf16 += cost, _widestUtf16 = std::max(_widestUtf16, cost);
            } else {
                if (mustBeText) {
                    Object o;
                    if (!object(index, o)) return false;
                    if (o.kind != Kind::Ascii && o.kind != Kind::Utf16) return fail("a damaged value");
                }
                if (depth + _height[index] > uint64_t(kPlistMaxDepth)) return fail("nested too deeply");
                // Named again, as a key or a value: built once more, and so is all it holds (a
                // count at three stays).
                if (_state[index] < kMany) addPaths(index, 1, stack);
            }
            return charge(index, slot);
        };
        if (!reach(_top, 0, kSlotBytes, false)) return false;
        while (!stack.empty()) {
            WalkFrame& f = stack.back();
            const uint64_t entries = f.o.kind == Kind::Dict ? 2 * f.o.length : f.o.length;
            if (f.next == entries) {
                const WalkFrame done = f;
                stack.pop_back();
                // Its ancestors are open, each reached one way: so far it is too.
                _state[done.index] = kOnce;
                _height[done.index] = uint16_t(done.height);
                _nodes[done.index] = done.nodes;
                _text[done.index] = done.text;
                if (!charge(done.index, done.slot)) return false;
                continue;
            }
            const uint64_t child = ref(f.o, f.next);
            const bool key = f.o.kind == Kind::Dict && f.next < f.o.length;
            const uint64_t depth = stack.size();
            ++f.next;
            // A key is text held by its entry; a value is held in an array slot or an entry.
            const uint64_t slot = key ? 0 : f.o.kind == Kind::Dict ? kEntryBytes : kSlotBytes;
            if (!reach(child, depth, slot, key)) return false;
        }
        _charged = rootNodes + rootText;
        return true;
    }

    // `index`, done, is reached `more` more ways, so it will be built that many more times, and all
    // it holds with it, a dictionary's keys too: the count goes down to its leaves. Counts stop at
    // three, all that sharing asks, so each container passes its count on at most twice. The walk's
    // stack has room for the levels below `index` (the depth was checked), so this takes no memory of
    // its own.
    void addPaths(uint64_t index, unsigned more, std::vector<WalkFrame>& stack) {
        auto raise = [&](uint64_t i, unsigned by) {
            const unsigned before = _state[i] - kOnce + 1;
            const unsigned after = std::min(before + by, 3u);
            _state[i] = uint8_t(kOnce - 1 + after);
            _repeated |= after >= 2;
            return after - before;
        };
        // Containers hold at least one value, so only they have nodes of their own.
        auto push = [&](uint64_t i, unsigned by) {
            Object o;
            object(i, o);
            stack.push_back({i, o, by});
        };
        const size_t base = stack.size();
        if (const unsigned by = raise(index, more); by != 0 && _nodes[index] != 0) push(index, by);
        while (stack.size() > base) {
            WalkFrame& f = stack.back();
            if (f.next == (f.o.kind == Kind::Dict ? 2 * f.o.length : f.o.length)) {
                stack.pop_back();
                continue;
            }
            const uint64_t child = ref(f.o, f.next++);
            if (const unsigned by = raise(child, unsigned(f.slot)); by != 0 && _nodes[child] != 0) push(child, by);
        }
    }

    // A text or data on the heap that will be built more than once, as a value or a dictionary's
    // key, is built once and shared when the copies the walk charged for it hold what sharing
    // takes: every reference is still charged as a copy, so what is built stays within what was
    // charged, and no list reads less than it did with copies. Short ones named only twice stay two
    // copies.
    void chooseShared() {
        auto shares = [&](uint64_t i) {
            return _state[i] >= kTwice && _nodes[i] == 0 && _text[i] != 0 &&
                   uint64_t(_state[i] - kOnce) * _text[i] >= kShareBytes;
        };
        size_t n = 0;
        for (uint64_t i = 0; i < _count; ++i) n += shares(i);
        _shared.reserve(n);
        for (uint64_t i = 0; i < _count; ++i) {
            if (shares(i)) {
                _state[i] = kShared;
                _shared.push_back({i, nullptr});
            }
        }
    }

    // UTF-16 is written into a string of exactly its UTF-8 length, as the walk charged it: grown as
    // it is written, it would take up to twice that.
    std::string text(const Object& o) const {
        if (o.kind == Kind::Ascii) return std::string(reinterpret_cast<const char*>(o.body), o.length);
        size_t length = 0;
        for (uint64_t i = 0; i < o.length; ++i) length += utf8Bytes(unit(o, i));
        std::string s(length, '\0');
        char* out = s.data();
        for (uint64_t i = 0; i < o.length; ++i) {
            uint32_t c = unit(o, i);
            if (c >= 0xD800 && c <= 0xDBFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (unit(o, i + 1) - 0xDC00);
                ++i;
            }
            if (c < 0x80) {
                *out++ = char(c);
            } else if (c < 0x800) {
                *out++ = char(0xC0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                *out++ = char(0xE0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
            } else {
                *out++ = char(0xF0 | (c >> 18));
                *out++ = char(0x80 | ((c >> 12) & 0x3F));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
            }
        }
        return s;
    }

    // A UTF-16 key or value built more than once but not shared, converted once while it is among
    // the last few converted and copied after: a dictionary whose keys name one short text costs
    // what copying it does, as ASCII. A few, so that naming several in turn gains little; the walk
    // charges them. Objects may overlap: the same bytes are the same text only at the same length.
    std::string converted(const Object& o) {
        for (const Converted& c : _converted)
            if (c.body == o.body && c.length == o.length) return c.text;
        Converted& c = _converted[_nextConverted++ % kConverted];
        std::string().swap(c.text);
        c.body = o.body;
        c.length = o.length;
        c.text = text(o);
        return c.text;
    }

    // A leaf the walk has checked.
    PlistValue leaf(const Object& o) {
        switch (o.kind) {
            case Kind::Bool: return PlistValue(o.truth);
            case Kind::Integer: {
                const Byte* p = o.body - 1;
                Integer i;
                integer(p, i);
                if (i.isUnsigned) return PlistValue(i.bits);
                // One to four bytes never reach the sign bit; eight and sixteen are two's complement.
                return PlistValue(static_cast<int64_t>(i.bits));
            }
            case Kind::Real:
                if (o.length == 4) {
                    const uint32_t bits = uint32_t(bigEndian(o.body, 4));
                    float f;
                    std::memcpy(&f, &bits, sizeof f);
                    return PlistValue(double(f));
                }
                [[fallthrough]];
            case Kind::Date: {
                const uint64_t bits = bigEndian(o.body, 8);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                if (o.kind == Kind::Date) return PlistValue(PlistDate{d});
                return PlistValue(d);
            }
            case Kind::Data: return PlistValue(PlistValue::Data(o.body, o.body + o.length));
            case Kind::Ascii: return PlistValue(text(o));
            case Kind::Utf16: return PlistValue(text(o));
            case Kind::Uid: return PlistValue(PlistUid{uint32_t(bigEndian(o.body, size_t(o.length)))});
            case Kind::Array: return PlistValue::makeArray();
            case Kind::Dict: return PlistValue::makeDict();
        }
        return PlistValue();
    }

    // A leaf chosen to be shared: built at its first reference, shared after, a text by keys and
    // values alike.
    std::shared_ptr<const void>& shared(uint64_t index) {
        return std::lower_bound(_shared.begin(), _shared.end(), index,
                                [](const SharedLeaf& entry, uint64_t i) { return entry.index < i; })
            ->value;
    }
    PlistValue::SharedString sharedText(uint64_t index, const Object& o) {
        std::shared_ptr<const void>& value = shared(index);
        if (!value) value = std::make_shared<const std::string>(text(o));
        return std::static_pointer_cast<const std::string>(value);
    }
    PlistValue sharedLeaf(uint64_t index, const Object& o) {
        if (o.kind != Kind::Data) return PlistValue(sharedText(index, o));
        std::shared_ptr<const void>& value = shared(index);
        if (!value) value = std::make_shared<const PlistValue::Data>(o.body, o.body + o.length);
        return PlistValue(std::static_pointer_cast<const PlistValue::Data>(value));
    }

    // A leaf the walk has checked, shared or converted once where it is built more than once.
    PlistValue leafAt(uint64_t index, const Object& o) {
        if (_state[index] == kShared) return sharedLeaf(index, o);
        if (o.kind == Kind::Utf16 && _state[index] >= kTwice) return PlistValue(converted(o));
        return leaf(o);
    }

    // A key the walk has checked, as leafAt builds a text.
    PlistKey keyAt(uint64_t index, const Object& o) {
        if (_state[index] == kShared) return PlistKey(sharedText(index, o));
        if (o.kind == Kind::Utf16 && _state[index] >= kTwice) return PlistKey(converted(o));
        return PlistKey(text(o));
    }

    // An entry of a dictionary being built, its key made as it goes in. Writers put keys in order:
    // each goes last, found without a search.
    void insert(PlistValue::Dict& d, uint64_t keyIndex, PlistValue&& v) {
        Object key;
        object(keyIndex, key);
        d.insert_or_assign(d.end(), keyAt(keyIndex, key), std::move(v));
    }

    // Builds what the walk measured, with an explicit stack; a shared container is built once for
    // each reference, as the walk charged it, a shared text or data once for all, keys too.
    std::optional<PlistValue> build() {
        using Frame = BuildFrame;
        std::vector<Frame> stack;
        stack.reserve(kPlistMaxDepth + 1);
        auto open = [&](uint64_t index, PlistValue* leafOut) {
            Object o;
            object(index, o);
            if (!isContainer(o.kind) || o.length == 0) {
                *leafOut = leafAt(index, o);
                return false;
            }
            Frame f{o, leaf(o), 0, 0};
            if (PlistValue::Array* a = f.value.array()) a->reserve(o.length);
            stack.push_back(std::move(f));
            return true;
        };
        auto attach = [this](Frame& parent, PlistValue&& v) {
            if (PlistValue::Array* a = parent.value.array()) {
                a->push_back(std::move(v));
            } else {
                insert(*parent.value.dict(), parent.key, std::move(v));
            }
        };
        PlistValue value;
        if (!open(_top, &value)) return value;
        while (true) {
            Frame& f = stack.back();
            if (f.next == f.o.length) {
                PlistValue done = std::move(f.value);
                stack.pop_back();
                if (stack.empty()) return done;
                attach(stack.back(), std::move(done));
                continue;
            }
            uint64_t child = ref(f.o, f.next);
            if (f.o.kind == Kind::Dict) {
                f.key = child;
                child = ref(f.o, f.o.length + f.next);
            }
            ++f.next;
            if (!open(child, &value)) attach(f, std::move(value));
        }
    }

    const Byte* _b;
    uint64_t _size;
    uint64_t _offsetSize = 0, _refSize = 0, _count = 0, _top = 0, _table = 0;
    uint64_t _budget;
    uint64_t _nodeBudget;
    static constexpr uint64_t kConverted = 8;
    struct Converted {
        const Byte* body = nullptr;
        uint64_t length = 0;
        std::string text;
    };
    std::array<Converted, kConverted> _converted;
    uint64_t _nextConverted = 0;
    uint64_t _utf16 = 0, _widestUtf16 = 0;  // the UTF-16 texts' costs, each counted once, and the largest
    uint64_t _charged = 0;  // what the values built take, as the walk charged them
    // An object is unseen, open while the walk is inside it, or done and reached (as a key or a
    // value) one, two or three ways or more; after the walk, a leaf may be chosen to be shared.
    enum : uint8_t { kUnseen, kOpen, kOnce, kTwice, kMany, kShared };
    std::vector<uint8_t> _state;
    bool _repeated = false;  // something is reached more than one way
    // The leaves chosen to be shared, by object, and their values once built.
    std::vector<SharedLeaf> _shared;
    std::vector<uint16_t> _height;
    std::vector<uint64_t> _nodes, _text;
    std::string _why;
};

constexpr uint64_t Reader::ownBytes() { return std::max(kWalkStackBytes, kBuildStackBytes); }

}  // namespace

std::optional<PlistValue> parseBinaryPlist(const std::string& bytes, std::string* error) {
    return Reader(bytes.data(), bytes.size(), plistReadBudget(bytes.size())).read(error, nullptr);
}

std::optional<PlistValue> parseBinaryPlist(const char* bytes, size_t size, size_t budget, size_t* charged,
                                           std::string* error) {
    return Reader(bytes, size, budget).read(error, charged);
}

std::optional<PlistValue> parseBinaryPlist(const char* bytes, size_t size, size_t budget, size_t nodeBudget,
                                           size_t* charged, std::string* error) {
    return Reader(bytes, size, budget, nodeBudget).read(error, charged);
}

size_t binaryPlistReaderBytes() { return size_t(Reader::ownBytes()); }

size_t plistReadBudget(size_t size) { return std::max<size_t>(32 * size, size_t(1) << 20); }

size_t plistEntryBytes(const std::string& key, const PlistValue& value) {
    uint64_t bytes = kEntryBytes + textBytes(key.size());
    if (const std::string* s = value.string()) bytes += textBytes(s->size());
    if (const PlistValue::Data* d = value.data()) bytes += heapBytes(d->size());
    return size_t(bytes);
}

}  // namespace platform
