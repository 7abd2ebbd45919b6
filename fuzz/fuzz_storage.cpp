// Opening the key-value store on arbitrary file contents: a file that does not read as a dictionary
// is moved aside, anything else must read, take every getter, save and read back as it was saved.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/services/GameEngineStorage.h"
#include "fuzz/FuzzSupport.h"

namespace {
// Opening a store: the file read whole, then the list reader's budget.
size_t budget(size_t fileSize) { return fuzzsupport::plistCost(fileSize) + 2 * fileSize; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool documents = [] {
        const std::string& folder = fuzzsupport::scratchFolder();
        return !folder.empty() && setenv("BRONDIX_DOCUMENTS", folder.c_str(), 1) == 0;
    }();
    if (!documents) return 0;
    fuzzsupport::ScratchFile file(data, size, "gamedata.plist");
    if (file.path().empty()) return 0;

    auto* store = new GameEngineStorage();
    {
        fuzzsupport::CostMeter meter(size, budget(size), "opening a store");
        store->initWithFile("gamedata.plist");
    }
    std::vector<std::string> keys;
    if (const auto* entries = store->preferences().dict())
        for (const auto& entry : *entries) keys.push_back(entry.first);
    for (const std::string& key : keys) {
        volatile double sink = store->getBoolValueForKey(key) + store->getIntValueForKey(key) +
                               store->getFloatValueForKey(key) + store->getDoubleValueForKey(key) +
                               store->getIntValueForKey(key, 7) + store->getFloatValueForKey(key, 0.5f);
        sink = sink + double(store->getStringValueForKey(key, "").size());
        (void)sink;
        store->getDateValueForKey(key);
        store->getDictValueForKey(key);
        store->addToValueForKey(key, 1);
        store->updateValueIfGreaterForKey(key, 1.5f);
    }
    store->isFullScreen();
    store->getPreferredOnlineService();
    store->setValueForKey("fuzzed", true);
    if (store->save()) {
        // What was saved must open within the same budget for its own size.
        std::error_code ec;
        const size_t saved = std::filesystem::file_size(file.path(), ec);
        auto* again = new GameEngineStorage();
        {
            fuzzsupport::CostMeter meter(ec ? 0 : saved, budget(ec ? 0 : saved), "reopening a saved store");
            again->initWithFile("gamedata.plist");
        }
        if (!again->existed() || !again->getBoolValueForKey("fuzzed") ||
            again->preferences().size() != store->preferences().size())
            __builtin_trap();
        again->release();
    }
    store->release();
    return 0;
}
