// Loading a ghost file: arbitrary file bytes, or arbitrary content behind a well-formed gzip stream
// (first byte odd). A file that loads is played to its end, saved and loaded again unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/ghosts/GameEngineGhost.h"
#include "framework/services/NSDataExtension.h"
#include "fuzz/FuzzSupport.h"

namespace {
// The ghost objects, their file names and log lines.
constexpr size_t kGhostBytes = size_t(256) << 10;

// A file inflates to at most its header and the two bounds (configuration, records). The records are
// held by the ghost, by the copy here, by the reloaded ghost and once more while the inflater's output
// moves to a larger block; the configuration is a list, held by the ghost and by the reloaded one.
size_t budget(size_t fileSize) {
    const size_t inflated = fuzzsupport::inflatedAtMost(
        fileSize, 20 + size_t(GameEngineGhost::kMaxConfigurationLength) + size_t(GameEngineGhost::kMaxRecordsLength));
    const size_t configuration = std::min(inflated, size_t(GameEngineGhost::kMaxConfigurationLength));
    return 5 * inflated + 2 * fuzzsupport::plistCost(configuration) + fileSize + kGhostBytes;
}
}  // namespace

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

    fuzzsupport::CostMeter meter(bytes.size(), budget(bytes.size()), "ghost files");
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
