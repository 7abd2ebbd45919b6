#include "framework/online/GameEngineMoreGamesNode.h"

bool GameEngineMoreGamesNode::addToLayer(QNLayer* layer) {
    if (_iTunesPath.empty()) return false;
    _layer = layer;
    return true;
}

void GameEngineMoreGamesNode::removeFromLayer() { _layer = nullptr; }
