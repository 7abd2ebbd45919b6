/*
 * Shows UIAlertView alerts as a panel node under the director's notification node, and takes every
 * input while the panel is up. install makes one box the alerts' presenter. presentAlert replaces
 * any panel with a new AlertPanel, whose visit calls layOut again when the window size differs
 * from the one it was laid out for. layOut picks the panel's width, fits or cuts the message using
 * wrappedHeight and cutToLines, and rebuilds the dim layer, border, face, labels and button
 * records. capturedInput turns pointer and key events into calls to mark and press. press hands an
 * index to the alert, whose answer may present the next alert and so tear this panel down.
 */
#include "framework/widgets/GameEngineAlertBox.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/QNDirector.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogText.h"
#include "platform/input/ControllerKeys.h"
#include "platform/text/Font.h"

namespace {

// The presenter made by install; null before install and after uninstall.
GameEngineAlertBox* gInstalled = nullptr;

// Above everything the notification node carries (the achievement banners).
constexpr int kPanelZ = INT_MAX;
const char* const kTitleFont = "DejaVu Sans Bold";
const char* const kTextFont = "DejaVu Sans";
constexpr _qnColor4B kDim{0, 0, 0, 150};
constexpr _qnColor4B kRim{225, 228, 235, 255};
constexpr _qnColor4B kFace{28, 36, 64, 250};
// mark swaps each button's face and text between the plain pair and the marked pair.
constexpr _qnColor3B kButtonFace{64, 76, 112};
constexpr _qnColor3B kMarkedFace{245, 196, 48};
constexpr _qnColor3B kTitleColour{255, 255, 255};
constexpr _qnColor3B kMessageColour{222, 226, 236};
constexpr _qnColor3B kButtonText{255, 255, 255};
constexpr _qnColor3B kMarkedText{20, 20, 24};

// The height of the text wrapped to `width` points, as a label renders it (at the content scale).
float wrappedHeight(const std::string& text, const char* font, float size, float width) {
    // Empty text takes no height, which lets layOut leave out the title and the gap after it.
    if (text.empty()) return 0;
    // Measures at pixel size (points times the content scale) and divides back, so the result
    // matches a label's rendering. A scale of zero or less counts as 1.
    const float scale = globalContentScale > 0 ? globalContentScale : 1;
    const std::shared_ptr<platform::Font> f = platform::fontWithName(font, size * scale);
    // With no font, the estimate is one line: 13 points gives 16.25.
    if (!f) return size * 1.25f;
    return platform::sizeWithFont(text, *f, CGSizeMake(width * scale, 1e6f), platform::kLineBreakWordWrap).height /
           scale;
}

// What of the text lays out in at most `most` lines of the box (pixels): as much of its beginning
// and of its end as fit, the middle left out and marked "..." (a message's end says why, after a
// path that may run to thousands of bytes). A cut falls after a separator or at a space where one
// is near, and never splits a character.
std::string cutToLines(const std::string& text, const platform::Font& font, CGSize box, size_t most) {
    constexpr size_t kNear = 24;  // bytes a cut moves to fall at a space or after a separator
    std::vector<size_t> starts;   // where each character begins
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    const size_t count = starts.size();
    // Any character index at or past count maps to the end of the text.
    const auto byteOf = [&](size_t character) { return character < count ? starts[character] : text.size(); };
    // A break is good after '/' or a space, or just before a space. Callers keep b strictly inside
    // the text.
    const auto breaksBefore = [&](size_t b) { return text[b - 1] == '/' || text[b - 1] == ' ' || text[b] == ' '; };
    auto cut = [&](size_t keep) {
        // cut(keep) keeps the first ceil(keep/2) characters and the last floor(keep/2). For
        // example, keep 5 gives a head of 3 and a tail of 2, and keep 0 gives just "...".
        size_t headEnd = byteOf((keep + 1) / 2), tailBegin = byteOf(count - keep / 2);
        // The head's end moves back at most kNear bytes to a good break. Every accepted break sits
        // next to an ASCII byte, so it is still a character boundary.
        for (size_t b = headEnd, moved = 0; b > 0 && b < text.size() && moved < kNear; --b, ++moved)
            if (breaksBefore(b)) {
                headEnd = b;
                break;
            }
        // The tail's start moves forward the same way, but never back to or before headEnd.
        for (size_t b = tailBegin, moved = 0; b > headEnd && b < text.size() && moved < kNear; ++b, ++moved)
            if (breaksBefore(b)) {
                tailBegin = b;
                break;
            }
        std::string head = text.substr(0, headEnd), tail = text.substr(tailBegin);
        // After both sides are trimmed of spaces, a space that sat at the cut is kept around the
        // "...". "open /x failed" may become "open ... failed" rather than "open...failed".
        const bool spaceBefore =
            headEnd < text.size() && (text[headEnd] == ' ' || (headEnd > 0 && text[headEnd - 1] == ' '));
        const bool spaceAfter =
            tailBegin > 0 && tailBegin < text.size() && (text[tailBegin - 1] == ' ' || text[tailBegin] == ' ');
        while (!head.empty() && head.back() == ' ') head.pop_back();
        while (!tail.empty() && tail.front() == ' ') tail.erase(0, 1);
        return head + (spaceBefore && !head.empty() ? " ..." : "...") + (spaceAfter && !tail.empty() ? " " : "") + tail;
    };
    // Binary search for the largest keep whose cut text wraps to at most `most` lines. fits is
    // treated as fitting and past as not. For 1000 characters, the first try is 500.
    size_t fits = 0, past = count;
    while (past - fits > 1) {
        const size_t mid = fits + (past - fits) / 2;
        if (platform::linesOfText(cut(mid), font, box, platform::kLineBreakWordWrap).size() <= most) fits = mid;
        else past = mid;
    }
    return cut(fits);
}

// Centred horizontally; the colour is set only when the label was made. It returns null on
// failure, and layOut checks for that.
QNLabelTTF* label(const std::string& text, const char* font, float size, CGSize box, QNVerticalTextAlignment v,
                  QNLineBreakMode lineBreak, _qnColor3B colour) {
    QNLabelTTF* l = QNLabelTTF::labelWithString(text, font, size, box, kQNTextAlignmentCenter, v, lineBreak);
    if (l) l->setColor(colour);
    return l;
}

// The panel's node: laid out again when the screen's size has changed since its layout (the view's
// first layout turns the screen to landscape after the alerts of the launch were shown).
class AlertPanel : public QNNode {
public:
    std::function<void()> layOut;
    CGSize laidOutFor{};
    void visit() override {
        // laidOutFor is compared before each draw. A change of window size rebuilds the children,
        // and layOut records the new size.
        if (layOut && QNDirector::sharedDirector()->winSize() != laidOutFor) layOut();
        QNNode::visit();
    }
};

// Half-open on the right and top, so a point on a shared edge falls in one rect only.
bool inside(const CGRect& r, CGPoint p) {
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y && p.y < r.origin.y + r.size.height;
}

}  // namespace

GameEngineAlertBox* GameEngineAlertBox::install() {
    if (!gInstalled) {
        // Made once and registered as presenter; later calls return the same box.
        gInstalled = new GameEngineAlertBox();
        UIAlertView::setPresenter(gInstalled);
    }
    return gInstalled;
}

void GameEngineAlertBox::uninstall() {
    GameEngineAlertBox* box = gInstalled;
    if (!box) return;
    // The global is cleared before the teardown. The box is unregistered only while it is still
    // the presenter. presentAlert(nullptr) removes the panel and the capture before the box is
    // released.
    gInstalled = nullptr;
    if (UIAlertView::presenter() == box) UIAlertView::setPresenter(nullptr);
    box->presentAlert(nullptr);
    box->release();
}

GameEngineAlertBox* GameEngineAlertBox::installed() { return gInstalled; }

GameEngineAlertBox::~GameEngineAlertBox() {
    removePanel();
    // The input capture is dropped only while this box still holds it.
    if (platform::InputQueue::shared().capture() == this) platform::InputQueue::shared().setCapture(nullptr);
}

void GameEngineAlertBox::presentAlert(UIAlertView* alert) {
    // Presenting the shown alert again keeps its panel and mark. Null always passes on and clears.
    if (alert && alert == _alert.get()) return;
    removePanel();
    _alert = alert;
    // Each new alert may log its cut once.
    _toldCut = false;
    platform::InputQueue& input = platform::InputQueue::shared();
    if (!alert) {
        if (input.capture() == this) input.setCapture(nullptr);
        return;
    }
    auto* panel = new AlertPanel();
    panel->init();
    // The callback holds a raw this; removePanel clears it before the panel is detached.
    panel->layOut = [this] { layOut(); };
    _panel = Ref<QNNode>::adopt(panel);
    // Laid out before it is attached, so the first visit finds the contents and laidOutFor already
    // set.
    layOut();
    bool made = false;
    QNNode* host = QNDirector::sharedDirector()->runningNotificationNode(&made);
    // Recorded only when the director made the node for this call, so removePanel drops only a
    // node this box created.
    if (made) _host = host;
    host->addChild(_panel.get(), kPanelZ);
    input.setCapture(this);
}

void GameEngineAlertBox::removePanel() {
    // Interaction state is reset even when there is no panel.
    _pointer.reset();
    _pressed = -1;
    _marked = -1;
    _buttons.clear();
    _message = nullptr;
    _face = CGRect{};
    if (!_panel) return;
    // The panel is moved out first, and its callback cleared, so nothing rebuilds it during
    // cleanup.
    Ref<QNNode> panel = std::move(_panel);
    _panel = nullptr;
    static_cast<AlertPanel*>(panel.get())->layOut = nullptr;
    panel->removeFromParentAndCleanup(true);
    // A notification node this box made goes when nothing else was put there meanwhile.
    if (QNDirector* director = QNDirector::currentDirector(); director && _host)
        director->dropNotificationNodeIfEmpty(_host);
    _host = nullptr;
}

void GameEngineAlertBox::layOut() {
    QNDirector* director = QNDirector::sharedDirector();
    const CGSize win = director->winSize();
    // Recorded first so visit stops calling layOut until the size changes again.
    static_cast<AlertPanel*>(_panel.get())->laidOutFor = win;
    _panel->removeAllChildrenWithCleanup(true);
    _buttons.clear();
    _message = nullptr;
    _pointer.reset();
    _pressed = -1;
    // Saved because the rebuild drops the buttons. mark applies it only if it is in range of the
    // new buttons.
    const int marked = _marked;
    // Phones lay out in 480 x 320 points; tablets get the same panel larger.
    const float k = std::max(1.0f, std::min(win.width / 480, win.height / 320));
    const float pad = 14 * k, gap = 8 * k, rim = 2 * k;
    const float titleSize = 17 * k, textSize = 13 * k, buttonSize = 14 * k;
    const float buttonHeight = 32 * k, buttonGap = 10 * k;
    const int count = _alert->numberOfButtons();
    float widestButton = 0;
    for (int i = 0; i < count; ++i)
        widestButton = std::max(widestButton, platform::textWidth(_alert->buttonTitleAtIndex(i), kTextFont, buttonSize));

    // The panel's width, the room its message has there (inner width, lines) and what it shows: the
    // usual width first, then as wide as the screen allows; what even that cannot hold is cut.
    const float scale = globalContentScale > 0 ? globalContentScale : 1;
    const std::shared_ptr<platform::Font> textFont = platform::fontWithName(kTextFont, textSize * scale);
    // For 480 x 320, usual is min(448, 400) = 400 and widest is 448.
    const float usual = std::max(0.0f, std::min(win.width - 32 * k, 400 * k));
    const float widest = std::max(usual, win.width - 32 * k);
    float width = usual, inner = 0, shareInRow = 0, titleHeight = 0, messageHeight = 0;
    bool inRow = false;
    std::string message = _alert->message();
    // The widest width is tried only when the message overflows at the usual width.
    for (const float w : {usual, widest}) {
        width = w;
        inner = std::max(0.0f, width - 2 * pad);
        // With an inner width of 372 and two buttons, each share is (372 - 10) / 2 = 181.
        shareInRow = count > 0 ? (inner - float(count - 1) * buttonGap) / float(count) : 0;
        // A row is chosen only when the widest title plus a gap on each side fits one share.
        inRow = count > 0 && widestButton + 2 * gap <= shareInRow;
        const float buttonsHeight =
            count == 0 ? 0 : inRow ? buttonHeight : float(count) * buttonHeight + float(count - 1) * buttonGap;
        titleHeight = wrappedHeight(_alert->title(), kTitleFont, titleSize, inner);
        const float around = 2 * pad + titleHeight + gap + (count > 0 ? pad + buttonsHeight : 0);
        // Room for the message is what remains after the title, the buttons, the padding and a
        // 12k-plus-rim margin at top and bottom. It is never less than one line.
        const float room = std::max(textSize * 1.25f, win.height - 2 * (12 * k + rim) - around);
        message = _alert->message();
        if (message.empty() || !textFont) {
            messageHeight = std::min(wrappedHeight(message, kTextFont, textSize, inner), room);
            break;
        }
        const float line = textFont->lineHeight();
        // The +1e-4 keeps a room that is exactly whole lines from rounding down a line.
        const size_t most = std::max<size_t>(1, size_t(std::floor(room * scale / line + 1e-4f)));
        const CGSize box = CGSizeMake(inner * scale, FLT_MAX);
        size_t lines = platform::linesOfText(message, *textFont, box, platform::kLineBreakWordWrap).size();
        // Cutting happens only at the widest width; at the usual width an overflow just leads to
        // the next try.
        if (lines > most && w == widest) {
            message = cutToLines(message, *textFont, box, most);
            lines = std::min(most, platform::linesOfText(message, *textFont, box, platform::kLineBreakWordWrap).size());
            if (!_toldCut) {
                _toldCut = true;
                // The count leaves out the three dots.
                QNLog("GameEngineAlertBox: the message of '%s' is longer than the screen holds: %zu of its %zu bytes are "
                      "shown, its middle left out (\"...\")",
                      platform::logText(_alert->title()).c_str(), message.size() - 3, _alert->message().size());
            }
        }
        // The line count times the line height, in pixels, rounded up and then turned back into
        // points.
        messageHeight = std::ceil(float(lines) * line) / scale;
        if (lines <= most) break;
    }
    // Recomputed from the final inRow, since the loop's value lives only inside it.
    const float buttonsHeight =
        count == 0 ? 0 : inRow ? buttonHeight : float(count) * buttonHeight + float(count - 1) * buttonGap;
    // The gap appears only when there is both a title and a message.
    const float between = titleHeight > 0 && messageHeight > 0 ? gap : 0;
    const float height = pad + titleHeight + between + messageHeight + (count > 0 ? pad + buttonsHeight : 0) + pad;

    _face = CGRectMake((win.width - width) / 2, (win.height - height) / 2, width, height);
    if (QNLayerColor* dim = QNLayerColor::layerWithColor(kDim, win.width, win.height)) _panel->addChild(dim);
    // Added before the face, so the face covers all of it except a frame rim wide.
    if (QNLayerColor* border = QNLayerColor::layerWithColor(kRim, width + 2 * rim, height + 2 * rim)) {
        border->setPosition(CGPointMake(_face.origin.x - rim, _face.origin.y - rim));
        _panel->addChild(border);
    }
    if (QNLayerColor* face = QNLayerColor::layerWithColor(kFace, width, height)) {
        face->setPosition(_face.origin);
        _panel->addChild(face);
    }
    const float centreX = win.width / 2;
    // Y grows upward, and labels are placed by their centre, working down from the top padding.
    float top = _face.origin.y + height - pad;
    if (titleHeight > 0) {
        if (QNLabelTTF* t = label(_alert->title(), kTitleFont, titleSize, CGSizeMake(inner, titleHeight),
                                  kQNVerticalTextAlignmentTop, kQNLineBreakModeWordWrap, kTitleColour)) {
            t->setPosition(CGPointMake(centreX, top - titleHeight / 2));
            _panel->addChild(t);
        }
        top -= titleHeight + between;
    }
    if (messageHeight > 0) {
        if (QNLabelTTF* m = label(message, kTextFont, textSize, CGSizeMake(inner, messageHeight),
                                  kQNVerticalTextAlignmentTop, kQNLineBreakModeWordWrap, kMessageColour)) {
            m->setPosition(CGPointMake(centreX, top - messageHeight / 2));
            _panel->addChild(m);
            _message = m;
        }
    }
    const float buttonWidth = inRow ? shareInRow : inner;
    for (int i = 0; i < count; ++i) {
        Button b;
        const float x = _face.origin.x + pad + (inRow ? float(i) * (buttonWidth + buttonGap) : 0);
        // A row runs left to right. In a column, button 0 is on top: with three buttons, it sits 2
        // x (32 + 10)k above the lowest one.
        const float y = _face.origin.y + pad + (inRow ? 0 : float(count - 1 - i) * (buttonHeight + buttonGap));
        b.frame = CGRectMake(x, y, buttonWidth, buttonHeight);
        b.face = QNLayerColor::layerWithColor(_qnColor4B{kButtonFace.r, kButtonFace.g, kButtonFace.b, 255}, buttonWidth,
                                              buttonHeight);
        if (b.face) {
            b.face->setPosition(b.frame.origin);
            _panel->addChild(b.face.get());
        }
        // Two gaps narrower than the button, and a long title is cut at its tail.
        b.label = label(_alert->buttonTitleAtIndex(i), kTextFont, buttonSize,
                        CGSizeMake(std::max(1.0f, buttonWidth - 2 * gap), buttonHeight), kQNVerticalTextAlignmentCenter,
                        kQNLineBreakModeTailTruncation, kButtonText);
        if (b.label) {
            b.label->setPosition(CGPointMake(x + buttonWidth / 2, y + buttonHeight / 2));
            _panel->addChild(b.label.get());
        }
        _buttons.push_back(std::move(b));
    }
    // A new layout keeps the mark where it was.
    mark(marked >= 0 ? marked : _alert->cancelButtonIndex() == 0 && count > 1 ? 1 : count > 0 ? 0 : -1);
}

CGRect GameEngineAlertBox::buttonFrame(int index) const {
    // An index out of range gives an empty rect.
    return index >= 0 && index < int(_buttons.size()) ? _buttons[size_t(index)].frame : CGRect{};
}

void GameEngineAlertBox::mark(int index) {
    // Out of range is ignored, so arrows stop at the ends and never wrap.
    if (index < 0 || index >= int(_buttons.size())) return;
    _marked = index;
    for (size_t i = 0; i < _buttons.size(); ++i) {
        const bool marked = int(i) == index;
        if (_buttons[i].face) _buttons[i].face->setColor(marked ? kMarkedFace : kButtonFace);
        if (_buttons[i].label) _buttons[i].label->setColor(marked ? kMarkedText : kButtonText);
    }
}

void GameEngineAlertBox::press(int index) {
    // A negative index, such as when nothing is marked, presses nothing.
    if (!_alert || index < 0) return;
    // The answer presents the next alert (or none) at once: this one and its panel may go.
    Ref<GameEngineAlertBox> keep(this);
    Ref<UIAlertView> alert = _alert;
    alert->answer(index);
}

int GameEngineAlertBox::buttonAt(CGPoint windowPoint) const {
    // Window points are turned into the scene's GL coordinates, the space the frames use.
    const CGPoint p = QNDirector::sharedDirector()->convertToGL(windowPoint);
    for (size_t i = 0; i < _buttons.size(); ++i)
        if (inside(_buttons[i].frame, p)) return int(i);
    return -1;
}

void GameEngineAlertBox::capturedInput(const platform::InputEvent& e) {
    if (!_alert) return;
    using Type = platform::InputEvent::Type;
    switch (e.type) {
        case Type::PointerDown:
            // Only one pointer is tracked; a second one going down is ignored, as is a touch that
            // lands on no button.
            if (_pointer) return;
            _pressed = buttonAt(e.location);
            if (_pressed < 0) return;
            _pointer = e.pointer;
            mark(_pressed);
            return;
        case Type::PointerUp: {
            if (!_pointer || *_pointer != e.pointer) return;
            const int pressed = _pressed;
            _pointer.reset();
            _pressed = -1;
            // Presses only when the pointer is let go over the button it went down on.
            if (pressed >= 0 && buttonAt(e.location) == pressed) press(pressed);
            return;
        }
        case Type::CancelTouches:
            // The mark stays where it was.
            _pointer.reset();
            _pressed = -1;
            return;
        case Type::KeyDown:
            switch (e.key) {
                case platform::kControllerKeyLeft:
                // mark's bounds check stops the move at the first or last button.
                case platform::kControllerKeyUp: mark(_marked - 1); return;
                case platform::kControllerKeyRight:
                case platform::kControllerKeyDown: mark(_marked + 1); return;
                case platform::kControllerKeyA: press(_marked); return;
                // Return is the keyboard's B: it presses, as Space does; a controller's B cancels.
                case platform::kControllerKeyB:
                    press(e.source == platform::KeySource::Keyboard ? _marked : _alert->cancelButtonIndex());
                    return;
                case platform::kControllerKeyPause:
                    // Only the keyboard's Pause presses cancel; a controller's Pause does nothing.
                    if (e.source == platform::KeySource::Keyboard) press(_alert->cancelButtonIndex());
                    return;
                default: return;
            }
        default: return;
    }
}
