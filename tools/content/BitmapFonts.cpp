// Bitmap fonts (".fnt" text files with one page image each) rendered from DejaVu with FreeType.
// Glyphs are white with coverage in alpha. The "-hd" font is rendered at twice the size and every
// value of it is exactly twice the plain one, so a label lays out the same at both scales.
#include "tools/content/Content.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace content {
namespace {

struct FontDesc {
    const char* file;     // "Impact.fnt"
    const char* face;     // name written into the info line
    Face source;
    int size;             // plain pixel size
    bool moreScripts;     // also the letters of the rest of Europe, for texts from outside
};

const FontDesc kFonts[] = {
    // The season table's rows are 11 points apart at scale 0.75 with 94 points from a name to its
    // points, and its captions 15 points apart at scale 1: a line of 14 fits both.
    {"Impact.fnt", "Impact", Face::CondensedBold, 12, false},
    {"Tahoma.fnt", "Tahoma", Face::CondensedBold, 16, false},  // the score board fits "45:00 +2" beside the codes
    {"arial10w.fnt", "arial10w", Face::Sans, 13, false},
    {"americanPurposeBig.fnt", "americanPurposeBig", Face::CondensedBold, 28, false},
    {"americanPurposeSmall.fnt", "americanPurposeSmall", Face::CondensedBold, 16, false},
    // The other titles' texts come from a configuration: those with letters Latin-1 lacks are shown
    // in these, which carry more. Their pages are loaded only for such texts.
    {"americanPurposeBigExtended.fnt", "americanPurposeBig", Face::CondensedBold, 28, true},
    {"americanPurposeSmallExtended.fnt", "americanPurposeSmall", Face::CondensedBold, 16, true},
};

struct Glyph {
    int id;
    // Plain-scale box and advance; the hd values are twice these.
    int xoff, yoff, w, h, adv;
    int x = 0, y = 0;               // plain atlas position
    std::vector<uint8_t> hdCoverage;  // (2w) x (2h)
};

// Latin-1, and the replacement character, which labels show for one a font lacks. A font with more
// scripts also carries the rest of Europe's letters (Latin Extended-A, Greek, Cyrillic) and the
// punctuation texts are written with (dashes, quotes, the ellipsis, the euro, the trade mark).
std::vector<int> charset(bool moreScripts) {
    std::vector<int> ids;
    auto add = [&ids](int first, int last) {
        for (int c = first; c <= last; ++c) ids.push_back(c);
    };
    add(32, 126);
    add(160, 255);
    if (moreScripts) {
        add(0x100, 0x17F);
        add(0x370, 0x3FF);
        add(0x400, 0x45F);
        add(0x2010, 0x2026);
        add(0x20AC, 0x20AC);
        add(0x2122, 0x2122);
    }
    add(0xFFFD, 0xFFFD);
    return ids;
}

int nextPow2(int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

void writePage(const std::string& path, int w, int h, const std::vector<uint8_t>& alpha) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        uint32_t* row = (uint32_t*)(data + (size_t)y * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t a = alpha[(size_t)y * w + x];
            row[x] = (a << 24) | (a << 16) | (a << 8) | a;  // white, premultiplied
        }
    }
    cairo_surface_mark_dirty(s);
    bool ok = writePng(s, path);
    cairo_surface_destroy(s);
    if (!ok) throw std::runtime_error("cannot write " + path);
}

void makeFont(Output& out, FT_Library lib, const FontDesc& desc) {
    FT_Face face = nullptr;
    if (FT_New_Face(lib, fontFile(desc.source).c_str(), 0, &face) != 0)
        throw std::runtime_error(std::string("cannot open font for ") + desc.file);
    FT_Set_Pixel_Sizes(face, 0, desc.size * 2);
    double ascHd = face->size->metrics.ascender / 64.0;
    double heightHd = face->size->metrics.height / 64.0;
    int base = (int)std::lround(ascHd / 2);
    int lineHeight = (int)std::ceil(heightHd / 2);

    std::vector<Glyph> glyphs;
    for (int id : charset(desc.moreScripts)) {
        FT_UInt index = FT_Get_Char_Index(face, id);
        if (index == 0) continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) continue;
        FT_GlyphSlot g = face->glyph;
        Glyph gl;
        gl.id = id;
        gl.adv = (int)std::lround(g->advance.x / 64.0 / 2);
        int bw = (int)g->bitmap.width, bh = (int)g->bitmap.rows;
        if (bw == 0 || bh == 0) {
            gl.xoff = gl.yoff = gl.w = gl.h = 0;
            glyphs.push_back(gl);
            continue;
        }
        int left = g->bitmap_left, top = 2 * base - g->bitmap_top;
        int pl = (int)std::floor(left / 2.0), pr = (int)std::ceil((left + bw) / 2.0);
        int pt = (int)std::floor(top / 2.0), pb = (int)std::ceil((top + bh) / 2.0);
        gl.xoff = pl;
        gl.yoff = pt;
        gl.w = pr - pl;
        gl.h = pb - pt;
        gl.hdCoverage.assign((size_t)gl.w * 2 * gl.h * 2, 0);
        int dx = left - 2 * pl, dy = top - 2 * pt;
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x)
                gl.hdCoverage[(size_t)(y + dy) * gl.w * 2 + (x + dx)] =
                    g->bitmap.buffer[(size_t)y * g->bitmap.pitch + x];
        glyphs.push_back(std::move(gl));
    }

    // Pack in rows (plain pixels, 2 pixels apart).
    int pageW = desc.size >= 24 ? 512 : 256;
    int x = 2, y = 2, rowH = 0;
    for (Glyph& g : glyphs) {
        if (g.w == 0) continue;
        if (x + g.w + 2 > pageW) {
            x = 2;
            y += rowH + 2;
            rowH = 0;
        }
        g.x = x;
        g.y = y;
        x += g.w + 2;
        rowH = std::max(rowH, g.h);
    }
    // The larger pages stop below their last row: a power of two would leave most of one unused.
    int pageH = desc.moreScripts ? (y + rowH + 2 + 3) / 4 * 4 : nextPow2(y + rowH + 2);

    std::vector<uint8_t> hd((size_t)pageW * 2 * pageH * 2, 0), plain((size_t)pageW * pageH, 0);
    for (const Glyph& g : glyphs) {
        if (g.w == 0) continue;
        for (int yy = 0; yy < g.h * 2; ++yy)
            for (int xx = 0; xx < g.w * 2; ++xx)
                hd[(size_t)(g.y * 2 + yy) * pageW * 2 + g.x * 2 + xx] = g.hdCoverage[(size_t)yy * g.w * 2 + xx];
        for (int yy = 0; yy < g.h; ++yy)
            for (int xx = 0; xx < g.w; ++xx) {
                int sum = 0;
                for (int sy = 0; sy < 2; ++sy)
                    for (int sx = 0; sx < 2; ++sx) sum += g.hdCoverage[(size_t)(yy * 2 + sy) * g.w * 2 + xx * 2 + sx];
                plain[(size_t)(g.y + yy) * pageW + g.x + xx] = (uint8_t)((sum + 2) / 4);
            }
    }

    // Kerning among printable ASCII.
    struct Kern {
        int first, second, amount;
    };
    std::vector<Kern> kerns;
    if (FT_HAS_KERNING(face)) {
        for (int a = 33; a <= 126; ++a)
            for (int b = 33; b <= 126; ++b) {
                FT_Vector k;
                if (FT_Get_Kerning(face, FT_Get_Char_Index(face, a), FT_Get_Char_Index(face, b), FT_KERNING_UNFITTED,
                                   &k) != 0)
                    continue;
                int amount = (int)std::lround(k.x / 64.0 / 2);
                if (amount != 0) kerns.push_back({a, b, amount});
            }
    }
    FT_Done_Face(face);

    std::string stem = std::filesystem::path(desc.file).stem().string();
    for (int scale : {1, 2}) {
        std::string suffix = scale == 2 ? "-hd" : "";
        std::string page = stem + suffix + ".png";
        std::ostringstream f;
        f << "info face=\"" << desc.face << "\" size=" << desc.size * scale
          << " bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 padding=0,0,0,0 spacing="
          << 2 * scale << "," << 2 * scale << "\n";
        f << "common lineHeight=" << lineHeight * scale << " base=" << base * scale << " scaleW=" << pageW * scale
          << " scaleH=" << pageH * scale << " pages=1 packed=0\n";
        f << "page id=0 file=\"" << page << "\"\n";
        f << "chars count=" << glyphs.size() << "\n";
        for (const Glyph& g : glyphs) {
            f << "char id=" << g.id << " x=" << g.x * scale << " y=" << g.y * scale << " width=" << g.w * scale
              << " height=" << g.h * scale << " xoffset=" << g.xoff * scale << " yoffset=" << g.yoff * scale
              << " xadvance=" << g.adv * scale << " page=0 chnl=15\n";
        }
        f << "kernings count=" << kerns.size() << "\n";
        for (const Kern& k : kerns)
            f << "kerning first=" << k.first << " second=" << k.second << " amount=" << k.amount * scale << "\n";
        std::string fnt = stem + suffix + ".fnt";
        std::ofstream file(out.path(fnt), std::ios::binary | std::ios::trunc);
        file << f.str();
        if (!file) throw std::runtime_error("cannot write " + out.path(fnt));
        out.add(fnt);
        if (scale == 1) writePage(out.path(page), pageW, pageH, plain);
        else writePage(out.path(page), pageW * 2, pageH * 2, hd);
        out.add(page);
    }
}

}  // namespace

void generateFonts(Output& out) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) throw std::runtime_error("FreeType init failed");
    for (const FontDesc& desc : kFonts) makeFont(out, lib, desc);
    FT_Done_FreeType(lib);
    // TrueType files for the system-font labels.
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansCondensed-Bold.ttf", "DejaVuSerif.ttf"}) {
        std::error_code ec;
        std::filesystem::copy_file(fontDir() + "/" + name, out.path(name),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) throw std::runtime_error(std::string("cannot copy ") + name + ": " + ec.message());
        out.add(name);
    }
}

}  // namespace content
