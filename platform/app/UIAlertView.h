#pragma once
// A modal alert with a title, a message and buttons. Nothing is drawn by the engine: every shown
// alert is recorded in a process-wide list that tests read, answer by button index and clear.
// With a real window (not BRONDIX_HEADLESS) the desktop's message box asks the player instead.
// The answer reaches the delegate from the main-thread queue, never inside show() or answer().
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

    // Puts the alert on screen: recorded (retained) in shownAlerts(), visible until answered.
    void show();
    bool isVisible() const { return _visible; }
    // The player pressed this button: the alert goes away now and the delegate is told on the main
    // loop. An index out of range, or an alert not showing, is ignored.
    void answer(int buttonIndex);

    // Every alert shown since the last clearShown(), in order.
    static const std::vector<Ref<UIAlertView>>& shownAlerts();
    static void clearShown();

protected:
    ~UIAlertView() override;
    friend class UIAlertViewDelegate;

private:
    std::string _title;
    std::string _message;
    std::vector<std::string> _buttons;
    int _cancelButtonIndex = -1;
    UIAlertViewDelegate* _delegate = nullptr;
    bool _visible = false;
};
