#include "framework/online/GameEngineMoreGamesManager.h"

#include "framework/online/GameEngineOnlineSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace {

std::string stringOf(const platform::PlistValue& dict, const char* key) {
    const platform::PlistValue& v = dict[key];
    return v.isString() ? *v.string() : std::string();
}

std::string previewName(const std::string& appID, const std::string& name) {
    if (name.empty() || GameEngineMoreGamesNode::isPreviewFileName(name)) return name;
    QNLog("GameEngineMoreGames: ignored image name '%s' of '%s'", name.c_str(), appID.c_str());
    return {};
}

}  // namespace

GameEngineMoreGamesManager* GameEngineMoreGamesManager::Instance() {
    static GameEngineMoreGamesManager* instance = [] {
        auto* m = new GameEngineMoreGamesManager();
        m->init();
        m->download();
        return m;
    }();
    return instance;
}

bool GameEngineMoreGamesManager::init() {
    _gameNodes.clear();
    const std::string path = platform::resourcePath(kGameEngineMoreGamesFile);
    if (!platform::fileExists(path)) return true;
    std::string error;
    if (auto list = platform::readPlistDictFile(path, &error))
        updateNodesFrom((*list)["Nodes"], true);
    else
        QNLog("GameEngineMoreGamesManager: cannot read %s: %s", path.c_str(), error.c_str());
    return true;
}

void GameEngineMoreGamesManager::download() {
    if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(this);
}

void GameEngineMoreGamesManager::appConfigurationChanged() {
    const platform::PlistValue* config = gameEngineAppConfig ? gameEngineAppConfig->appConfig() : nullptr;
    if (!config) return;
    QNLog("GameEngineMoreGames: will download list of more games nodes...");
    updateNodesFrom((*config)["MoreGames"]["Nodes"], false);
}

void GameEngineMoreGamesManager::updateNodesFrom(const platform::PlistValue& nodes, bool offline) {
    const platform::PlistValue::Array* list = nodes.array();
    if (!list) return;
    const std::string ownID = gameEngineOnlineSetting("OWN_STORE_ID");
    for (const platform::PlistValue& entry : *list) {
        if (!entry.isDict()) continue;
        const platform::PlistValue& idValue = entry["ID"];
        const platform::PlistValue& pathValue = entry["iTunesPath"];
        if (!idValue.isString() || !pathValue.isString()) continue;
        const std::string& appID = *idValue.string();
        const std::string& iTunesPath = *pathValue.string();
        if (!ownID.empty() && iTunesPath.find(ownID) != std::string::npos) continue;
        Ref<GameEngineMoreGamesNode> node = getNodeWithID(appID);
        if (!node) {
            node = autoreleased(new GameEngineMoreGamesNode());
            node->init();
            if (offline)
                _gameNodes.push_back(node);
            else
                _gameNodes.insert(_gameNodes.begin(), node);
        }
        QNLog("GameEngineMoreGames: set entry for '%s' -> '%s'", appID.c_str(), iTunesPath.c_str());
        node->setAppID(appID);
        node->setITunesPath(iTunesPath);
        node->setEnabled(entry["enabled"].isBool() && entry["enabled"].boolValue());
        node->setDownloadDisabled(offline || (entry["downloadDisabled"].isBool() && entry["downloadDisabled"].boolValue()));
        node->setAndroidPath(stringOf(entry, "androidPath"));
        node->setAmazonPath(stringOf(entry, "amazonPath"));
        std::string trailer = stringOf(entry, "trailerPath");
        if (!trailer.empty() && !GameEngineMoreGamesNode::isTrailerID(trailer)) {
            QNLog("GameEngineMoreGames: ignored trailer '%s' of '%s'", trailer.c_str(), appID.c_str());
            trailer.clear();
        }
        node->setTrailerPath(trailer);
        node->setImageSD(previewName(appID, stringOf(entry, "imageSD")));
        node->setImageHD(previewName(appID, stringOf(entry, "imageHD")));
        node->setTextHeader(stringOf(entry, "header"));
        node->setTextDescription(stringOf(entry, "description"));
    }
}

GameEngineMoreGamesNode* GameEngineMoreGamesManager::getNodeWithID(const std::string& appID) const {
    for (const Ref<GameEngineMoreGamesNode>& n : _gameNodes)
        if (n->appID() == appID) return n.get();
    return nullptr;
}
