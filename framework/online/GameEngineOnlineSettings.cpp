#include "framework/online/GameEngineOnlineSettings.h"

#include <cstdlib>

std::string gameEngineOnlineSetting(const std::string& name) {
    const char* value = std::getenv(("BRONDIX_" + name).c_str());
    return value ? value : "";
}

GameEngineMakerLinks gameEngineMakerLinks() {
    return {gameEngineOnlineSetting("MAKER_SOCIAL_APP"), gameEngineOnlineSetting("MAKER_SOCIAL_PAGE"),
            gameEngineOnlineSetting("MAKER_MICROBLOG_PAGE"), gameEngineOnlineSetting("MAKER_WEBSITE")};
}
