/*
 * Wraps one sprite batch node and the frame list loaded with it. The file or texture factories
 * build the node, and sprites made by frame name or rectangle become its children so they draw
 * together. Frame lookups go through the shared frame cache rather than through this object. A
 * global default sheet pointer is cleared when that sheet is destroyed.
 */
#include "framework/render/GameEngineSpriteSheet.h"

#include "engine/sprites/QNSprite.h"
#include "engine/sprites/QNSpriteBatchNode.h"
#include "engine/sprites/QNSpriteFrame.h"
#include "engine/sprites/QNSpriteFrameCache.h"

GameEngineSpriteSheet* gameEngineDefaultSpriteSheet = nullptr;

GameEngineSpriteSheet* GameEngineSpriteSheet::spriteSheetWithFile(const std::string& name) {
    auto* s = new GameEngineSpriteSheet();
    // The object is handed out autoreleased only as initWithFile's result allows; initWithFile
    // itself always reports success, even when the image was missing.
    return autoreleasedIf(s, s->initWithFile(name));
}

GameEngineSpriteSheet* GameEngineSpriteSheet::spriteSheetWithTexture(QNTexture2D* texture) {
    auto* s = new GameEngineSpriteSheet();
    return autoreleasedIf(s, s->initWithTexture(texture));
}

bool GameEngineSpriteSheet::initWithFile(const std::string& name) {
    // A missing image leaves no batch node (the texture cache names the file); the frames still load.
    _spriteBatchNode = QNSpriteBatchNode::batchNodeWithFile(name + ".png", 28);
    _spriteFramesFile = name + ".plist";
    // Frames go into the shared cache by name, so getFrame later finds them whichever sheet loaded
    // them.
    QNSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile(_spriteFramesFile);
    return true;
}

bool GameEngineSpriteSheet::initWithTexture(QNTexture2D* texture) {
    _spriteBatchNode = QNSpriteBatchNode::batchNodeWithTexture(texture, 2);
    return true;
}

GameEngineSpriteSheet::~GameEngineSpriteSheet() {
    // Clears the global so it never points at a destroyed sheet.
    if (gameEngineDefaultSpriteSheet == this) gameEngineDefaultSpriteSheet = nullptr;
    // Only a sheet with both a batch node and a recorded frame list unloads frames; a sheet made
    // from a texture has no file and leaves the cache alone.
    if (_spriteBatchNode && !_spriteFramesFile.empty())
        QNSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFramesFromFile(_spriteFramesFile);
    _spriteBatchNode = nullptr;
    _spriteFramesFile.clear();
}

void GameEngineSpriteSheet::setSpriteBatchNode(QNSpriteBatchNode* node) { _spriteBatchNode = node; }

void GameEngineSpriteSheet::addToLayer(QNNode* node, int z) {
    if (!node || !_spriteBatchNode) return;
    QNNode* parent = _spriteBatchNode->parent();
    // When the batch node is already attached here, returning early keeps its current z instead of
    // re-adding it.
    if (parent == node) return;
    // A node has one parent, so the batch node is detached from the old one first.
    if (parent) _spriteBatchNode->removeFromParentAndCleanup(false);
    node->addChild(_spriteBatchNode.get(), z);
}

bool GameEngineSpriteSheet::hasParent() const { return _spriteBatchNode && _spriteBatchNode->parent(); }

void GameEngineSpriteSheet::removeFromParent() {
    if (_spriteBatchNode) _spriteBatchNode->removeFromParentAndCleanup(false);
}

QNSprite* GameEngineSpriteSheet::spriteWithRect(CGRect rect, CGPoint position) { return spriteWithRect(rect, position, 0); }

QNSprite* GameEngineSpriteSheet::spriteWithRect(CGRect rect, CGPoint position, int z) {
    if (!_spriteBatchNode) return nullptr;
    // The sprite takes its texture region straight from the rectangle, with no frame lookup.
    QNSprite* sprite = QNSprite::spriteWithBatchNode(_spriteBatchNode.get(), rect);
    if (!sprite) return nullptr;
    sprite->setPosition(position);
    _spriteBatchNode->addChild(sprite, z);
    return sprite;
}

QNSprite* GameEngineSpriteSheet::spriteWithFrame(const std::string& frameName, bool isChild) {
    // isChild takes the batch path, placing the sprite at the origin with z 0.
    if (isChild) return spriteWithFrame(frameName, CGPointZero);
    QNSprite* sprite = QNSprite::spriteWithSpriteFrameName(frameName);
    if (sprite) sprite->setPosition(CGPointZero);
    return sprite;
}

QNSprite* GameEngineSpriteSheet::spriteWithFrame(const std::string& frameName, CGPoint position) {
    return spriteWithFrame(frameName, position, 0);
}

QNSprite* GameEngineSpriteSheet::spriteWithFrame(const std::string& frameName, CGPoint position, int z) {
    QNSprite* sprite = QNSprite::spriteWithSpriteFrameName(frameName);
    if (!sprite) return nullptr;
    sprite->setPosition(position);
    // Without a batch node the sprite is still returned, positioned but unattached.
    if (_spriteBatchNode) _spriteBatchNode->addChild(sprite, z);
    return sprite;
}

void GameEngineSpriteSheet::removeSprite(QNSprite* sprite) {
    if (_spriteBatchNode && sprite) _spriteBatchNode->removeChild(sprite, true);
}

void GameEngineSpriteSheet::addSprite(QNSprite* sprite, int z) {
    if (_spriteBatchNode && sprite) _spriteBatchNode->addChild(sprite, z);
}

void GameEngineSpriteSheet::setFrame(const std::string& frameName, QNSprite* sprite) {
    if (!sprite) return;
    // An unknown frame name leaves the sprite's current frame unchanged.
    if (QNSpriteFrame* frame = getFrame(frameName)) sprite->setDisplayFrame(frame);
}

QNSpriteFrame* GameEngineSpriteSheet::getFrame(const std::string& name) const {
    return QNSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(name);
}

CGRect GameEngineSpriteSheet::getRectForFrame(const std::string& name) const {
    QNSpriteFrame* frame = getFrame(name);
    return frame ? frame->rect() : CGRect{};
}

CGSize GameEngineSpriteSheet::getSizeForFrame(const std::string& name) const { return getRectForFrame(name).size; }

bool GameEngineSpriteSheet::containsFrameName(const std::string& name) const {
    const CGRect r = getRectForFrame(name);
    // A frame whose rectangle has zero width and height counts as absent, the same result as an
    // unknown name.
    return r.size.width != 0 || r.size.height != 0;
}

void GameEngineSpriteSheet::setPosition(CGPoint position) {
    if (_spriteBatchNode) _spriteBatchNode->setPosition(position);
}
