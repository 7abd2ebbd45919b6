/*
 * Escapes outside text for a log line. It walks the text one UTF-8 character at a time, replaces
 * each byte or character that could change how the line reads with an escape, and stops before the
 * output would pass `most` bytes.
 */
#include "platform/foundation/LogText.h"

#include <cstdio>

#include "platform/foundation/Utf8.h"

namespace platform {

namespace {

// Unicode's format characters (Cf) and its line and paragraph separators.
bool formatsOrSeparates(char32_t c) {
    static constexpr struct {
        char32_t first, last;
    } kRanges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    // Below U+00AD, where the first range starts, nothing can match, so ordinary text skips the
    // scan.
    if (c < 0xAD) return false;
    for (const auto& r : kRanges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

}  // namespace

std::string logText(std::string_view text, size_t most, char quote) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const Utf8Character c = utf8Character(text, at);
        char escaped[16];
        std::string_view piece(text.data() + at, c.length);
        // A length of 0 marks a byte that starts no character. That byte is escaped on its own and
        // the walk advances by one byte.
        if (c.length == 0) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            piece = escaped;
        } else if (c.code < 0x20 || c.code == 0x7F) {
            const char* named = c.code == '\n' ? "\\n" : c.code == '\r' ? "\\r" : c.code == '\t' ? "\\t" : nullptr;
            if (named) std::snprintf(escaped, sizeof escaped, "%s", named);
            else std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            piece = escaped;
        } else if (c.code == '\\' || (quote && c.code == static_cast<unsigned char>(quote))) {
            std::snprintf(escaped, sizeof escaped, "\\%c", static_cast<char>(c.code));
            piece = escaped;
        } else if (c.code >= 0x80 && c.code < 0xA0) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c.code));
            piece = escaped;
        } else if (formatsOrSeparates(c.code)) {
            std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c.code));
            piece = escaped;
        }
        // The limit counts escaped text and cuts only between whole pieces. With most set to 5 and
        // the text "abcd\n", "abcd" fits, but "\n" would add two more bytes, so the walk stops
        // there.
        if (out.size() + piece.size() > most) break;
        out += piece;
        at += c.length ? c.length : 1;
    }
    // The suffix gives the input's full byte count and does not count toward most. The example
    // above yields "abcd... (5 bytes)".
    if (at < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

}  // namespace platform
