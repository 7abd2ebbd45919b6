// Opening the key-value store on arbitrary file contents, as each of the game's stores: a file that
// does not read as a dictionary is moved aside; whatever opens takes every key the game writes at its
// largest, saves, and opens again as it was without being moved aside, over two starts; then every
// getter and a change to each key, and that saves and opens again as it was too. Opening and saving
// are metered.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/services/GameEngineStorage.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/GameStoreSets.h"

namespace {
using platform::PlistValue;

// Opening a store: the file read whole, then the list reader's budget. Saving: the list built again
// for the writer and its text, within the same budget for the size written.
size_t budget(size_t fileSize) { return fuzzsupport::plistCost(fileSize) + 2 * fileSize; }

// Equal, a NaN equal to a NaN (XML writes it and reads one back).
bool same(const PlistValue& a, const PlistValue& b) {
    if (a.real() && b.real() && std::isnan(*a.real()) && std::isnan(*b.real())) return true;
    if (const PlistValue::Array* x = a.array()) {
        const PlistValue::Array* y = b.array();
        if (!y || x->size() != y->size()) return false;
        for (size_t i = 0; i < x->size(); ++i)
            if (!same((*x)[i], (*y)[i])) return false;
        return true;
    }
    if (const PlistValue::Dict* x = a.dict()) {
        const PlistValue::Dict* y = b.dict();
        if (!y || x->size() != y->size()) return false;
        for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j)
            if (i->first != j->first || !same(i->second, j->second)) return false;
        return true;
    }
    return a == b;
}

GameEngineStorage* open(const std::string& file, size_t size, const char* what) {
    auto* store = new GameEngineStorage();
    fuzzsupport::CostMeter meter(size, budget(size), what);
    store->initWithFile(file);
    GameEngineStorage::finishLooks();
    // An opening saves what it kept of a file with entries it dropped, and a save asked during the
    // looks is made when they end: on the writer, waited for here so the file is settled.
    GameEngineStorage::finishWrites();
    return store;
}

// Saves the store, metered; it must be written, and the next start must open it as it was, in place.
void saveAndReopen(GameEngineStorage& store, const char* what) {
    const PlistValue kept = store.preferences();
    bool saved;
    {
        const size_t written = platform::xmlPlistSize(kept);
        fuzzsupport::CostMeter meter(written, budget(written), what);
        // The writer writes it: waited for, so its cost is metered and the file is there to read.
        saved = store.save().kind == GameEngineStorage::SaveOutcome::Kind::Pending;
        GameEngineStorage::finishWrites();
    }
    if (!saved || !store.lastSaveOutcome().saved()) __builtin_trap();
    std::error_code ec;
    const size_t size = std::filesystem::file_size(store.dataFilePath(), ec);
    if (ec) __builtin_trap();
    GameEngineStorage* again = open(store.storageFile(), size, "reopening a saved store");
    if (!again->existed() || !same(kept, again->preferences()) ||
        std::filesystem::exists(store.dataFilePath() + ".corrupt.1"))
        __builtin_trap();
    again->release();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool documents = [] {
        // Nobody else writes the scratch file: a damaged one reads the same at every look, at once
        // (on the looks' thread, waited for after each opening).
        GameEngineStorage::setSecondLookPause([](const std::string&) {});
        const std::string& folder = fuzzsupport::scratchFolder();
        return !folder.empty() && setenv("BRONDIX_DOCUMENTS", folder.c_str(), 1) == 0;
    }();
    if (!documents) return 0;
    // The game's stores differ only in the keys the game writes into them.
    static const char* const files[] = {"gamedata.plist", "coinStorage.plist", "missions.plist", "newsfeed.plist",
                                        "GameCenterAchievements.data"};
    const std::string name = files[size % 5];
    fuzzsupport::ScratchFile file(data, size, name);
    if (file.path().empty()) return 0;

    // Two starts: what opened takes the game's own sets and saves, and the next start opens it as
    // saved, without moving it aside.
    for (int start = 0; start < 2; ++start) {
        GameEngineStorage* store = open(name, start == 0 ? size : std::filesystem::file_size(file.path()),
                                        "opening a store");
        if (start > 0 && !store->existed()) __builtin_trap();
        testsupport::applyGameStoreSets(*store);
        saveAndReopen(*store, "saving a store with the game's keys");
        store->release();
    }

    GameEngineStorage* store = open(name, std::filesystem::file_size(file.path()), "opening a store");
    std::vector<std::string> keys;
    if (const auto* entries = store->preferences().dict())
        for (const auto& entry : *entries) keys.push_back(entry.first);
    for (const std::string& key : keys) {
        // Summed as doubles: the getters give any int and float a store holds.
        volatile double sink = double(store->getBoolValueForKey(key)) + double(store->getIntValueForKey(key)) +
                               double(store->getFloatValueForKey(key)) + store->getDoubleValueForKey(key) +
                               double(store->getIntValueForKey(key, 7)) +
                               double(store->getFloatValueForKey(key, 0.5f));
        sink = sink + double(store->getStringValueForKey(key, "").size());
        (void)sink;
        store->getDateValueForKey(key);
        store->getDictValueForKey(key);
        store->addToValueForKey(key, 1);
        store->updateValueIfGreaterForKey(key, 1.5f);
        store->setValueForKey(key + "+", store->getStringValueForKey(key, "") + "++");
    }
    store->isFullScreen();
    store->getPreferredOnlineService();
    store->setValueForKey("fuzzed", true);
    saveAndReopen(*store, "saving a store changed");
    store->release();
    return 0;
}
