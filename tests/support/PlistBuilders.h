#pragma once
// Short builders for the property lists tests serve or store; hand-made binary lists come from the
// helpers the fuzz seeds share.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/foundation/PropertyList.h"
#include "tools/support/HandMadePlists.h"

namespace testsupport {

using namespace handmade;

inline platform::PlistValue dict(std::initializer_list<std::pair<const char*, platform::PlistValue>> entries) {
    platform::PlistValue d = platform::PlistValue::makeDict();
    for (const auto& [k, v] : entries) d.set(k, v);
    return d;
}

inline platform::PlistValue array(std::initializer_list<platform::PlistValue> items) {
    platform::PlistValue a = platform::PlistValue::makeArray();
    for (const auto& v : items) a.push(v);
    return a;
}

// Every value a list holds, nested ones too, itself included: what reading it built.
inline size_t valuesIn(const platform::PlistValue& v) {
    size_t n = 1;
    if (const auto* a = v.array())
        for (const auto& x : *a) n += valuesIn(x);
    if (const auto* d = v.dict())
        for (const auto& [key, x] : *d) n += valuesIn(x);
    return n;
}

// The binary writer's costliest two-player packet: a finish naming one text of 224 three-byte characters
// as often as `maxBytes` hold (477 times in 1011 bytes), as the writer names it once.
inline std::string finishOfOneWideText(size_t maxBytes) {
    std::string text;
    for (int i = 0; i < 224; ++i) text += "\xe4\xb8\x80";
    platform::PlistValue notes = platform::PlistValue::makeArray();
    std::string bytes;
    for (;;) {
        notes.push(text);
        platform::PlistValue d = platform::PlistValue::makeDict();
        d.set("GameID", -1);
        d.set("Notes", notes);
        std::string more = platform::serializePlist(d, platform::PlistFormat::Binary);
        if (more.size() > maxBytes) return bytes;
        bytes = std::move(more);
    }
}

}  // namespace testsupport
