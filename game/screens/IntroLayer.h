#pragma once
// The first scene: the launch image, which dissolves into the main menu as soon as it is shown.
#include "engine/layers/QNLayer.h"

class QNScene;

class IntroLayer : public QNLayer {
public:
    // The layer alone in its scene (no tablet set-up: the image is placed in window points).
    static QNScene* scene();
    static IntroLayer* node();
    bool init() override;
    // The launch image this device shows.
    static const char* pictureFile();
    // Starts decoding the launch image while the launch goes on, when no scene runs yet.
    static void decodePictureAhead();
    // Fades to the main menu over 0.05 s, from the next frame on (as a scene replaced now would).
    void onEnter() override;
    // The next frame: the menu is made and the fade set, before that frame's scene switch.
    void update(float dt) override;

protected:
    ~IntroLayer() override = default;
};
