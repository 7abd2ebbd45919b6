#pragma once
// Progress wipes: a snapshot of one scene, taken when the transition starts, is shown through a
// progress timer whose percentage runs over the duration, uncovering the other scene.
#include "engine/transitions/QNTransition.h"

class QNProgressTimer;
class QNRenderTexture;

// The tag of the timer showing the snapshot.
inline constexpr int kQNSceneRadial = 0xC001;

class QNTransitionProgress : public QNTransitionScene {
public:
    QN_TRANSITION_CONSTRUCTOR(QNTransitionProgress)
    void onEnter() override;
    void onExit() override;

protected:
    void sceneOrder() override;
    // The scene to snapshot and the percentages to run between: out, 100 to 0.
    virtual void setupTransition();
    // The timer over the snapshot; none in the base, which is therefore not usable by itself.
    virtual QNProgressTimer* progressTimerNodeWithRenderTexture(QNRenderTexture* texture);

    float _to = 0;
    float _from = 0;
    QNScene* _sceneToBeModified = nullptr;  // one of the two scenes
};

#define QN_PROGRESS_TRANSITION(Name, Extra)                                                \
    class Name : public QNTransitionProgress {                                             \
    public:                                                                                \
        QN_TRANSITION_CONSTRUCTOR(Name)                                                    \
                                                                                           \
    protected:                                                                             \
        QNProgressTimer* progressTimerNodeWithRenderTexture(QNRenderTexture* texture) override; \
        Extra                                                                              \
    };

// Clockwise-shrinking pie of out (seen as turning counter-clockwise).
QN_PROGRESS_TRANSITION(QNTransitionProgressRadialCCW, )
QN_PROGRESS_TRANSITION(QNTransitionProgressRadialCW, )
QN_PROGRESS_TRANSITION(QNTransitionProgressHorizontal, )
QN_PROGRESS_TRANSITION(QNTransitionProgressVertical, )
// Grows a snapshot of in from the centre over out.
QN_PROGRESS_TRANSITION(QNTransitionProgressInOut, void sceneOrder() override; void setupTransition() override;)
QN_PROGRESS_TRANSITION(QNTransitionProgressOutIn, )
