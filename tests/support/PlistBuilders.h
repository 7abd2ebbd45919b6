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

// What platform::serializePlist writes as XML, byte for byte, for lists of megabytes. libplist
// grows its buffer a page at a time and the sanitizer's realloc copies the whole of it each time:
// seconds of copying for one large fixture. Large lists and arrays are laid out here, each small
// value is written by the writer itself and indented to its depth.
namespace xmlplistdetail {
// The writer's text of a value alone, without the document around it.
inline std::string body(const platform::PlistValue& v) {
    static const std::string marker = platform::serializePlist(platform::PlistValue(0));
    static const size_t head = marker.find("<integer>0</integer>\n");
    static const size_t tail = marker.size() - head - std::string("<integer>0</integer>\n").size();
    const std::string whole = platform::serializePlist(v);
    return whole.substr(head, whole.size() - head - tail);
}
inline void indent(std::string& out, const std::string& lines, size_t depth) {
    for (size_t start = 0; start < lines.size();) {
        const size_t end = lines.find('\n', start);
        out.append(depth, '\t').append(lines, start, end + 1 - start);
        start = end + 1;
    }
}
inline void write(std::string& out, const platform::PlistValue& v, size_t depth) {
    const bool large = valuesIn(v) > 256;  // values past which a list is laid out here
    if (const auto* d = v.dict(); d && !d->empty() && large) {
        out.append(depth, '\t').append("<dict>\n");
        for (const auto& [key, value] : *d) {
            const std::string one = body(platform::PlistValue(platform::PlistValue::Dict{{key, platform::PlistValue(0)}}));
            const size_t from = one.find('\n') + 1;  // the key's line, escaped as the writer does
            indent(out, one.substr(from, one.find('\n', from) + 1 - from), depth);
            write(out, value, depth + 1);
        }
        out.append(depth, '\t').append("</dict>\n");
    } else if (const auto* a = v.array(); a && !a->empty() && large) {
        out.append(depth, '\t').append("<array>\n");
        for (const auto& value : *a) write(out, value, depth + 1);
        out.append(depth, '\t').append("</array>\n");
    } else {
        indent(out, body(v), depth);
    }
}
}  // namespace xmlplistdetail

inline std::string xmlPlist(const platform::PlistValue& v) {
    const std::string marker = platform::serializePlist(platform::PlistValue(0));
    const size_t head = marker.find("<integer>0</integer>\n");
    std::string out = marker.substr(0, head);
    xmlplistdetail::write(out, v, 0);
    return out + marker.substr(head + std::string("<integer>0</integer>\n").size());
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
