#pragma once
// Text from outside as a line of the log quotes it.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Whole up to `most` bytes; past that its first bytes, cut on a character's start, then
// "... (<n> bytes)": a list may name one long text at every entry for a byte each, and a line an
// entry would write it out every time. What could make the line read otherwise than it was written
// is shown as an escape, counted toward `most`: control bytes ("\n", "\r", "\t", "\x1b"; "\u009b"
// for the 8-bit controls) and bytes that are no character ("\xff"), so the text can neither end the
// line and write one of its own nor reach the terminal; the backslash ("\\") and the quote the line
// frames it in (`quote`: "\'" or "\""; 0 for text in no quotes), so it can neither close its quotes
// nor pass for an escape; the characters that format or separate text without showing (the
// bidirectional marks, embeddings, overrides and isolates, the byte-order mark, U+2028 and U+2029:
// "\u{202e}"), so it can neither turn the line around nor break it for a reader.
std::string logText(std::string_view text, size_t most = 160, char quote = '\'');
// Room for a path whole, up to the system's limit, with its escapes.
constexpr size_t kLogPathBytes = 4096 + 64;

}  // namespace platform
