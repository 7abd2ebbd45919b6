/*
 * Turns a configuration's "MoreGames" list, or the bundle's own list file, into checked entries
 * and applies them to the manager's nodes. Reading charges each entry's estimated bytes against a
 * GameEngineConfigBytes budget, caps the count, skips the game's own store link and empties
 * over-long or invalid fields while keeping the rejected text for a log line. The manager loads
 * the bundle list at init, then registers as a configuration observer and applies the listing the
 * app configuration already holds on each change. _byID indexes _gameNodes by ID, and
 * _configurationIDs remembers which nodes a configuration added so a later one can remove only
 * those.
 */
#include "framework/online/GameEngineMoreGamesManager.h"

#include <algorithm>

#include "framework/online/GameEngineConfigDigest.h"
#include "framework/online/GameEngineOnlineSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"
#include "platform/foundation/Paths.h"

namespace {

using Digest = GameEngineConfigDigest;

// The text at `key` cut to `most` bytes, never copied whole.
std::string textOf(const platform::PlistValue& dict, const char* key, size_t most) {
    const platform::PlistValue& v = dict[key];
    // Anything other than a string gives an empty text.
    return v.isString() ? Digest::cut(*v.string(), most) : std::string();
}

// An address as given, or "" when there is none or it is longer than an address.
std::string addressOf(const platform::PlistValue& dict, const char* key) {
    const platform::PlistValue& v = dict[key];
    // Unlike textOf, an over-long address is not cut but dropped whole.
    return v.isString() && v.string()->size() <= Digest::kAddressBytes ? *v.string() : std::string();
}

// The text at `key` when `valid` takes it, or "" with the text given in `ignored`, as a line quotes it.
std::string checked(const platform::PlistValue& dict, const char* key, bool (*valid)(const std::string&),
                    std::string* ignored) {
    const platform::PlistValue& v = dict[key];
    // A missing or empty value is neither kept nor reported as ignored.
    if (!v.isString() || v.string()->empty()) return {};
    // An over-long value is rejected without asking `valid`, and is reported like an invalid one.
    if (v.string()->size() <= Digest::kAddressBytes && valid(*v.string())) return *v.string();
    *ignored = platform::logText(*v.string());
    return {};
}

// A map node of the picture names' set, beside its text.
constexpr size_t kNameNodeBytes = 64;

}  // namespace

// ---- reading ----

GameEngineMoreGamesListing GameEngineMoreGamesListing::read(const platform::PlistValue& nodes, bool offline,
                                                            size_t limit, const std::string& ownID) {
    // The bundle's list is the game's own.
    GameEngineConfigBytes bytes(offline ? SIZE_MAX : GameEngineConfigBytes::kMaxBytes);
    // Offline reading gets an unlimited budget, so the bundle's list is never trimmed for size; a
    // configuration's list gets kMaxBytes.
    return read(nodes, offline, limit, ownID, bytes);
}

GameEngineMoreGamesListing GameEngineMoreGamesListing::read(const platform::PlistValue& nodes, bool offline,
                                                            size_t limit, const std::string& ownID,
                                                            GameEngineConfigBytes& bytes) {
    GameEngineMoreGamesListing listing;
    // The listing itself is charged unconditionally, even when no array follows; entries go
    // through take and may be refused.
    bytes.charge(sizeof listing);
    const platform::PlistValue::Array* list = nodes.array();
    // Not an array leaves present false, so neither caller applies anything and existing nodes
    // stay.
    if (!list) return listing;
    // Set even for an empty array, so an empty configuration list still applies and removes nodes
    // an earlier configuration added.
    listing.present = true;
    for (size_t i = 0; i < list->size(); ++i) {
        // The check comes before each item, so kept entries never exceed the limit, and dropped
        // counts every remaining raw item, valid or not: 30 items with all of the first 25 kept
        // gives dropped 5.
        if (listing.entries.size() == limit) {
            listing.dropped = list->size() - i;
            break;
        }
        const platform::PlistValue& dict = (*list)[i];
        // Skipped items do not count toward the limit; only kept entries do.
        if (!dict.isDict()) continue;
        const platform::PlistValue& idValue = dict["ID"];
        const platform::PlistValue& pathValue = dict["iTunesPath"];
        // A store link past an address's length is none: such an entry is skipped as one without.
        if (!idValue.isString() || !pathValue.isString() || pathValue.string()->size() > Digest::kAddressBytes)
            continue;
        // The own link is matched as a substring; an empty ownID turns the filter off.
        if (!ownID.empty() && pathValue.string()->find(ownID) != std::string::npos) continue;
        GameEngineMoreGamesEntry e;
        e.appID = Digest::cut(*idValue.string(), Digest::kLabelBytes);
        e.iTunesPath = *pathValue.string();
        // Only a real true bool enables; a missing value or one of another type reads as false.
        e.enabled = dict["enabled"].isBool() && dict["enabled"].boolValue();
        // Every entry read offline is marked download-disabled, whatever the list says.
        e.downloadDisabled = offline || (dict["downloadDisabled"].isBool() && dict["downloadDisabled"].boolValue());
        e.androidPath = addressOf(dict, "androidPath");
        e.amazonPath = addressOf(dict, "amazonPath");
        e.trailerPath = checked(dict, "trailerPath", GameEngineMoreGamesNode::isTrailerID, &e.ignoredTrailer);
        e.imageSD = checked(dict, "imageSD", GameEngineMoreGamesNode::isPreviewFileName, &e.ignoredImageSD);
        e.imageHD = checked(dict, "imageHD", GameEngineMoreGamesNode::isPreviewFileName, &e.ignoredImageHD);
        e.header = textOf(dict, "header", Digest::kTextBytes);
        e.description = textOf(dict, "description", Digest::kTextBytes);
        size_t texts = 0;
        for (const std::string* t : {&e.appID, &e.iTunesPath, &e.androidPath, &e.amazonPath, &e.trailerPath, &e.imageSD,
                                     &e.imageHD, &e.header, &e.description, &e.ignoredTrailer, &e.ignoredImageSD,
                                     &e.ignoredImageHD})
            texts += t->size();
        // Its preview names once more in the set of the pictures the configuration names.
        for (const std::string* name : {&e.imageSD, &e.imageHD})
            if (!name->empty()) texts += name->size() + kNameNodeBytes;
        // The ignored texts count because the entry keeps them for logging, and each preview name
        // counts twice plus a set node: a 10-byte imageSD adds 10 + 10 + 64. An entry that does
        // not fit is skipped, not the rest, so a smaller later one may still be kept.
        if (!bytes.take(sizeof e + texts)) continue;
        listing.entries.push_back(std::move(e));
    }
    // Only the entries kept are counted: no room beside them.
    listing.entries.shrink_to_fit();
    return listing;
}

GameEngineMoreGamesListing GameEngineMoreGamesListing::fromConfiguration(const platform::PlistValue& config,
                                                                         const std::string& ownStoreID) {
    GameEngineConfigBytes bytes;
    return fromConfiguration(config, ownStoreID, bytes);
}

GameEngineMoreGamesListing GameEngineMoreGamesListing::fromConfiguration(const platform::PlistValue& config,
                                                                         const std::string& ownStoreID,
                                                                         GameEngineConfigBytes& bytes) {
    return read(config["MoreGames"]["Nodes"], false, kMaxEntries, ownStoreID, bytes);
}

void GameEngineMoreGamesListing::addPictureNames(std::set<std::string>& names) const {
    // The set drops repeated names, so a picture shared by several entries appears once.
    for (const GameEngineMoreGamesEntry& e : entries)
        for (const std::string* name : {&e.imageSD, &e.imageHD})
            if (!name->empty()) names.insert(*name);
}

// ---- the manager ----

GameEngineMoreGamesManager* GameEngineMoreGamesManager::Instance() {
    // A function-local static: init loads the bundle's list before download registers for
    // configurations, so configuration entries land on top of it.
    static GameEngineMoreGamesManager* instance = [] {
        auto* m = new GameEngineMoreGamesManager();
        m->init();
        m->download();
        return m;
    }();
    return instance;
}

bool GameEngineMoreGamesManager::init() {
    // All three indexes are cleared first, so init starts from nothing.
    setGameNodes({});
    const std::string path = platform::resourcePath(kGameEngineMoreGamesFile);
    // A missing bundle file is not an error; init reports success in every case.
    if (!platform::fileExists(path)) return true;
    std::string error;
    if (auto list = platform::readPlistDictFile(path, &error))
        updateNodesFrom((*list)["Nodes"], true);
    else
        QNLog("GameEngineMoreGamesManager: cannot read %s: %s", path.c_str(), error.c_str());
    return true;
}

void GameEngineMoreGamesManager::download() {
    // Only registers; the list then arrives through appConfigurationChanged.
    if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(this);
}

void GameEngineMoreGamesManager::appConfigurationChanged() {
    const platform::PlistValue* config = gameEngineAppConfig ? gameEngineAppConfig->appConfig() : nullptr;
    // Without a configuration the nodes stay as they are.
    if (!config) return;
    // Kept so applyListing logs a configuration's lines through the configuration's own budget.
    _lines = gameEngineAppConfig->lines().list;
    _lines->log("GameEngineMoreGames: will download list of more games nodes...");
    const GameEngineMoreGamesListing* listing = gameEngineAppConfig->moreGamesListing();
    // The listing was already read by the app configuration; an absent list changes nothing.
    if (listing && listing->present) applyListing(*listing, false);
}

void GameEngineMoreGamesManager::updateNodesFrom(const platform::PlistValue& nodes, bool offline) {
    const GameEngineMoreGamesListing listing =
        GameEngineMoreGamesListing::read(nodes, offline, offline ? SIZE_MAX : GameEngineMoreGamesListing::kMaxEntries,
                                         gameEngineOnlineSetting("OWN_STORE_ID"));
    if (listing.present) applyListing(listing, offline);
}

void GameEngineMoreGamesManager::setGameNodes(std::vector<Ref<GameEngineMoreGamesNode>> nodes) {
    // All nodes passed here count as the bundle's: _configurationIDs is emptied, so none of them
    // is removed by a later configuration.
    _gameNodes = std::move(nodes);
    _byID.clear();
    _configurationIDs.clear();
    // emplace keeps the first node of a repeated ID in the index.
    for (const Ref<GameEngineMoreGamesNode>& n : _gameNodes) _byID.emplace(n->appID(), n.get());
}

void GameEngineMoreGamesManager::applyListing(const GameEngineMoreGamesListing& listing, bool offline) {
    // The bundle's list is the game's own; a configuration's lines share its budget.
    auto say = [this, offline](const char* format, auto... args) {
        // Offline lines go straight to the log.
        if (offline) QNLog(format, args...);
        else _lines->log(format, args...);
    };
    // Removal happens only for a configuration, never for the bundle's list.
    if (!offline) {
        // What an earlier configuration added and this one no longer names goes.
        std::set<std::string> named;
        for (const GameEngineMoreGamesEntry& e : listing.entries) named.insert(e.appID);
        std::erase_if(_gameNodes, [&](const Ref<GameEngineMoreGamesNode>& n) {
            // Keeps bundle nodes and any node the new list still names.
            if (!_configurationIDs.count(n->appID()) || named.count(n->appID())) return false;
            auto at = _byID.find(n->appID());
            // The index entry is erased only when it points at this very node, so another node
            // with the same ID keeps its entry.
            if (at != _byID.end() && at->second == n.get()) _byID.erase(at);
            return true;
        });
        // Keeps _configurationIDs to IDs still named, matching the nodes just kept.
        std::erase_if(_configurationIDs, [&named](const std::string& id) { return !named.count(id); });
    }
    for (const GameEngineMoreGamesEntry& e : listing.entries) {
        // A node that already exists, from the bundle or an earlier configuration, is updated in
        // place; a bundle node updated this way is not recorded as the configuration's and so is
        // never removed.
        Ref<GameEngineMoreGamesNode> node = getNodeWithID(e.appID);
        if (!node) {
            node = autoreleased(new GameEngineMoreGamesNode());
            node->init();
            node->setAppID(e.appID);
            if (offline) {
                _gameNodes.push_back(node);
            } else {
                // Each new configuration node goes to the front, so new entries A then B end up
                // ordered B, A ahead of the older nodes.
                _gameNodes.insert(_gameNodes.begin(), node);
                _configurationIDs.insert(e.appID);
            }
            _byID.emplace(e.appID, node.get());
        }
        const std::string id = platform::logText(e.appID);
        say("GameEngineMoreGames: set entry for '%s' -> '%s'", id.c_str(), platform::logText(e.iTunesPath).c_str());
        node->setITunesPath(e.iTunesPath);
        node->setEnabled(e.enabled);
        node->setDownloadDisabled(e.downloadDisabled);
        node->setAndroidPath(e.androidPath);
        node->setAmazonPath(e.amazonPath);
        if (!e.ignoredTrailer.empty())
            say("GameEngineMoreGames: ignored trailer '%s' of '%s'", e.ignoredTrailer.c_str(), id.c_str());
        // Every field is overwritten, so a value the new list lacks or rejects clears the node's
        // earlier one.
        node->setTrailerPath(e.trailerPath);
        for (const std::string* ignored : {&e.ignoredImageSD, &e.ignoredImageHD})
            if (!ignored->empty())
                say("GameEngineMoreGames: ignored image name '%s' of '%s'", ignored->c_str(), id.c_str());
        node->setImageSD(e.imageSD);
        node->setImageHD(e.imageHD);
        node->setTextHeader(e.header);
        node->setTextDescription(e.description);
    }
    // Only a configuration's list can drop entries, because offline reading has no count limit.
    if (listing.dropped)
        say("GameEngineMoreGames: dropped %zu entries of the configuration's list past the first %zu", listing.dropped,
            GameEngineMoreGamesListing::kMaxEntries);
}

// The returned node is owned by _gameNodes; nullptr when the ID is unknown.
GameEngineMoreGamesNode* GameEngineMoreGamesManager::getNodeWithID(const std::string& appID) const {
    auto at = _byID.find(appID);
    return at == _byID.end() ? nullptr : at->second;
}
