// Memory of a headless demonstration match, drawn frame by frame through the game's own run loop:
// the peak resident size (the whole run, and within the match), how resident memory and malloc's
// in-use bytes move between match frame 1000 and the last one, and what is resident at the last
// match frame: by mapping (libraries, malloc's heap, anonymous maps) and by malloc arena.
//   match_memory [match frames, default 41000] [repeat]
// With "repeat" the demonstrations keep their own (short) length, so the run goes menu -> match ->
// menu again and again; the menu's resident size is printed at each return.
// BRONDIX_DEVICE picks the profile as for the game; the run is headless and silent.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/HeadlessGame.h"
#include "engine/base/QNArray.h"
#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/transitions/QNTransition.h"
#include "framework/app/GameEngineAppDelegate.h"
#include "game/match/CGOptions.h"
#include "game/match/GameLayer.h"
#include "game/screens/GameEngine.h"
#include "game/screens/MenuLayer.h"
#include "platform/app/RunLoop.h"
#include "platform/app/UIApplication.h"

namespace {

using benchsupport::screen;
using benchsupport::statusKB;

struct Sample {
    long frame = 0, rssKB = 0;
    size_t heapInUse = 0;
};

Sample sample(long frame) { return {frame, statusKB("VmRSS"), mallinfo2().uordblks}; }

// Resident kB by mapping from /proc/self/smaps: file-backed pages per file, malloc's heap, and each
// anonymous map (texture storage in the GL driver, sound contexts and large blocks have their own).
void printResidentByMapping() {
    std::ifstream in("/proc/self/smaps");
    std::string line, name;
    std::map<std::string, long> files;
    std::vector<long> anonymous;
    long heap = 0, anonymousTotal = 0, other = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            std::istringstream fields(line);
            std::string range, perms, offset, dev, inode;
            fields >> range >> perms >> offset >> dev >> inode;
            name.clear();
            std::getline(fields >> std::ws, name);
            continue;
        }
        if (line.compare(0, 4, "Rss:") != 0) continue;
        const long kB = std::atol(line.c_str() + 4);
        if (name.empty()) {
            anonymousTotal += kB;
            if (kB >= 512) anonymous.push_back(kB);
        } else if (name == "[heap]") {
            heap += kB;
        } else if (name[0] == '/') {
            files[name.substr(name.rfind('/') + 1)] += kB;
        } else {
            other += kB;  // stacks, vdso and the like
        }
    }
    std::vector<std::pair<long, std::string>> byFile;
    long filesTotal = 0;
    for (const auto& [file, kB] : files) byFile.emplace_back(kB, file), filesTotal += kB;
    std::sort(byFile.rbegin(), byFile.rend());
    std::sort(anonymous.rbegin(), anonymous.rend());
    std::printf("resident at the last match frame: files %.1f MB (", filesTotal / 1024.0);
    for (size_t i = 0; i < byFile.size() && i < 4; ++i)
        std::printf("%s%s %.1f", i ? ", " : "", byFile[i].second.c_str(), byFile[i].first / 1024.0);
    std::printf("), malloc's heap %.1f MB, anonymous %.1f MB (maps of 0.5 MB and more:", heap / 1024.0,
                anonymousTotal / 1024.0);
    for (long kB : anonymous) std::printf(" %.1f", kB / 1024.0);
    std::printf("), other %.1f MB\n", other / 1024.0);
}

// Per arena: bytes malloc holds from the system and bytes free within them (from malloc_info).
void printMallocArenas() {
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    if (!out) return;
    malloc_info(0, out);
    std::fclose(out);
    const std::string xml(text, length);
    std::free(text);
    auto attribute = [&](size_t from, const std::string& tag, size_t end) -> long {
        size_t at = xml.find(tag, from);
        if (at == std::string::npos || at > end) return 0;
        at = xml.find("size=\"", at);
        return at == std::string::npos || at > end ? 0 : std::atol(xml.c_str() + at + 6);
    };
    std::printf("malloc arenas (held from the system / free within, MB):");
    for (size_t at = xml.find("<heap nr="); at != std::string::npos; at = xml.find("<heap nr=", at + 1)) {
        const size_t end = xml.find("</heap>", at);
        const long held = attribute(at, "<system type=\"current\"", end);
        const long free = attribute(at, "<total type=\"fast\"", end) + attribute(at, "<total type=\"rest\"", end);
        std::printf(" %.2f/%.2f", held / 1048576.0, free / 1048576.0);
    }
    const size_t mmapped = xml.rfind("<total type=\"mmap\"");
    std::printf("; blocks with pages of their own %.1f MB\n",
                mmapped == std::string::npos ? 0.0 : attribute(mmapped, "<total type=\"mmap\"", xml.size()) / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
    const long matchFrames = argc > 1 ? std::atol(argv[1]) : 41000;
    const bool repeat = argc > 2 && std::string(argv[2]) == "repeat";
    if (matchFrames < 1000) {
        std::fprintf(stderr, "match_memory: give at least 1000 match frames\n");
        return 2;
    }
    setenv("ALSOFT_DRIVERS", "null", 0);
    benchsupport::HeadlessGame game("brondix-match-memory");
    if (!game.launched()) return 1;
    platform::ApplicationLoop& loop = game.loop();

    const long menuRss = [&] {
        for (int i = 0; i < 5000 && !screen<MenuLayer>(); ++i) loop.runOneTurn();
        return statusKB("VmRSS");
    }();
    long played = 0, peakInMatch = 0, restarts = 0;
    Sample first, last;
    while (played < matchFrames) {
        if (MenuLayer* menu = screen<MenuLayer>()) {
            if (restarts > 0 && repeat)
                std::printf("menu after demonstration %ld (match frame %ld): rss %.1f MB, heap in use %zu B\n",
                            restarts, played, statusKB("VmRSS") / 1024.0, mallinfo2().uordblks);
            menu->startDemo();
            if (!repeat) gameLength = 3;  // the longest match, so the run stays in one as long as it can
            ++restarts;
        }
        if (!loop.runOneTurn()) break;
        if (!screen<GameLayer>()) continue;
        ++played;
        if (played == 1000) first = sample(played);
        if (played % 100 == 0) peakInMatch = std::max(peakInMatch, statusKB("VmRSS"));
        if (played % 5000 == 0)
            std::printf("frame %6ld  rss %7ld kB  heap in use %9zu B\n", played, statusKB("VmRSS"),
                        mallinfo2().uordblks);
    }
    last = sample(played);
    std::printf("profile %s, %ld match frames in %ld demonstration(s)\n",
                getenv("BRONDIX_DEVICE") ? getenv("BRONDIX_DEVICE") : "retina-phone", played, restarts);
    std::printf("menu rss %.1f MB; peak rss in match %.1f MB; peak rss of the run (VmHWM) %.1f MB\n",
                menuRss / 1024.0, peakInMatch / 1024.0, statusKB("VmHWM") / 1024.0);
    const double growth = first.rssKB ? 100.0 * double(last.rssKB - first.rssKB) / double(first.rssKB) : 0.0;
    std::printf("rss frame %ld -> %ld: %.1f -> %.1f MB (%+.3f%%, %+.1f B/frame); heap in use %+lld B\n",
                first.frame, last.frame, first.rssKB / 1024.0, last.rssKB / 1024.0, growth,
                double(last.rssKB - first.rssKB) * 1024.0 / double(last.frame - first.frame),
                (long long)last.heapInUse - (long long)first.heapInUse);
    printResidentByMapping();
    printMallocArenas();
    std::fflush(stdout);
    return played >= matchFrames ? 0 : 1;
}
