#pragma once
// Stand-in for the data-driven menu layer until the menu framework is built: the registry makes the
// service, and the controller dispatch talks to layers of framework scenes through it. It answers
// no controller key and has the buttons given to it.
#include <cstdint>
#include <vector>

#include "engine/layers/QNLayer.h"
#include "framework/input/GameEngineControllerProtocols.h"
#include "platform/foundation/PropertyList.h"

class GameEngineMenuLayer : public QNLayer,
                            public GameEngineControllerKeyDelegate,
                            public GameEngineControllerConnectionDelegate {
public:
    // First call: creates the service into gameEngineMenuLayer and an empty menu-data cache.
    static GameEngineMenuLayer* Instance();
    static GameEngineMenuLayer* node();

    bool onControllerKeyDown(int32_t) override { return false; }
    bool onControllerKeyUp(int32_t) override { return false; }
    void gameControllerConnectionChanged() override {}

    // The layer's buttons; each may answer GameEngineControllerConnectionDelegate.
    const std::vector<Ref<QNNode>>& nodeButtons() const { return _nodeButtons; }
    void addNodeButton(QNNode* button) {
        if (button) _nodeButtons.emplace_back(button);
    }

protected:
    ~GameEngineMenuLayer() override;

private:
    std::vector<Ref<QNNode>> _nodeButtons;
};

extern GameEngineMenuLayer* gameEngineMenuLayer;
// Parsed menu-data files by name.
extern platform::PlistValue* gameEngineMenuDataCache;
