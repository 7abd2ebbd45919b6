#pragma once
// The one shared store of loaded textures, keyed by the standardised resource path with the device
// suffix removed (Ball.png and Ball-hd.png share one key). Loads run on the calling thread, or on
// one loading thread with a second GL context that shares objects with the main one.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/textures/QNTexture2D.h"
#include "platform/foundation/NSObject.h"
#include "platform/image/Image.h"

class QNTextureCache : public NSObject {
public:
    static QNTextureCache* sharedTextureCache();
    static void purgeSharedTextureCache();

    bool init();

    // Cached or loaded now; nullptr when the file is missing or does not load. Not owned.
    QNTexture2D* addImage(const std::string& path);
    QNTexture2D* addPVRImage(const std::string& path);
    QNTexture2D* addCGImage(const CGImage* image, const std::string& key);  // "" key: not cached

    // Starts decoding a picture that addImage will soon be asked for, on a thread of its own, so the
    // decoding runs beside what the caller does until then; addImage takes the decoded picture
    // instead of decoding the file again. Nothing happens for a cached, missing or PVR file. A
    // picture nobody asks for is let go with the cache's textures.
    void decodeAhead(const std::string& path);

    // Loads on the loading thread and reports on the director's thread; a cached key reports at
    // once, before the call returns.
    void addImageAsync(const std::string& path, std::function<void(QNTexture2D*)> block);
    template <class T>
    void addImageAsync(const std::string& path, T* target, void (T::*selector)(QNTexture2D*)) {
        Ref<T> keep(target);
        addImageAsync(path, [keep, selector](QNTexture2D* tex) {
            if (keep) (keep.get()->*selector)(tex);
        });
    }

    // How a load of a picture from outside ended.
    enum class OutsideResult { Loaded, Failed, Skipped };
    struct OutsideLoad {
        QNTexture2D* texture = nullptr;
        OutsideResult result = OutsideResult::Failed;
        std::string refusedAddress;
    };
    // A picture whose bytes came from outside the game: loaded as addImage loads it.
    void addOutsideImageAsync(const std::string& path, const std::string& address, bool downloadedNow,
                              std::function<void(const OutsideLoad&)> block);
    // For tests: what decodes pictures from outside.
    using OutsideDecoder = std::function<CGImage*(const uint8_t* bytes, size_t length, platform::DecodeMeter& meter,
                                                  std::string* error)>;
    void setOutsideDecoder(OutsideDecoder decoder) { _outsideDecoder = std::move(decoder); }

    QNTexture2D* textureForKey(const std::string& key);
    void removeAllTextures();
    void removeUnusedTextures();
    void removeTexture(QNTexture2D* texture);
    void removeTextureForKey(const std::string& key);

    std::string description() const override;
    void dumpCachedTextureInfo();

protected:
    ~QNTextureCache() override;

private:
    // Loads a resolved file into a texture (image or PVR family) and stores it under the key.
    QNTexture2D* loadResolved(const std::string& key, const std::string& fullpath, int resolutionType, size_t maxPixels);
    void store(const std::string& key, QNTexture2D* texture);
    // The picture decoded ahead for this file, else decoded now. Owned (+1) or nullptr with `error`.
    CGImage* decodePicture(const std::string& fullpath, size_t maxPixels, std::string* error);
    void dropDecodedAhead();
    void loadingThreadMain();

    mutable std::mutex _dictMutex;  // every read and write of _textures
    std::map<std::string, Ref<QNTexture2D>> _textures;

    struct Decoded {
        CGImage* image = nullptr;  // owned (+1)
        std::string error;
    };
    std::mutex _aheadMutex;
    std::map<std::string, std::future<Decoded>> _ahead;  // by full path

    // The loading queue: one thread, started with the first asynchronous load.
    std::mutex _queueMutex;
    std::condition_variable _queueCondition;
    std::deque<std::function<void()>> _loadingQueue;
    std::thread _loadingThread;
    bool _stopLoading = false;
    struct AuxContext;
    std::unique_ptr<AuxContext> _auxContext;
    OutsideDecoder _outsideDecoder;
};

extern QNTextureCache* sharedTextureCacheInstance;
