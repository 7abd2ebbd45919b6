#pragma once
// SHA-256 of a block of bytes: what a writer compares to tell a file's bytes from its stamp.
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;
Sha256Digest sha256(const void* data, size_t size);

}  // namespace platform
