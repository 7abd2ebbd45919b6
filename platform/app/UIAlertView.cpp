#include "platform/app/UIAlertView.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <mutex>

#include "platform/display/GLContext.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TaskQueue.h"

namespace {

// Alerts alive now, so a delegate that goes away can be cleared from them.
std::mutex& liveMutex() {
    static std::mutex m;
    return m;
}
std::vector<UIAlertView*>& liveAlerts() {
    static std::vector<UIAlertView*> alerts;
    return alerts;
}
std::vector<Ref<UIAlertView>>& shownList() {
    static std::vector<Ref<UIAlertView>> alerts;
    return alerts;
}

// The desktop's message box, only with a real window on the main thread.
SDL_Window* messageBoxWindow() {
    if (platform::GLContext::headlessRequested() || !platform::MainThreadQueue::isMainThread()) return nullptr;
    platform::GLContext* context = platform::GLContext::current();
    return context && !context->isHeadless() ? context->sdlWindow() : nullptr;
}

}  // namespace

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
    return index >= 0 && index < numberOfButtons() ? _buttons[static_cast<size_t>(index)] : std::string();
}

int UIAlertView::addButtonWithTitle(const std::string& title) {
    _buttons.push_back(title);
    return numberOfButtons() - 1;
}

void UIAlertView::show() {
    if (_visible) return;
    _visible = true;
    shownList().emplace_back(this);
    QNLog("UIAlertView: \"%s\" \"%s\" (%d buttons)", _title.c_str(), _message.c_str(), numberOfButtons());
    if (!messageBoxWindow() || _buttons.empty()) return;
    // Asked from the queue, so show() returns before the box blocks the loop.
    Ref<UIAlertView> self(this);
    platform::MainThreadQueue::shared().post([self]() {
        SDL_Window* window = messageBoxWindow();
        if (!window || !self->_visible) return;
        std::vector<SDL_MessageBoxButtonData> buttons;
        for (int i = 0; i < self->numberOfButtons(); ++i) {
            Uint32 flags = 0;
            if (i == self->_cancelButtonIndex) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            if (i == (self->_cancelButtonIndex == 0 && self->numberOfButtons() > 1 ? 1 : 0))
                flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            buttons.push_back({flags, i, self->_buttons[static_cast<size_t>(i)].c_str()});
        }
        SDL_MessageBoxData data{SDL_MESSAGEBOX_INFORMATION, window, self->_title.c_str(), self->_message.c_str(),
                                static_cast<int>(buttons.size()), buttons.data(), nullptr};
        int pressed = -1;
        if (SDL_ShowMessageBox(&data, &pressed) != 0) {
            QNLog("UIAlertView: message box failed: %s", SDL_GetError());
            return;  // stays answerable by answer()
        }
        // Closing the box without a button counts as the cancel button.
        if (pressed < 0) pressed = self->_cancelButtonIndex;
        if (pressed >= 0) self->answer(pressed);
    });
}

void UIAlertView::answer(int buttonIndex) {
    if (!_visible || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
    _visible = false;
    Ref<UIAlertView> self(this);
    platform::MainThreadQueue::shared().post([self, buttonIndex]() {
        if (UIAlertViewDelegate* delegate = self->delegate())
            delegate->alertViewClickedButtonAtIndex(self.get(), buttonIndex);
    });
}

const std::vector<Ref<UIAlertView>>& UIAlertView::shownAlerts() { return shownList(); }

void UIAlertView::clearShown() { shownList().clear(); }
