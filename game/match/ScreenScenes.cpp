/*
 * Keeps the scene makers in a map that is built on first use inside a function. Registrations made
 * during static initialisation therefore always find the map ready.
 */
#include "game/match/ScreenScenes.h"

#include <map>

namespace {
std::map<std::string, ScreenSceneMaker>& makers() {
    static std::map<std::string, ScreenSceneMaker> m;
    return m;
}
}  // namespace

void registerScreenScene(const std::string& name, ScreenSceneMaker maker) {
    if (maker)
        makers()[name] = std::move(maker);
    else
        makers().erase(name);
}

QNScene* screenScene(const std::string& name) {
    // find is used rather than operator[], so asking for an unknown name inserts nothing.
    const auto it = makers().find(name);
    return it == makers().end() ? nullptr : it->second();
}
