#pragma once
// A decoded picture made smaller: a picture drawn much smaller than it is held costs memory (and
// sampling) for pixels nobody sees.
#include <cstddef>

class CGImage;

namespace platform {

// `image` reduced to `width` pixels wide, its height in proportion (at least one row), each pixel
// the mean of the pixels it covers (premultiplied colours average as they are drawn). Owned (+1);
// nullptr when the image is not wider than `width` (it is kept as it is) or `width` is 0.
CGImage* reducedImage(const CGImage& image, size_t width);

}  // namespace platform
