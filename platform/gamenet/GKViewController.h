#pragma once
// The game network's own screens: the leaderboard and the achievements. Nothing is drawn for them
// on this platform; they record what they were asked to show and end when `finish` is called (the
// player closing them; tests call it), which tells their delegate.
#include <string>

#include "platform/app/UIViewController.h"

class GKLeaderboardViewController;
class GKAchievementViewController;

class GKLeaderboardViewControllerDelegate {
public:
    virtual ~GKLeaderboardViewControllerDelegate() = default;
    virtual void leaderboardViewControllerDidFinish(GKLeaderboardViewController* controller) = 0;
};

class GKAchievementViewControllerDelegate {
public:
    virtual ~GKAchievementViewControllerDelegate() = default;
    virtual void achievementViewControllerDidFinish(GKAchievementViewController* controller) = 0;
};

class GKLeaderboardViewController : public UINavigationController {
public:
    // The leaderboard shown; "" is the default one.
    const std::string& category() const { return _category; }
    void setCategory(const std::string& category) { _category = category; }
    GKLeaderboardViewControllerDelegate* leaderboardDelegate() const { return _delegate; }
    void setLeaderboardDelegate(GKLeaderboardViewControllerDelegate* delegate) { _delegate = delegate; }
    // The player closes the screen.
    void finish() {
        Ref<GKLeaderboardViewController> self = this;
        if (_delegate) _delegate->leaderboardViewControllerDidFinish(this);
    }

protected:
    ~GKLeaderboardViewController() override = default;

private:
    std::string _category;
    GKLeaderboardViewControllerDelegate* _delegate = nullptr;
};

class GKAchievementViewController : public UINavigationController {
public:
    GKAchievementViewControllerDelegate* achievementDelegate() const { return _delegate; }
    void setAchievementDelegate(GKAchievementViewControllerDelegate* delegate) { _delegate = delegate; }
    void finish() {
        Ref<GKAchievementViewController> self = this;
        if (_delegate) _delegate->achievementViewControllerDidFinish(this);
    }

protected:
    ~GKAchievementViewController() override = default;

private:
    GKAchievementViewControllerDelegate* _delegate = nullptr;
};
