#pragma once
// The list of the maker's other titles: starts from "moreGames.plist" in the bundle and takes the
// configuration's "MoreGames" -> "Nodes" on every configuration. A configuration's list is read
// beside its parse, off the main thread (GameEngineMoreGamesListing), up to its first 64 entries;
// the main thread applies what was read. New entries from the configuration go to the front; an
// entry an earlier configuration added and the new one no longer names leaves the list (the
// bundle's entries stay). Entries naming this game's own store number (the "OWN_STORE_ID" setting;
// empty matches nothing) are skipped.
#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineMoreGamesNode.h"
#include "platform/foundation/LogBudget.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

inline constexpr const char* kGameEngineMoreGamesFile = "moreGames.plist";

class GameEngineConfigBytes;

// One dictionary of a list, read and checked, with the names it gave that were dropped (as a line
// quotes them). Texts are cut to what their labels show and links held to an address's length.
struct GameEngineMoreGamesEntry {
    std::string appID, iTunesPath;
    bool enabled = false, downloadDisabled = false;
    std::string androidPath, amazonPath, trailerPath, imageSD, imageHD, header, description;
    std::string ignoredTrailer, ignoredImageSD, ignoredImageHD;
};

// A list read from its array, ready to apply. Plain data: read on any thread.
struct GameEngineMoreGamesListing {
    // A real list names a few dozen titles.
    static constexpr size_t kMaxEntries = 64;

    bool present = false;  // the list was an array
    std::vector<GameEngineMoreGamesEntry> entries;
    size_t dropped = 0;  // elements of the array past the last entry taken

    // At most `limit` entries are taken: skipped dictionaries (no "ID" or "iTunesPath", or one whose
    // store link holds `ownStoreID`, this game's own number; "" skips none) do not count.
    // `offline`: the bundle's list, whose entries never download.
    static GameEngineMoreGamesListing read(const platform::PlistValue& nodes, bool offline, size_t limit,
                                           const std::string& ownStoreID);
    // The same within what `bytes` has left, charged with what is kept.
    static GameEngineMoreGamesListing read(const platform::PlistValue& nodes, bool offline, size_t limit,
                                           const std::string& ownStoreID, GameEngineConfigBytes& bytes);
    // The configuration's "MoreGames" -> "Nodes".
    static GameEngineMoreGamesListing fromConfiguration(const platform::PlistValue& config,
                                                        const std::string& ownStoreID);
    static GameEngineMoreGamesListing fromConfiguration(const platform::PlistValue& config,
                                                        const std::string& ownStoreID, GameEngineConfigBytes& bytes);
    // The preview file names the entries give.
    void addPictureNames(std::set<std::string>& names) const;
};

class GameEngineMoreGamesManager : public NSObject, public GameEngineAppConfigObserver {
public:
    // First call: creates the manager (kept in a private static), reads the bundle's list and
    // registers with the configuration.
    static GameEngineMoreGamesManager* Instance();
    bool init();
    void download();
    // Applies the list the configuration service read beside the configuration.
    void appConfigurationChanged() override;

    // Each dictionary sets (or, new, creates) the entry of its "ID"; a list that is not the
    // bundle's takes at most GameEngineMoreGamesListing::kMaxEntries.
    void updateNodesFrom(const platform::PlistValue& nodes, bool offline);
    void applyListing(const GameEngineMoreGamesListing& listing, bool offline);
    GameEngineMoreGamesNode* getNodeWithID(const std::string& appID) const;

    // The entries in display order.
    const std::vector<Ref<GameEngineMoreGamesNode>>& gameNodes() const { return _gameNodes; }
    // Entries set here count as the bundle's: no configuration takes them out.
    void setGameNodes(std::vector<Ref<GameEngineMoreGamesNode>> nodes);

protected:
    ~GameEngineMoreGamesManager() override = default;

private:
    std::vector<Ref<GameEngineMoreGamesNode>> _gameNodes;
    std::unordered_map<std::string, GameEngineMoreGamesNode*> _byID;  // the first entry of each ID
    std::set<std::string> _configurationIDs;                          // entries a configuration added
    // The configuration's share for the lines its list and their previews cause, each said once.
    std::shared_ptr<platform::LogBudget> _lines = std::make_shared<platform::LogBudget>(
        "GameEngineMoreGames", "this configuration's list", GameEngineConfigLines::kListBytes);
};
