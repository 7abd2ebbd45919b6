#pragma once
// The match scene's lower layer: the pitch, figures and ball are drawn in it, and it owns the match
// record, set up from the option globals when the layer is made and stepped once per frame (the
// overlay's tick follows the step). The camera moves and scales this layer.
#include <memory>

#include "engine/layers/QNLayer.h"
#include "game/match/CGGame.h"
#include "game/match/GLESDebugDraw.h"

class QNScene;
class b2World;

class GameLayer : public QNLayer {
public:
    // A new scene: the match layer at z 0 and its overlay (HudLayer) at z 1, linked to each other.
    static QNScene* scene();
    static GameLayer* node();

    bool init() override;
    void onEnterTransitionDidFinish() override;
    void draw() override;
    // One match step, then the overlay's tick; the time step is not used (the match counts frames).
    void update(float dt) override;

    CGGame* game() const { return _gamePtr; }
    b2World* world() const { return _world; }
    GLESDebugDraw* debugDraw() const { return m_debugDraw.get(); }

protected:
    GameLayer() = default;
    // Stops the match's music (the menu music follows with sound on); the world goes with the record.
    ~GameLayer() override;

private:
    // The screens before the match are gone by the frame after the fade: their pictures go too.
    void removeTexturesLeftBehind(float dt);

    b2World* _world = nullptr;  // owned by the record
    std::unique_ptr<GLESDebugDraw> m_debugDraw;
    CGGame _game;
    CGGame* _gamePtr = nullptr;
};
