#pragma once
// The slide-in banner: a node tree under the notification centre's window node. Banners and their
// parts are laid out in frames: window points with the origin top left and y down; nodes sit in GL
// points with y up. `notificationPosition` and `notificationFrameOf` are the only conversion
// between the two.
#include <string>

#include "engine/base/QNNode.h"
#include "engine/labels/QNLabelTTF.h"
#include "engine/sprites/QNSprite.h"
#include "platform/gamenet/GKAchievement.h"

// The GL position of a node with anchor (0, 0) that fills the frame inside a parent of that height.
CGPoint notificationPosition(CGRect frame, float parentHeight);
// The frame a node (anchor (0, 0)) fills in its parent, from its position and content size.
CGRect notificationFrameOf(const QNNode* node);

// What a banner view class offers the centre. A banner is a node; its frame is kept apart from its
// position, so a slide can move the node while the frame already names where it ends.
class GameEngineNotificationViewProtocol : public QNNode {
public:
    virtual bool initWithFrame(CGRect frame, GKAchievementDescription* achievementDescription) = 0;
    virtual bool initWithFrame(CGRect frame, const std::string& title, const std::string& message) = 0;
    virtual QNNode* backgroundView() const = 0;
    virtual void setBackgroundView(QNNode* view) = 0;
    virtual QNLabelTTF* textLabel() const = 0;
    virtual QNLabelTTF* detailLabel() const = 0;
    virtual QNNode* iconView() const = 0;
    // A bundle image name; "" removes the icon.
    virtual void setImage(const std::string& image) = 0;
    virtual float displayTime() const = 0;
    virtual void setDisplayTime(float seconds) = 0;

    CGRect frame() const { return _frame; }
    // Sizes the node and, inside a parent, places it there at once.
    void setFrame(CGRect frame);
    // The frame a slide ends at; the node stays where it is until the slide moves it.
    void setTargetFrame(CGRect frame) { _frame = frame; }

protected:
    ~GameEngineNotificationViewProtocol() override = default;
    CGRect _frame{};
};

class GameEngineNotificationView : public GameEngineNotificationViewProtocol {
public:
    static GameEngineNotificationViewProtocol* makeView() { return new GameEngineNotificationView(); }

    // The background slot, "Achievement Unlocked" over an empty message, no icon.
    bool initWithFrame(CGRect frame);
    bool initWithFrame(CGRect frame, GKAchievementDescription* achievementDescription) override;
    bool initWithFrame(CGRect frame, const std::string& title, const std::string& message) override;

    QNNode* backgroundView() const override { return _backgroundView.get(); }
    // Fills the banner with the view (nullptr removes the background).
    void setBackgroundView(QNNode* view) override;
    QNLabelTTF* textLabel() const override { return _textLabel.get(); }
    QNLabelTTF* detailLabel() const override { return _detailLabel.get(); }
    QNNode* iconView() const override { return _iconView.get(); }
    void setImage(const std::string& image) override;
    float displayTime() const override { return _displayTime; }
    void setDisplayTime(float seconds) override { _displayTime = seconds; }

    GKAchievementDescription* achievementDescription() const { return _achievementDescription.get(); }
    // Title and achieved text into the labels; the icon is the description's image or, without one,
    // the network's placeholder for completed achievements.
    void setAchievementDescription(GKAchievementDescription* description);
    // The message line; its font shrinks from 11 down to 10 points to fit the label's width.
    void setMessage(const std::string& message);

protected:
    ~GameEngineNotificationView() override = default;

private:
    void placeLabels(float x, float width);

    Ref<QNLabelTTF> _textLabel;
    Ref<QNLabelTTF> _detailLabel;
    Ref<GKAchievementDescription> _achievementDescription;
    Ref<QNNode> _backgroundView;
    Ref<QNNode> _iconView;
    float _displayTime = 0;
};
