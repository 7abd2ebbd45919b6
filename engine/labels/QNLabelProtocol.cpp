/*
 * Converts text between UTF-8 and UTF-16 for labels. Decoding reads UTF-8 through the platform
 * decoder, and code points above U+FFFF become surrogate pairs; encoding joins valid pairs back
 * before appending UTF-8.
 */
#include "engine/labels/QNLabelProtocol.h"

#include <cstdint>

#include "platform/foundation/Utf8.h"

std::u16string qnUTF16FromUTF8(const std::string& utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const platform::Utf8Character c = platform::utf8Character(utf8, i);
        if (c.length == 0) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // Worked example: U+1F600 gives cp 0xF600, a high unit of 0xD800 + 0x3D = 0xD83D and a low
        // unit of 0xDC00 + 0x200 = 0xDE00.
        if (c.code >= 0x10000) {
            const char32_t cp = c.code - 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(c.code));
        }
        i += c.length;
    }
    return out;
}

std::string qnUTF8FromUTF16(const std::u16string& utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t cp = utf16[i];
        // A high surrogate counts as a pair only when a low surrogate directly follows it. Both
        // units are then consumed, so the loop's own increment skips the low half.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        platform::appendUtf8(char32_t(cp), out);
    }
    return out;
}
