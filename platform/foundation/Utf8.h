#pragma once
// UTF-8 text held to a number of bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// How many of the first `most` bytes of `text` to keep so that a cut never keeps the first bytes of
// a character whose continuation bytes are cut away: all of it when it fits.
size_t utf8PrefixLength(std::string_view text, size_t most);
// Those first bytes.
std::string utf8Prefix(const std::string& text, size_t most);

}  // namespace platform
