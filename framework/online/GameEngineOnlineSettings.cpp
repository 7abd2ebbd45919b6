#include "framework/online/GameEngineOnlineSettings.h"

#include <cstdlib>

std::string gameEngineOnlineSetting(const std::string& name) {
    const char* value = std::getenv(("BRONDIX_" + name).c_str());
    return value ? value : "";
}
