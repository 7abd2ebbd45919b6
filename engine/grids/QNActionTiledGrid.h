#pragma once
// Effects on a QNTiledGrid3D: each update rewrites tiles from the grid's rest shape, so the
// picture can break apart. Tiles (i, j) run 0 <= i < width, 0 <= j < height; where an effect
// numbers them, tile (i, j) is number i x height + j.
//
// Random offsets and orders come from the platform's rand()-style generator (platform::qnRand).
// Shuffling and turning off reseed it when they start, unless their seed is 0xFFFFFFFF; the
// reseeding reaches every other user of that generator too.
#include <vector>

#include "engine/grids/QNActionGrid.h"
#include "engine/grids/QNActionGrid3D.h"

// A seed that leaves the generator as it is.
inline constexpr unsigned kQNGridKeepSeed = 0xFFFFFFFFu;

// Moves every corner by a random offset in [-range, range - 1] each update.
class QNShakyTiles3D : public QNTiledGrid3DAction {
public:
    static QNShakyTiles3D* actionWithDuration(float d, CGSize gridSize, int range, bool shakeZ);
    static QNShakyTiles3D* actionWithRange(int range, bool shakeZ, CGSize gridSize, float d) {
        return actionWithDuration(d, gridSize, range, shakeZ);
    }
    bool initWithDuration(float d, CGSize gridSize, int range, bool shakeZ);
    bool initWithRange(int range, bool shakeZ, CGSize gridSize, float d) {
        return initWithDuration(d, gridSize, range, shakeZ);
    }
    QNShakyTiles3D* copy() const override;
    void update(float t) override;
    int randrange() const { return _randrange; }
    bool shakeZ() const { return _shakeZ; }

protected:
    int _randrange = 0;
    bool _shakeZ = false;
};

// The same offsets, thrown once: later updates (also after a restart) leave the tiles where they are.
class QNShatteredTiles3D : public QNTiledGrid3DAction {
public:
    static QNShatteredTiles3D* actionWithDuration(float d, CGSize gridSize, int range, bool shatterZ);
    static QNShatteredTiles3D* actionWithRange(int range, bool shatterZ, CGSize gridSize, float d) {
        return actionWithDuration(d, gridSize, range, shatterZ);
    }
    bool initWithDuration(float d, CGSize gridSize, int range, bool shatterZ);
    bool initWithRange(int range, bool shatterZ, CGSize gridSize, float d) {
        return initWithDuration(d, gridSize, range, shatterZ);
    }
    QNShatteredTiles3D* copy() const override;
    void update(float t) override;
    int randrange() const { return _randrange; }
    bool shatterZ() const { return _shatterZ; }

protected:
    int _randrange = 0;
    bool _once = false;
    bool _shatterZ = false;
};

// Every tile slides, in whole steps by the end, onto the place of another, in an order fixed
// when the action starts.
class QNShuffleTiles : public QNTiledGrid3DAction {
public:
    struct Tile {
        CGPoint position;       // current offset, in tiles
        CGPoint startPosition;  // the tile's own coordinates
        CGSize delta;           // offset to the place it travels to, in tiles
    };

    static QNShuffleTiles* actionWithDuration(float d, CGSize gridSize, unsigned seed);
    static QNShuffleTiles* actionWithSeed(int seed, CGSize gridSize, float d) {
        return actionWithDuration(d, gridSize, unsigned(seed));
    }
    bool initWithDuration(float d, CGSize gridSize, unsigned seed);
    bool initWithSeed(int seed, CGSize gridSize, float d) { return initWithDuration(d, gridSize, unsigned(seed)); }
    QNShuffleTiles* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;

    // Fisher-Yates over the first n entries, drawing from qnRand.
    void shuffle(std::vector<unsigned>& array, unsigned n);
    CGSize getDelta(CGPoint pos) const;
    void placeTile(CGPoint pos, const Tile& tile);

    unsigned seed() const { return _seed; }
    unsigned tilesCount() const { return _tilesCount; }
    const std::vector<unsigned>& tilesOrder() const { return _tilesOrder; }
    const std::vector<Tile>& tiles() const { return _tiles; }

protected:
    unsigned _seed = 0;
    unsigned _tilesCount = 0;
    std::vector<unsigned> _tilesOrder;
    std::vector<Tile> _tiles;
};

// Tiles shrink to nothing in a wave from the bottom-left corner to the top right.
class QNFadeOutTRTiles : public QNTiledGrid3DAction {
public:
    QN_GRID_EFFECT(QNFadeOutTRTiles)
    void update(float t) override;
    // 0: off; 1 or more: whole; between: shrunk by that much.
    virtual float testFunc(CGPoint pos, float t) const;
    void turnOnTile(CGPoint pos);
    void turnOffTile(CGPoint pos);
    virtual void transformTile(CGPoint pos, float distance);
};

// From the top right to the bottom left.
class QNFadeOutBLTiles : public QNFadeOutTRTiles {
public:
    QN_GRID_EFFECT(QNFadeOutBLTiles)
    float testFunc(CGPoint pos, float t) const override;
};

// Rows flatten from the bottom up.
class QNFadeOutUpTiles : public QNFadeOutTRTiles {
public:
    QN_GRID_EFFECT(QNFadeOutUpTiles)
    float testFunc(CGPoint pos, float t) const override;
    void transformTile(CGPoint pos, float distance) override;
};

// From the top down.
class QNFadeOutDownTiles : public QNFadeOutUpTiles {
public:
    QN_GRID_EFFECT(QNFadeOutDownTiles)
    float testFunc(CGPoint pos, float t) const override;
};

// Tiles switch off one by one in an order fixed when the action starts; t of the tiles are off.
class QNTurnOffTiles : public QNTiledGrid3DAction {
public:
    // Seed 0.
    static QNTurnOffTiles* actionWithDuration(float d, CGSize gridSize) {
        return qnGridActionWith<QNTurnOffTiles>(d, gridSize, 0u);
    }
    static QNTurnOffTiles* actionWithDuration(float d, CGSize gridSize, unsigned seed);
    static QNTurnOffTiles* actionWithSeed(int seed, CGSize gridSize, float d) {
        return actionWithDuration(d, gridSize, unsigned(seed));
    }
    bool initWithDuration(float d, CGSize gridSize, unsigned seed);
    bool initWithSeed(int seed, CGSize gridSize, float d) { return initWithDuration(d, gridSize, unsigned(seed)); }
    QNTurnOffTiles* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;

    void shuffle(std::vector<unsigned>& array, unsigned n);
    void turnOnTile(CGPoint pos);
    void turnOffTile(CGPoint pos);

    unsigned seed() const { return _seed; }
    unsigned tilesCount() const { return _tilesCount; }
    const std::vector<unsigned>& tilesOrder() const { return _tilesOrder; }

protected:
    unsigned _seed = 0;
    unsigned _tilesCount = 0;
    std::vector<unsigned> _tilesOrder;
};

// Tiles rise and fall flat on a diagonal wave.
class QNWavesTiles3D : public QNTiledGrid3DAction {
public:
    static QNWavesTiles3D* actionWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude);
    static QNWavesTiles3D* actionWithWaves(int waves, float amplitude, CGSize gridSize, float d) {
        return actionWithDuration(d, gridSize, unsigned(waves), amplitude);
    }
    bool initWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude);
    bool initWithWaves(int waves, float amplitude, CGSize gridSize, float d) {
        return initWithDuration(d, gridSize, unsigned(waves), amplitude);
    }
    QNWavesTiles3D* copy() const override;
    void update(float t) override;
    QN_GRID_AMPLITUDE
    unsigned waves() const { return _waves; }

protected:
    unsigned _waves = 0;
    float _amplitude = 0;
    float _amplitudeRate = 1;
};

// Tiles jump in a checkerboard, the two colours out of step.
class QNJumpTiles3D : public QNTiledGrid3DAction {
public:
    static QNJumpTiles3D* actionWithDuration(float d, CGSize gridSize, unsigned jumps, float amplitude);
    static QNJumpTiles3D* actionWithJumps(int jumps, float amplitude, CGSize gridSize, float d) {
        return actionWithDuration(d, gridSize, unsigned(jumps), amplitude);
    }
    bool initWithDuration(float d, CGSize gridSize, unsigned jumps, float amplitude);
    bool initWithJumps(int jumps, float amplitude, CGSize gridSize, float d) {
        return initWithDuration(d, gridSize, unsigned(jumps), amplitude);
    }
    QNJumpTiles3D* copy() const override;
    void update(float t) override;
    QN_GRID_AMPLITUDE
    unsigned jumps() const { return _jumps; }

protected:
    unsigned _jumps = 0;
    float _amplitude = 0;
    float _amplitudeRate = 1;
};

// Rows slide out sideways, even ones to the left and odd ones to the right, one window width by
// the end.
class QNSplitRows : public QNTiledGrid3DAction {
public:
    static QNSplitRows* actionWithDuration(float d, unsigned rows);
    static QNSplitRows* actionWithRows(int rows, float d) { return actionWithDuration(d, unsigned(rows)); }
    // A grid of 1 x rows.
    bool initWithDuration(float d, unsigned rows);
    bool initWithRows(int rows, float d) { return initWithDuration(d, unsigned(rows)); }
    QNSplitRows* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;
    unsigned rows() const { return _rows; }

protected:
    unsigned _rows = 0;
    CGSize _winSize{};
};

// Columns slide out vertically, even ones down and odd ones up, one window height by the end.
class QNSplitCols : public QNTiledGrid3DAction {
public:
    static QNSplitCols* actionWithDuration(float d, unsigned cols);
    static QNSplitCols* actionWithCols(int cols, float d) { return actionWithDuration(d, unsigned(cols)); }
    // A grid of cols x 1.
    bool initWithDuration(float d, unsigned cols);
    bool initWithCols(int cols, float d) { return initWithDuration(d, unsigned(cols)); }
    QNSplitCols* copy() const override;
    void startWithTarget(NSObject* target) override;
    void update(float t) override;
    unsigned cols() const { return _cols; }

protected:
    unsigned _cols = 0;
    CGSize _winSize{};
};
