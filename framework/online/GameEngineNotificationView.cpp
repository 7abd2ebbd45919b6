/*
 * Builds the default banner: a background at z 0, with the title, the message and an optional icon
 * at z 1. Each part is placed by a frame in banner points and converted to a GL position through
 * notificationPosition. The init overloads share the base initWithFrame, which sizes the banner
 * and makes both labels. Whether an icon is present decides if the labels start at x 10 or x 45,
 * and placeLabels refits the message whenever their width changes.
 */
#include "framework/online/GameEngineNotificationView.h"

#include <algorithm>

#include "engine/textures/QNTextureCache.h"
#include "framework/widgets/GameEngineSprite9.h"
#include "platform/text/Font.h"

namespace {
constexpr float kTitleFontSize = 15;
constexpr float kMessageFontSize = 11;
constexpr float kMessageMinimumFontSize = 10;
const char* const kTitleFont = "HelveticaNeue-Bold";
const char* const kMessageFont = "HelveticaNeue";

QNLabelTTF* makeLabel(const std::string& font, float size) {
    // Labels start as a 264 by 22 box, centred and cut at the tail; callers check for a null
    // label.
    QNLabelTTF* label = QNLabelTTF::labelWithString("", font, size, CGSizeMake(264, 22), kQNTextAlignmentCenter,
                                                    kQNVerticalTextAlignmentCenter, kQNLineBreakModeTailTruncation);
    if (!label) return nullptr;
    label->setAnchorPoint(CGPointZero);
    label->setColor({255, 255, 255});
    return label;
}

void placeInFrame(QNNode* node, CGRect frame, float parentHeight) {
    if (!node) return;
    // notificationPosition assumes anchor (0, 0), so the anchor is set first.
    node->setAnchorPoint(CGPointZero);
    node->setPosition(notificationPosition(frame, parentHeight));
}
}  // namespace

CGPoint notificationPosition(CGRect frame, float parentHeight) {
    // Flips y: a frame at y 20 with height 52, inside a parent 480 high, sits at GL y 408.
    return CGPointMake(frame.origin.x, parentHeight - frame.origin.y - frame.size.height);
}

CGRect notificationFrameOf(const QNNode* node) {
    const CGSize size = node->contentSize();
    // A parentless node is measured against its own height, which gives frame y = -position.y.
    const float parentHeight = node->parent() ? node->parent()->contentSize().height : size.height;
    const CGPoint p = node->position();
    return CGRectMake(p.x, parentHeight - p.y - size.height, size.width, size.height);
}

void GameEngineNotificationViewProtocol::setFrame(CGRect frame) {
    _frame = frame;
    setAnchorPoint(CGPointZero);
    setContentSize(frame.size);
    // Without a parent, only the size is set; displayNotification adds the banner before it calls
    // setFrame.
    if (parent()) setPosition(notificationPosition(frame, parent()->contentSize().height));
}

bool GameEngineNotificationView::initWithFrame(CGRect frame) {
    if (!QNNode::init()) return false;
    setFrame(frame);
    _textLabel = makeLabel(kTitleFont, kTitleFontSize);
    _detailLabel = makeLabel(kMessageFont, kMessageFontSize);
    // No translations ship, so the key is the text.
    if (_textLabel) {
        _textLabel->setString("Achievement Unlocked");
        addChild(_textLabel.get(), 1);
    }
    if (_detailLabel) addChild(_detailLabel.get(), 1);
    // Without an icon, the labels span x 10 to 274 of the 284-wide default banner.
    placeLabels(10, 264);
    return true;
}

bool GameEngineNotificationView::initWithFrame(CGRect frame, GKAchievementDescription* achievementDescription) {
    if (!initWithFrame(frame)) return false;
    setAchievementDescription(achievementDescription);
    return true;
}

bool GameEngineNotificationView::initWithFrame(CGRect frame, const std::string& title, const std::string& message) {
    if (!initWithFrame(frame)) return false;
    if (_textLabel) _textLabel->setString(title);
    setMessage(message);
    return true;
}

void GameEngineNotificationView::setBackgroundView(QNNode* view) {
    // Setting the current view again returns here instead of removing the node it would then add
    // back.
    if (view == _backgroundView.get()) return;
    if (_backgroundView) _backgroundView->removeFromParentAndCleanup(true);
    _backgroundView = view;
    if (!view) return;
    // A nine-slice background stretches to the banner's size; any other node keeps its own size.
    if (auto* stretched = dynamic_cast<GameEngineSprite9*>(view)) stretched->scale9(_frame.size);
    placeInFrame(view, CGRectMake(0, 0, _frame.size.width, _frame.size.height), _frame.size.height);
    addChild(view, 0);
}

void GameEngineNotificationView::setAchievementDescription(GKAchievementDescription* description) {
    _achievementDescription = description;
    if (!description) return;
    if (_textLabel) _textLabel->setString(description->title());
    setMessage(description->achievedDescription());
    std::string image = description->image();
    // With neither the description's image nor the placeholder, the icon is left as it was.
    if (image.empty()) image = GKAchievementDescription::placeholderCompletedAchievementImage();
    if (!image.empty()) setImage(image);
}

void GameEngineNotificationView::setMessage(const std::string& message) {
    if (!_detailLabel) return;
    // Shrinks to fit as far as 10 points; what still does not fit is cut at the label's end.
    float size = kMessageFontSize;
    const float width = _detailLabel->dimensions().width;
    const float measured = platform::textWidth(message, kMessageFont, kMessageFontSize);
    // Example: a label width of 264 and a measured width of 300 give 11 × 264 / 300 = 9.68, which
    // is raised to the 10-point floor; at 280 the size is 10.37. A zero width keeps 11 points.
    if (measured > width && width > 0) size = std::max(kMessageMinimumFontSize, kMessageFontSize * width / measured);
    _detailLabel->setFontSize(size);
    _detailLabel->setString(message);
}

void GameEngineNotificationView::setImage(const std::string& image) {
    QNTexture2D* texture = image.empty() ? nullptr : QNTextureCache::sharedTextureCache()->addImage(image);
    // An empty name, or an image that fails to load, removes the icon and gives the labels the
    // full width.
    if (!texture) {
        if (_iconView) {
            _iconView->removeFromParentAndCleanup(true);
            _iconView = nullptr;
        }
        placeLabels(10, 264);
        return;
    }
    const CGRect iconFrame = CGRectMake(7, 6, 34, 34);
    if (!_iconView) {
        _iconView = QNNode::node();
        _iconView->setContentSize(iconFrame.size);
        placeInFrame(_iconView.get(), iconFrame, _frame.size.height);
        addChild(_iconView.get(), 1);
    }
    // A new image replaces the old sprite inside the same icon node.
    _iconView->removeAllChildrenWithCleanup(true);
    if (QNSprite* sprite = QNSprite::spriteWithTexture(texture)) {
        // Aspect fit, centred.
        const CGSize s = sprite->contentSize();
        // Example: a 68 by 34 image scales by min(0.5, 1) = 0.5 to 34 by 17.
        if (s.width > 0 && s.height > 0) sprite->setScale(std::min(iconFrame.size.width / s.width, iconFrame.size.height / s.height));
        sprite->setPosition(CGPointMake(iconFrame.size.width / 2, iconFrame.size.height / 2));
        _iconView->addChild(sprite);
    }
    // The labels move to the right of the icon, at x 45 with width 229, so they still end at 274
    // as in the full-width layout.
    placeLabels(45, 229);
}

void GameEngineNotificationView::placeLabels(float x, float width) {
    const float h = _frame.size.height;
    if (_textLabel) {
        _textLabel->setDimensions(CGSizeMake(width, 22));
        placeInFrame(_textLabel.get(), CGRectMake(x, 6, width, 22), h);
    }
    if (_detailLabel) {
        // The text is read before the width changes so that setMessage can refit its font size to
        // the new width.
        const std::string message = _detailLabel->string();
        _detailLabel->setDimensions(CGSizeMake(width, 22));
        // The message box starts at y 20 and overlaps the title's band from 6 to 28.
        placeInFrame(_detailLabel.get(), CGRectMake(x, 20, width, 22), h);
        setMessage(message);
    }
}
