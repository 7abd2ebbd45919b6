/*
 * Keeps the bookkeeping behind UIAlertView in three lists. A locked list holds every live alert,
 * so a delegate that goes away can be unhooked from them. Two main-thread lists hold retained
 * alerts: those shown since the last clear, and those still up. show() appends an alert to both
 * and presents it only if it is now the sole one up. answer() and takeDown() remove it from the up
 * list and present the next alert when the front one left. The delegate hears the answer later,
 * from the main-thread queue, and cancelAll() holds back presentation until every alert is down.
 */
#include "platform/app/UIAlertView.h"

#include <algorithm>
#include <mutex>

#include "platform/display/DisplayConnection.h"
#include "platform/display/GLContext.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TaskQueue.h"

namespace {

// Never destroyed: the lists that hold alerts would go at exit before or after the list an alert's
// end takes itself from, whichever was first used.
// Alerts alive now, so a delegate that goes away can be cleared from them.
std::mutex& liveMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::vector<UIAlertView*>& liveAlerts() {
    static auto* alerts = new std::vector<UIAlertView*>();
    return *alerts;
}
std::vector<Ref<UIAlertView>>& shownList() {
    static auto* alerts = new std::vector<Ref<UIAlertView>>();
    return *alerts;
}
// The alerts up, oldest first: the first is on screen. Main thread.
std::vector<Ref<UIAlertView>>& upList() {
    static auto* alerts = new std::vector<Ref<UIAlertView>>();
    return *alerts;
}
UIAlertViewPresenter* gPresenter = nullptr;
// Empty means playerCanAnswer() judges from the main GL context and the display connection.
std::optional<bool> gPlayerCanAnswer;
// Set while cancelAll() takes the alerts down: the presenter hears only the end of it.
bool gCancelling = false;

// Handing nullptr when the up list is empty is how the presenter learns there is nothing left to
// draw.
void presentFront() {
    if (!gPresenter || gCancelling) return;
    gPresenter->presentAlert(upList().empty() ? nullptr : upList().front().get());
}

}  // namespace
// Runs under the same lock as alert construction and destruction, so it never walks a freed alert;
// a task already queued by answer() then reads a null delegate and tells nobody.
UIAlertViewDelegate::~UIAlertViewDelegate() {
    std::lock_guard<std::mutex> lock(liveMutex());
    for (UIAlertView* alert : liveAlerts())
        if (alert->_delegate == this) alert->_delegate = nullptr;
}

UIAlertView::UIAlertView() {
    std::lock_guard<std::mutex> lock(liveMutex());
    liveAlerts().push_back(this);
}

UIAlertView::~UIAlertView() {
    std::lock_guard<std::mutex> lock(liveMutex());
    auto& alerts = liveAlerts();
    alerts.erase(std::remove(alerts.begin(), alerts.end(), this), alerts.end());
}

bool UIAlertView::initWithTitle(const std::string& title, const std::string& message, UIAlertViewDelegate* delegate,
                                const std::string& cancelButtonTitle,
                                const std::vector<std::string>& otherButtonTitles) {
    _title = title;
    _message = message;
    _delegate = delegate;
    _buttons.clear();
    _cancelButtonIndex = -1;
    // The cancel title "OK" with others {"A"} gives OK at index 0 and A at 1, while "" with
    // {"A","B"} gives A at 0, B at 1 and -1 for the cancel index.
    if (!cancelButtonTitle.empty()) {
        _cancelButtonIndex = 0;
        _buttons.push_back(cancelButtonTitle);
    }
    for (const auto& b : otherButtonTitles) _buttons.push_back(b);
    return true;
}

UIAlertView* UIAlertView::alertViewWithTitle(const std::string& title, const std::string& message,
                                             UIAlertViewDelegate* delegate, const std::string& cancelButtonTitle,
                                             const std::vector<std::string>& otherButtonTitles) {
    auto* alert = new UIAlertView();
    return autoreleasedIf(alert, alert->initWithTitle(title, message, delegate, cancelButtonTitle, otherButtonTitles));
}

std::string UIAlertView::buttonTitleAtIndex(int index) const {
    // Negative or too-large indices give an empty title rather than touching the vector.
    return index >= 0 && index < numberOfButtons() ? _buttons[static_cast<size_t>(index)] : std::string();
}

int UIAlertView::addButtonWithTitle(const std::string& title) {
    _buttons.push_back(title);
    return numberOfButtons() - 1;
}

void UIAlertView::show() {
    // A second show() of a visible alert is ignored, so the alert is never listed or queued twice.
    if (_visible) return;
    if (platform::DisplayConnection::lost()) {
        // Nobody would see it, and drawing it would touch a dead connection.
        QNLog("UIAlertView: not shown, the display went away: \"%s\" \"%s\"", _title.c_str(), _message.c_str());
        return;
    }
    _visible = true;
    shownList().emplace_back(this);
    upList().emplace_back(this);
    QNLog("UIAlertView: \"%s\" \"%s\" (%d buttons)", _title.c_str(), _message.c_str(), numberOfButtons());
    // Only the first alert up reaches the presenter; later ones wait in order until takeDown()
    // removes the front.
    if (upList().size() == 1) presentFront();
}

void UIAlertView::takeDown() {
    _visible = false;
    auto& up = upList();
    // Computed before the erase: only the removal of the front alert changes what the presenter
    // must draw.
    const bool wasFront = !up.empty() && up.front().get() == this;
    Ref<UIAlertView> keep(this);  // the list may hold the last reference
    up.erase(std::remove_if(up.begin(), up.end(), [this](const Ref<UIAlertView>& a) { return a.get() == this; }),
             up.end());
    if (wasFront) presentFront();
}

void UIAlertView::answer(int buttonIndex) {
    if (!_visible || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
    // Retains the alert across takeDown(), which may drop the list's reference, and until the
    // queued task has run.
    Ref<UIAlertView> self(this);
    takeDown();
    // Posted rather than called so the delegate never runs inside answer(); the delegate is read
    // when the task runs, so one destroyed meanwhile is skipped.
    platform::MainThreadQueue::shared().post([self, buttonIndex]() {
        if (UIAlertViewDelegate* delegate = self->delegate())
            delegate->alertViewClickedButtonAtIndex(self.get(), buttonIndex);
    });
}

void UIAlertView::cancelAll() {
    if (upList().empty()) return;
    // A copy, because answer() and takeDown() erase from the up list while this loop walks it.
    const std::vector<Ref<UIAlertView>> up = upList();
    gCancelling = true;
    for (const Ref<UIAlertView>& alert : up) {
        if (alert->_cancelButtonIndex >= 0) alert->answer(alert->_cancelButtonIndex);
        else alert->takeDown();
    }
    gCancelling = false;
    // One presentation for the whole batch, normally nullptr since every alert has been taken
    // down.
    presentFront();
}

void UIAlertView::setPresenter(UIAlertViewPresenter* presenter) {
    gPresenter = presenter;
    // A presenter installed while alerts are waiting is handed the front one at once.
    if (presenter && !upList().empty()) presentFront();
}

UIAlertViewPresenter* UIAlertView::presenter() { return gPresenter; }

UIAlertView* UIAlertView::presentedAlert() { return upList().empty() ? nullptr : upList().front().get(); }

bool UIAlertView::playerCanAnswer() {
    if (!gPresenter) return false;
    if (gPlayerCanAnswer) return *gPlayerCanAnswer;
    return !platform::mainGLContextIsHeadless() && !platform::DisplayConnection::lost();
}

void UIAlertView::setPlayerCanAnswer(std::optional<bool> answer) { gPlayerCanAnswer = answer; }

const std::vector<Ref<UIAlertView>>& UIAlertView::shownAlerts() { return shownList(); }

void UIAlertView::clearShown() {
    shownList().clear();
    if (upList().empty()) return;
    // The alerts stay retained by this local copy while their flags are reset; the presenter is
    // then handed nullptr.
    const std::vector<Ref<UIAlertView>> up = std::move(upList());
    upList().clear();
    for (const Ref<UIAlertView>& alert : up) alert->_visible = false;
    presentFront();
}
