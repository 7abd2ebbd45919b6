/*
 * Formats numbers into a seven-character field and shows them with one sprite per character, cut
 * from a strip of equal cells. Sprites are filled right to left: sprite 0 shows the last
 * character. Each sprite keeps the character it shows in its userData, so a new value re-cuts only
 * the sprites whose character changed. setScore goes through the field and hides extra leading
 * zeros, while setString shows any text and adds sprites when it is longer. setPosition lays out
 * only what is shown, so it should follow the call that sets the value.
 */
#include "framework/widgets/GameEngineScoreLabel.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "engine/labels/QNLabelProtocol.h"
#include "framework/services/GameEngineMisc.h"
#include "platform/foundation/Log.h"

// ---- the field ----

void GameEngineScoreField::reset(int d) {
    decimals = d;
    for (char16_t& c : chars) c = u'0';
    // For example, d = 2 gives "0000.00", with the point at position 4.
    chars[d >= 1 ? 6 - d : 6] = u'.';
    leadingZeros = 0;
    minimumShown = 1;
}

namespace {
// v with d decimals as a whole number: v's shortest decimal form cut after d decimals, so that a
// float just below 0.53 still gives 53 hundredths. Held to [0, limit].
int64_t scaledValue(float v, int d, int64_t limit) {
    // NaN, zero and negative values all come out as 0.
    if (std::isnan(v) || v <= 0) return 0;
    // Truncates toward zero. Comparing in double keeps infinity and values at or past the limit
    // out of the int64 conversion.
    if (d == 0) return std::isfinite(v) && double(v) < double(limit) ? int64_t(v) : limit;
    char text[64];
    // Fixed notation prints the shortest form that reads back as the same float, so 0.53f prints
    // as "0.53" rather than a longer expansion just below it.
    const auto result = std::to_chars(text, text + sizeof(text), v, std::chars_format::fixed);
    if (result.ec != std::errc()) return limit;
    int64_t n = 0;
    int fraction = -1;  // digits taken after the point; -1 before it
    // Reading stops after d digits past the point. For example, "12.345" with d = 2 gives n =
    // 1234.
    for (const char* p = text; p < result.ptr && fraction < d; ++p) {
        if (*p == '.') {
            fraction = 0;
            continue;
        }
        n = n * 10 + (*p - '0');
        // Because n is at most the limit (under ten million) before each step, n * 10 + 9 cannot
        // overflow.
        if (n > limit) return limit;
        if (fraction >= 0) ++fraction;
    }
    // Pads the missing decimals. "3" with d = 2 gives 300; "0.5" gives 50.
    for (int i = fraction < 0 ? 0 : fraction; i < d; ++i) n *= 10;
    return n > limit ? limit : n;
}
}  // namespace

bool GameEngineScoreField::format(float v) {
    const int d = decimals;
    // Seven digits without decimals, otherwise six, since the point takes a place. With d = 2 the
    // largest value shown is 9999.99.
    const int64_t limit = d == 0 ? 9999999 : 999999;
    int64_t n = scaledValue(v, d, limit);
    // This is the weight of the first digit position, 10^6 for seven digits or 10^5 for six. It
    // drops by ten after each digit.
    int64_t divisor = d == 0 ? 1000000 : 100000;
    bool changed = false;
    bool leading = true;
    leadingZeros = 0;
    for (int i = 0; i < kLength; ++i) {
        char16_t c;
        if (d >= 1 && i == 6 - d) {
            c = u'.';
            leading = false;
        } else {
            // Worked through: d = 2 and v = 12.5 give n = 1250. The digits come out as 0, 0, 1, 2,
            // then the point, then 5 and 0, so the field reads "0012.50" with two leading zeros.
            const int64_t digit = n < divisor || divisor < 1 ? 0 : n / divisor;
            n -= digit * divisor;
            c = char16_t(u'0' + digit);
            divisor /= 10;
            if (leading) {
                if (digit == 0)
                    ++leadingZeros;
                else
                    leading = false;
            }
        }
        // Any differing position makes the call report a change, so callers can skip a new layout
        // when nothing changed.
        if (chars[i] != c) changed = true;
        chars[i] = c;
    }
    // Without decimals at least one digit is kept. With decimals, at least one integer digit, the
    // point and d decimals are kept. For 0.5 with d = 2 the field is "0000.50": leadingZeros is 4
    // and minimumShown is max(2, 4) = 4, so "0.50" shows.
    minimumShown = d <= 0 ? 1 : std::max(6 - leadingZeros, d + 2);
    return changed;
}

// ---- the sprite label ----

GameEngineScoreLabel* GameEngineScoreLabel::scoreLabelWithBatchNodeSprite(const std::string& frame,
                                                                         GameEngineSpriteSheet* sheet, int itemWidth,
                                                                         int itemHeight, char startChar,
                                                                         int decimalPoints, int z, CGPoint offset) {
    auto* l = new GameEngineScoreLabel();
    return autoreleasedIf(l, l->initWithBatchNodeSprite(frame, sheet, itemWidth, itemHeight, startChar, decimalPoints, z, offset));
}

GameEngineScoreLabel* GameEngineScoreLabel::scoreLabelWithBatchNodeSprite(const std::string& frame, int itemWidth,
                                                                         int itemHeight, char startChar,
                                                                         int decimalPoints, int z, CGPoint offset) {
    // Same as the full factory, on gameEngineDefaultSpriteSheet.
    return scoreLabelWithBatchNodeSprite(frame, gameEngineDefaultSpriteSheet, itemWidth, itemHeight, startChar,
                                         decimalPoints, z, offset);
}

GameEngineScoreLabel* GameEngineScoreLabel::scoreLabelWithBatchNodeSprite(const std::string& frame, int itemWidth,
                                                                         int itemHeight, char startChar,
                                                                         int decimalPoints, int z) {
    // Same, with the strip at the frame's origin.
    return scoreLabelWithBatchNodeSprite(frame, itemWidth, itemHeight, startChar, decimalPoints, z, CGPointZero);
}

bool GameEngineScoreLabel::initWithBatchNodeSprite(const std::string& frame, GameEngineSpriteSheet* sheet,
                                                   int itemWidth, int itemHeight, char startChar, int decimalPoints,
                                                   int z, CGPoint offset) {
    if (!sheet) {
        QNLog("GameEngineScoreLabel: no sprite sheet for '%s'", frame.c_str());
        return false;
    }
    if (!GameEngineScoreField::validDecimals(decimalPoints)) {
        QNLog("GameEngineScoreLabel: %d decimals do not fit seven places", decimalPoints);
        return false;
    }
    _spriteSheet = sheet;
    const CGRect strip = sheet->getRectForFrame(frame);
    // Character c's cell lies (c - startChar) cells right of this point.
    _leftTop = CGPointMake(strip.origin.x + offset.x, strip.origin.y + offset.y);
    _digitWidth = itemWidth;
    _digitHeight = itemHeight;
    _startChar = startChar;
    _decimalPoints = decimalPoints;
    _zOrder = z;
    _sprites.clear();
    _visible = true;
    // Alignment 2 puts the last character's right edge at the position, 1 centres the text on it,
    // and 0 puts the first character's left edge there.
    _alignment = 2;
    _textLen = 0;
    resetIniChars();
    return true;
}

void GameEngineScoreLabel::resetIniChars() {
    _iniChars.reset(_decimalPoints);
    for (int i = 0; i < GameEngineScoreField::kLength; ++i) addSprite();
}

void GameEngineScoreLabel::addSprite() {
    // A new sprite has an empty rect and sits at y -100 until it shows a character. When the sheet
    // gives no sprite none is added, which is why the loops check _sprites.size().
    QNSprite* sprite = _spriteSheet->spriteWithRect(CGRectZero, CGPointMake(0, -100), _zOrder);
    if (!sprite) return;
    // Only a colour set through setColor is applied, so sprites made before any call keep their
    // own colour.
    if (_colorSet) sprite->setColor(_color);
    _sprites.emplace_back(sprite);
}

CGRect GameEngineScoreLabel::getRectForChar(int ch) const {
    // With startChar '0' and 16-pixel cells, '5' is cut from leftTop.x + 80.
    return CGRectMake(_leftTop.x + float(_digitWidth) * float(ch - _startChar), _leftTop.y, float(_digitWidth),
                      float(_digitHeight));
}

uint16_t GameEngineScoreLabel::characterOf(QNSprite* sprite) {
    // The character code is stored as a pointer-sized integer; 0 means the sprite shows nothing.
    return sprite ? uint16_t(reinterpret_cast<uintptr_t>(sprite->userData())) : 0;
}

void GameEngineScoreLabel::showCharacter(QNSprite* sprite, uint16_t ch) {
    // An unchanged character keeps its texture rect, which is how a new value touches only the
    // changed sprites.
    if (characterOf(sprite) == ch) return;
    sprite->setUserData(reinterpret_cast<void*>(uintptr_t(ch)));
    sprite->setTextureRect(getRectForChar(ch));
}

void GameEngineScoreLabel::clearSprite(QNSprite* sprite) {
    if (characterOf(sprite) == 0) return;
    sprite->setUserData(nullptr);
    sprite->setTextureRect(CGRectZero);
}

void GameEngineScoreLabel::setScore(float value) {
    _iniChars.format(value);
    _textLen = 0;
    for (int j = 0; j < GameEngineScoreField::kLength && j < int(_sprites.size()); ++j) {
        QNSprite* sprite = _sprites[size_t(j)].get();
        const int at = GameEngineScoreField::kLength - 1 - j;
        // A position is cleared only when it is a leading zero and lies past the minimumShown
        // rightmost sprites. For "0012.50" that is positions 0 and 1, so five sprites show and
        // _textLen is 5.
        if (at < _iniChars.leadingZeros && j >= _iniChars.minimumShown) {
            clearSprite(sprite);
        } else {
            showCharacter(sprite, uint16_t(_iniChars.chars[at]));
            ++_textLen;
        }
    }
    // Sprites a longer string added show nothing of a number.
    for (size_t k = GameEngineScoreField::kLength; k < _sprites.size(); ++k) clearSprite(_sprites[k].get());
}

void GameEngineScoreLabel::setString(const std::string& text) {
    const std::u16string units = qnUTF16FromUTF8(text);
    _textLen = unsigned(units.size());
    while (_sprites.size() < units.size()) {
        const size_t before = _sprites.size();
        addSprite();
        // When the sheet gives no more sprites, the text is cut to the sprites there are. Its
        // first characters are kept: "12345678" on seven sprites shows "1234567".
        if (_sprites.size() == before) {
            _textLen = unsigned(before);
            break;
        }
    }
    // Sprite k shows unit _textLen - 1 - k, reversed as in setScore. Each unit's low byte picks
    // its cell.
    for (size_t k = 0; k < _sprites.size(); ++k) {
        if (k < _textLen)
            showCharacter(_sprites[k].get(), uint16_t(units[_textLen - 1 - k] & 0xFF));
        else
            clearSprite(_sprites[k].get());
    }
}

void GameEngineScoreLabel::setInt(int value) { setString(std::to_string(value)); }

void GameEngineScoreLabel::setInt(int value, bool addLead) {
    (void)addLead;
    // The negation happens in long long, so the most negative int does not overflow.
    const long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
    setString(value > 0 ? "+" + std::to_string(magnitude) : value == 0 ? "0" : "-" + std::to_string(magnitude));
}

void GameEngineScoreLabel::setFloatAsTime(float seconds) {
    // Without the misc service the label keeps its text.
    if (gameEngineMisc) setString(gameEngineMisc->convertFloatToTimeString(seconds));
}

void GameEngineScoreLabel::setPosition(CGPoint p) {
    // When nothing is shown the point is not stored either, so _position keeps the previous value.
    if (_textLen == 0) return;
    _position = p;
    const float w = float(_digitWidth);
    const float t = float(_textLen);
    for (size_t k = 0; k < _sprites.size() && k < _textLen; ++k) {
        QNSprite* sprite = _sprites[k].get();
        // Cleared sprites still count in t, but they are not moved.
        if (characterOf(sprite) == 0) continue;
        const float kf = float(k);
        float x;
        switch (_alignment) {
            case 2: x = p.x - w / 2 - kf * w; break;
            // For example, t = 3, w = 10 and p.x = 100 put sprite 0 at 110 and sprite 2 at 90,
            // spanning 85 to 115.
            case 1: x = p.x + t * w / 2 - w / 2 - kf * w; break;
            case 0: x = p.x + w / 2 + (t - 1 - kf) * w; break;
            // Any other alignment leaves the sprites where they are.
            default: continue;
        }
        sprite->setPosition(CGPointMake(x, p.y));
    }
}

void GameEngineScoreLabel::setColor(_qnColor3B color) {
    _colorSet = true;
    _color = color;
    for (const Ref<QNSprite>& s : _sprites) s->setColor(color);
}

void GameEngineScoreLabel::setOpacity(int opacity) {
    // Only the low byte is used, so 256 becomes 0.
    for (const Ref<QNSprite>& s : _sprites) s->setOpacity(uint8_t(opacity & 0xFF));
}

void GameEngineScoreLabel::setVisible(bool visible) {
    if (visible == _visible) return;
    for (const Ref<QNSprite>& s : _sprites) s->setVisible(visible);
    _visible = visible;
}
