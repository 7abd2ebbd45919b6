#pragma once
// A bitmap font read from a ".fnt" text file: its glyph rectangles in the atlas image, line height
// and kerning pairs, all in pixels. Parsed fonts are shared through a process-wide cache by name,
// each holding its atlas texture while it is cached.
#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

struct _BMFontPadding {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct _BMFontDef {
    uint16_t charID = 0;
    CGRect rect{};
    short xOffset = 0;
    short yOffset = 0;
    short xAdvance = 0;
};

// Every character id a font defines (UTF-16 code units).
using QNCharacterSet = std::bitset<65536>;

class QNTexture2D;

class QNBMFontConfiguration : public NSObject {
public:
    // Autoreleased; nullptr (logged) when the file cannot be read.
    static QNBMFontConfiguration* configurationWithFNTFile(const std::string& fntFile);
    bool initWithFNTfile(const std::string& fntFile);
    std::string description() const override;

    const QNCharacterSet& characterSet() const { return _characterSet; }
    const std::string& atlasName() const { return _atlasName; }
    void setAtlasName(const std::string& name);
    // The atlas image's texture from the texture cache, held while this configuration lives: screens
    // let go of the textures nothing shows as they open, and a font still cached is not read and
    // uploaded again. nullptr when there is no image or it does not load.
    QNTexture2D* atlasTexture();
    int commonHeight() const { return _commonHeight; }
    // The glyph of a character id, or nullptr.
    const _BMFontDef* fontDefForCharacter(uint16_t charID) const;
    // The amount stored under (first << 16) | second; 0 when absent.
    int kerningAmount(uint16_t first, uint16_t second) const;
    bool hasKernings() const { return !_kerningDictionary.empty(); }
    // The character whose glyph text[i] shows: its own; the replacement glyph's (U+FFFD), when the
    // font has one, for a character it lacks that carries a letter of its own; -1 for none (a
    // control, a blank, a mark joining the letter before it, the second half of a pair).
    int shownCharacter(const std::u16string& text, size_t i) const;
    // The smallest advance of any glyph, and the most negative kerning amount (0 when none is).
    int leastAdvance() const { return _leastAdvance; }
    int leastKerning() const { return _leastKerning; }

    // The tables themselves, keyed as the file defines them (a repeated key keeps both entries).
    const std::unordered_multimap<uint32_t, _BMFontDef>& fontDefDictionary() const { return _fontDefDictionary; }
    const std::unordered_multimap<int32_t, int>& kerningDictionary() const { return _kerningDictionary; }

protected:
    ~QNBMFontConfiguration() override;

private:
    bool parseConfigFile(const std::string& fntFile);
    void parseCharacterDefinition(const std::string& line);
    void parseInfoArguments(const std::string& line);
    void parseCommonArguments(const std::string& line);
    void parseImageFileName(const std::string& line, const std::string& fntFile);
    void parseKerningEntry(const std::string& line);

    QNCharacterSet _characterSet;
    std::string _atlasName;
    std::unordered_multimap<uint32_t, _BMFontDef> _fontDefDictionary;
    int _commonHeight = 0;
    _BMFontPadding _padding;
    std::unordered_multimap<int32_t, int> _kerningDictionary;
    int _leastAdvance = 0;
    int _leastKerning = 0;
    Ref<QNTexture2D> _atlasTexture;
};

// The cached configuration of a ".fnt" name, read on a miss; nullptr when it cannot be read (a
// file that failed is logged once and not read again until it changes or the cache is purged).
QNBMFontConfiguration* loadFontConfiguration(const std::string& fntFile);
// Empties the cache and forgets failures; labels keep their own configurations alive. The pages of
// fonts no label shows are then let go by the texture cache's next purge of unused textures.
void purgeFontConfigurationCache();
// Name as the caller passed it -> configuration; made on first use.
extern std::map<std::string, Ref<QNBMFontConfiguration>>* fontConfigurationCache;
