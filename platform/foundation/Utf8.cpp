#include "platform/foundation/Utf8.h"

namespace platform {

bool isUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t n = utf8Character(text, at).length;
        if (n == 0) return false;
        at += n;
    }
    return true;
}

size_t utf8PrefixLength(std::string_view text, size_t most) {
    if (text.size() <= most) return text.size();
    // The unit the cut falls in starts at most 3 bytes before it: a character that goes past the cut
    // is left out whole; bytes that are no character are units of one byte each.
    for (size_t back = 1; back <= 3 && back <= most; ++back) {
        const size_t at = most - back;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        return utf8Character(text, at).length > back ? at : most;
    }
    return most;
}

std::string utf8Prefix(const std::string& text, size_t most) { return text.substr(0, utf8PrefixLength(text, most)); }

}  // namespace platform
