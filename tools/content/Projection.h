// The match's pseudo-3D projection, used to draw goals and pitch lines where the match puts them.
#pragma once
#include <cmath>

namespace content {

struct Pt {
    double x, y;
};

// Pitch (x, z) on the ground -> match-layer point (y up).
inline Pt projectGround(double x, double z) {
    double k = (2050.0 - z) / 2050.0;
    return Pt{x * k + (x / 494.0) * (214.0 - std::fabs(z)) / (-35.0), z * k};
}

// Pitch point with height h.
inline Pt project3(double x, double h, double z) {
    Pt p = projectGround(x, z);
    return Pt{p.x, p.y + h};
}

// Inverse of projectGround: layer point -> pitch (x, z).
inline Pt unprojectGround(double X, double Y) {
    double disc = 2050.0 * 2050.0 - 4.0 * 2050.0 * Y;
    double z = (2050.0 - std::sqrt(disc > 0 ? disc : 0)) / 2.0;
    double k = (2050.0 - z) / 2050.0;
    double f = k - (214.0 - std::fabs(z)) / (35.0 * 494.0);
    return Pt{X / f, z};
}

// Maps layer points into a sprite's drawing space (points from its top-left), for a sprite
// centred at (cx, cy) of size (w, h) that the match scales by sx in x.
struct SpriteFrame {
    double cx, cy, w, h, sx;
    Pt local(Pt p) const { return Pt{(p.x - cx) / sx + w / 2, h / 2 - (p.y - cy)}; }
};

}  // namespace content
