#pragma once
// UTF-8 text: its characters one by one, a character written, and a cut to a number of bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The character starting at `at` (within the text): its code point and its length in bytes. Length 0
// where the bytes there are no character: a continuation byte alone, a sequence cut short, an
// overlong form, a surrogate, a value past U+10FFFF. A reader that goes on takes that one byte as one
// unit (U+FFFD, or an escape).
struct Utf8Character {
    char32_t code = 0;
    size_t length = 0;
};

inline Utf8Character utf8Character(std::string_view text, size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) return {c, 1};
    size_t n;
    char32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        code = c & 0x07;
    } else {
        return {};
    }
    if (text.size() - at < n) return {};
    for (size_t i = 1; i < n; ++i) {
        const auto d = static_cast<unsigned char>(text[at + i]);
        if ((d & 0xC0) != 0x80) return {};
        code = code << 6 | (d & 0x3F);
    }
    if (n == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return {};
    if (n == 4 && (code < 0x10000 || code > 0x10FFFF)) return {};
    return {code, n};
}

// Appends the code point's UTF-8 bytes (one to four).
inline void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Every byte is part of a character.
bool isUtf8(std::string_view text);

// How many of the first `most` bytes of `text` to keep so that a cut never keeps the first bytes of
// a character whose other bytes are cut away: all of it when it fits.
size_t utf8PrefixLength(std::string_view text, size_t most);
// Those first bytes.
std::string utf8Prefix(const std::string& text, size_t most);

}  // namespace platform
