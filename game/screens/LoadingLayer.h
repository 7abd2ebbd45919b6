#pragma once
// The picture shown while a match is about to start; the match scene follows 0.1 s after the
// picture has faded in.
#include "game/screens/ScreenFlow.h"

class LoadingLayer : public ScreenLayer {
public:
    static QNScene* scene() { return screenLayerScene<LoadingLayer>(); }
    static LoadingLayer* node();
    bool init() override;
    void onEnterTransitionDidFinish() override;
    // Fades to the match scene.
    void showNext(float dt);

protected:
    ~LoadingLayer() override = default;
};
