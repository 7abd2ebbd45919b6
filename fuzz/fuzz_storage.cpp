// Opening the key-value store on arbitrary file contents: a file that does not read as a dictionary
// is moved aside; whatever opens must save, read back equal to what was open, take every getter, and
// save and read back again. Opening and saving are metered.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/services/GameEngineStorage.h"
#include "fuzz/FuzzSupport.h"

namespace {
using platform::PlistValue;

// Opening a store: the file read whole, then the list reader's budget. Saving: the list built again
// for the writer and its text, within the same budget for the size written.
size_t budget(size_t fileSize) { return fuzzsupport::plistCost(fileSize) + 2 * fileSize; }

// XML keeps dates to the whole second within years 1 to 9999 (a date that is no number as the
// reference date); a NaN reads back as one.
bool sameAsWritten(const PlistValue& open, const PlistValue& read) {
    if (const platform::PlistDate* d = open.date()) {
        double s = std::isfinite(d->seconds) ? d->seconds : 0;
        s = std::floor(std::fmin(std::fmax(s, -63113904000.0), 252423993599.0));
        return read.date() && read.date()->seconds == s;
    }
    if (open.real() && std::isnan(*open.real())) return read.real() && std::isnan(*read.real());
    if (const PlistValue::Array* a = open.array()) {
        const PlistValue::Array* b = read.array();
        if (!b || a->size() != b->size()) return false;
        for (size_t i = 0; i < a->size(); ++i)
            if (!sameAsWritten((*a)[i], (*b)[i])) return false;
        return true;
    }
    if (const PlistValue::Dict* a = open.dict()) {
        const PlistValue::Dict* b = read.dict();
        if (!b || a->size() != b->size()) return false;
        for (auto i = a->begin(), j = b->begin(); i != a->end(); ++i, ++j)
            if (i->first != j->first || !sameAsWritten(i->second, j->second)) return false;
        return true;
    }
    return open == read;
}

// Saves the store, metered, and requires the file to open as what was saved. A store as opened must
// save; one the target changed may have grown past the store's limit.
void saveAndReadBack(GameEngineStorage& store, const char* what, bool mustSave) {
    const PlistValue kept = store.preferences();
    bool saved;
    {
        const size_t written = platform::xmlPlistSize(kept);
        fuzzsupport::CostMeter meter(written, budget(written), what);
        saved = store.save();
    }
    if (!saved) {
        if (mustSave) __builtin_trap();
        return;
    }
    std::error_code ec;
    const size_t size = std::filesystem::file_size(store.dataFilePath(), ec);
    auto* again = new GameEngineStorage();
    {
        fuzzsupport::CostMeter meter(ec ? 0 : size, budget(ec ? 0 : size), "reopening a saved store");
        again->initWithFile(store.storageFile());
    }
    if (!again->existed() || !sameAsWritten(kept, again->preferences())) __builtin_trap();
    again->release();
}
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
    // What opened saves and reads back as it was; what did not was moved aside for a fresh store.
    if (store->existed()) saveAndReadBack(*store, "saving a store as opened", true);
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
    }
    store->isFullScreen();
    store->getPreferredOnlineService();
    store->setValueForKey("fuzzed", true);
    saveAndReadBack(*store, "saving a store changed", false);
    store->release();
    return 0;
}
