/*
 * Tells whether bytes end as a complete picture: the opening bytes choose PNG or JPEG, and the
 * closing bytes must then be that format's ending; any other opening gives false.
 */
#include "platform/image/PictureEnd.h"

namespace platform {

namespace {
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
// IEND: an empty chunk, its type and its CRC.
constexpr std::string_view kPngEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
constexpr std::string_view kJpegStart("\xff\xd8", 2);
constexpr std::string_view kJpegEnd("\xff\xd9", 2);

bool endsWith(std::string_view s, std::string_view end) {
    // A tail shorter than the ending gives false rather than a partial match.
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}
}  // namespace

bool endsAsWholePicture(std::string_view head, std::string_view tail) {
    if (head.substr(0, kPngSignature.size()) == kPngSignature) return endsWith(tail, kPngEnd);
    if (head.substr(0, kJpegStart.size()) == kJpegStart) return endsWith(tail, kJpegEnd);
    return false;
}

}  // namespace platform
