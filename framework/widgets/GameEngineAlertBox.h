#pragma once
// The game's alerts, drawn in its own scene: a panel over whatever screen runs (under the director's
// notification node, so a change of screen leaves it up), with the alert's title, its message wrapped
// to the panel and its buttons, in a row or, when a row would not hold them, one above the other.
// One button is marked (the first after the cancel button, where there is one): the arrows or a
// controller's pad move the mark, Return or Space (a controller's A) press the marked button, Escape
// (a controller's B) presses the cancel button; a touch or the mouse presses the button it is let go
// on, where it went down. While a panel is up it takes every input: nothing under it is pressed or
// moved. Headless it is drawn too. Main thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/base/QNNode.h"
#include "engine/labels/QNLabelTTF.h"
#include "engine/layers/QNLayer.h"
#include "platform/app/UIAlertView.h"
#include "platform/input/InputQueue.h"

class GameEngineAlertBox : public NSObject, public UIAlertViewPresenter, public platform::InputCapture {
public:
    // Presents the alerts from now on (the launch, once the director has its view).
    static GameEngineAlertBox* install();
    // Takes the panel away; alerts are only recorded again (the quit, before the director ends).
    static void uninstall();
    static GameEngineAlertBox* installed();

    void presentAlert(UIAlertView* alert) override;
    void capturedInput(const platform::InputEvent& event) override;

    // What is shown: the alert and its panel (null when none), the marked button, and where a
    // button is, in the scene's points.
    UIAlertView* alert() const { return _alert.get(); }
    QNNode* panel() const { return _panel.get(); }
    int markedButton() const { return _marked; }
    CGRect buttonFrame(int index) const;
    // The panel's face, in the scene's points; the label of its message (null without one).
    CGRect faceFrame() const { return _face; }
    QNLabelTTF* messageLabel() const { return _message.get(); }

protected:
    ~GameEngineAlertBox() override;

private:
    struct Button {
        Ref<QNLayerColor> face;
        Ref<QNLabelTTF> label;
        CGRect frame;
    };
    // The panel's contents for the screen's size now.
    void layOut();
    void removePanel();
    void mark(int index);
    void press(int index);
    int buttonAt(CGPoint windowPoint) const;

    Ref<UIAlertView> _alert;
    Ref<QNNode> _panel;
    // The notification node this box made, put back to none once it is empty again.
    QNNode* _host = nullptr;
    std::vector<Button> _buttons;
    Ref<QNLabelTTF> _message;
    CGRect _face{};
    int _marked = -1;
    // The log has said this alert's message is cut.
    bool _toldCut = false;
    // The pointer that went down on a button, and that button.
    std::optional<int64_t> _pointer;
    int _pressed = -1;
};
