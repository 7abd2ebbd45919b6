#pragma once
// Scene transitions: a scene that stands in for the running one while it animates from the scene
// that was running (out) to the incoming one (in), then hands the stage to the incoming scene.
// The transition sends both scenes' enter and exit notifications itself (the director leaves them
// out for transitions) and keeps touch dispatch off while it runs.
#include "engine/base/QNDirector.h"
#include "engine/base/QNScene.h"
#include "engine/base/QNTypes.h"

class QNActionInterval;
class QNFiniteTimeAction;

// The tag of the colour layer of the fades.
inline constexpr int kSceneFade = int(0xFADEFADE);

// Transitions whose main action can be wrapped in an easing action.
class QNTransitionEaseScene {
public:
    virtual ~QNTransitionEaseScene() = default;
    virtual QNActionInterval* easeActionWithAction(QNActionInterval* action) = 0;
};

#define QN_TRANSITION_CONSTRUCTOR(Name)                                   \
    static Name* transitionWithDuration(float t, QNScene* scene) {        \
        auto* transition = new Name();                                    \
        return autoreleasedIf(transition, transition->initWithDuration(t, scene)); \
    }

class QNTransitionScene : public QNScene, public QNTransitionSceneRole {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionScene)
    using QNScene::init;
    // Keeps the incoming scene and the director's running scene as the outgoing one (none when no
    // scene runs). Fails without an incoming scene.
    virtual bool initWithDuration(float t, QNScene* scene);

    // Draws the scene under the other first.
    void draw() override;
    void onEnter() override;
    void onExit() override;
    void cleanup() override;
    void endScenes() override;

    // Resets both scenes and switches to the incoming one at the next tick.
    virtual void finish();
    virtual void hideOutShowIn();

    QNScene* inScene() const { return _inScene; }
    QNScene* outScene() const { return _outScene; }
    float duration() const { return _duration; }
    bool isInSceneOnTop() const { return _inSceneOnTop; }
    bool sendCleanupToScene() const { return _sendCleanupToScene; }

protected:
    ~QNTransitionScene() override;
    virtual void sceneOrder();
    void setNewScene(float dt);
    // A call of finish, as the last step of a sequence.
    QNFiniteTimeAction* finishAction();
    // With no outgoing scene: finishes at once and answers true.
    bool handOverWithoutOutScene();

    Ref<QNScene> _inScene;
    Ref<QNScene> _outScene;
    float _duration = 0;
    bool _inSceneOnTop = false;
    bool _sendCleanupToScene = false;
};

class QNTransitionSceneOriented : public QNTransitionScene {
public:
    using QNTransitionScene::initWithDuration;
    bool initWithDuration(float t, QNScene* scene, int orientation);
    int orientation() const { return _orientation; }

protected:
    int _orientation = 0;
};

#define QN_ORIENTED_TRANSITION(Name)                                                         \
    class Name : public QNTransitionSceneOriented {                                          \
    public:                                                                                   \
        QN_TRANSITION_CONSTRUCTOR(Name)                                                       \
        static Name* transitionWithDuration(float t, QNScene* scene, int orientation) {      \
            auto* transition = new Name();                                                    \
            return autoreleasedIf(transition, transition->initWithDuration(t, scene, orientation)); \
        }                                                                                     \
        void onEnter() override;                                                              \
    };

#define QN_PLAIN_TRANSITION(Name, Base, Body) \
    class Name : public Base {                \
    public:                                   \
        QN_TRANSITION_CONSTRUCTOR(Name)       \
        Body                                  \
    };

// Rotating zoom: out shrinks while turning twice, then in grows back the other way.
QN_PLAIN_TRANSITION(QNTransitionRotoZoom, QNTransitionScene, void onEnter() override;)
// out shrinks and jumps away; in jumps in and grows.
QN_PLAIN_TRANSITION(QNTransitionJumpZoom, QNTransitionScene, void onEnter() override;)

// in moves in from the left (R, T, B: from the other sides) over out.
class QNTransitionMoveInL : public QNTransitionScene, public QNTransitionEaseScene {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionMoveInL)
    void onEnter() override;
    virtual void initScenes();
    virtual QNActionInterval* action();
    QNActionInterval* easeActionWithAction(QNActionInterval* action) override;
};
QN_PLAIN_TRANSITION(QNTransitionMoveInR, QNTransitionMoveInL, void initScenes() override;)
QN_PLAIN_TRANSITION(QNTransitionMoveInT, QNTransitionMoveInL, void initScenes() override;)
QN_PLAIN_TRANSITION(QNTransitionMoveInB, QNTransitionMoveInL, void initScenes() override;)

// Both scenes slide; in enters from the left (R, T, B: the other sides).
class QNTransitionSlideInL : public QNTransitionScene, public QNTransitionEaseScene {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionSlideInL)
    void onEnter() override;
    virtual void initScenes();
    virtual QNActionInterval* action();
    QNActionInterval* easeActionWithAction(QNActionInterval* action) override;

protected:
    void sceneOrder() override;
};
#define QN_SLIDE_TRANSITION(Name)                           \
    class Name : public QNTransitionSlideInL {              \
    public:                                                 \
        QN_TRANSITION_CONSTRUCTOR(Name)                     \
        void initScenes() override;                         \
        QNActionInterval* action() override;               \
                                                            \
    protected:                                              \
        void sceneOrder() override;                         \
    };
QN_SLIDE_TRANSITION(QNTransitionSlideInR)
QN_SLIDE_TRANSITION(QNTransitionSlideInT)
QN_SLIDE_TRANSITION(QNTransitionSlideInB)

// out shrinks towards its left third while in grows from its right third.
class QNTransitionShrinkGrow : public QNTransitionScene, public QNTransitionEaseScene {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionShrinkGrow)
    void onEnter() override;
    QNActionInterval* easeActionWithAction(QNActionInterval* action) override;
};

// Flips: out turns away about the screen's axis, then in turns in; the zoom forms also shrink
// out and grow in.
QN_ORIENTED_TRANSITION(QNTransitionFlipX)
QN_ORIENTED_TRANSITION(QNTransitionFlipY)
QN_ORIENTED_TRANSITION(QNTransitionFlipAngular)
QN_ORIENTED_TRANSITION(QNTransitionZoomFlipX)
QN_ORIENTED_TRANSITION(QNTransitionZoomFlipY)
QN_ORIENTED_TRANSITION(QNTransitionZoomFlipAngular)

// A colour layer covers out during the first half and uncovers in during the second.
class QNTransitionFade : public QNTransitionScene {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionFade)
    static QNTransitionFade* transitionWithDuration(float t, QNScene* scene, _qnColor3B color);
    // Black.
    bool initWithDuration(float t, QNScene* scene) override;
    bool initWithDuration(float t, QNScene* scene, _qnColor3B color);
    void onEnter() override;
    void onExit() override;
    _qnColor4B color() const { return _color; }

protected:
    // The alpha byte stays 0: the layer starts transparent.
    _qnColor4B _color{0, 0, 0, 0};
};

// Still pictures of both scenes, out fading over in.
class QNTransitionCrossFade : public QNTransitionScene {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionCrossFade)
    void draw() override {}
    void onEnter() override;
    void onExit() override;
};
