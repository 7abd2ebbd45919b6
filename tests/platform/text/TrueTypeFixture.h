#pragma once
// Small TrueType fonts written in memory: glyphs mapped from 'A' on, each a hinted square, an empty
// glyph or a composite of others, and the font's function program. Enough for FreeType to load.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testfonts {

struct Glyph {
    enum Kind { Square, Empty, Composite } kind = Square;
    std::vector<uint8_t> program;     // the glyph's instructions
    std::vector<uint16_t> components;  // glyph indices, for a composite
};

// Function 0 of the font program: `length` pairs of DUP and POP, which leave the stack as it was.
inline std::vector<uint8_t> longFunction(size_t length) {
    std::vector<uint8_t> p = {0xB0, 0x00, 0x2C};  // PUSHB 0, FDEF
    for (size_t i = 0; i < length; ++i) p.insert(p.end(), {0x20, 0x21});
    p.push_back(0x2D);  // ENDF
    return p;
}

// Calls function 0 `times` times over one value on the stack.
inline std::vector<uint8_t> callLongFunction(uint8_t times) {
    return {0xB2, 7, times, 0x00, 0x2A};  // PUSHB 7 times 0, LOOPCALL
}

class Writer {
public:
    // Glyph 0 is .notdef (a square); glyph i maps from the character 'A' + i - 1.
    std::vector<Glyph> glyphs{Glyph{}};
    std::vector<uint8_t> fontProgram;
    std::vector<uint8_t> sizeProgram;  // run at every size

    std::string bytes() const {
        const uint16_t n = uint16_t(glyphs.size());
        std::vector<uint8_t> glyf, loca;
        for (const Glyph& g : glyphs) {
            put32(loca, uint32_t(glyf.size()));
            if (g.kind == Glyph::Square) {
                put16(glyf, 1);
                for (int v : {100, 0, 500, 700}) put16(glyf, uint16_t(v));
                put16(glyf, 3);  // last point of the contour
                put16(glyf, uint16_t(g.program.size()));
                glyf.insert(glyf.end(), g.program.begin(), g.program.end());
                for (int i = 0; i < 4; ++i) glyf.push_back(0x01);  // on the curve, word deltas
                for (int v : {100, 0, 400, 0}) put16(glyf, uint16_t(int16_t(v)));
                for (int v : {0, 700, 0, -700}) put16(glyf, uint16_t(int16_t(v)));
            } else if (g.kind == Glyph::Composite) {
                put16(glyf, 0xFFFF);
                for (int v : {100, 0, 500, 700}) put16(glyf, uint16_t(v));
                for (size_t i = 0; i < g.components.size(); ++i) {
                    const bool more = i + 1 < g.components.size();
                    put16(glyf, uint16_t(0x0002 | (more ? 0x0020 : 0)));  // byte offsets as x, y
                    put16(glyf, g.components[i]);
                    glyf.push_back(0);
                    glyf.push_back(0);
                }
            }
            while (glyf.size() % 4) glyf.push_back(0);
        }
        put32(loca, uint32_t(glyf.size()));

        std::vector<uint8_t> head;
        put32(head, 0x00010000);
        put32(head, 0x00010000);
        put32(head, 0);
        put32(head, 0x5F0F3CF5);
        put16(head, 0x000B);
        put16(head, 1000);
        for (int i = 0; i < 4; ++i) put32(head, 0);  // created, modified
        for (int v : {0, -200, 600, 800}) put16(head, uint16_t(int16_t(v)));
        put16(head, 0);
        put16(head, 8);
        put16(head, 2);
        put16(head, 1);  // long offsets
        put16(head, 0);

        std::vector<uint8_t> hhea;
        put32(hhea, 0x00010000);
        for (int v : {800, -200, 0, 600, 0, 0, 600, 1, 0, 0, 0, 0, 0, 0, 0}) put16(hhea, uint16_t(int16_t(v)));
        put16(hhea, n);

        std::vector<uint8_t> hmtx;
        for (uint16_t i = 0; i < n; ++i) put16(hmtx, 600), put16(hmtx, 100);

        std::vector<uint8_t> maxp;
        put32(maxp, 0x00010000);
        put16(maxp, n);
        for (int v : {4, 1, 4096, 1024, 2, 0, 0, 1, 0, 64, 65535, 4096, 16}) put16(maxp, uint16_t(v));

        // One segment from 'A' to the last glyph, and the closing one.
        std::vector<uint8_t> cmap;
        put16(cmap, 0);
        put16(cmap, 1);
        put16(cmap, 3);
        put16(cmap, 1);
        put32(cmap, 12);
        const uint16_t first = 'A', last = uint16_t('A' + n - 2);
        put16(cmap, 4);
        put16(cmap, 32);
        put16(cmap, 0);
        put16(cmap, 4);  // two segments
        put16(cmap, 4);
        put16(cmap, 1);
        put16(cmap, 0);
        put16(cmap, last), put16(cmap, 0xFFFF);
        put16(cmap, 0);
        put16(cmap, first), put16(cmap, 0xFFFF);
        put16(cmap, uint16_t(1 - first)), put16(cmap, 1);
        put16(cmap, 0), put16(cmap, 0);

        std::map<std::string, std::vector<uint8_t>> tables = {
            {"cmap", cmap}, {"glyf", glyf}, {"head", head}, {"hhea", hhea},
            {"hmtx", hmtx}, {"loca", loca}, {"maxp", maxp}};
        if (!fontProgram.empty()) tables["fpgm"] = fontProgram;
        if (!sizeProgram.empty()) tables["prep"] = sizeProgram;
        std::vector<uint8_t> out;
        put32(out, 0x00010000);
        put16(out, uint16_t(tables.size()));
        put16(out, 0), put16(out, 0), put16(out, 0);
        uint32_t offset = uint32_t(12 + 16 * tables.size());
        for (auto& [tag, data] : tables) {
            out.insert(out.end(), tag.begin(), tag.end());
            put32(out, 0);
            put32(out, offset);
            put32(out, uint32_t(data.size()));
            offset += uint32_t((data.size() + 3) / 4 * 4);
        }
        for (auto& [tag, data] : tables) {
            out.insert(out.end(), data.begin(), data.end());
            while (out.size() % 4) out.push_back(0);
        }
        return std::string(out.begin(), out.end());
    }

private:
    static void put16(std::vector<uint8_t>& v, uint16_t x) { v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)}); }
    static void put32(std::vector<uint8_t>& v, uint32_t x) { put16(v, uint16_t(x >> 16)), put16(v, uint16_t(x)); }
};

// A glyph 'A' made of `fan` copies of the next glyph, `levels` deep, down to a hinted square whose
// program runs `calls` times through a function of 30,000 pairs of instructions (FreeType stops a
// program at a million) when `calls` is not 0, or an empty glyph.
inline std::string compositeTower(int levels, int fan, uint8_t calls) {
    Writer w;
    for (int level = 0; level < levels; ++level) {
        Glyph g;
        g.kind = Glyph::Composite;
        g.components.assign(size_t(fan), uint16_t(level + 2));
        w.glyphs.push_back(g);
    }
    Glyph leaf;
    leaf.kind = calls ? Glyph::Square : Glyph::Empty;
    if (calls) leaf.program = callLongFunction(calls);
    w.glyphs.push_back(leaf);
    if (calls) w.fontProgram = longFunction(30000);
    return w.bytes();
}

// Plain squares whose size program runs `calls` times through the long function.
inline std::string loopingSizeProgram(uint8_t calls) {
    Writer w;
    w.glyphs.push_back(Glyph{});
    w.fontProgram = longFunction(30000);
    w.sizeProgram = callLongFunction(calls);
    return w.bytes();
}

}  // namespace testfonts
