// Laying out system-font labels: a short one as menus and score lines draw them, a long name or title
// from outside truncated into a banner's box, the same text wrapped by character, and a box's message
// naming a path as long as the system allows, wrapped by word (a box cutting it to the screen lays it
// out about a dozen times). The argument of
// the long ones is the text's length in characters. Then fonts whose glyphs cost the most: a label
// of ten glyphs in a font first opened, and again once it is known.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/Font.h"
#include "platform/text/TrueTypeFixture.h"

namespace {

constexpr float kBoxWidth = 199;

std::string sentenceText(int64_t length) {
    const std::string sentence = "The quick brown fox jumps over the lazy dog. ";
    std::string text;
    while (int64_t(text.size()) < length) text += sentence;
    text.resize(size_t(length));
    return text;
}

std::string combiningMarks(int64_t count) {
    std::string text;
    for (int64_t i = 0; i < count; ++i) text += "\xCC\x81";  // U+0301
    return text;
}

// Measures and draws one truncated line, as a label texture does.
void truncateTail(benchmark::State& state, const std::string& text) {
    auto font = platform::fontWithName("Helvetica", 20);
    const int w = 256, h = 32;
    std::vector<uint8_t> coverage(size_t(w) * h);
    for (auto _ : state) {
        CGSize size = platform::sizeWithFont(text, *font, CGSizeMake(kBoxWidth, h), platform::kLineBreakTruncateTail);
        platform::drawTextInRect(text, *font, CGRectMake(0, 0, kBoxWidth, h), platform::kLineBreakTruncateTail,
                                 platform::kTextAlignLeft, coverage.data(), w, w, h);
        benchmark::DoNotOptimize(size);
        benchmark::DoNotOptimize(coverage.data());
    }
}

void BM_ShortLabel(benchmark::State& state) { truncateTail(state, "Player One 2:1"); }

void BM_TruncateTail(benchmark::State& state) { truncateTail(state, sentenceText(state.range(0))); }

void characterWrap(benchmark::State& state, const std::string& text) {
    auto font = platform::fontWithName("Helvetica", 20);
    for (auto _ : state) {
        CGSize size =
            platform::sizeWithFont(text, *font, CGSizeMake(kBoxWidth, FLT_MAX), platform::kLineBreakCharacterWrap);
        benchmark::DoNotOptimize(size);
    }
}

void BM_CharacterWrap(benchmark::State& state) { characterWrap(state, sentenceText(state.range(0))); }

// A box's message about a documents folder whose path is `length` bytes: folders of 200 bytes.
std::string pathMessage(int64_t length) {
    std::string path;
    while (int64_t(path.size()) < length) path += "/" + std::string(200, 'd');
    path.resize(size_t(length));
    return "Your progress could not be saved: the path of its folder, " + path +
           ", is too long for the system (File name too long).";
}

void BM_WordWrapPath(benchmark::State& state) {
    auto font = platform::fontWithName("Helvetica", 13);
    const std::string text = pathMessage(state.range(0));
    for (auto _ : state) {
        std::vector<std::string> lines =
            platform::linesOfText(text, *font, CGSizeMake(kBoxWidth * 3, FLT_MAX), platform::kLineBreakWordWrap);
        benchmark::DoNotOptimize(lines.data());
    }
}

void BM_CharacterWrapCombiningMarks(benchmark::State& state) { characterWrap(state, combiningMarks(state.range(0))); }

// Each font goes into a bundle folder of its own, so every iteration that asks opens it afresh.
class FontBundle {
public:
    explicit FontBundle(const std::string& bytes) {
        char folder[] = "/tmp/brondix-font-bench-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        _folder = folder;
        FILE* f = std::fopen((_folder + "/DejaVuSans.ttf").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        setenv("BRONDIX_RESOURCES", _folder.c_str(), 1);
    }
    ~FontBundle() {
        std::remove((_folder + "/DejaVuSans.ttf").c_str());
        std::remove(_folder.c_str());
    }

private:
    std::string _folder;
};

void drawLabel(const std::string& text, const platform::Font& font) {
    const int w = 256, h = 32;
    std::vector<uint8_t> coverage(size_t(w) * h);
    CGSize size = platform::sizeWithFont(text, font, CGSizeMake(w, h), platform::kLineBreakTruncateTail);
    platform::drawTextInRect(text, font, CGRectMake(0, 0, w, h), platform::kLineBreakTruncateTail,
                             platform::kTextAlignLeft, coverage.data(), w, w, h);
    benchmark::DoNotOptimize(size);
    benchmark::DoNotOptimize(coverage.data());
}

// The first label in a font opened for it.
void firstLabel(benchmark::State& state, const std::string& fontBytes) {
    for (auto _ : state) {
        FontBundle bundle(fontBytes);
        drawLabel("AAAAAAAAAA", *platform::fontWithName("DejaVu Sans", 20));
    }
}

// Labels in a font whose costs are known: after its first label.
void laterLabels(benchmark::State& state, const std::string& fontBytes) {
    FontBundle bundle(fontBytes);
    auto font = platform::fontWithName("DejaVu Sans", 20);
    drawLabel("AAAAAAAAAA", *font);
    for (auto _ : state) drawLabel("AAAAAAAAAA", *font);
}

// One glyph naming the next twice, 30 levels deep: 2^30 records for a load.
void BM_GlyphOfAMillionEmptyParts(benchmark::State& state) { firstLabel(state, testfonts::compositeTower(30, 2, 0)); }

// The most parts a glyph may have (32), each running a program just short of FreeType's limit: the
// costliest glyph that stays hinted, as counts alone judge a font.
void BM_GlyphOfMostPartsHintedLong(benchmark::State& state) {
    firstLabel(state, testfonts::compositeTower(1, 31, 16));
}
void BM_GlyphOfMostPartsHintedLongLater(benchmark::State& state) {
    laterLabels(state, testfonts::compositeTower(1, 31, 16));
}

// A glyph of one program that runs just short of FreeType's limit, drawn again and again.
void BM_GlyphHintedJustShortOfTheBound(benchmark::State& state) {
    laterLabels(state, testfonts::compositeTower(0, 0, uint8_t(state.range(0))));
}

}  // namespace

BENCHMARK(BM_GlyphOfAMillionEmptyParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphOfMostPartsHintedLong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphOfMostPartsHintedLongLater)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphHintedJustShortOfTheBound)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortLabel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TruncateTail)->Arg(1000)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharacterWrap)->Arg(1000)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordWrapPath)->Arg(4070)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharacterWrapCombiningMarks)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
