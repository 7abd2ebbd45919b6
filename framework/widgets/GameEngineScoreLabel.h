#pragma once
// Labels for numbers that change often (scores, times): a new value touches only the characters
// that changed. GameEngineScoreLabel draws each character as a sprite cut from a strip of equally
// wide character cells in a sprite sheet; GameEngineScoreLabelBMFont is a bitmap-font label.
// Both format numbers into a field of seven characters with an optional decimal point.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/QNTypes.h"
#include "engine/sprites/QNSprite.h"
#include "framework/render/GameEngineSpriteSheet.h"
#include "platform/foundation/NSObject.h"

// The seven-position field: with d decimals (1 to 6) position 6 - d holds "." and the positions
// before it the integer part; with none all seven are digits.
struct GameEngineScoreField {
    static constexpr int kLength = 7;
    static bool validDecimals(int d) { return d >= 0 && d <= 6; }

    // Seven "0" with "." at position 6 - d (6 without decimals, where the first value overwrites it).
    void reset(int decimals);
    // Writes v. Returns YES when any position changed. With decimals, v's shortest decimal form is
    // cut at d decimals (so 0.53 keeps 53 hundredths); values beyond the field show all nines,
    // negative ones zeros.
    bool format(float v);

    char16_t chars[kLength] = {};
    int decimals = 0;
    // After format: how many leading zeros the integer part has, and how many characters are
    // kept at least.
    int leadingZeros = 0;
    int minimumShown = 1;
};

class GameEngineScoreLabel : public NSObject {
public:
    // The strip starts at the frame's origin in the sheet plus the offset; nullptr when the
    // decimals are outside 0 to 6.
    static GameEngineScoreLabel* scoreLabelWithBatchNodeSprite(const std::string& frame, GameEngineSpriteSheet* sheet,
                                                               int itemWidth, int itemHeight, char startChar,
                                                               int decimalPoints, int z, CGPoint offset);
    // On the default sprite sheet.
    static GameEngineScoreLabel* scoreLabelWithBatchNodeSprite(const std::string& frame, int itemWidth, int itemHeight,
                                                               char startChar, int decimalPoints, int z, CGPoint offset);
    static GameEngineScoreLabel* scoreLabelWithBatchNodeSprite(const std::string& frame, int itemWidth, int itemHeight,
                                                               char startChar, int decimalPoints, int z);
    bool initWithBatchNodeSprite(const std::string& frame, GameEngineSpriteSheet* sheet, int itemWidth, int itemHeight,
                                 char startChar, int decimalPoints, int z, CGPoint offset);

    // Resets the field and adds seven sprites.
    void resetIniChars();
    void addSprite();
    CGRect getRectForChar(int ch) const;

    void setString(const std::string& text);
    void setScore(float value);
    void setInt(int value);
    // "+5", "0", "-5"; the flag takes no part.
    void setInt(int value, bool addLead);
    void setFloatAsTime(float seconds);
    // Lays the shown sprites out around the point; nothing while nothing is shown.
    void setPosition(CGPoint position);
    void setColor(_qnColor3B color);
    _qnColor3B color() const { return _color; }
    // Every current sprite; later sprites start opaque.
    void setOpacity(int opacity);
    void setVisible(bool visible);
    bool visible() const { return _visible; }
    void show() { setVisible(true); }
    void hide() { setVisible(false); }

    const std::vector<Ref<QNSprite>>& sprites() const { return _sprites; }
    int alignment() const { return _alignment; }
    void setAlignment(int alignment) { _alignment = alignment; }
    unsigned textLen() const { return _textLen; }
    int decimalPoints() const { return _decimalPoints; }
    CGPoint leftTop() const { return _leftTop; }
    // The character a sprite shows, 0 for none.
    static uint16_t characterOf(QNSprite* sprite);

protected:
    ~GameEngineScoreLabel() override = default;

private:
    void showCharacter(QNSprite* sprite, uint16_t ch);
    void clearSprite(QNSprite* sprite);

    std::vector<Ref<QNSprite>> _sprites;
    CGPoint _leftTop{0, 0};
    int _digitWidth = 0, _digitHeight = 0;
    CGPoint _position{0, 0};
    char _startChar = '0';
    bool _visible = true;
    int _alignment = 2;
    unsigned _textLen = 0;
    GameEngineScoreField _iniChars;
    int _decimalPoints = 0;
    int _zOrder = 0;
    bool _colorSet = false;
    _qnColor3B _color{255, 255, 255};
    Ref<GameEngineSpriteSheet> _spriteSheet;
};
