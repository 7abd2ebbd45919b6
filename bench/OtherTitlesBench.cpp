// The other-titles screen with 64 entries whose titles and descriptions are 1 KiB each (what a
// configuration may send), against the same list with real short texts, and with 1 KiB texts in
// Cyrillic; and the short list with one entry whose letters Latin-1 lacks, which takes the extended
// fonts. The game is launched headless to its menu; then, on the main thread:
//   BM_OpenOtherTitles/<texts>/<again>/<cold>: the screen made (its entries put on it) and its first
//     frame drawn, which is what the turn that opens it does; `again` opens a list that was opened
//     before; `cold` empties the font and texture caches before each opening (as a memory warning
//     does), so that each is a first opening.
//     texts: 0 short, 1 long, 2 long in Cyrillic; 3, 4, 5 short with one entry in Latin
//     Extended-A ("Łódź"), Cyrillic or Greek. Each opening follows the last one's screen let go, as
//     a player's does (the screen lets go of the textures nothing shows as it opens).
//   BM_OtherTitlesFrame/<texts>: a later frame of the screen.
//   BM_MatchClockLabel: the match's clock label given its text and drawn, as every match frame does.
// CPU time is the main thread's. Counters: the glyph sprites of the entries' labels, those of them
// hidden, and the peak resident size of the process so far (run one benchmark a process for it).
// BRONDIX_DEVICE picks the profile as for the game.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/HeadlessGame.h"
#include "engine/base/QNArray.h"
#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/labels/QNLabelBMFont.h"
#include "engine/transitions/QNTransition.h"
#include "framework/app/GameEngineAppDelegate.h"
#include "framework/online/GameEngineMoreGamesManager.h"
#include "game/screens/GameEngine.h"
#include "game/screens/MenuLayer.h"
#include "game/screens/OtherLayer.h"
#include "platform/app/RunLoop.h"
#include "platform/app/UIApplication.h"
#include "platform/display/GLContext.h"

namespace {

constexpr int kEntries = 64;

// 1 KiB of words, accented letters among them.
std::string kilobyte(const std::string& words) {
    std::string text;
    while (text.size() < 1024) text += words;
    text.resize(1024);
    return text;
}

// The one entry's title and description in letters Latin-1 lacks, by `texts` (3, 4, 5).
struct Extended {
    const char* title;
    const char* description;
};
constexpr Extended kExtended[] = {
    {"Brondix Derby Łódź", "Skate, pass and score in Łódź at dusk"},
    {"Брондикс Хоккей", "Катайся, пасуй и забивай на озёрах"},
    {"Brondix Χόκεϊ", "Πατινάρισε, πάσαρε και σκόραρε"},
};

std::vector<Ref<GameEngineMoreGamesNode>> entries(int64_t texts) {
    const bool longTexts = texts == 1 || texts == 2, cyrillic = texts == 2;
    const std::string title = cyrillic ? kilobyte("Футбольный чемпионат мира ")
                                       : kilobyte("Brondix Tennis Grand Slam Championship Édition ");
    const std::string description = cyrillic ? kilobyte("Забей гол в финале и стань чемпионом мира по футболу. ")
                                             : kilobyte("Jeu de balle à Noël, pass and score on frozen lakes at dusk. ");
    std::vector<Ref<GameEngineMoreGamesNode>> nodes;
    for (int i = 0; i < kEntries; ++i) {
        auto node = Ref<GameEngineMoreGamesNode>::adopt(new GameEngineMoreGamesNode());
        node->init();
        node->setAppID("title" + std::to_string(i));
        node->setEnabled(true);
        node->setITunesPath("https://example.invalid/" + std::to_string(i));
        node->setImageSD("MenuStart_Logo.png");
        node->setImageHD("MenuStart_Logo.png");
        node->setDownloadDisabled(true);
        node->setTextHeader(longTexts ? title : "Brondix Ice Hockey");
        node->setTextDescription(longTexts ? description : "Skate, pass and score on frozen lakes at dusk");
        if (texts >= 3 && i == kEntries / 2) {
            node->setTextHeader(kExtended[texts - 3].title);
            node->setTextDescription(kExtended[texts - 3].description);
        }
        nodes.push_back(node);
    }
    return nodes;
}

void drawFrame(QNScene* scene) {
    glBindFramebuffer(GL_FRAMEBUFFER, platform::mainGLContext()->defaultFramebuffer());
    glClear(GL_COLOR_BUFFER_BIT);
    scene->visit();
    glFinish();
}

OtherLayer* layerOf(QNScene* scene) {
    return scene && scene->children() && scene->children()->count()
               ? dynamic_cast<OtherLayer*>(scene->children()->objectAtIndex(0))
               : nullptr;
}

void countGlyphs(benchmark::State& state, OtherLayer* layer) {
    double sprites = 0, hidden = 0;
    for (const Ref<GameEngineMoreGamesNode>& node : layer->nodeMoreGames())
        for (QNLabelBMFont* label : {node->title(), node->descriptionLabel()}) {
            QNArray* glyphs = label ? label->children() : nullptr;
            for (uint32_t i = 0; glyphs && i < glyphs->count(); ++i) {
                ++sprites;
                if (!static_cast<QNNode*>(glyphs->objectAtIndex(i))->visible()) ++hidden;
            }
        }
    state.counters["glyph_sprites"] = sprites;
    state.counters["hidden_glyphs"] = hidden;
    state.counters["peak_MB"] = double(benchsupport::statusKB("VmHWM")) / 1024.0;
}

void BM_OpenOtherTitles(benchmark::State& state) {
    const int64_t texts = state.range(0);
    const bool again = state.range(1) != 0, cold = state.range(2) != 0;
    GameEngineMoreGamesManager* manager = GameEngineMoreGamesManager::Instance();
    manager->setGameNodes(entries(texts));
    bool counted = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (!again) manager->setGameNodes(entries(texts));
        if (cold) QNDirector::sharedDirector()->purgeCachedData();
        state.ResumeTiming();
        Ref<QNScene> scene;
        {
            NSAutoreleasePool pool;
            scene = OtherLayer::scene();
            drawFrame(scene.get());
        }
        state.PauseTiming();
        OtherLayer* layer = layerOf(scene.get());
        if (!layer || int(layer->nodeMoreGames().size()) != kEntries) {
            state.SkipWithError("the list did not show every entry");
            break;
        }
        if (!counted) countGlyphs(state, layer), counted = true;
        layer->hide();
        scene = nullptr;
        NSAutoreleasePool::drainCurrent();
        state.ResumeTiming();
    }
    manager->setGameNodes({});
}

void BM_OtherTitlesFrame(benchmark::State& state) {
    GameEngineMoreGamesManager* manager = GameEngineMoreGamesManager::Instance();
    manager->setGameNodes(entries(state.range(0)));
    Ref<QNScene> scene = OtherLayer::scene();
    OtherLayer* layer = layerOf(scene.get());
    if (!layer || int(layer->nodeMoreGames().size()) != kEntries) {
        state.SkipWithError("the list did not show every entry");
        return;
    }
    drawFrame(scene.get());
    for (auto _ : state) drawFrame(scene.get());
    countGlyphs(state, layer);
    layer->hide();
    scene = nullptr;
    NSAutoreleasePool::drainCurrent();
    manager->setGameNodes({});
}

void BM_MatchClockLabel(benchmark::State& state) {
    Ref<QNLabelBMFont> clock = QNLabelBMFont::labelWithString(" ", "Tahoma.fnt");
    if (!clock) {
        state.SkipWithError("no match font");
        return;
    }
    clock->setAnchorPoint(CGPointMake(0.55f, 1));
    clock->setPosition(CGPointMake(240, 300));
    glBindFramebuffer(GL_FRAMEBUFFER, platform::mainGLContext()->defaultFramebuffer());
    int frame = 0;
    for (auto _ : state) {
        // A second of match time every frame, with stoppage time in every second minute.
        const int t = frame * 60, added = frame / 60 % 2;
        char text[32];
        if (added) std::snprintf(text, sizeof text, "%d:%02d +%d", t / 3600, t % 3600 / 60, added);
        else std::snprintf(text, sizeof text, "%d:%02d", t / 3600, t % 3600 / 60);
        clock->setString(text);
        clock->visit();
        ++frame;
    }
    glFinish();
}

}  // namespace

BENCHMARK(BM_MatchClockLabel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenOtherTitles)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}, {0}})
    ->Args({0, 1, 1})
    ->Args({3, 1, 1})
    ->ArgNames({"texts", "again", "cold"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_OtherTitlesFrame)->Arg(0)->Arg(1)->Arg(2)->ArgName("texts")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    benchsupport::HeadlessGame game("brondix-other-titles-bench");
    if (!game.launched() || !game.runUntil<MenuLayer>()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
