#include "engine/labels/QNBMFontConfiguration.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/textures/QNFileFailures.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTexture2D.h"
#include "engine/textures/QNTextureCache.h"
#include "engine/labels/QNLabelProtocol.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

std::map<std::string, Ref<QNBMFontConfiguration>>* fontConfigurationCache = nullptr;

namespace {
// Labels ask for their font on every text change: a damaged file is reported once, not once per
// request, and read again only when it changes.
QNFileFailures& failedFontFiles() {
    static QNFileFailures failed;
    return failed;
}

std::string lookedUpPath(const std::string& fntFile) {
    QNFileUtils* fileUtils = QNFileUtils::sharedFileUtils();
    std::string fullpath = fileUtils->fullPathForFilename(fntFile);
    return fullpath.empty() ? fileUtils->bundle() + "/" + fntFile : fullpath;
}
}  // namespace

QNBMFontConfiguration* loadFontConfiguration(const std::string& fntFile) {
    if (!fontConfigurationCache) fontConfigurationCache = new std::map<std::string, Ref<QNBMFontConfiguration>>();
    auto it = fontConfigurationCache->find(fntFile);
    if (it != fontConfigurationCache->end()) return it->second;
    const std::string looked = lookedUpPath(fntFile);
    if (failedFontFiles().knownFailure(looked)) return nullptr;
    QNBMFontConfiguration* configuration = QNBMFontConfiguration::configurationWithFNTFile(fntFile);
    if (configuration) (*fontConfigurationCache)[fntFile] = configuration;
    else failedFontFiles().remember(looked);
    return configuration;
}

void purgeFontConfigurationCache() {
    if (fontConfigurationCache) fontConfigurationCache->clear();
    failedFontFiles().clear();
}

QNBMFontConfiguration::~QNBMFontConfiguration() = default;

void QNBMFontConfiguration::setAtlasName(const std::string& name) {
    if (name != _atlasName) _atlasTexture = nullptr;
    _atlasName = name;
}

QNTexture2D* QNBMFontConfiguration::atlasTexture() {
    if (_atlasName.empty()) return nullptr;
    // Asked of the cache each time (a hit once loaded), so that after the cache itself is purged
    // the page is loaded into it again rather than held apart.
    _atlasTexture = QNTextureCache::sharedTextureCache()->addImage(_atlasName);
    return _atlasTexture.get();
}

namespace {

// The pieces of a line cut at every "=": piece 1 is the text before the first one. No line reads past
// piece 9 (a glyph's advance), so the tenth holds the rest: a line of many "=" costs its bytes, not a
// string for each.
std::vector<std::string> pieces(const std::string& line) {
    constexpr size_t kMostPieces = 10;
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t eq = out.size() + 1 < kMostPieces ? line.find('=', start) : std::string::npos;
        out.push_back(line.substr(start, eq == std::string::npos ? std::string::npos : eq - start));
        if (eq == std::string::npos) break;
        start = eq + 1;
    }
    return out;
}

// The leading decimal integer of a text: blanks skipped, an optional sign, 0 without digits;
// clamped to the int range.
int leadingInt(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return int(v);
}

// Piece k (1-based) as an integer, 0 when the line has fewer pieces.
int pieceInt(const std::vector<std::string>& p, size_t k) { return k <= p.size() ? leadingInt(p[k - 1]) : 0; }

bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// Whether a value piece starts with a number (blanks and a sign allowed before its digits).
bool hasNumber(const std::string& piece) {
    size_t i = piece.find_first_not_of(" \t");
    if (i != std::string::npos && (piece[i] == '-' || piece[i] == '+')) ++i;
    return i < piece.size() && piece[i] >= '0' && piece[i] <= '9';
}

// The file's last text, with no line end after it, when it is a kerning line that stops before its
// three values: the file was cut inside that line.
bool cutInsideKerningLine(const std::string& last) {
    std::string line = last;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty()) return false;
    static const std::string kKeyword = "kerning first";
    if (line.size() < kKeyword.size()) return kKeyword.compare(0, line.size(), line) == 0;
    if (!startsWith(line, "kerning first")) return false;
    const std::vector<std::string> p = pieces(line);
    return p.size() < 4 || !hasNumber(p[1]) || !hasNumber(p[2]) || !hasNumber(p[3]);
}

}  // namespace

QNBMFontConfiguration* QNBMFontConfiguration::configurationWithFNTFile(const std::string& fntFile) {
    auto* c = new QNBMFontConfiguration();
    return autoreleasedIf(c, c->initWithFNTfile(fntFile));
}

bool QNBMFontConfiguration::initWithFNTfile(const std::string& fntFile) { return parseConfigFile(fntFile); }

std::string QNBMFontConfiguration::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "<QNBMFontConfiguration = %p | Glphys:%d Kernings:%d | Image = ", (const void*)this,
                  int(_fontDefDictionary.size()), int(_kerningDictionary.size()));
    return buf + _atlasName + ">";
}

const _BMFontDef* QNBMFontConfiguration::fontDefForCharacter(uint16_t charID) const {
    auto it = _fontDefDictionary.find(charID);
    return it == _fontDefDictionary.end() ? nullptr : &it->second;
}

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Characters that show nothing in any font: controls, line ends, blanks, the soft hyphen, marks
// that join the letter before them, joiners, direction marks and variation selectors.
bool drawsNothing(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
           c == 0xFEFF;
}

}  // namespace

int QNBMFontConfiguration::shownCharacter(const std::u16string& text, size_t i) const {
    const char16_t ch = text[i];
    if (_characterSet.test(ch)) return ch;
    if (drawsNothing(ch) || (isLowSurrogate(ch) && i > 0 && isHighSurrogate(text[i - 1]))) return -1;
    return _characterSet.test(kReplacementCharacter) ? kReplacementCharacter : -1;
}

int QNBMFontConfiguration::kerningAmount(uint16_t first, uint16_t second) const {
    auto it = _kerningDictionary.find(int32_t((uint32_t(first) << 16) | second));
    return it == _kerningDictionary.end() ? 0 : it->second;
}

bool QNBMFontConfiguration::parseConfigFile(const std::string& fntFile) {
    std::string fullpath = QNFileUtils::sharedFileUtils()->fullPathForFilename(fntFile);
    std::string contents;
    std::string error;
    if (fullpath.empty()) {
        error = std::strerror(ENOENT);
    } else {
        // Fonts made here are a few kB; one with every CJK glyph and its kerning some 2 MB.
        constexpr size_t kMaxFntFileBytes = size_t(16) << 20;
        if (std::optional<std::string> bytes = platform::readFileBytes(fullpath, kMaxFntFileBytes, &error)) {
            contents = std::move(*bytes);
        }
        // The text must be UTF-8: a round trip through UTF-16 changes anything else.
        if (error.empty() && qnUTF8FromUTF16(qnUTF16FromUTF8(contents)) != contents) error = "the file is not UTF-8 text";
    }
    // The file read is named (a device variant such as "-hd" may stand in for the name given).
    const std::string& shown = fullpath.empty() ? fntFile : fullpath;
    if (!error.empty()) {
        QNLog("quarnel: Error parsing FNTfile %s: %s", shown.c_str(), error.c_str());
        return false;
    }

    bool anyFontLine = false;
    int announcedGlyphs = -1;
    int announcedKernings = -1;
    bool cutInsideALine = false;
    size_t start = 0;
    while (start <= contents.size()) {
        size_t nl = contents.find('\n', start);
        std::string line = contents.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? contents.size() + 1 : nl + 1;
        if (nl == std::string::npos && cutInsideKerningLine(line)) {
            cutInsideALine = true;
            break;
        }

        if (startsWith(line, "info face")) {
            anyFontLine = true;
            parseInfoArguments(line);
        } else if (startsWith(line, "common lineHeight")) {
            anyFontLine = true;
            parseCommonArguments(line);
        } else if (startsWith(line, "page id")) {
            anyFontLine = true;
            parseImageFileName(line, fntFile);
        } else if (startsWith(line, "chars c")) {
            // The glyph count: only to tell a whole file from a cut one.
            announcedGlyphs = pieceInt(pieces(line), 2);
        } else if (startsWith(line, "char")) {
            anyFontLine = true;
            parseCharacterDefinition(line);
        } else if (startsWith(line, "kerning first")) {
            anyFontLine = true;
            parseKerningEntry(line);
        } else if (startsWith(line, "kernings c")) {
            // As the glyph count: only to tell a whole kerning list from a cut one.
            announcedKernings = pieceInt(pieces(line), 2);
        }
    }
    if (!anyFontLine) {
        QNLog("quarnel: Error parsing FNTfile %s: %s", shown.c_str(),
              contents.empty() ? "the file is empty" : "no font lines (info, common, page, char or kerning)");
        return false;
    }
    // A font without glyphs draws every label empty; one with fewer than it announces was cut short.
    if (_fontDefDictionary.empty() || int64_t(_fontDefDictionary.size()) < announcedGlyphs) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "cut short or damaged: %d of %d glyphs", int(_fontDefDictionary.size()),
                      announcedGlyphs < 0 ? 0 : announcedGlyphs);
        QNLog("quarnel: Error parsing FNTfile %s: %s", shown.c_str(),
              _fontDefDictionary.empty() ? "no glyphs (char lines); the file may be cut short" : reason);
        return false;
    }
    // The kerning lines come last. A file that ends inside one was cut there and is refused; one that
    // ends at a line end with fewer pairs than announced cannot be told from one whose count is wrong
    // (tools write such counts), and a missing pair moves a glyph by a few pixels: the pairs are kept.
    if (cutInsideALine) {
        QNLog("quarnel: Error parsing FNTfile %s: cut short inside a kerning line after %d of %d kerning pairs",
              shown.c_str(), int(_kerningDictionary.size()), std::max(announcedKernings, 0));
        return false;
    }
    if (int64_t(_kerningDictionary.size()) < announcedKernings) {
        QNLog("quarnel: FNTfile %s holds %d of the %d kerning pairs it announces; the pairs it holds are used",
              shown.c_str(), int(_kerningDictionary.size()), announcedKernings);
    }
    return true;
}

void QNBMFontConfiguration::parseInfoArguments(const std::string&) {
    // Face, size, padding and spacing play no part in the layout.
}

void QNBMFontConfiguration::parseCommonArguments(const std::string& line) {
    _commonHeight = pieceInt(pieces(line), 2);
}

void QNBMFontConfiguration::parseImageFileName(const std::string& line, const std::string& fntFile) {
    std::vector<std::string> p = pieces(line);
    if (p.size() < 3) return;
    const std::string& value = p[2];
    size_t open = value.find('"');
    if (open == std::string::npos) return;
    size_t close = value.find('"', open + 1);
    std::string name = value.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    // The image sits in or below the font's folder: a name that could leave it is refused.
    if (!platform::isPathBelowFolder(name)) {
        QNLog("quarnel: FNTfile %s names an image outside its folder: %s", fntFile.c_str(), name.c_str());
        return;
    }
    std::string folder = qnpath::deletingLastPathComponent(fntFile);
    _atlasName = folder.empty() ? name : qnpath::appendingPathComponent(folder, name);
}

void QNBMFontConfiguration::parseCharacterDefinition(const std::string& line) {
    std::vector<std::string> p = pieces(line);
    _BMFontDef def;
    if (p.size() >= 2) {
        std::string idPiece = p[1];
        size_t blank = idPiece.find(' ');
        def.charID = uint16_t(leadingInt(idPiece.substr(0, blank)));
    }
    def.rect = CGRectMake(float(pieceInt(p, 3)), float(pieceInt(p, 4)), float(pieceInt(p, 5)), float(pieceInt(p, 6)));
    def.xOffset = short(pieceInt(p, 7));
    def.yOffset = short(pieceInt(p, 8));
    def.xAdvance = short(pieceInt(p, 9));
    _leastAdvance = _fontDefDictionary.empty() ? def.xAdvance : std::min<int>(_leastAdvance, def.xAdvance);
    _fontDefDictionary.emplace(def.charID, def);
    _characterSet.set(def.charID);
}

void QNBMFontConfiguration::parseKerningEntry(const std::string& line) {
    std::vector<std::string> p = pieces(line);
    uint32_t first = uint32_t(pieceInt(p, 2));
    uint32_t second = uint32_t(pieceInt(p, 3));
    int amount = pieceInt(p, 4);
    _kerningDictionary.emplace(int32_t((first << 16) | (second & 0xFFFF)), amount);
    _leastKerning = std::min(_leastKerning, amount);
}
