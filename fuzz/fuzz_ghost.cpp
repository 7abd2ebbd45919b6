// Loading a ghost file: arbitrary file bytes, or arbitrary content behind a well-formed gzip stream
// (first byte odd). A file that loads is played to its end, saved and loaded again unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/ghosts/GameEngineGhost.h"
#include "framework/services/NSDataExtension.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool documents = [] {
        const std::string& folder = fuzzsupport::scratchFolder();
        return !folder.empty() && setenv("BRONDIX_DOCUMENTS", folder.c_str(), 1) == 0;
    }();
    if (!documents || size == 0) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) {
        auto compressed = gzipDeflate(bytes);
        if (!compressed) return 0;
        bytes = *compressed;
    }
    fuzzsupport::ScratchFile file(bytes.data(), bytes.size(), "fuzz_ghost.bin");
    if (file.path().empty()) return 0;

    auto* ghost = new GameEngineGhost();
    ghost->init();
    ghost->setStorageName("fuzz");
    if (ghost->loadGhostDataFromStorage()) {
        const std::vector<uint8_t> records(ghost->data(), ghost->data() + ghost->dataSize());
        for (int i = 0; i < 64 && ghost->dataReadPos() < ghost->dataSize(); ++i) {
            ghost->playback();
            ghost->newTick();
        }
        // Past every tick a record can name.
        ghost->setDataReadPos(0);
        for (int i = 0; i < 4; ++i) ghost->getNextRecordUntilTick(INT32_MAX);
        if (ghost->save()) {
            auto* again = new GameEngineGhost();
            again->init();
            again->setStorageName("fuzz");
            if (!again->loadGhostDataFromStorage() || again->dataSize() != static_cast<int32_t>(records.size()) ||
                (!records.empty() && std::memcmp(again->data(), records.data(), records.size()) != 0))
                __builtin_trap();
            again->release();
        }
    }
    ghost->release();
    return 0;
}
