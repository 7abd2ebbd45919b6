/*
 * Implements the tile effects, each driven by update(t) as t goes from 0 to 1 over one
 * QNTiledGrid3D. Whenever an effect places a tile it starts from originalTile, the rest shape, and
 * writes the result with setTile, so earlier updates leave no trace. Shuffle and turn-off build a
 * tile order in startWithTarget, reseeding the shared generator through shuffledOrder and then
 * running fisherYates, and update only reads that order. The four fade-outs share
 * QNFadeOutTRTiles::update and differ only in the virtual testFunc and transformTile. Shaky and
 * shattered tiles draw corner offsets through shakeTile, waves and jumps set heights from a sine,
 * and split rows and columns slide whole strips by the window size taken at start.
 */
#include "engine/grids/QNActionTiledGrid.h"

#include <cmath>
#include <utility>

#include "engine/base/QNDirector.h"
#include "platform/foundation/Random.h"

namespace {

// Single-precision pi for the sine phases of the wave and jump effects; 2 x kPi x count x t runs
// count full cycles as t goes from 0 to 1.
constexpr float kPi = 3.1415927f;
// A tiled grid holds no more tiles than this (16-bit indices).
constexpr float kMaxTiles = 16384;

// Grid indices (i, j) as the CGPoint that originalTile and setTile take.
CGPoint at(int i, int j) { return CGPointMake(float(i), float(j)); }

// A draw in [-range, range - 1]; a range of 0 has no offsets.
float randomOffset(int range) {
    // Returning early also keeps the modulo below from dividing by zero.
    if (range == 0) return 0;
    // Doubled in 64 bits so a large range cannot overflow int. For range 3 the span is 6, the
    // remainder lands in 0..5 and the result in -3..2.
    const long long span = 2LL * range;
    return float(platform::qnRand() % span - range);
}

// Moves a tile rigidly: the same offset goes to all four corners, so its shape and size stay as
// they were.
void addToCorners(_qnQuad3& q, float dx, float dy, float dz) {
    for (_qnVertex3F* v : {&q.bl, &q.br, &q.tl, &q.tr}) {
        v->x += dx;
        v->y += dy;
        v->z += dz;
    }
}

// Random offsets for the four corners: all x first, then all y, then (when asked) all z, one draw each.
void shakeTile(_qnQuad3& q, int range, bool z) {
    // With the generator in the same state this order gives the same offsets each time; without z
    // each tile takes 8 draws instead of 12, so shakeZ also changes which offsets later tiles get.
    _qnVertex3F* corners[] = {&q.bl, &q.br, &q.tl, &q.tr};
    for (_qnVertex3F* v : corners) v->x += randomOffset(range);
    for (_qnVertex3F* v : corners) v->y += randomOffset(range);
    if (z)
        for (_qnVertex3F* v : corners) v->z += randomOffset(range);
}

// Tiles of a grid the mesh can hold, as whole numbers; 0 for anything else.
unsigned tileCount(CGSize gridSize) {
    // The product stays in float so an oversized grid is compared before any integer conversion
    // could overflow.
    const float tiles = gridSize.width * gridSize.height;
    // Written as a negation so NaN sides fail too. 128 x 128 gives 16384 and passes; 129 x 128
    // gives 16512 and yields 0.
    if (!(gridSize.width >= 1 && gridSize.height >= 1 && tiles <= kMaxTiles)) return 0;
    // A fractional product truncates, e.g. 2.5 x 3 gives 7.
    return unsigned(tiles);
}

// The random order of n tiles, reseeded first unless the seed keeps the generator.
std::vector<unsigned> shuffledOrder(unsigned seed, unsigned n) {
    // Reseeding happens here, before the shuffle draws, so an action started twice with the same
    // seed on the same grid gets the same order.
    if (seed != kQNGridKeepSeed) platform::qnSrand(seed);
    std::vector<unsigned> order(n);
    // Only the identity order 0..n-1; the callers shuffle it afterwards with fisherYates.
    for (unsigned k = 0; k < n; ++k) order[k] = k;
    return order;
}

// Shuffles the first n entries in place from the back: each position k - 1 swaps with a random one
// at or below it.
void fisherYates(std::vector<unsigned>& array, unsigned n) {
    // Clamping keeps every index below inside the vector when n overstates its size.
    if (n > array.size()) n = unsigned(array.size());
    // Counting down with unsigned k stops at 1, so n of 0 runs no step and k never wraps.
    for (unsigned k = n; k >= 1; --k) {
        // k is at least 1 here, so the modulo is defined. For n = 3 the swaps are index 2 with
        // 0..2, index 1 with 0..1, then index 0 with itself, which still takes a draw.
        const unsigned m = unsigned(platform::qnRand()) % k;
        std::swap(array[k - 1], array[m]);
    }
}

}  // namespace

// ======================================================================== QNShakyTiles3D

QNShakyTiles3D* QNShakyTiles3D::actionWithDuration(float d, CGSize gridSize, int range, bool shakeZ) {
    return qnGridActionWith<QNShakyTiles3D>(d, gridSize, range, shakeZ);
}

// Returns false, leaving the fields unset, when the base initialiser fails.
bool QNShakyTiles3D::initWithDuration(float d, CGSize gridSize, int range, bool shakeZ) {
    if (!QNTiledGrid3DAction::initWithDuration(d, gridSize)) return false;
    _randrange = range;
    _shakeZ = shakeZ;
    return true;
}

// Copies the settings only, not the offsets the tiles currently have.
QNShakyTiles3D* QNShakyTiles3D::copy() const {
    return qnGridActionCopy<QNShakyTiles3D>(_duration, _gridSize, _randrange, _shakeZ);
}

// t is ignored: every update draws fresh offsets, so the tiles jitter for the whole duration.
void QNShakyTiles3D::update(float) {
    const int w = int(_gridSize.width), h = int(_gridSize.height);
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            // Starting from the rest shape keeps the offsets from piling up over frames.
            _qnQuad3 coords = originalTile(at(i, j));
            shakeTile(coords, _randrange, _shakeZ);
            setTile(at(i, j), coords);
        }
    }
}

// ======================================================================== QNShatteredTiles3D

QNShatteredTiles3D* QNShatteredTiles3D::actionWithDuration(float d, CGSize gridSize, int range, bool shatterZ) {
    return qnGridActionWith<QNShatteredTiles3D>(d, gridSize, range, shatterZ);
}

bool QNShatteredTiles3D::initWithDuration(float d, CGSize gridSize, int range, bool shatterZ) {
    if (!QNTiledGrid3DAction::initWithDuration(d, gridSize)) return false;
    // The flag clears only here, so the shattering happens on the first update after
    // initialisation.
    _once = false;
    _randrange = range;
    _shatterZ = shatterZ;
    return true;
}

QNShatteredTiles3D* QNShatteredTiles3D::copy() const {
    return qnGridActionCopy<QNShatteredTiles3D>(_duration, _gridSize, _randrange, _shatterZ);
}

// Only the first update draws offsets; later ones return at once and leave the tiles as shattered.
void QNShatteredTiles3D::update(float) {
    if (_once) return;
    const int w = int(_gridSize.width), h = int(_gridSize.height);
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            _qnQuad3 coords = originalTile(at(i, j));
            shakeTile(coords, _randrange, _shatterZ);
            setTile(at(i, j), coords);
        }
    }
    // Set after the loop, so every tile has been written before later updates are skipped.
    _once = true;
}

// ======================================================================== QNShuffleTiles

QNShuffleTiles* QNShuffleTiles::actionWithDuration(float d, CGSize gridSize, unsigned seed) {
    return qnGridActionWith<QNShuffleTiles>(d, gridSize, seed);
}

// Order and tiles stay empty until startWithTarget, where the grid size they depend on is read.
bool QNShuffleTiles::initWithDuration(float d, CGSize gridSize, unsigned seed) {
    if (!QNTiledGrid3DAction::initWithDuration(d, gridSize)) return false;
    _seed = seed;
    _tilesOrder.clear();
    _tiles.clear();
    return true;
}

// Passes the seed on, so a copy started on the same grid size reshuffles into the same order
// unless the seed is kQNGridKeepSeed.
QNShuffleTiles* QNShuffleTiles::copy() const { return qnGridActionCopy<QNShuffleTiles>(_duration, _gridSize, _seed); }

void QNShuffleTiles::shuffle(std::vector<unsigned>& array, unsigned n) { fisherYates(array, n); }

// Tile k = x * height + y travels to the place numbered _tilesOrder[k]; the result is that place
// minus pos, in tiles. With height 3, pos (1, 2) is k = 5; if _tilesOrder[5] is 1 the target is
// (0, 1) and the delta (-1, -1).
CGSize QNShuffleTiles::getDelta(CGPoint pos) const {
    const auto h = unsigned(_gridSize.height);
    const auto k = unsigned(pos.y + pos.x * _gridSize.height);
    // A zero height or a k past the order leaves the tile where it is instead of reading outside
    // the vector.
    if (h == 0 || k >= _tilesOrder.size()) return CGSizeZero;
    const unsigned n = _tilesOrder[k];
    return CGSizeMake(float(n / h) - pos.x, float(n % h) - pos.y);
}

// Places the tile at its rest shape shifted by tile.position tiles, converted to pixels with
// gridStep; z is untouched.
void QNShuffleTiles::placeTile(CGPoint pos, const Tile& tile) {
    _qnQuad3 coords = originalTile(pos);
    const CGPoint step = gridStep();
    // The pixel offset truncates toward zero: step 40 with position -0.5 gives -20, with position
    // 0.3 gives 12.
    const int dx = int(tile.position.x * step.x);
    const int dy = int(tile.position.y * step.y);
    addToCorners(coords, float(dx), float(dy), 0);
    setTile(pos, coords);
}

void QNShuffleTiles::startWithTarget(NSObject* target) {
    // The order is rebuilt on every start, after the base start, reseeding first unless the seed
    // is kQNGridKeepSeed.
    QNTiledGrid3DAction::startWithTarget(target);
    _tilesCount = tileCount(_gridSize);
    _tilesOrder = shuffledOrder(_seed, _tilesCount);
    shuffle(_tilesOrder, _tilesCount);
    _tiles.clear();
    // With no countable tiles _tiles stays empty and update moves nothing.
    if (_tilesCount == 0) return;
    _tiles.reserve(_tilesCount);
    const int w = int(_gridSize.width), h = int(_gridSize.height);
    // Tiles are pushed in the same i-major order as the numbering, so _tiles[k] is tile k.
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            const CGPoint p = at(i, j);
            // position is overwritten by the first update before placeTile reads it.
            _tiles.push_back(Tile{p, p, getDelta(p)});
        }
    }
}

// Offsets grow linearly: delta (-1, -1) at t = 0.5 is (-0.5, -0.5) tiles, and at t = 1 each tile
// sits exactly on its target.
void QNShuffleTiles::update(float t) {
    for (Tile& tile : _tiles) {
        tile.position = CGPointMake(tile.delta.width * t, tile.delta.height * t);
        placeTile(tile.startPosition, tile);
    }
}

// ======================================================================== fade-outs

float QNFadeOutTRTiles::testFunc(CGPoint pos, float t) const {
    // s is the diagonal x + y the wave has reached; ((x + y) / s)^6 is below 1 behind it and 1 or
    // more ahead. On a 4 x 4 grid at t = 0.5, s = 4: tile (1, 1) gives 1/64 and is nearly gone,
    // tile (2, 2) gives 1 and stays whole, tile (0, 0) gives 0 and turns off.
    const float s = _gridSize.width * t + _gridSize.height * t;
    // At t = 0 no tile is behind the wave, and returning here avoids dividing by zero.
    if (s == 0) return 1.0f;
    return std::pow((pos.x + pos.y) / s, 6.0f);
}

float QNFadeOutBLTiles::testFunc(CGPoint pos, float t) const {
    // Tile (0, 0) would divide by zero, so it reports 1 and stays whole throughout.
    if (pos.x + pos.y == 0) return 1.0f;
    // s falls from width + height to 0; tiles with x + y above it shrink. On 4 x 4 at t = 0.5, s =
    // 4 and tile (3, 3) gives (4/6)^6, about 0.088. At t = 1 every other tile gives 0 and turns
    // off.
    const float s = _gridSize.width * (1.0f - t) + _gridSize.height * (1.0f - t);
    return std::pow(s / (pos.x + pos.y), 6.0f);
}

float QNFadeOutUpTiles::testFunc(CGPoint pos, float t) const {
    // The same sixth-power test on rows only: row y is behind the wave while y < height x t, and
    // row 0 turns off as soon as t > 0.
    const float s = _gridSize.height * t;
    if (s == 0) return 1.0f;
    return std::pow(pos.y / s, 6.0f);
}

float QNFadeOutDownTiles::testFunc(CGPoint pos, float t) const {
    // Row 0 would divide by zero, so it reports 1 and stays whole; at t = 1 every other row gives
    // 0.
    if (pos.y == 0) return 1.0f;
    return std::pow(_gridSize.height * (1.0f - t) / pos.y, 6.0f);
}

void QNFadeOutTRTiles::turnOnTile(CGPoint pos) { setTile(pos, originalTile(pos)); }

// Collapses all four corners onto (0, 0, 0), so both triangles have no area and the tile vanishes.
void QNFadeOutTRTiles::turnOffTile(CGPoint pos) { setTile(pos, _qnQuad3{}); }

// Pulls each corner toward the tile's centre by half a step times (1 - distance). Step 40 with
// distance 0.25 gives 15 from each side, leaving 10 of the 40 pixels.
void QNFadeOutTRTiles::transformTile(CGPoint pos, float distance) {
    _qnQuad3 coords = originalTile(pos);
    const CGPoint step = gridStep();
    const float ox = step.x / 2 * (1.0f - distance);
    const float oy = step.y / 2 * (1.0f - distance);
    coords.bl.x += ox;
    coords.bl.y += oy;
    coords.br.x -= ox;
    coords.br.y += oy;
    coords.tl.x += ox;
    coords.tl.y -= oy;
    coords.tr.x -= ox;
    coords.tr.y -= oy;
    setTile(pos, coords);
}

// Shrinks vertically only, so rows flatten into lines while keeping their width.
void QNFadeOutUpTiles::transformTile(CGPoint pos, float distance) {
    _qnQuad3 coords = originalTile(pos);
    const CGPoint step = gridStep();
    const float oy = step.y / 2 * (1.0f - distance);
    coords.bl.y += oy;
    coords.br.y += oy;
    coords.tl.y -= oy;
    coords.tr.y -= oy;
    setTile(pos, coords);
}

// Shared by all fade-outs: only testFunc and transformTile vary, through virtual calls.
void QNFadeOutTRTiles::update(float t) {
    const int w = int(_gridSize.width), h = int(_gridSize.height);
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            const CGPoint pos = at(i, j);
            const float distance = testFunc(pos, t);
            // Exactly 0 turns the tile off, values in (0, 1) shrink it, 1 or more restore it;
            // every tile is written each update, so a decreasing t grows tiles back.
            if (distance == 0)
                turnOffTile(pos);
            else if (distance < 1)
                transformTile(pos, distance);
            else
                turnOnTile(pos);
        }
    }
}

// ======================================================================== QNTurnOffTiles

QNTurnOffTiles* QNTurnOffTiles::actionWithDuration(float d, CGSize gridSize, unsigned seed) {
    return qnGridActionWith<QNTurnOffTiles>(d, gridSize, seed);
}

bool QNTurnOffTiles::initWithDuration(float d, CGSize gridSize, unsigned seed) {
    if (!QNTiledGrid3DAction::initWithDuration(d, gridSize)) return false;
    _seed = seed;
    // The order is built in startWithTarget, once the grid size is known.
    _tilesOrder.clear();
    return true;
}

QNTurnOffTiles* QNTurnOffTiles::copy() const { return qnGridActionCopy<QNTurnOffTiles>(_duration, _gridSize, _seed); }

void QNTurnOffTiles::shuffle(std::vector<unsigned>& array, unsigned n) { fisherYates(array, n); }

void QNTurnOffTiles::turnOnTile(CGPoint pos) { setTile(pos, originalTile(pos)); }

void QNTurnOffTiles::turnOffTile(CGPoint pos) { setTile(pos, _qnQuad3{}); }

void QNTurnOffTiles::startWithTarget(NSObject* target) {
    QNTiledGrid3DAction::startWithTarget(target);
    // Order and count are rebuilt on every start; update only reads them.
    _tilesCount = tileCount(_gridSize);
    _tilesOrder = shuffledOrder(_seed, _tilesCount);
    shuffle(_tilesOrder, _tilesCount);
}

void QNTurnOffTiles::update(float t) {
    // Positions are decoded with the height, so a zero height would divide by zero.
    const auto h = unsigned(_gridSize.height);
    if (h == 0) return;
    // The first floor(t x count) tiles of the order are off: 20 tiles at t = 0.33 gives 6.
    const auto l = unsigned(t * float(_tilesCount));
    // Every tile is written each update, so tiles turn back on when t decreases.
    for (unsigned k = 0; k < _tilesCount && k < _tilesOrder.size(); ++k) {
        const unsigned n = _tilesOrder[k];
        // Tile number n is (n / height, n % height), the inverse of x x height + y.
        const CGPoint pos = CGPointMake(float(n / h), float(n % h));
        if (k < l)
            turnOffTile(pos);
        else
            turnOnTile(pos);
    }
}

// ======================================================================== QNWavesTiles3D

QNWavesTiles3D* QNWavesTiles3D::actionWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude) {
    return qnGridActionWith<QNWavesTiles3D>(d, gridSize, waves, amplitude);
}

bool QNWavesTiles3D::initWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude) {
    if (!QNTiledGrid3DAction::initWithDuration(d, gridSize)) return false;
    _waves = waves;
    _amplitude = amplitude;
    _amplitudeRate = 1;
    return true;
}

QNWavesTiles3D* QNWavesTiles3D::copy() const {
    return qnGridActionCopy<QNWavesTiles3D>(_duration, _gridSize, _waves, _amplitude);
}

void QNWavesTiles3D::update(float t) {
    const int w = int(_gridSize.width), h = int(_gridSize.height);
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            _qnQuad3 coords = originalTile(at(i, j));
            // The phase adds 2π x waves x t to 0.01 x (x + y) of the tile's bottom-left corner, so
            // tiles along a diagonal share a height and the crest moves across the grid.
            const float z = std::sin(t * kPi * float(_waves) * 2 + (coords.bl.y + coords.bl.x) * 0.01f) * _amplitude *
                            _amplitudeRate;
            // All four corners get the same z, replacing the rest z, so each tile stays flat.
            coords.bl.z = coords.br.z = coords.tl.z = coords.tr.z = z;
            setTile(at(i, j), coords);
        }
    }
}

// ======================================================================== QNJumpTiles3D

QNJumpTiles3D* QNJumpTiles3D::actionWithDuration(float d, CGSize gridSize, unsigned jumps, float amplitude) {
    return qnGridActionWith<QNJumpTiles3D>(d, gridSize, jumps, amplitude);
}

bool QNJumpTiles3D::initWithDuration(float d, CGSize gridSize, unsigned jumps, float amplitude) {
    if (!QNTiledGrid3DAction::initWithDuration(d, gridSize)) return false;
    _jumps = jumps;
    _amplitude = amplitude;
    _amplitudeRate = 1;
    return true;
}

QNJumpTiles3D* QNJumpTiles3D::copy() const {
    return qnGridActionCopy<QNJumpTiles3D>(_duration, _gridSize, _jumps, _amplitude);
}

void QNJumpTiles3D::update(float t) {
    // One height per colour for the whole grid; z2 is sin(x + π) = -z1, so the two colours move in
    // opposite directions.
    const float z1 = std::sin(t * kPi * float(_jumps) * 2) * _amplitude * _amplitudeRate;
    const float z2 = std::sin(kPi * (t * float(_jumps) * 2 + 1)) * _amplitude * _amplitudeRate;
    const int w = int(_gridSize.width), h = int(_gridSize.height);
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            _qnQuad3 coords = originalTile(at(i, j));
            // (i + j) even picks one checkerboard colour; unlike the waves, the height is added to
            // the rest z.
            addToCorners(coords, 0, 0, (i + j) % 2 == 0 ? z1 : z2);
            setTile(at(i, j), coords);
        }
    }
}

// ======================================================================== QNSplitRows / QNSplitCols

QNSplitRows* QNSplitRows::actionWithDuration(float d, unsigned rows) { return qnGridActionWith<QNSplitRows>(d, rows); }

bool QNSplitRows::initWithDuration(float d, unsigned rows) {
    // One column of rows tiles, so row j is tile (0, j).
    if (!QNTiledGrid3DAction::initWithDuration(d, CGSizeMake(1, float(rows)))) return false;
    _rows = rows;
    return true;
}

QNSplitRows* QNSplitRows::copy() const { return qnGridActionCopy<QNSplitRows>(_duration, _rows); }

void QNSplitRows::startWithTarget(NSObject* target) {
    QNTiledGrid3DAction::startWithTarget(target);
    // Taken in pixels at each start; update uses it as the full slide distance.
    _winSize = QNDirector::sharedDirector()->winSizeInPixels();
}

void QNSplitRows::update(float t) {
    for (unsigned j = 0; j < _rows; ++j) {
        const CGPoint pos = CGPointMake(0, float(j));
        _qnQuad3 coords = originalTile(pos);
        // Even rows go left, odd rows right; at t = 1 each row has moved a whole window width,
        // e.g. 960 pixels on a 960-wide window.
        const float direction = j % 2 == 0 ? -1.0f : 1.0f;
        addToCorners(coords, direction * _winSize.width * t, 0, 0);
        setTile(pos, coords);
    }
}

QNSplitCols* QNSplitCols::actionWithDuration(float d, unsigned cols) { return qnGridActionWith<QNSplitCols>(d, cols); }

bool QNSplitCols::initWithDuration(float d, unsigned cols) {
    // One row of cols tiles, so column i is tile (i, 0).
    if (!QNTiledGrid3DAction::initWithDuration(d, CGSizeMake(float(cols), 1))) return false;
    _cols = cols;
    return true;
}

QNSplitCols* QNSplitCols::copy() const { return qnGridActionCopy<QNSplitCols>(_duration, _cols); }

void QNSplitCols::startWithTarget(NSObject* target) {
    QNTiledGrid3DAction::startWithTarget(target);
    _winSize = QNDirector::sharedDirector()->winSizeInPixels();
}

void QNSplitCols::update(float t) {
    for (unsigned i = 0; i < _cols; ++i) {
        const CGPoint pos = CGPointMake(float(i), 0);
        _qnQuad3 coords = originalTile(pos);
        // Even columns move down and odd columns up, each by t x window height.
        const float direction = i % 2 == 0 ? -1.0f : 1.0f;
        addToCorners(coords, 0, direction * _winSize.height * t, 0);
        setTile(pos, coords);
    }
}
