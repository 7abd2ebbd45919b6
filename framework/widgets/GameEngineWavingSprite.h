#pragma once
// A sprite meant to be drawn as a waving strip (its image cut into segments swinging by a peak
// amount over time). Its drawing is a placeholder here: it keeps the wave settings, draws nothing
// and logs a line each time it would draw.
#include <string>

#include "engine/sprites/QNSprite.h"

class GameEngineWavingSprite : public QNSprite {
public:
    // False when the file does not load. Ten segments, none still, a peak of 50 points, no offset.
    bool initWithFileName(const std::string& file);
    bool initWithFileName(const std::string& file, unsigned segments, unsigned skipSegments, float peak, CGPoint drawOffset);

    void draw() override;
    // The cached texture of that file becomes the sprite's.
    void setTextureWithName(const std::string& file);

    unsigned cntSegments() const { return _cntSegments; }
    void setCntSegments(unsigned v) { _cntSegments = v; }
    unsigned skipSegments() const { return _skipSegments; }
    void setSkipSegments(unsigned v) { _skipSegments = v; }
    float peak() const { return _peak; }
    void setPeak(float v) { _peak = v; }
    float speed() const { return _speed; }
    void setSpeed(float v) { _speed = v; }
    CGPoint drawOffset() const { return _drawOffset; }
    void setDrawOffset(CGPoint v) { _drawOffset = v; }
    float time() const { return _time; }

protected:
    ~GameEngineWavingSprite() override = default;

private:
    unsigned _cntSegments = 10;
    unsigned _skipSegments = 0;
    float _peak = 50;
    float _speed = 0;
    float _time = 0;
    CGPoint _drawOffset{0, 0};
};
