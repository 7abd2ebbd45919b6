#pragma once
// Effects on a QNGrid3D: each update recomputes the vertices from the grid's rest shape.
// Positions and radii are in the grid's mesh coordinates (points). Effects with a strength expose
// it to the amplitude wrappers through setAmplitudeRate (1 after initialisation).
// The older class methods (effect parameters first, grid size and duration last) forward to the
// current ones.
#include "engine/grids/QNActionGrid.h"

// Adds to the grid actions' class methods and copy() the forms of an effect with no parameters.
#define QN_GRID_EFFECT(Name)                                                                          \
    static Name* actionWithDuration(float d, CGSize gridSize) { return qnGridActionWith<Name>(d, gridSize); } \
    static Name* actionWithSize(CGSize gridSize, float d) { return actionWithDuration(d, gridSize); } \
    Name* copy() const override { return qnGridActionCopy<Name>(_duration, _gridSize); }

// The amplitude and its rate, plain accessors.
#define QN_GRID_AMPLITUDE                                                               \
    float amplitude() const { return _amplitude; }                                      \
    void setAmplitude(float amplitude) { _amplitude = amplitude; }                      \
    float amplitudeRate() const { return _amplitudeRate; }                              \
    void setAmplitudeRate(float rate) override { _amplitudeRate = rate; }               \
    float getAmplitudeRate() const override { return _amplitudeRate; }

// z waves running diagonally over the picture.
class QNWaves3D : public QNGrid3DAction {
public:
    static QNWaves3D* actionWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude);
    static QNWaves3D* actionWithWaves(int waves, float amplitude, CGSize gridSize, float d) {
        return actionWithDuration(d, gridSize, unsigned(waves), amplitude);
    }
    bool initWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude);
    bool initWithWaves(int waves, float amplitude, CGSize gridSize, float d) {
        return initWithDuration(d, gridSize, unsigned(waves), amplitude);
    }
    QNWaves3D* copy() const override;
    void update(float t) override;
    QN_GRID_AMPLITUDE
    unsigned waves() const { return _waves; }

protected:
    unsigned _waves = 0;
    float _amplitude = 0;
    float _amplitudeRate = 1;
};

// Turns the picture over about its vertical axis; needs a 1 x 1 grid.
class QNFlipX3D : public QNGrid3DAction {
public:
    static QNFlipX3D* actionWithDuration(float d) { return qnGridActionWith<QNFlipX3D>(d); }
    // A 1 x 1 grid.
    bool initWithDuration(float d) override;
    // Throws NSException "FlipX3D" / "Grid size must be (1,1)" for any other size.
    bool initWithSize(CGSize gridSize, float d);
    QNFlipX3D* copy() const override;
    void update(float t) override;
};

// The same about the horizontal axis.
class QNFlipY3D : public QNFlipX3D {
public:
    static QNFlipY3D* actionWithDuration(float d) { return qnGridActionWith<QNFlipY3D>(d); }
    QNFlipY3D* copy() const override;
    void update(float t) override;
};

// A lens over a circle: points inside bulge towards the viewer. Computed once, and again after
// the lens moves.
class QNLens3D : public QNGrid3DAction {
public:
    static QNLens3D* actionWithDuration(float d, CGSize gridSize, CGPoint position, float radius);
    static QNLens3D* actionWithPosition(CGPoint position, float radius, CGSize gridSize, float d) {
        return actionWithDuration(d, gridSize, position, radius);
    }
    bool initWithDuration(float d, CGSize gridSize, CGPoint position, float radius);
    bool initWithPosition(CGPoint position, float radius, CGSize gridSize, float d) {
        return initWithDuration(d, gridSize, position, radius);
    }
    QNLens3D* copy() const override;
    void update(float t) override;
    CGPoint position() const { return _position; }
    // Recomputes at the next update only when the position changes.
    void setPosition(CGPoint position);
    float radius() const { return _radius; }
    float lensEffect() const { return _lensEffect; }
    // Takes effect at the next recomputation.
    void setLensEffect(float lensEffect) { _lensEffect = lensEffect; }

protected:
    CGPoint _position{};
    float _radius = 0;
    float _lensEffect = 0.7f;
    bool _dirty = true;
};

// Circular z waves around a point, fading towards the radius.
class QNRipple3D : public QNGrid3DAction {
public:
    static QNRipple3D* actionWithDuration(float d, CGSize gridSize, CGPoint position, float radius, unsigned waves,
                                          float amplitude);
    static QNRipple3D* actionWithPosition(CGPoint position, float radius, int waves, float amplitude, CGSize gridSize,
                                          float d) {
        return actionWithDuration(d, gridSize, position, radius, unsigned(waves), amplitude);
    }
    bool initWithDuration(float d, CGSize gridSize, CGPoint position, float radius, unsigned waves, float amplitude);
    bool initWithPosition(CGPoint position, float radius, int waves, float amplitude, CGSize gridSize, float d) {
        return initWithDuration(d, gridSize, position, radius, unsigned(waves), amplitude);
    }
    QNRipple3D* copy() const override;
    void update(float t) override;
    QN_GRID_AMPLITUDE
    CGPoint position() const { return _position; }
    void setPosition(CGPoint position) { _position = position; }
    float radius() const { return _radius; }
    unsigned waves() const { return _waves; }

protected:
    CGPoint _position{};
    float _radius = 0;
    unsigned _waves = 0;
    float _amplitude = 0;
    float _amplitudeRate = 1;
};

// Moves every point by a random offset in [-range, range - 1] each update.
class QNShaky3D : public QNGrid3DAction {
public:
    static QNShaky3D* actionWithDuration(float d, CGSize gridSize, int range, bool shakeZ);
    static QNShaky3D* actionWithRange(int range, bool shakeZ, CGSize gridSize, float d) {
        return actionWithDuration(d, gridSize, range, shakeZ);
    }
    bool initWithDuration(float d, CGSize gridSize, int range, bool shakeZ);
    bool initWithRange(int range, bool shakeZ, CGSize gridSize, float d) {
        return initWithDuration(d, gridSize, range, shakeZ);
    }
    QNShaky3D* copy() const override;
    void update(float t) override;
    int randrange() const { return _randrange; }
    bool shakeZ() const { return _shakeZ; }

protected:
    int _randrange = 0;
    bool _shakeZ = false;
};

// The inner points sway in x and y; the border stays.
class QNLiquid : public QNGrid3DAction {
public:
    static QNLiquid* actionWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude);
    static QNLiquid* actionWithWaves(int waves, float amplitude, CGSize gridSize, float d) {
        return actionWithDuration(d, gridSize, unsigned(waves), amplitude);
    }
    bool initWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude);
    bool initWithWaves(int waves, float amplitude, CGSize gridSize, float d) {
        return initWithDuration(d, gridSize, unsigned(waves), amplitude);
    }
    QNLiquid* copy() const override;
    void update(float t) override;
    QN_GRID_AMPLITUDE
    unsigned waves() const { return _waves; }

protected:
    unsigned _waves = 0;
    float _amplitude = 0;
    float _amplitudeRate = 1;
};

// Waves in the picture's plane: vertical ones move x along y, horizontal ones y along x.
class QNWaves : public QNGrid3DAction {
public:
    static QNWaves* actionWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude, bool horizontal,
                                       bool vertical);
    static QNWaves* actionWithWaves(int waves, float amplitude, bool horizontal, bool vertical, CGSize gridSize,
                                    float d) {
        return actionWithDuration(d, gridSize, unsigned(waves), amplitude, horizontal, vertical);
    }
    bool initWithDuration(float d, CGSize gridSize, unsigned waves, float amplitude, bool horizontal, bool vertical);
    bool initWithWaves(int waves, float amplitude, bool horizontal, bool vertical, CGSize gridSize, float d) {
        return initWithDuration(d, gridSize, unsigned(waves), amplitude, horizontal, vertical);
    }
    QNWaves* copy() const override;
    void update(float t) override;
    QN_GRID_AMPLITUDE
    unsigned waves() const { return _waves; }
    bool horizontal() const { return _horizontal; }
    bool vertical() const { return _vertical; }

protected:
    unsigned _waves = 0;
    float _amplitude = 0;
    float _amplitudeRate = 1;
    bool _vertical = false;
    bool _horizontal = false;
};

// Turns the picture about a point, more the further a tile is from the grid's middle.
class QNTwirl : public QNGrid3DAction {
public:
    static QNTwirl* actionWithDuration(float d, CGSize gridSize, CGPoint position, unsigned twirls, float amplitude);
    static QNTwirl* actionWithPosition(CGPoint position, int twirls, float amplitude, CGSize gridSize, float d) {
        return actionWithDuration(d, gridSize, position, unsigned(twirls), amplitude);
    }
    bool initWithDuration(float d, CGSize gridSize, CGPoint position, unsigned twirls, float amplitude);
    bool initWithPosition(CGPoint position, int twirls, float amplitude, CGSize gridSize, float d) {
        return initWithDuration(d, gridSize, position, unsigned(twirls), amplitude);
    }
    QNTwirl* copy() const override;
    void update(float t) override;
    QN_GRID_AMPLITUDE
    CGPoint position() const { return _position; }
    void setPosition(CGPoint position) { _position = position; }
    unsigned twirls() const { return _twirls; }

protected:
    CGPoint _position{};
    unsigned _twirls = 0;
    float _amplitude = 0;
    float _amplitudeRate = 1;
};

// Curls the picture up from its bottom-right corner, like a page being turned.
class QNPageTurn3D : public QNGrid3DAction {
public:
    QN_GRID_EFFECT(QNPageTurn3D)
    void update(float t) override;
};
