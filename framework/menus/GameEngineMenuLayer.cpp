#include "framework/menus/GameEngineMenuLayer.h"

GameEngineMenuLayer* gameEngineMenuLayer = nullptr;
platform::PlistValue* gameEngineMenuDataCache = nullptr;

GameEngineMenuLayer* GameEngineMenuLayer::Instance() {
    if (!gameEngineMenuLayer) {
        gameEngineMenuLayer = new GameEngineMenuLayer();
        gameEngineMenuLayer->init();
        if (!gameEngineMenuDataCache) gameEngineMenuDataCache = new platform::PlistValue(platform::PlistValue::makeDict());
    }
    return gameEngineMenuLayer;
}

GameEngineMenuLayer* GameEngineMenuLayer::node() {
    auto* l = new GameEngineMenuLayer();
    return autoreleasedIf(l, l->init());
}

GameEngineMenuLayer::~GameEngineMenuLayer() {
    if (gameEngineMenuLayer == this) gameEngineMenuLayer = nullptr;
}
