#pragma once
// A modal alert with a title, a message and buttons. Every shown alert is recorded in a process-wide
// list that tests read, answer by button index and clear. The platform draws nothing: a presenter
// installed from above (the framework's, in the game's own scene) is handed the alert to show, one
// at a time, the oldest first, the next once it is answered. Nothing waits for an answer: the loop
// goes on, and the answer reaches the delegate from the main-thread queue, never inside show() or
// answer(). Once the display is lost an alert is not shown: its text goes to the log only.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class UIAlertView;

// The alert's delegate. An alert does not own it: a delegate that goes away is cleared from every
// alert that still points at it, so a late answer reaches nobody.
class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate();
    virtual void alertViewClickedButtonAtIndex(UIAlertView* alertView, int buttonIndex) {
        (void)alertView, (void)buttonIndex;
    }
};

// Draws the alerts: handed the one to show now, the oldest shown and not yet answered, or nullptr
// once none is left. Main thread.
class UIAlertViewPresenter {
public:
    virtual ~UIAlertViewPresenter() = default;
    virtual void presentAlert(UIAlertView* alert) = 0;
};

class UIAlertView : public NSObject {
public:
    UIAlertView();
    // The cancel button (when its title is not empty) gets index 0, the other buttons follow in order.
    bool initWithTitle(const std::string& title, const std::string& message, UIAlertViewDelegate* delegate,
                       const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles);
    static UIAlertView* alertViewWithTitle(const std::string& title, const std::string& message,
                                           UIAlertViewDelegate* delegate, const std::string& cancelButtonTitle,
                                           const std::vector<std::string>& otherButtonTitles);

    const std::string& title() const { return _title; }
    const std::string& message() const { return _message; }
    // -1 without a cancel button.
    int cancelButtonIndex() const { return _cancelButtonIndex; }
    int numberOfButtons() const { return static_cast<int>(_buttons.size()); }
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(int index) const;
    // Answers the new button's index.
    int addButtonWithTitle(const std::string& title);

    UIAlertViewDelegate* delegate() const { return _delegate; }
    void setDelegate(UIAlertViewDelegate* delegate) { _delegate = delegate; }

    // Puts the alert on screen, behind those already up: recorded (retained) in shownAlerts(),
    // visible until answered. With the display lost, one line and nothing more.
    void show();
    bool isVisible() const { return _visible; }
    // The player pressed this button: the alert goes away now and the delegate is told on the main
    // loop. An index out of range, or an alert not showing, is ignored.
    void answer(int buttonIndex);

    // Every alert shown since the last clearShown(), in order.
    static const std::vector<Ref<UIAlertView>>& shownAlerts();
    // Forgets every alert shown, up or not, without answers (a new run, for tests).
    static void clearShown();

    // The presenter (not retained; null: none), handed the alert up now at once.
    static void setPresenter(UIAlertViewPresenter* presenter);
    static UIAlertViewPresenter* presenter();
    // The alert on screen: the oldest shown and not answered; nullptr when none is up.
    static UIAlertView* presentedAlert();
    // A quit: every alert up is answered with its cancel button; one without is taken away unanswered.
    static void cancelAll();
    // Whether a player is there to answer an alert: a presenter draws it in a window whose display is
    // alive (headless nobody is).
    static bool playerCanAnswer();
    // For tests: what playerCanAnswer() says of the display (nullopt: the display's own answer).
    static void setPlayerCanAnswer(std::optional<bool> answer);

protected:
    ~UIAlertView() override;
    friend class UIAlertViewDelegate;

private:
    // Off the screen, unanswered; the next alert up is presented.
    void takeDown();

    std::string _title;
    std::string _message;
    std::vector<std::string> _buttons;
    int _cancelButtonIndex = -1;
    UIAlertViewDelegate* _delegate = nullptr;
    bool _visible = false;
};
