#pragma once
// Whether bytes end as a whole picture does: a PNG with its closing IEND chunk, a JPEG with its end
// marker. A body fetched with no length announced ends wherever the connection closed, which is
// also where a transfer cut short ends; a picture's own end tells the two apart.
#include <cstddef>
#include <string_view>

namespace platform {

// The most trailing bytes endsAsWholePicture looks at.
inline constexpr size_t kPictureEndBytes = 12;

// `tail`: the last bytes of the file or body (at least kPictureEndBytes when it has that many).
// True for a PNG whose last chunk is IEND and for a JPEG (SOI first) whose last bytes are its EOI.
// `head`: its first bytes, which tell the kind.
bool endsAsWholePicture(std::string_view head, std::string_view tail);

}  // namespace platform
