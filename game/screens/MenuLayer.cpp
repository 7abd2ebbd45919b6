#include "game/screens/MenuLayer.h"

#include <string>

#include "framework/services/GameEngineStorage.h"

namespace {
std::string storeKey(int key) { return "int_" + std::to_string(key); }

// The main store (opened on first use).
GameEngineStorage* store() { return GameEngineStorage::Instance(); }
}  // namespace

int MenuLayer::load(int key) { return store()->getIntValueForKey(storeKey(key)); }

void MenuLayer::saveFast(int key, int value) { store()->setValueForKey(storeKey(key), value); }

void MenuLayer::save(int key, int value) {
    saveFast(key, value);
    saveOnly();
}

void MenuLayer::saveOnly() { store()->save(); }
