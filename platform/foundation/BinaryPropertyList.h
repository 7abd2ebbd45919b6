#pragma once
// Our reader for binary property lists ("bplist00": objects, an offset table and a 32-byte trailer).
// The bytes come from outside (saves, packets, downloads), so the reader decodes every field in one
// place and knows what building the values will cost before it builds any: nesting, loops, references
// outside the file and shared objects that would unfold into far more memory than the file holds are
// refused whole. libplist stays for XML and for writing.
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace platform {

// The root value of a binary list (the bytes start with its magic), or nullopt with the reason in
// `error`.
std::optional<PlistValue> parseBinaryPlist(const std::string& bytes, std::string* error = nullptr);
// The same for the `size` bytes at `bytes`, within `budget` (the reader's own memory included);
// `charged` gets what the value built takes, as charged, so a caller that builds more from it can
// keep to what is left of one budget.
std::optional<PlistValue> parseBinaryPlist(const char* bytes, size_t size, size_t budget, size_t* charged,
                                           std::string* error = nullptr);
// The same, with the values' own nodes (what holds each value, text and data aside) also within
// `nodeBudget`: a reader of small lists that may name one long text many times, as writers share
// equal texts, gives the text room of its own without letting shared containers make that many
// more values.
std::optional<PlistValue> parseBinaryPlist(const char* bytes, size_t size, size_t budget, size_t nodeBudget,
                                           size_t* charged, std::string* error = nullptr);
// What the reader takes for itself however small the list (its stacks): a caller that bounds a small
// list by what it may build gives it this much more.
size_t binaryPlistReaderBytes();

}  // namespace platform
