#include "platform/foundation/Utf8.h"

namespace platform {

size_t utf8PrefixLength(std::string_view text, size_t most) {
    if (text.size() <= most) return text.size();
    size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

std::string utf8Prefix(const std::string& text, size_t most) { return text.substr(0, utf8PrefixLength(text, most)); }

}  // namespace platform
