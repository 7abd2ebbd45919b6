#pragma once
// The list of the maker's other titles, read from "moreGames.plist" in the bundle.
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

protected:
    ~GameEngineMoreGamesManager() override = default;

private:
    platform::PlistValue _games;
};
