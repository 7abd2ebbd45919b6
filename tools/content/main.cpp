// brondix-content <resource folder> [<stamp file>] [<generated header>]
// Writes every resource of the game into the folder; the stamp is written last, on success only.
#include "tools/content/Content.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <resource folder> [<stamp file>] [<generated header>]\n", argv[0]);
        return 2;
    }
    content::Output out;
    out.dir = argv[1];
    std::string header = argc > 3 ? argv[3] : "";
    if (!content::generateAll(out, header)) return 1;
    if (argc > 2) {
        std::ofstream stamp(argv[2], std::ios::trunc);
        for (const std::string& name : out.written) stamp << name << "\n";
        if (!stamp) return 1;
    }
    return 0;
}
