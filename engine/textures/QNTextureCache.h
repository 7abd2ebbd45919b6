#pragma once
// The one shared store of loaded textures, keyed by the standardised resource path with the device
// suffix removed (Ball.png and Ball-hd.png share one key). The game's own files load on the calling
// thread, or on one loading thread with a second GL context that shares objects with the main one.
// A picture from outside the game (anything outside the bundle: downloads, the documents folder) is
// only ever decoded on the loading thread, under a meter, and uploaded there too where the loading
// context exists; the textures made of such pictures together hold at most kOutsideTextureBudget.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/textures/QNFileFailures.h"
#include "engine/textures/QNRefusedPictures.h"
#include "engine/textures/QNTexture2D.h"
#include "platform/foundation/LogBudget.h"
#include "platform/foundation/NSObject.h"
#include "platform/image/Image.h"

class QNTextureCache : public NSObject {
public:
    static QNTextureCache* sharedTextureCache();
    static void purgeSharedTextureCache();

    bool init();

    // Cached or loaded now; nullptr when the file is missing or does not load. Not owned. A picture
    // from outside the game is never decoded here: nullptr with one line, and its load starts on the
    // loading thread, so a later call finds it cached.
    QNTexture2D* addImage(const std::string& path);
    QNTexture2D* addPVRImage(const std::string& path);
    QNTexture2D* addCGImage(const CGImage* image, const std::string& key);  // "" key: not cached

    // Starts decoding a picture that addImage will soon be asked for, on a thread of its own, so the
    // decoding runs beside what the caller does until then; addImage takes the decoded picture
    // instead of decoding the file again. Nothing happens for a cached, missing or PVR file, or one
    // from outside the game. A picture nobody asks for is let go with the cache's textures.
    void decodeAhead(const std::string& path);

    // Loads on the loading thread and reports on the director's thread; a cached key reports at
    // once, before the call returns. A picture from outside takes the outside route below. Once the
    // application's quit has begun (platform::startThread) no loading thread starts, and a load
    // that would need one is dropped unreported; so are the calls below.
    void addImageAsync(const std::string& path, std::function<void(QNTexture2D*)> block);

    // How a load of a picture from outside ended.
    enum class OutsideResult {
        Loaded,   // `texture` holds it
        Failed,   // missing, refused or failed now (a refusal is remembered)
        Skipped,  // its bytes (or, with no file, its address) were refused before: not decoded again
        Missing,  // no file, and its address was not refused: the caller may fetch it (no line)
    };
    struct OutsideLoad {
        QNTexture2D* texture = nullptr;  // not owned
        OutsideResult result = OutsideResult::Failed;
        // Skipped: the address the refused bytes came from, as QNRefusedPictures::addressKey gives it.
        std::string refusedAddress;
    };
    // A picture whose bytes came from outside the game, in the file `path` names (absolute, or from
    // the working folder): never a name of the bundle's, nor a device variant of one. The loading
    // thread reads the file, looks its bytes up in the documents folder's list of refused pictures
    // and decodes it under a platform::DecodeMeter; a refusal is logged and remembered with
    // `address`, where the bytes came
    // from ("" when unknown). `downloadedNow`: the bytes were just fetched from `address` (a cached
    // texture of the path is stale, and a refusal remembered for the same bytes takes that address).
    // The texture is made on the loading context (on the director's thread where there is none); the
    // director's thread stores it and then hears of it: never before the call returns, and not at all
    // once the cache has gone. A file that is not there, asked for with an address, reports Skipped
    // when that address was refused by itself (rememberRefusedAddress), else Missing.
    // `widthDrawn` (pixels; 0: as it is): the picture is only ever drawn this wide, and a wider one
    // is reduced to it on the loading thread, its height in proportion, and cached apart.
    // The textures made here hold at most the budget together: a load that would pass it first lets
    // go of those only the cache holds, and then waits on the loading thread (one line) until others
    // are let go; loads queued after it wait behind it. `mayRead` false: the caller knows of no file
    // of its own at the path, and whatever is there (or cached of it) is not read: only the address
    // is looked up.
    // `lines`, when given: the lines on the picture's refusal go through it (those of a configuration).
    void addOutsideImageAsync(const std::string& path, const std::string& address, bool downloadedNow,
                              std::function<void(const OutsideLoad&)> block, size_t widthDrawn = 0,
                              bool mayRead = true, std::shared_ptr<platform::LogBudget> lines = nullptr);
    // A download from `address` into `path` that was refused by itself, before any bytes were kept
    // (stopped at its cap): remembered like a refusal of bytes, by the address alone.
    void rememberRefusedAddress(const std::string& path, const std::string& address, const std::string& reason);
    // Textures from outside pictures: at most this many bytes together (a 2048 x 1536 picture takes 12 MiB).
    static constexpr size_t kOutsideTextureBudget = size_t(64) << 20;
    // What the textures made of outside pictures hold now (and what a load under way has set aside).
    size_t outsideTextureBytes() const;
    // For tests: another budget, and whether a load waits for room now.
    void setOutsideTextureBudget(size_t bytes);
    bool outsideLoadWaits() const { return _outsideLoadWaits.load(std::memory_order_acquire); }
    // Whether a resolved file lies outside the bundle, i.e. came from outside the game.
    static bool isOutsidePath(const std::string& fullpath);

    // For tests: what decodes pictures from outside on the loading thread
    // (platform::decodeOutsidePictureData unless set).
    using OutsideDecoder = std::function<CGImage*(const uint8_t* bytes, size_t length, platform::DecodeMeter& meter,
                                                  std::string* error)>;
    void setOutsideDecoder(OutsideDecoder decoder);
    template <class T>
    void addImageAsync(const std::string& path, T* target, void (T::*selector)(QNTexture2D*)) {
        Ref<T> keep(target);
        addImageAsync(path, [keep, selector](QNTexture2D* tex) {
            if (keep) (keep.get()->*selector)(tex);
        });
    }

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
    // The key a path is cached under: the standardised path without its device suffix, except that a
    // file outside the bundle named by its full path is the file it names (a downloaded "Shot-hd.png"
    // is no variant of a "Shot.png"), whose full path is the key.
    static std::string keyOf(const std::string& path);
    // The key of a file from outside: the file its path names, made absolute, wherever it lies (a
    // documents folder may be named relative, or lie in the game's own folder).
    static std::string outsideKeyOf(const std::string& path);
    // Loads a resolved file of the game's own into a texture (image or PVR family) and stores it
    // under the key.
    QNTexture2D* loadResolved(const std::string& key, const std::string& fullpath, int resolutionType);
    void store(const std::string& key, QNTexture2D* texture);
    // The picture decoded ahead for this file, else decoded now. Owned (+1) or nullptr with `error`.
    CGImage* decodePicture(const std::string& fullpath, std::string* error);
    void dropDecodedAhead();
    void loadingThreadMain();
    // Starts the loading thread once, and makes the loading context once (on the director's thread,
    // so that it shares the main context's objects); caller holds _queueMutex. Once the application's
    // quit has begun no thread starts (false): the caller drops the work.
    bool startLoadingThread();
    void makeAuxContext();

    struct OutsideDecoded;
    struct OutsideAccount;
    struct OutsideReservation;
    class OutsideTexture;
    // On the loading thread: the file's bytes, checked and decoded.
    OutsideDecoded decodeOutside(const std::string& fullpath, const std::string& address, bool downloadedNow,
                                 const std::string& recordPath, const OutsideDecoder& decoder,
                                 platform::LogBudget* lines);
    // On the director's thread: the texture made and stored, the caller told.
    void finishOutside(const std::string& key, const std::string& fullpath, int resolutionType, bool downloadedNow,
                       OutsideDecoded& decoded, const std::function<void(const OutsideLoad&)>& block);
    // On the loading thread: sets aside the bytes a decoded picture's texture takes, waiting while
    // they do not fit. False when they never can, or the cache is ending.
    bool reserveOutsideRoom(const std::string& fullpath, const CGImage& image, OutsideDecoded& decoded);
    // On the director's thread: lets go of the outside textures only the cache holds.
    void dropUnusedOutsideTextures();
    // The texture for a decoded picture, its set-aside bytes taken over; nullptr when it does not fit GL.
    Ref<QNTexture2D> makeOutsideTexture(const std::string& fullpath, OutsideDecoded& decoded, int resolutionType);

    mutable std::mutex _dictMutex;  // every read and write of _textures
    std::map<std::string, Ref<QNTexture2D>> _textures;

    struct Decoded {
        CGImage* image = nullptr;  // owned (+1)
        std::string error;
    };
    // A picture decoded ahead on a thread of its own, joined when it is taken or let go.
    struct Ahead {
        std::future<Decoded> decoded;
        std::thread thread;
    };
    std::mutex _aheadMutex;
    std::map<std::string, Ahead> _ahead;  // by full path

    // The loading queue: one thread, started with the first asynchronous load.
    std::mutex _queueMutex;
    std::condition_variable _queueCondition;
    std::deque<std::function<void()>> _loadingQueue;
    // Refusals to write to the documents folder's list: ahead of the loads, and all run before the
    // thread ends.
    std::deque<std::function<void()>> _recordQueue;
    std::thread _loadingThread;
    bool _stopLoading = false;
    struct AuxContext;
    std::unique_ptr<AuxContext> _auxContext;

    // The meters' stop flag: set before the loading thread is joined, so quitting waits for no decode.
    std::atomic<bool> _stopDecoding{false};
    OutsideDecoder _outsideDecoder;          // handed to each load when it is queued
    QNRefusedPictures _refusals;             // loading thread only
    std::set<std::string> _outsidePending;   // keys on their way (director's thread)
    QNFileFailures _outsideFailures;         // files that did not load (director's thread)
    // What outside textures hold; shared with them, as they may outlive the cache.
    std::shared_ptr<OutsideAccount> _outsideAccount;
    std::atomic<bool> _outsideLoadWaits{false};
    // Reports posted to the director's thread hold it weakly: they do nothing once the cache is gone.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

extern QNTextureCache* sharedTextureCacheInstance;
