// brondix-content <resource folder> [<stamp file>] [<generated header>]
// Writes every resource of the game into the folder. The stamp lists what was written and is written
// last, on success only; files an earlier run listed that this run no longer makes are removed.
#include "tools/content/Content.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <resource folder> [<stamp file>] [<generated header>]\n", argv[0]);
        return 2;
    }
    content::Output out;
    out.dir = argv[1];
    std::string stampPath = argc > 2 ? argv[2] : "";
    std::string header = argc > 3 ? argv[3] : "";
    std::set<std::string> previous;
    if (!stampPath.empty()) {
        std::ifstream old(stampPath);
        for (std::string name; std::getline(old, name);)
            if (!name.empty() && name.find('/') == std::string::npos) previous.insert(name);
    }
    if (!content::generateAll(out, header)) return 1;
    for (const std::string& name : out.written) previous.erase(name);
    for (const std::string& stale : previous) {
        std::error_code ec;
        std::filesystem::remove(out.path(stale), ec);
    }
    if (!stampPath.empty()) {
        std::ofstream stamp(stampPath, std::ios::trunc);
        for (const std::string& name : out.written) stamp << name << "\n";
        if (!stamp) return 1;
    }
    return 0;
}
