#pragma once
// The window's root view controller: keeps the game in landscape and starts the first scene once
// the director has its projection.
#include <string>

#include "engine/base/QNDirector.h"
#include "platform/app/UIViewController.h"

class GameEngineRootViewController : public UINavigationController, public QNDirectorDelegate {
public:
    bool initWithNibName(const std::string& nibName, void* bundle) {
        return UINavigationController::initWithNibName(nibName, bundle);
    }

    unsigned supportedInterfaceOrientations() const override { return UIInterfaceOrientationMaskLandscape; }
    bool shouldAutorotate() const override { return true; }
    bool prefersStatusBarHidden() const override { return true; }
    // Only the two landscape orientations.
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    // With no running scene yet: the registry's runGame. Later reshapes change nothing.
    void directorDidReshapeProjection(QNDirector* director) override;

protected:
    ~GameEngineRootViewController() override = default;
};
