// Laying out system-font labels: a short one as menus and score lines draw them, a long name or title
// from outside truncated into a banner's box, and the same text wrapped by character. The argument of
// the long ones is the text's length in characters.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <string>
#include <vector>

#include "platform/text/Font.h"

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

void BM_CharacterWrapCombiningMarks(benchmark::State& state) { characterWrap(state, combiningMarks(state.range(0))); }

}  // namespace

BENCHMARK(BM_ShortLabel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TruncateTail)->Arg(1000)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharacterWrap)->Arg(1000)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharacterWrapCombiningMarks)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
