#pragma once
// Base64 decoding of embedded data (particle textures, tile layers). Characters outside the
// alphabet (line breaks, spaces) are skipped; decoding stops at the first "=".

// Decodes into `out` (room for inLength * 3 / 4 bytes). Answers 0, or 1 when the input ends
// with a lone character before "=" (then *outLength holds the bytes of the complete groups).
int base64DecodeInto(const unsigned char* in, unsigned inLength, unsigned char* out, unsigned* outLength);

// A new buffer (freed by the caller with free()) in *out; answers its decoded length.
// On failure: 0 and *out = nullptr.
int base64DecodeToNewBuffer(const unsigned char* in, unsigned inLength, unsigned char** out);
