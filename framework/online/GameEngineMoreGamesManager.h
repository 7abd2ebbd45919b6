#pragma once
// The list of the maker's other titles, read from "moreGames.plist" in the bundle. The entries
// (gameNodes) are not built from it yet: whoever needs entries sets them.
#include <vector>

#include "framework/online/GameEngineMoreGamesNode.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

inline constexpr const char* kGameEngineMoreGamesFile = "moreGames.plist";

class GameEngineMoreGamesManager : public NSObject {
public:
    // First call: creates the manager (kept in a private static), loads the list and starts its
    // download.
    static GameEngineMoreGamesManager* Instance();
    bool init();

    const platform::PlistValue& games() const { return _games; }
    void startDownload();

    // The entries in display order.
    const std::vector<Ref<GameEngineMoreGamesNode>>& gameNodes() const { return _gameNodes; }
    void setGameNodes(std::vector<Ref<GameEngineMoreGamesNode>> nodes) { _gameNodes = std::move(nodes); }

protected:
    ~GameEngineMoreGamesManager() override = default;

private:
    platform::PlistValue _games;
    std::vector<Ref<GameEngineMoreGamesNode>> _gameNodes;
};
