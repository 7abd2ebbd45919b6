#include "platform/foundation/Sha256.h"

#include <openssl/evp.h>

#include "platform/foundation/NSException.h"

namespace platform {

Sha256Digest sha256(const void* data, size_t size) {
    Sha256Digest out{};
    unsigned int length = 0;
    // Fails only without memory or with a library that has no SHA-256: either is no digest at all.
    if (EVP_Digest(data, size, out.data(), &length, EVP_sha256(), nullptr) != 1 || length != out.size())
        throw NSException("SHA-256", "libcrypto gave no SHA-256 digest");
    return out;
}

}  // namespace platform
