#pragma once
// The list of the maker's other titles: starts from "moreGames.plist" in the bundle and takes the
// configuration's "MoreGames" -> "Nodes" on every configuration; new entries from the
// configuration go to the front. Entries naming this game's own store number (the "OWN_STORE_ID"
// setting; empty matches nothing) are skipped.
#include <string>
#include <vector>

#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineMoreGamesNode.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

inline constexpr const char* kGameEngineMoreGamesFile = "moreGames.plist";

class GameEngineMoreGamesManager : public NSObject, public GameEngineAppConfigObserver {
public:
    // First call: creates the manager (kept in a private static), reads the bundle's list and
    // registers with the configuration.
    static GameEngineMoreGamesManager* Instance();
    bool init();
    void download();
    void appConfigurationChanged() override;

    // Each dictionary sets (or, new, creates) the entry of its "ID".
    void updateNodesFrom(const platform::PlistValue& nodes, bool offline);
    GameEngineMoreGamesNode* getNodeWithID(const std::string& appID) const;

    // The entries in display order.
    const std::vector<Ref<GameEngineMoreGamesNode>>& gameNodes() const { return _gameNodes; }
    void setGameNodes(std::vector<Ref<GameEngineMoreGamesNode>> nodes) { _gameNodes = std::move(nodes); }

protected:
    ~GameEngineMoreGamesManager() override = default;

private:
    std::vector<Ref<GameEngineMoreGamesNode>> _gameNodes;
};
