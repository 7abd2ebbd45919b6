/*
 * Allows only the two landscape orientations, and on a projection reshape while no scene runs,
 * asks the registry to start the game.
 */
#include "framework/app/GameEngineRootViewController.h"

#include "framework/app/GameEngineBase.h"

bool GameEngineRootViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return orientation == UIInterfaceOrientationLandscapeRight || orientation == UIInterfaceOrientationLandscapeLeft;
}

void GameEngineRootViewController::directorDidReshapeProjection(QNDirector* director) {
    if (!director || director->runningScene()) return;
    if (GameEngineBase* registry = GameEngineBase::Instance()) registry->runGame();
}
