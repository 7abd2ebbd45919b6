/*
 * Shows a video by handing its address to the app's URL opener instead of playing it in place.
 * presentFrom presents the controller modally without animation, builds the page through
 * viewDidLoad, opens the address and then closes at once; closeModal dismisses the controller and
 * tells the delegate.
 */
#include "framework/online/GameEngineVideoViewController.h"

#include "framework/app/GameEngineAppServices.h"

namespace {

// Escapes the five characters that could end or alter a quoted HTML attribute, e.g. a"b&c becomes
// a&quot;b&amp;c; every other byte is copied as is.
std::string escapeAttribute(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

void GameEngineVideoViewController::presentFrom(UIViewController* presenter) {
    // Holds a reference for the whole call, since closeModal or the delegate it calls may release
    // the last other reference.
    Ref<GameEngineVideoViewController> keep(this);
    _presenter = presenter;
    if (presenter) presenter->presentModalViewController(this, false);
    viewDidLoad();
    GameEngineAppServices::openURL(_videoURL);
    closeModal();
}

void GameEngineVideoViewController::viewDidLoad() { embedYouTube(); }

void GameEngineVideoViewController::embedYouTube() {
    // The query is appended before escaping, so the whole src value, quotes and ampersands
    // included, stays inside its double-quoted attribute.
    _videoHTML =
        "<html><head><style type=\"text/css\">body { background-color: black; margin: 0; }</style></head><body>"
        "<iframe style=\"position: absolute; top: 50%; margin-top: -130px; border: 0;\" width=\"100%\" "
        "height=\"240\" allowfullscreen src=\"" +
        escapeAttribute(_videoURL + "?autoplay=1") + "\"></iframe></body></html>";
}

void GameEngineVideoViewController::closeModal() {
    Ref<GameEngineVideoViewController> keep(this);
    // Dismisses only when this controller is still the presenter's modal; with a null presenter
    // nothing is dismissed, but the delegate is still told.
    if (_presenter && _presenter->modalViewController() == this) _presenter->dismissModalViewControllerAnimated(true);
    _presenter = nullptr;
    // The delegate is held as a plain NSObject, so one that does not implement
    // GameEngineVideoViewControllerDelegate is never told.
    if (auto* d = dynamic_cast<GameEngineVideoViewControllerDelegate*>(_delegate)) d->videoViewControllerDidFinish();
}
