/*
 * Implements the 3D grid effects declared in the header. Each init stores its parameters only
 * after the base grid-action init succeeds, and copy() rebuilds the action from those parameters
 * through qnGridActionCopy. Each update(t) then walks the grid's vertices. Every vertex an update
 * writes starts from originalVertex, so a frame is recomputed from the rest shape rather than
 * added onto the previous one. A w x h grid has (w + 1) x (h + 1) vertices, which is why most
 * loops run to <= w and <= h. Time-driven waves use t * pi * waves * 2, so `waves` full cycles
 * pass as t goes from 0 to 1.
 */
#include "engine/grids/QNActionGrid3D.h"

#include <algorithm>
#include <cmath>

#include "engine/support/QNPointExtension.h"
#include "platform/foundation/NSException.h"
#include "platform/foundation/Random.h"

namespace {

// Pi and pi/2 as floats, for the float trigonometry of the effects.
constexpr float kPi = 3.1415927f;
constexpr float kPi2 = 1.5707964f;
constexpr double kPiDouble = 3.14159265358979323846;

// Grid indices as the CGPoint that vertex(), originalVertex() and setVertex() take.
CGPoint at(int i, int j) { return CGPointMake(float(i), float(j)); }

// A draw in [-range, range - 1]; a range of 0 has no offsets.
float randomOffset(int range) {
    // Without this early return, range 0 would make the modulo below divide by zero.
    if (range == 0) return 0;
    // The span is computed in long long so that 2 * range cannot overflow int. With range 4 the
    // span is 8, so a non-negative draw of 0..7 gives offsets from -4 to 3.
    const long long span = 2LL * range;
    return float(platform::qnRand() % span - range);
}

}  // namespace

// ======================================================================== QNWaves3D

QNWaves3D* QNWaves3D::actionWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude) {
    return qnGridActionWith<QNWaves3D>(d, gridSize, waves, amplitude);
}

bool QNWaves3D::initWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude) {
    if (!QNGrid3DAction::initWithDuration(d, gridSize)) return false;
    _waves = waves;
    _amplitude = amplitude;
    // Starts at full strength; the amplitude wrappers lower it through setAmplitudeRate before
    // each update.
    _amplitudeRate = 1;
    return true;
}

// The copy gets the stored waves and amplitude but not the current amplitude rate, which its init
// resets to 1.
QNWaves3D* QNWaves3D::copy() const { return qnGridActionCopy<QNWaves3D>(_duration, _gridSize, _waves, _amplitude); }

void QNWaves3D::update(float t) {
    // Truncated to int, so a fractional grid size drops its partial last column or row.
    const int w = int(_gridSize.width), h = int(_gridSize.height);
    for (int i = 0; i <= w; ++i) {
        for (int j = 0; j <= h; ++j) {
            _qnVertex3F v = originalVertex(at(i, j));
            // The (x + y) * 0.01 term shifts the phase along the diagonal, so the crests run
            // diagonally. With waves 2 at t 0.25, the time term alone is pi.
            v.z += std::sin(t * kPi * float(_waves) * 2 + (v.x + v.y) * 0.01f) * _amplitude * _amplitudeRate;
            setVertex(at(i, j), v);
        }
    }
}

// ======================================================================== QNFlipX3D / QNFlipY3D

bool QNFlipX3D::initWithDuration(float d) { return initWithSize(CGSizeMake(1, 1), d); }

bool QNFlipX3D::initWithSize(CGSize gridSize, float d) {
    if (gridSize.width != 1 || gridSize.height != 1) throw NSException("FlipX3D", "Grid size must be (1,1)");
    return QNGrid3DAction::initWithDuration(d, gridSize);
}

// Only the duration is copied; the copy's init fixes the grid to 1 x 1 again.
QNFlipX3D* QNFlipX3D::copy() const { return qnGridActionCopy<QNFlipX3D>(_duration); }

void QNFlipX3D::update(float t) {
    // mz = sin(pi t) rises to 1 at half time and falls back, so the depth change peaks mid-turn.
    // mx = cos(pi t / 2) falls from 1 to 0, so diffX grows from 0 to x.
    float angle = kPi * t;
    const float mz = std::sin(angle);
    angle = angle / 2.0f;
    const float mx = std::cos(angle);

    const _qnVertex3F far = originalVertex(at(1, 1));
    const _qnVertex3F near = originalVertex(at(0, 0));
    float x;
    int first, second;
    // x is the larger of the two corner x values, and first is the column at the smaller x,
    // whichever way the mesh runs.
    if (far.x > near.x) {
        x = far.x;
        first = 0;
        second = 1;
    } else {
        x = near.x;
        first = 1;
        second = 0;
    }
    // Worked with x 100: at t 0.5, mx ≈ 0.707 gives diffX ≈ 29.3, and mz 1 gives diffZ 25. At t 1,
    // diffX is about 100, so the first column ends near x 100 and the second moves back by 100,
    // swapping the sides.
    const float diffX = x - x * mx;
    const float diffZ = std::fabs(std::floor(x * mz / 4.0f));

    for (int row = 0; row <= 1; ++row) {
        _qnVertex3F v = originalVertex(at(first, row));
        // Assigned, not added: the first column's x becomes diffX itself, while the second column
        // moves by -diffX from its rest x.
        v.x = diffX;
        // The first column rises in z and the second sinks by the same floored amount.
        v.z += diffZ;
        setVertex(at(first, row), v);
    }
    for (int row = 0; row <= 1; ++row) {
        _qnVertex3F v = originalVertex(at(second, row));
        v.x -= diffX;
        v.z -= diffZ;
        setVertex(at(second, row), v);
    }
}

// Goes through the init inherited from QNFlipX3D, so the copy is also fixed to a 1 x 1 grid.
QNFlipY3D* QNFlipY3D::copy() const { return qnGridActionCopy<QNFlipY3D>(_duration); }

// Mirrors QNFlipX3D with rows in place of columns: first is the row at the smaller y, and each
// pass of the loop writes both rows of one column.
void QNFlipY3D::update(float t) {
    float angle = kPi * t;
    const float mz = std::sin(angle);
    angle = angle / 2.0f;
    const float my = std::cos(angle);

    const _qnVertex3F far = originalVertex(at(1, 1));
    const _qnVertex3F near = originalVertex(at(0, 0));
    float y;
    int first, second;
    if (far.y > near.y) {
        y = far.y;
        first = 0;
        second = 1;
    } else {
        y = near.y;
        first = 1;
        second = 0;
    }
    const float diffY = y - y * my;
    const float diffZ = std::fabs(std::floor(y * mz / 4.0f));

    for (int column = 0; column <= 1; ++column) {
        _qnVertex3F v = originalVertex(at(column, first));
        v.y = diffY;
        v.z += diffZ;
        setVertex(at(column, first), v);
        v = originalVertex(at(column, second));
        v.y -= diffY;
        v.z -= diffZ;
        setVertex(at(column, second), v);
    }
}

// ======================================================================== QNLens3D

QNLens3D* QNLens3D::actionWithDuration(float d, CGSize gridSize, CGPoint position, float radius) {
    return qnGridActionWith<QNLens3D>(d, gridSize, position, radius);
}

bool QNLens3D::initWithDuration(float d, CGSize gridSize, CGPoint position, float radius) {
    if (!QNGrid3DAction::initWithDuration(d, gridSize)) return false;
    _position = position;
    _radius = radius;
    // The lens strength; newR below works out to radius * ((radius - r) / radius)^lensEffect.
    _lensEffect = 0.7f;
    _dirty = true;
    return true;
}

QNLens3D* QNLens3D::copy() const { return qnGridActionCopy<QNLens3D>(_duration, _gridSize, _position, _radius); }

void QNLens3D::setPosition(CGPoint position) {
    // Exact comparison: an equal position leaves _dirty unchanged, so no recomputation is
    // triggered.
    if (position.x == _position.x && position.y == _position.y) return;
    _position = position;
    _dirty = true;
}

void QNLens3D::update(float) {
    // The shape does not depend on t. After one pass the grid keeps it until setPosition marks the
    // action dirty; setLensEffect alone does not.
    if (!_dirty) return;
    const int w = int(_gridSize.width), h = int(_gridSize.height);
    for (int i = 0; i <= w; ++i) {
        for (int j = 0; j <= h; ++j) {
            _qnVertex3F v = originalVertex(at(i, j));
            const CGPoint vect = CGPointMake(_position.x - v.x, _position.y - v.y);
            const float r = pointLength(vect);
            if (r < _radius) {
                float preLog = (_radius - r) / _radius;
                // Keeps log's argument above zero, so l stays finite.
                if (preLog == 0) preLog = 0.001f;
                const float l = std::log(preLog) * _lensEffect;
                // With radius 100 and r 36: preLog is 0.64, 0.64^0.7 ≈ 0.732, and newR ≈ 73.2, so
                // z rises by 73.2 * 0.7 ≈ 51.2. The lift shrinks towards nothing at the rim.
                const float newR = std::exp(l) * _radius;
                // At r 0 there is no direction to normalise, so the centre point keeps its rest z.
                // Elsewhere the length of unit * newR is newR again.
                if (r > 0) {
                    const CGPoint unit = pointNormalize(vect);
                    const CGPoint newVect = CGPointMake(unit.x * newR, unit.y * newR);
                    v.z += pointLength(newVect) * _lensEffect;
                }
            }
            // Points outside the circle are written too, which resets them to their rest position.
            setVertex(at(i, j), v);
        }
    }
    // Cleared only after every point has been written.
    _dirty = false;
}

// ======================================================================== QNRipple3D

QNRipple3D* QNRipple3D::actionWithDuration(float d, CGSize gridSize, CGPoint position, float radius, unsigned waves,
                                           float amplitude) {
    return qnGridActionWith<QNRipple3D>(d, gridSize, position, radius, waves, amplitude);
}

bool QNRipple3D::initWithDuration(float d, CGSize gridSize, CGPoint position, float radius, unsigned waves,
                                  float amplitude) {
    if (!QNGrid3DAction::initWithDuration(d, gridSize)) return false;
    _position = position;
    _radius = radius;
    _waves = waves;
    _amplitude = amplitude;
    _amplitudeRate = 1;
    return true;
}

QNRipple3D* QNRipple3D::copy() const {
    return qnGridActionCopy<QNRipple3D>(_duration, _gridSize, _position, _radius, _waves, _amplitude);
}

void QNRipple3D::update(float t) {
    const int w = int(_gridSize.width), h = int(_gridSize.height);
    for (int i = 0; i <= w; ++i) {
        for (int j = 0; j <= h; ++j) {
            _qnVertex3F v = originalVertex(at(i, j));
            const float d = pointLength(CGPointMake(_position.x - v.x, _position.y - v.y));
            if (d < _radius) {
                const float r = _radius - d;
                // rate is ((radius - d) / radius)^2: 1 at the centre, 0.25 halfway out, 0 at the
                // radius, so the ripple fades outwards. The r * 0.1 phase term makes the crests
                // circles around the position.
                const float rate = std::pow(r / _radius, 2.0f);
                v.z += std::sin(t * kPi * float(_waves) * 2 + r * 0.1f) * _amplitude * _amplitudeRate * rate;
            }
            setVertex(at(i, j), v);
        }
    }
}

// ======================================================================== QNShaky3D

QNShaky3D* QNShaky3D::actionWithDuration(float d, CGSize gridSize, int range, bool shakeZ) {
    return qnGridActionWith<QNShaky3D>(d, gridSize, range, shakeZ);
}

bool QNShaky3D::initWithDuration(float d, CGSize gridSize, int range, bool shakeZ) {
    if (!QNGrid3DAction::initWithDuration(d, gridSize)) return false;
    _randrange = range;
    _shakeZ = shakeZ;
    return true;
}

QNShaky3D* QNShaky3D::copy() const { return qnGridActionCopy<QNShaky3D>(_duration, _gridSize, _randrange, _shakeZ); }

// t is not used. Each update draws new offsets around the rest shape, so the shaking does not
// drift.
void QNShaky3D::update(float) {
    const int w = int(_gridSize.width), h = int(_gridSize.height);
    for (int i = 0; i <= w; ++i) {
        for (int j = 0; j <= h; ++j) {
            _qnVertex3F v = originalVertex(at(i, j));
            v.x += randomOffset(_randrange);
            v.y += randomOffset(_randrange);
            if (_shakeZ) v.z += randomOffset(_randrange);
            setVertex(at(i, j), v);
        }
    }
}

// ======================================================================== QNLiquid

QNLiquid* QNLiquid::actionWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude) {
    return qnGridActionWith<QNLiquid>(d, gridSize, waves, amplitude);
}

bool QNLiquid::initWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude) {
    if (!QNGrid3DAction::initWithDuration(d, gridSize)) return false;
    _waves = waves;
    _amplitude = amplitude;
    _amplitudeRate = 1;
    return true;
}

QNLiquid* QNLiquid::copy() const { return qnGridActionCopy<QNLiquid>(_duration, _gridSize, _waves, _amplitude); }

void QNLiquid::update(float t) {
    const int w = int(_gridSize.width), h = int(_gridSize.height);
    // Starts at 1 and stops before w and h, so border vertices are never written and keep the
    // grid's current positions. A grid 1 wide or high has no inner points.
    for (int i = 1; i < w; ++i) {
        for (int j = 1; j < h; ++j) {
            _qnVertex3F v = originalVertex(at(i, j));
            // x sways with a phase set by x, and y with one set by y, each by at most amplitude *
            // amplitudeRate.
            v.x = v.x + std::sin(t * kPi * float(_waves) * 2 + v.x * 0.01f) * _amplitude * _amplitudeRate;
            v.y = v.y + std::sin(t * kPi * float(_waves) * 2 + v.y * 0.01f) * _amplitude * _amplitudeRate;
            setVertex(at(i, j), v);
        }
    }
}

// ======================================================================== QNWaves

QNWaves* QNWaves::actionWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude, bool horizontal,
                                     bool vertical) {
    return qnGridActionWith<QNWaves>(d, gridSize, waves, amplitude, horizontal, vertical);
}

bool QNWaves::initWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude, bool horizontal,
                               bool vertical) {
    if (!QNGrid3DAction::initWithDuration(d, gridSize)) return false;
    _waves = waves;
    _amplitude = amplitude;
    _amplitudeRate = 1;
    _horizontal = horizontal;
    _vertical = vertical;
    return true;
}

QNWaves* QNWaves::copy() const {
    return qnGridActionCopy<QNWaves>(_duration, _gridSize, _waves, _amplitude, _horizontal, _vertical);
}

void QNWaves::update(float t) {
    const int w = int(_gridSize.width), h = int(_gridSize.height);
    for (int i = 0; i <= w; ++i) {
        for (int j = 0; j <= h; ++j) {
            _qnVertex3F v = originalVertex(at(i, j));
            // Vertical waves shift x with a phase along y; horizontal ones shift y along x. With
            // both off, every point is written back at rest.
            if (_vertical)
                v.x = v.x + std::sin(t * kPi * float(_waves) * 2 + v.y * 0.01f) * _amplitude * _amplitudeRate;
            if (_horizontal)
                v.y = v.y + std::sin(t * kPi * float(_waves) * 2 + v.x * 0.01f) * _amplitude * _amplitudeRate;
            setVertex(at(i, j), v);
        }
    }
}

// ======================================================================== QNTwirl

QNTwirl* QNTwirl::actionWithDuration(float d, CGSize gridSize, CGPoint position, unsigned twirls, float amplitude) {
    return qnGridActionWith<QNTwirl>(d, gridSize, position, twirls, amplitude);
}

bool QNTwirl::initWithDuration(float d, CGSize gridSize, CGPoint position, unsigned twirls, float amplitude) {
    if (!QNGrid3DAction::initWithDuration(d, gridSize)) return false;
    _position = position;
    _twirls = twirls;
    _amplitude = amplitude;
    _amplitudeRate = 1;
    return true;
}

QNTwirl* QNTwirl::copy() const {
    return qnGridActionCopy<QNTwirl>(_duration, _gridSize, _position, _twirls, _amplitude);
}

void QNTwirl::update(float t) {
    const int w = int(_gridSize.width), h = int(_gridSize.height);
    const CGPoint c = _position;
    for (int i = 0; i <= w; ++i) {
        for (int j = 0; j <= h; ++j) {
            _qnVertex3F v = originalVertex(at(i, j));
            // The distance is counted in grid cells from the grid's middle, not from _position. On
            // a 10 x 10 grid, the corner (0, 0) has r ≈ 7.07 and the middle vertex has 0.
            const CGPoint avg = CGPointMake(float(i) - _gridSize.width / 2.0f, float(j) - _gridSize.height / 2.0f);
            const float r = pointLength(avg);
            const float amp = 0.1f * _amplitude * _amplitudeRate;
            // cos(pi/2 + x) equals -sin x, so the angle starts near 0 at t 0 and swings back and
            // forth `twirls` times. It is scaled by r and by 0.1 * amplitude * amplitudeRate.
            const float a = r * std::cos(kPi2 + t * kPi * float(_twirls) * 2) * amp;
            const float sa = std::sin(a), ca = std::cos(a);
            // Rotates the vertex about _position by the angle a, keeping its distance from that
            // point.
            const float dx = sa * (v.y - c.y) + ca * (v.x - c.x);
            const float dy = ca * (v.y - c.y) - sa * (v.x - c.x);
            v.x = c.x + dx;
            v.y = c.y + dy;
            setVertex(at(i, j), v);
        }
    }
}

// ======================================================================== QNPageTurn3D

void QNPageTurn3D::update(float t) {
    // The apex starts dropping only after t 0.25: ay stays -100 until then and reaches -381.25 at
    // t 1.
    const float tt = std::max(0.0f, t - 0.25f);
    const float deltaAy = tt * tt * 500;
    const float ay = -100 - deltaAy;
    // theta = pi/2 * (1 - sqrt(t)): pi/2 at t 0, pi/4 at t 0.25, and 0 at t 1, where the flat
    // branch below takes over.
    const float deltaTheta = -kPi2 * std::sqrt(t);
    const float theta = kPi2 + deltaTheta;
    const float sinTheta = std::sin(theta);
    const float cosTheta = std::cos(theta);

    const int w = int(_gridSize.width), h = int(_gridSize.height);
    for (int i = 0; i <= w; ++i) {
        for (int j = 0; j <= h; ++j) {
            _qnVertex3F p = originalVertex(at(i, j));
            // R is the distance from the point to (0, ay). The point keeps R and is wrapped round
            // a cone whose opening theta narrows as t grows.
            const float R = std::sqrt(p.x * p.x + (p.y - ay) * (p.y - ay));
            if (sinTheta == 0) {
                // The page lies flat on its back: the limit of the curl as the cone closes
                // (dividing by sin 0 would leave nothing but NaN).
                p.x = 0;
                p.y = R + ay;
                p.z = 0.5f;
            } else {
                const float r = R * sinTheta;
                const float alpha = std::asin(p.x / R);
                const float beta = alpha / sinTheta;
                const float cosBeta = std::cos(beta);
                // Compared in double against pi. Points whose beta has gone past half a turn are
                // put at x 0.
                if (double(beta) <= kPiDouble)
                    p.x = r * std::sin(beta);
                else
                    p.x = 0;
                p.y = R + ay - (r * (1 - cosBeta) * sinTheta);
                // Depth is the curl's height scaled by cos theta and divided by 7, never less than
                // 0.5.
                p.z = std::max(0.5f, (r * (1 - cosBeta) * cosTheta) / 7);
            }
            setVertex(at(i, j), p);
        }
    }
}
