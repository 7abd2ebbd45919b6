#pragma once
// One sprite batch node (an image) with the sprite frames of its frame list: makes, adds and
// removes sprites by frame name or by texture rectangle. Destroying a sheet made from a file takes
// its frames out of the shared frame cache, also frames another sheet might still use.
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/NSObject.h"

class QNNode;
class QNSprite;
class QNSpriteBatchNode;
class QNSpriteFrame;
class QNTexture2D;

class GameEngineSpriteSheet : public NSObject {
public:
    // name: without extension; the image is name + ".png", the frame list name + ".plist".
    static GameEngineSpriteSheet* spriteSheetWithFile(const std::string& name);
    static GameEngineSpriteSheet* spriteSheetWithTexture(QNTexture2D* texture);

    bool initWithFile(const std::string& name);
    bool initWithTexture(QNTexture2D* texture);

    // Moves the batch node under the node at z; a node that already holds it keeps it (and its z).
    void addToLayer(QNNode* node, int z);
    bool hasParent() const;
    void removeFromParent();

    QNSprite* spriteWithRect(CGRect rect, CGPoint position);
    QNSprite* spriteWithRect(CGRect rect, CGPoint position, int z);
    // isChild: added to the batch node; otherwise a free sprite.
    QNSprite* spriteWithFrame(const std::string& frameName, bool isChild);
    QNSprite* spriteWithFrame(const std::string& frameName, CGPoint position);
    QNSprite* spriteWithFrame(const std::string& frameName, CGPoint position, int z);
    void removeSprite(QNSprite* sprite);
    void addSprite(QNSprite* sprite, int z);
    void setFrame(const std::string& frameName, QNSprite* sprite);

    QNSpriteFrame* getFrame(const std::string& name) const;
    // The zero rectangle for an unknown frame.
    CGRect getRectForFrame(const std::string& name) const;
    CGSize getSizeForFrame(const std::string& name) const;
    bool containsFrameName(const std::string& name) const;
    void setPosition(CGPoint position);

    QNSpriteBatchNode* spriteBatchNode() const { return _spriteBatchNode.get(); }
    void setSpriteBatchNode(QNSpriteBatchNode* node);
    const std::string& spriteFramesFile() const { return _spriteFramesFile; }
    void setSpriteFramesFile(const std::string& file) { _spriteFramesFile = file; }

protected:
    ~GameEngineSpriteSheet() override;

private:
    Ref<QNSpriteBatchNode> _spriteBatchNode;
    std::string _spriteFramesFile;
};

extern GameEngineSpriteSheet* gameEngineDefaultSpriteSheet;
