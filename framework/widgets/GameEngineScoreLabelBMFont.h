#pragma once
// A bitmap-font label for a number in a field of seven characters (see GameEngineScoreLabel.h):
// its glyphs are children with tag and z order equal to their position, and a new value lays the
// field out again only when a character changed.
#include <string>

#include "engine/labels/QNLabelBMFont.h"
#include "framework/widgets/GameEngineScoreLabel.h"

class GameEngineScoreLabelBMFont : public QNLabelBMFont {
public:
    static GameEngineScoreLabelBMFont* labelWithString(const std::string& string, const std::string& fntFile);
    static GameEngineScoreLabelBMFont* labelWithString(const std::string& string, const std::string& fntFile, float width,
                                                       int alignment);
    // Automatic width, left aligned.
    bool initWithString(const std::string& string, const std::string& fntFile);
    // The label as the engine shows the string, then two decimals and a fresh field.
    bool initWithString(const std::string& string, const std::string& fntFile, float width, int alignment);

    void resetIniChars() { _iniChars.reset(_decimalPoints); }
    int decimalPoints() const { return _decimalPoints; }
    // Decimals outside 0 to 6 are refused with a log line.
    void setDecimalPoints(int decimals);
    void setScore(float value);
    void createScoreFontChars();

    const GameEngineScoreField& iniChars() const { return _iniChars; }

protected:
    ~GameEngineScoreLabelBMFont() override = default;

private:
    int _decimalPoints = 2;
    GameEngineScoreField _iniChars;
    unsigned _textLen = 0;
    int _maxDigits = 1;
};
