#include "platform/text/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Utf8.h"

namespace platform {

// FreeType objects are not thread-safe; every use of the library or a face holds this lock.
static std::recursive_mutex& ftMutex() {
    static std::recursive_mutex m;
    return m;
}

class FontFace {
public:
    ~FontFace() {
        if (face) FT_Done_Face(face);
    }
    // The file's bytes, read once through a checked descriptor (FreeType would open a FIFO or device
    // itself) and kept for the face's life: a stream over the descriptor cost a system call per access.
    std::string bytes;
    std::string path;
    FT_Face face = nullptr;
    float currentSize = -1;
    // Glyph records a whole load of each glyph reads (itself and every component, at every reference).
    std::unordered_map<FT_UInt, uint32_t> parts;
    // Set once a hinting program ran into FreeType's own limit: the face is drawn unhinted from then on.
    bool unhinted = false;

    void setSize(float size) {
        if (size == currentSize) return;
        FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64.0f)), 72, 72);
        currentSize = size;
    }
    uint32_t partsOf(FT_UInt glyph, uint32_t depth);
    FT_Error load(FT_UInt glyph, FT_Int32 flags);
};

namespace {

const char* const kSystemFontFolder = "/usr/share/fonts/truetype/dejavu";

FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// A font file that cannot be used is named once, however often it is asked for.
void reportFont(const std::string& path, const std::string& why) {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    static std::set<std::string> reported;
    if (reported.insert(path).second) QNLog("platform: cannot read the font %s: %s", path.c_str(), why.c_str());
}

// What a font does wrong while it is drawn, named once per font and kind.
void reportGlyphs(const std::string& path, const char* what) {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    static std::set<std::string> reported;
    if (reported.insert(path + "\n" + what).second) QNLog("platform: the font %s: %s", path.c_str(), what);
}

// The most glyph records a glyph may read, itself and its components at every reference: DejaVu's
// accented letters read up to 11, four levels deep. Components may name others any number of times,
// so a few hundred bytes ask for 2^30 records, and each record may run a hinting program of up to
// FreeType's million instructions.
constexpr uint32_t kMaxGlyphParts = 32;

// A regular file; anything else in its place is named and passed over.
bool isFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) reportFont(path, "not a regular file");
    return S_ISREG(st.st_mode);
}

// The largest font file read: DejaVu's are under 1 MB, and a font with every CJK glyph some 20 MB.
constexpr size_t kMaxFontFileBytes = size_t(64) << 20;

// Opens the face over the file's bytes; false with the reason.
bool openFace(FT_Library lib, const std::string& path, FontFace& face, std::string& why) {
    std::optional<std::string> bytes = readFileBytes(path, kMaxFontFileBytes, &why);
    if (!bytes) return false;
    if (bytes->empty()) {
        why = "the file is empty";
        return false;
    }
    face.bytes = std::move(*bytes);
    face.path = path;
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(face.bytes.data()), FT_Long(face.bytes.size()), 0,
                           &face.face) != 0) {
        face.face = nullptr;
        why = "not a font FreeType can read";
        return false;
    }
    return true;
}

// Names the game writes, mapped to the DejaVu files that stand in for them, best first.
const std::map<std::string, std::vector<std::string>>& fontTable() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"Helvetica", {"DejaVuSans.ttf"}},
        {"Helvetica-Bold", {"DejaVuSans-Bold.ttf"}},
        {"HelveticaNeue", {"DejaVuSans.ttf"}},
        {"HelveticaNeue-Bold", {"DejaVuSans-Bold.ttf"}},
        {"Marker Felt", {"DejaVuSansCondensed-Bold.ttf", "DejaVuSans-Bold.ttf"}},
        {"DejaVu Sans", {"DejaVuSans.ttf"}},
        {"DejaVu Sans Bold", {"DejaVuSans-Bold.ttf"}},
        {"DejaVu Sans Mono", {"DejaVuSansMono.ttf"}},
        {"DejaVu Serif", {"DejaVuSerif.ttf"}},
    };
    return table;
}

std::vector<std::string> fileNamesForFont(const std::string& name) {
    auto it = fontTable().find(name);
    if (it != fontTable().end()) return it->second;
    // The DejaVu files by their own names ("DejaVuSans-Bold"); nothing that could leave the folder.
    if (name.rfind("DejaVu", 0) == 0 &&
        std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '-'; }))
        return {name + ".ttf"};
    return {};
}

void decodeUtf8(const std::string& s, std::u32string& out) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        char32_t cp;
        int extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else { out.push_back(0xFFFD); ++i; continue; }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (!ok) { out.push_back(0xFFFD); ++i; continue; }
        out.push_back(cp);
        i += extra + 1;
    }
}

std::u32string decodeUtf8(const std::string& s) {
    std::u32string out;
    decodeUtf8(s, out);
    return out;
}

constexpr char32_t kEllipsis = 0x2026;

// Glyphs, advances and kerning of one face at its current size. Widths add up in FreeType's 26.6
// units, so a width put together from pieces equals the one measured from the first glyph, and
// layout measures each candidate in constant time instead of from the start of its line.
// Caller holds the lock and has set the size.
class Measure {
public:
    explicit Measure(FontFace& face) : _fontFace(face), _face(face.face), _kern(FT_HAS_KERNING(face.face)) {}

    FT_UInt glyph(char32_t cp) { return FT_Get_Char_Index(_face, cp); }
    FT_Pos advance(FT_UInt idx) {
        auto it = _advances.find(idx);
        if (it != _advances.end()) return it->second;
        FT_Pos a = _fontFace.load(idx, FT_LOAD_DEFAULT) == 0 ? _face->glyph->advance.x : 0;
        _advances.emplace(idx, a);
        return a;
    }
    // Kerning between neighbours; none next to a missing glyph.
    FT_Pos kerning(FT_UInt prev, FT_UInt idx) const {
        if (!_kern || !prev || !idx) return 0;
        FT_Vector delta;
        return FT_Get_Kerning(_face, prev, idx, FT_KERNING_DEFAULT, &delta) == 0 ? delta.x : 0;
    }
    FT_Pos width(const char32_t* s, size_t n) {
        FT_Pos w = 0;
        FT_UInt prev = 0;
        for (size_t i = 0; i < n; ++i) {
            FT_UInt idx = glyph(s[i]);
            w += kerning(prev, idx) + advance(idx);
            prev = idx;
        }
        return w;
    }
    FT_Pos width(std::u32string_view s) { return width(s.data(), s.size()); }

private:
    FontFace& _fontFace;
    FT_Face _face;
    bool _kern;
    std::unordered_map<FT_UInt, FT_Pos> _advances;
};

inline float pixels(FT_Pos v) { return float(v) / 64.0f; }

struct Line {
    std::u32string text;
    float width;
};

std::u32string trimTrailingSpaces(std::u32string s) {
    while (!s.empty() && s.back() == U' ') s.pop_back();
    return s;
}

// Greedy character wrap of one run; every line holds at least one character.
void charWrap(Measure& m, std::u32string_view run, float maxW, std::vector<std::u32string>& out) {
    std::u32string line;
    FT_Pos width = 0;
    FT_UInt prev = 0;
    for (char32_t cp : run) {
        FT_UInt idx = m.glyph(cp);
        FT_Pos next = width + m.kerning(prev, idx) + m.advance(idx);
        if (!line.empty() && pixels(next) > maxW) {
            out.push_back(line);
            line.assign(1, cp);
            width = m.advance(idx);
        } else {
            line.push_back(cp);
            width = next;
        }
        prev = idx;
    }
    if (!line.empty()) out.push_back(line);
}

void wordWrap(Measure& m, std::u32string_view para, float maxW, std::vector<std::u32string>& out) {
    if (para.empty()) {
        out.push_back(U"");
        return;
    }
    // The line so far: its width with and without its trailing spaces, and its last glyph (0 when
    // empty), which kerns with the next word's first.
    std::u32string line;
    FT_Pos lineWidth = 0, lineTrimmedWidth = 0;
    FT_UInt lineLast = 0;
    auto setLine = [&](std::u32string text) {
        line = std::move(text);
        lineWidth = m.width(line);
        lineTrimmedWidth = m.width(line.data(), trimTrailingSpaces(line).size());
        lineLast = line.empty() ? 0 : m.glyph(line.back());
    };
    // Words keep their following spaces. A path's separator ends a word too, so a path breaks after
    // one ('/' at the line's end) rather than inside a name.
    size_t i = 0;
    while (i < para.size()) {
        size_t j = i;
        while (j < para.size() && para[j] != U' ' && (j == i || para[j - 1] != U'/')) ++j;
        const size_t letters = j - i;
        while (j < para.size() && para[j] == U' ') ++j;
        const std::u32string_view word = para.substr(i, j - i);
        i = j;

        const FT_UInt first = m.glyph(word.front());
        const FT_Pos trimmedWidth = m.width(word.data(), letters);
        const FT_Pos joint = lineWidth + m.kerning(lineLast, first);
        // The line with this word, trailing spaces trimmed.
        const FT_Pos candidate = letters > 0 ? joint + trimmedWidth : lineTrimmedWidth;
        if (pixels(candidate) <= maxW) {
            line += word;
            lineWidth = joint + m.width(word);
            lineTrimmedWidth = candidate;
            lineLast = m.glyph(word.back());
            continue;
        }
        if (!line.empty()) {
            out.push_back(trimTrailingSpaces(line));
            setLine(U"");
        }
        if (pixels(trimmedWidth) <= maxW) {
            setLine(std::u32string(word));
        } else {
            // A word wider than the box falls back to character wrap; its last piece keeps the word's
            // spaces, which stand between it and the next word.
            std::vector<std::u32string> pieces;
            charWrap(m, word.substr(0, letters), maxW, pieces);
            for (size_t k = 0; k + 1 < pieces.size(); ++k) out.push_back(pieces[k]);
            std::u32string last = pieces.empty() ? std::u32string() : pieces.back();
            setLine(last.append(word.substr(letters)));
        }
    }
    out.push_back(trimTrailingSpaces(line));
}

// What one layout needs in proportion to the text, kept from call to call: given back and taken
// again, tens of kilobytes were faulted in afresh on every label (the caller holds the lock).
struct Scratch {
    std::u32string text;
    std::vector<std::u32string> raw;
    std::vector<Line> lines;
    std::vector<FT_UInt> glyphs;
    std::vector<FT_Pos> prefix, kernBefore;
};

Scratch& scratch() {
    static Scratch kept;
    return kept;
}

std::u32string truncate(Measure& m, std::u32string_view run, float maxW, int mode) {
    const size_t n = run.size();
    // prefix[k]: width of the first k characters; kernBefore[k]: kerning between characters k-1 and k.
    Scratch& kept = scratch();
    std::vector<FT_UInt>& glyphs = kept.glyphs;
    std::vector<FT_Pos>& prefix = kept.prefix;
    std::vector<FT_Pos>& kernBefore = kept.kernBefore;
    glyphs.assign(n, 0);
    prefix.assign(n + 1, 0);
    kernBefore.assign(n + 1, 0);
    for (size_t k = 0; k < n; ++k) {
        glyphs[k] = m.glyph(run[k]);
        kernBefore[k] = k > 0 ? m.kerning(glyphs[k - 1], glyphs[k]) : 0;
        prefix[k + 1] = prefix[k] + kernBefore[k] + m.advance(glyphs[k]);
    }
    if (pixels(prefix[n]) <= maxW) return std::u32string(run);
    const FT_UInt ell = m.glyph(kEllipsis);
    const FT_Pos ellWidth = m.advance(ell);
    // Width of the ellipsis followed by the last `back` characters.
    auto ellipsisThenLast = [&](size_t back) {
        if (back == 0) return ellWidth;
        const size_t from = n - back;
        return ellWidth + m.kerning(ell, glyphs[from]) + prefix[n] - prefix[from] - kernBefore[from];
    };
    // The first `front` characters followed by the ellipsis.
    auto firstThenEllipsis = [&](size_t front) {
        return front == 0 ? ellWidth : prefix[front] + m.kerning(glyphs[front - 1], ell) + ellWidth;
    };
    const std::u32string ellText(1, kEllipsis);
    for (size_t keep = n; keep-- > 0;) {
        size_t front, back;
        if (mode == kLineBreakTruncateHead) front = 0, back = keep;
        else if (mode == kLineBreakTruncateTail) front = keep, back = 0;
        else front = (keep + 1) / 2, back = keep - front;
        const FT_Pos width = firstThenEllipsis(front) + ellipsisThenLast(back) - ellWidth;
        if (pixels(width) <= maxW || keep == 0) {
            std::u32string kept(run.substr(0, front));
            return kept.append(ellText).append(run.substr(n - back));
        }
    }
    return ellText;
}

// The lines stay valid until the next layout; the caller holds the lock.
const std::vector<Line>& layout(const Font& font, const std::string& text, float maxW, float maxH, int mode) {
    std::vector<Line>& lines = scratch().lines;
    lines.clear();
    if (text.empty()) return lines;
    Measure m(font.face());
    std::u32string& all = scratch().text;
    decodeUtf8(text, all);
    std::vector<std::u32string>& raw = scratch().raw;
    raw.clear();
    size_t start = 0;
    while (start <= all.size()) {
        size_t nl = all.find(U'\n', start);
        if (nl == std::u32string::npos) nl = all.size();
        std::u32string_view para = std::u32string_view(all).substr(start, nl - start);
        if (!para.empty() && para.back() == U'\r') para.remove_suffix(1);
        switch (mode) {
            case kLineBreakCharacterWrap:
                if (para.empty()) raw.emplace_back();
                else charWrap(m, para, maxW, raw);
                break;
            case kLineBreakClip:
                raw.emplace_back(para);
                break;
            case kLineBreakTruncateHead:
            case kLineBreakTruncateTail:
            case kLineBreakTruncateMiddle:
                raw.push_back(truncate(m, para, maxW, mode));
                break;
            default:
                wordWrap(m, para, maxW, raw);
                break;
        }
        start = nl + 1;
    }
    float lh = font.lineHeight();
    size_t maxLines = raw.size();
    if (lh > 0 && std::isfinite(maxH) && maxH < 1e30f) {
        maxLines = std::max<size_t>(1, size_t(std::floor(maxH / lh + 1e-4f)));
    }
    for (size_t i = 0; i < raw.size() && i < maxLines; ++i) lines.push_back({std::move(raw[i]), 0});
    for (Line& line : lines) line.width = pixels(m.width(line.text));
    return lines;
}

}  // namespace

// Counted with FreeType's own walk of one level at a time, which reads a glyph's component list and
// runs nothing; a glyph met again below itself counts as past the bound.
uint32_t FontFace::partsOf(FT_UInt glyph, uint32_t depth) {
    auto it = parts.find(glyph);
    if (it != parts.end()) return it->second;
    const uint32_t past = kMaxGlyphParts + 1;
    parts[glyph] = past;
    uint32_t n = 1;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE) == 0 &&
        face->glyph->format == FT_GLYPH_FORMAT_COMPOSITE) {
        std::vector<FT_UInt> components;
        for (FT_UInt i = 0; i < face->glyph->num_subglyphs && i < kMaxGlyphParts; ++i) {
            FT_Int index;
            FT_UInt flags;
            FT_Int arg1, arg2;
            FT_Matrix matrix;
            if (FT_Get_SubGlyph_Info(face->glyph, i, &index, &flags, &arg1, &arg2, &matrix) == 0)
                components.push_back(FT_UInt(index));
        }
        n += face->glyph->num_subglyphs > kMaxGlyphParts ? past : 0;
        for (size_t i = 0; i < components.size() && n <= kMaxGlyphParts && depth < kMaxGlyphParts; ++i)
            n += partsOf(components[i], depth + 1);
    }
    n = std::min(n, past);
    parts[glyph] = n;
    return n;
}

// Hinted loads run the font's programs, each held by FreeType to a million instructions (some 15 ms).
// A font whose hinting reaches that limit (which FreeType reports only in its pedantic mode) is drawn
// unhinted from then on: unhinted, a load costs what its outline's points do. Only these counts
// judge a font, never how long a load took, so a slow or busy machine draws the same glyphs. Other
// errors the pedantic mode finds, which real fonts have at small sizes, are left to FreeType's usual
// leniency.
FT_Error FontFace::load(FT_UInt glyph, FT_Int32 flags) {
    if (partsOf(glyph, 0) > kMaxGlyphParts) {
        reportGlyphs(path, "a glyph is built of more than 32 parts; such glyphs are not drawn");
        return FT_Err_Invalid_Composite;
    }
    if (!unhinted) {
        FT_Error error = FT_Load_Glyph(face, glyph, flags | FT_LOAD_PEDANTIC);
        if (error != 0 && error != FT_Err_Execution_Too_Long) error = FT_Load_Glyph(face, glyph, flags);
        if (error != FT_Err_Execution_Too_Long) return error;
        unhinted = true;
        reportGlyphs(path, "its hinting runs too long; drawn without hinting");
    }
    return FT_Load_Glyph(face, glyph, flags | FT_LOAD_NO_HINTING);
}

float Font::lineHeight() const {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    _face->setSize(_size);
    const FT_Size_Metrics& m = _face->face->size->metrics;
    return (m.ascender - m.descender) / 64.0f;
}

float Font::ascender() const {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    _face->setSize(_size);
    return _face->face->size->metrics.ascender / 64.0f;
}

std::string fontFilePath(const std::string& name) {
    for (const std::string& file : fileNamesForFont(name)) {
        std::string inBundle = bundlePath() + "/" + file;
        if (isFile(inBundle)) return inBundle;
        std::string inSystem = std::string(kSystemFontFolder) + "/" + file;
        if (isFile(inSystem)) return inSystem;
    }
    return "";
}

std::shared_ptr<Font> fontWithName(const std::string& name, float size) {
    if (!(size > 0) || !std::isfinite(size)) return nullptr;
    std::string path = fontFilePath(name);
    if (path.empty()) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    static std::map<std::string, std::shared_ptr<FontFace>> faces;
    auto it = faces.find(path);
    if (it == faces.end()) {
        FT_Library lib = library();
        if (!lib) return nullptr;
        auto face = std::make_shared<FontFace>();
        std::string why;
        if (!openFace(lib, path, *face, why)) {
            reportFont(path, why);
            return nullptr;
        }
        it = faces.emplace(path, face).first;
    }
    return std::make_shared<Font>(it->second, size);
}

CGSize sizeWithFont(const std::string& text, const Font& font, CGSize constrainedTo, int lineBreakMode) {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    font.face().setSize(font.size());
    const std::vector<Line>& lines = layout(font, text, constrainedTo.width, constrainedTo.height, lineBreakMode);
    if (lines.empty()) return CGSizeZero;
    float w = 0;
    for (const auto& l : lines) w = std::max(w, l.width);
    w = std::min(w, constrainedTo.width);
    return CGSizeMake(std::ceil(w), std::ceil(lines.size() * font.lineHeight()));
}

std::vector<std::string> linesOfText(const std::string& text, const Font& font, CGSize box, int lineBreakMode) {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    font.face().setSize(font.size());
    std::vector<std::string> out;
    for (const Line& line : layout(font, text, box.width, box.height, lineBreakMode)) {
        std::string utf8;
        for (char32_t c : line.text) appendUtf8(c, utf8);
        out.push_back(std::move(utf8));
    }
    return out;
}

float textWidth(const std::string& text, const std::string& fontName, float size) {
    auto font = fontWithName(fontName, size);
    if (!font) return -1;
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    font->face().setSize(size);
    Measure m(font->face());
    return pixels(m.width(decodeUtf8(text)));
}

void drawTextInRect(const std::string& text, const Font& font, CGRect rect, int lineBreakMode, int alignment,
                    uint8_t* coverage, int stride, int bitmapWidth, int bitmapHeight) {
    if (!coverage || text.empty()) return;
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    FontFace& ff = font.face();
    ff.setSize(font.size());
    FT_Face face = ff.face;
    const std::vector<Line>& lines = layout(font, text, rect.size.width, rect.size.height, lineBreakMode);
    float lh = font.lineHeight();
    float asc = font.ascender();
    // Clipping keeps glyphs inside the box; other modes only inside the bitmap.
    float clipRight = lineBreakMode == kLineBreakClip ? rect.origin.x + rect.size.width : float(bitmapWidth);
    bool kern = FT_HAS_KERNING(face);

    for (size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        float x = rect.origin.x;
        if (alignment == kTextAlignCenter) x += std::max(0.0f, (rect.size.width - line.width) * 0.5f);
        else if (alignment == kTextAlignRight) x += std::max(0.0f, rect.size.width - line.width);
        float baseline = std::round(rect.origin.y + li * lh + asc);
        FT_UInt prev = 0;
        for (char32_t cp : line.text) {
            FT_UInt idx = FT_Get_Char_Index(face, cp);
            if (kern && prev && idx) {
                FT_Vector delta;
                if (FT_Get_Kerning(face, prev, idx, FT_KERNING_DEFAULT, &delta) == 0) x += delta.x / 64.0f;
            }
            prev = idx;
            if (ff.load(idx, FT_LOAD_RENDER) != 0) continue;
            FT_GlyphSlot g = face->glyph;
            const FT_Bitmap& bm = g->bitmap;
            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                int ox = int(std::lround(x)) + g->bitmap_left;
                int oy = int(baseline) - g->bitmap_top;
                for (unsigned r = 0; r < bm.rows; ++r) {
                    int py = oy + int(r);
                    if (py < 0 || py >= bitmapHeight) continue;
                    const unsigned char* src = bm.buffer + int(r) * bm.pitch;
                    for (unsigned c = 0; c < bm.width; ++c) {
                        int px = ox + int(c);
                        if (px < 0 || px >= bitmapWidth || float(px) >= clipRight) continue;
                        uint8_t& dst = coverage[size_t(py) * size_t(stride) + size_t(px)];
                        dst = std::max<uint8_t>(dst, src[c]);
                    }
                }
            }
            x += g->advance.x / 64.0f;
        }
    }
}

}  // namespace platform
