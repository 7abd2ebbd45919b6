#pragma once
// Sprite frames by name, read from sprite-sheet property lists (formats 0 to 3). Frames made from
// a list refer to their texture by file name and load it through the texture cache on demand.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "engine/sprites/QNSpriteFrame.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PropertyList.h"

class QNSpriteFrameCache : public NSObject {
public:
    static QNSpriteFrameCache* sharedSpriteFrameCache();
    static void purgeSharedSpriteFrameCache();

    bool init() { return true; }
    std::string description() const override;

    // A list already loaded is skipped; its texture is "textureFileName" of its metadata beside the
    // list, else the list's name with the extension "png".
    void addSpriteFramesWithFile(const std::string& plist);
    void addSpriteFramesWithFile(const std::string& plist, QNTexture2D* texture);
    void addSpriteFramesWithFile(const std::string& plist, const std::string& textureFilename);
    void addSpriteFramesWithDictionary(const platform::PlistValue& dictionary, QNTexture2D* texture);
    void addSpriteFramesWithDictionary(const platform::PlistValue& dictionary, const std::string& textureFilename);
    void addSpriteFrame(QNSpriteFrame* frame, const std::string& frameName);
    // By name, then by alias; nullptr when neither.
    QNSpriteFrame* spriteFrameByName(const std::string& name) const;

    void removeSpriteFrames();
    void removeUnusedSpriteFrames();
    void removeSpriteFrameByName(const std::string& name);
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeSpriteFramesFromDictionary(const platform::PlistValue& dictionary);
    void removeSpriteFramesFromTexture(QNTexture2D* texture);

    size_t frameCount() const { return _spriteFrames.size(); }
    bool isLoaded(const std::string& plist) const { return _loadedFilenames.count(plist) > 0; }

    // A sprite-sheet list's dictionary, or nullopt when it cannot be found or read. A file that
    // fails is logged once, naming the file read (a device variant included), and not read again
    // until it changes or the shared cache is purged.
    static std::optional<platform::PlistValue> readList(const std::string& plist);

protected:
    ~QNSpriteFrameCache() override = default;

private:
    struct TextureReference {
        QNTexture2D* texture = nullptr;
        const std::string* filename = nullptr;
    };
    void addSpriteFramesWithFileReference(const std::string& plist, TextureReference reference);
    void addSpriteFramesWithDictionaryReference(const platform::PlistValue& dictionary, TextureReference reference);

    std::map<std::string, Ref<QNSpriteFrame>> _spriteFrames;
    std::map<std::string, std::string> _spriteFramesAliases;
    std::set<std::string> _loadedFilenames;
};
