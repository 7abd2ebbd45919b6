#include "engine/textures/QNTextureCache.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "engine/gl/QNConfiguration.h"
#include "engine/textures/QNFileUtils.h"
#include "engine/gl/QNShaderCache.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogBudget.h"
#include "platform/foundation/LogText.h"
#include "platform/image/Image.h"
#include "platform/image/ReducedImage.h"

#include "platform/display/GLContext.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Quit.h"
#include "platform/foundation/TaskQueue.h"

QNTextureCache* sharedTextureCacheInstance = nullptr;

// textureCacheAuxContext: shares its objects with the main context.
struct QNTextureCache::AuxContext {
    std::unique_ptr<platform::GLContext> context;
    bool tried = false;
    bool makeCurrent() { return context && context->makeCurrent(); }
    void clearCurrent() { platform::GLContext::clearCurrent(); }
};

// What the outside textures hold, with what loads under way have set aside. Shared with the
// textures, which may outlive the cache; their bytes come back from any thread.
struct QNTextureCache::OutsideAccount {
    std::mutex mutex;
    std::condition_variable roomMade;
    size_t budget = kOutsideTextureBudget;
    size_t held = 0;
    void giveBack(size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            held -= std::min(bytes, held);
        }
        roomMade.notify_all();
    }
};

// Bytes set aside for a texture about to be made; given back unless a texture takes them over.
struct QNTextureCache::OutsideReservation {
    std::shared_ptr<OutsideAccount> account;
    size_t bytes = 0;
    OutsideReservation() = default;
    OutsideReservation(const OutsideReservation&) = delete;
    OutsideReservation& operator=(const OutsideReservation&) = delete;
    OutsideReservation(OutsideReservation&& o) noexcept : account(std::move(o.account)), bytes(std::exchange(o.bytes, 0)) {}
    OutsideReservation& operator=(OutsideReservation&& o) noexcept {
        if (this != &o) {
            release();
            account = std::move(o.account);
            bytes = std::exchange(o.bytes, 0);
        }
        return *this;
    }
    ~OutsideReservation() { release(); }
    void release() {
        if (account && bytes) account->giveBack(bytes);
        bytes = 0;
    }
};

// A texture made of a picture from outside: what it holds is counted until it ends.
class QNTextureCache::OutsideTexture : public QNTexture2D {
public:
    explicit OutsideTexture(std::shared_ptr<OutsideAccount> account) : _account(std::move(account)) {}
    // Counts what the texture holds instead of what was set aside for it.
    void takeOver(OutsideReservation& reservation) {
        _bytes = size_t(pixelsWide()) * pixelsHigh() * bitsPerPixelForFormat() / 8;
        {
            std::lock_guard<std::mutex> lock(_account->mutex);
            _account->held += _bytes;
        }
        reservation.release();
    }

protected:
    ~OutsideTexture() override {
        if (_bytes) _account->giveBack(_bytes);
    }

private:
    std::shared_ptr<OutsideAccount> _account;
    size_t _bytes = 0;
};

struct QNTextureCache::OutsideDecoded {
    Ref<CGImage> image;        // decoded, for the director's thread to upload
    Ref<QNTexture2D> texture;  // or already uploaded through the loading context
    OutsideResult result = OutsideResult::Failed;
    std::string refusedAddress;
    OutsideReservation reservation;  // for the image's texture
    std::string fileSignature;       // the file as it was before it was read, remembered if it fails
};

namespace {

// Once per text for the process: a file asked for again and again is named once.
bool firstTime(const std::string& what) {
    static std::mutex lock;
    static std::set<std::string> seen;
    std::lock_guard guard(lock);
    return seen.insert(what).second;
}

// Failures are not cached, so a damaged image may be asked for again and again: it is reported once.
void reportUnreadableImage(const std::string& fullpath, const std::string& error) {
    if (!firstTime(fullpath)) return;
    QNLog("quarnel: QNTextureCache: cannot load the image %s: %s", platform::logText(fullpath).c_str(), error.c_str());
}

bool hasSuffix(const std::string& s, const char* suffix) {
    size_t n = std::char_traits<char>::length(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool isPVRFamily(const std::string& fullpath) {
    std::string lower = fullpath;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return hasSuffix(lower, ".pvr") || hasSuffix(lower, ".pvr.gz") || hasSuffix(lower, ".pvr.qnz");
}

void reportTooLarge(const std::string& fullpath, const CGImage* image) {
    QNLog("quarnel: QNTextureCache: cannot load the image %s: %zu x %zu pixels do not fit in a texture (at most %d)",
          platform::logText(fullpath).c_str(), size_t(image->width()), size_t(image->height()),
          QNConfiguration::sharedConfiguration()->maxTextureSize());
}

// A line about a picture from outside: through the lines of what named it, when given.
void sayOf(platform::LogBudget* lines, const char* format, ...) __attribute__((format(printf, 2, 3)));
void sayOf(platform::LogBudget* lines, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (lines) {
        lines->vlog(format, args);
    } else {
        std::vector<char> line(2048);
        std::vsnprintf(line.data(), line.size(), format, args);
        platform::logLine(line.data());
    }
    va_end(args);
}

// Hands a report to the director's thread without waiting.
void postToDirectorThread(std::function<void()> fn) {
    platform::MainThreadQueue::shared().post(std::move(fn));
}

// The caller gets the new texture without owning it: the cache keeps its own reference and the
// caller's autorelease scope ends the other.
QNTexture2D* handOver(const Ref<QNTexture2D>& texture) {
    texture->retain();
    return autoreleased(texture.get());
}

}  // namespace

QNTextureCache* QNTextureCache::sharedTextureCache() {
    if (!sharedTextureCacheInstance) {
        auto* cache = new QNTextureCache();
        cache->init();
        sharedTextureCacheInstance = cache;
    }
    return sharedTextureCacheInstance;
}

void QNTextureCache::purgeSharedTextureCache() {
    QNTextureCache* cache = sharedTextureCacheInstance;
    sharedTextureCacheInstance = nullptr;
    if (cache) cache->release();
}

bool QNTextureCache::init() {
    _auxContext = std::make_unique<AuxContext>();
    _outsideAccount = std::make_shared<OutsideAccount>();
    return true;
}

QNTextureCache::~QNTextureCache() {
    // A decode under way ends at its meter's next reading, and a load waiting for room stops waiting.
    _stopDecoding.store(true, std::memory_order_relaxed);
    if (_outsideAccount) {
        { std::lock_guard<std::mutex> lock(_outsideAccount->mutex); }
        _outsideAccount->roomMade.notify_all();
    }
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        _stopLoading = true;
        dropped.swap(_loadingQueue);
    }
    _queueCondition.notify_all();
    if (_loadingThread.joinable()) _loadingThread.join();
    // The loader copies the reports' token: it goes once the loader has stopped.
    _alive.reset();
    dropDecodedAhead();
    {
        std::lock_guard<std::mutex> lock(_dictMutex);
        _textures.clear();
    }
    _auxContext.reset();
    if (sharedTextureCacheInstance == this) sharedTextureCacheInstance = nullptr;
}

void QNTextureCache::store(const std::string& key, QNTexture2D* texture) {
    std::lock_guard<std::mutex> lock(_dictMutex);
    _textures[key] = texture;
}

QNTexture2D* QNTextureCache::textureForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(_dictMutex);
    auto it = _textures.find(key);
    return it == _textures.end() ? nullptr : it->second.get();
}

QNTexture2D* QNTextureCache::loadResolved(const std::string& key, const std::string& fullpath, int resolutionType) {
    auto texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
    bool ok;
    if (isPVRFamily(fullpath)) {
        // An absolute path resolves to itself, so this touches no lookup cache.
        ok = texture->initWithPVRFile(fullpath);
        if (ok) texture->setResolutionType(resolutionType);
        else reportUnreadableImage(fullpath, "not a readable PVR file");
    } else {
        std::string error;
        CGImage* image = decodePicture(fullpath, &error);
        if (!image) {
            reportUnreadableImage(fullpath, error);
            return nullptr;
        }
        // Damage the decoder repaired by itself: the picture is drawn, the file named once.
        if (!error.empty()) QNLog("quarnel: QNTextureCache: the image %s: %s", platform::logText(fullpath).c_str(), error.c_str());
        auto holder = Ref<CGImage>::adopt(image);
        ok = texture->initWithCGImage(image, resolutionType);
        if (!ok) {
            char reason[96];
            std::snprintf(reason, sizeof reason, "%zu x %zu pixels do not fit in a texture (at most %d)",
                          size_t(image->width()), size_t(image->height()), QNConfiguration::sharedConfiguration()->maxTextureSize());
            reportUnreadableImage(fullpath, reason);
        }
    }
    if (!ok) return nullptr;
    store(key, texture);
    return handOver(texture);
}

CGImage* QNTextureCache::decodePicture(const std::string& fullpath, std::string* error) {
    Ahead ahead;
    {
        std::lock_guard<std::mutex> lock(_aheadMutex);
        auto it = _ahead.find(fullpath);
        if (it != _ahead.end()) {
            ahead = std::move(it->second);
            _ahead.erase(it);
        }
    }
    if (!ahead.decoded.valid()) return platform::decodeImageFileWithin(fullpath, 0, error);
    Decoded decoded = ahead.decoded.get();
    ahead.thread.join();
    if (error) *error = decoded.error;
    return decoded.image;
}

void QNTextureCache::decodeAhead(const std::string& path) {
    QNFileUtils* fileUtils = QNFileUtils::sharedFileUtils();
    const std::string key = fileUtils->standarizePath(path);
    if (textureForKey(key)) return;
    const std::string fullpath = fileUtils->fullPathForFilename(key, nullptr);
    if (fullpath.empty() || isPVRFamily(fullpath) || isOutsidePath(fullpath)) return;
    std::lock_guard<std::mutex> lock(_aheadMutex);
    if (_ahead.count(fullpath)) return;
    auto decode = std::make_shared<std::packaged_task<Decoded()>>([fullpath] {
        Decoded decoded;
        decoded.image = platform::decodeImageFileWithin(fullpath, 0, &decoded.error);
        return decoded;
    });
    Ahead ahead;
    ahead.decoded = decode->get_future();
    ahead.thread = platform::startThread("decode ahead", [decode] { (*decode)(); });
    // None once the quit has begun: addImage decodes it itself.
    if (ahead.thread.joinable()) _ahead.emplace(fullpath, std::move(ahead));
}

void QNTextureCache::dropDecodedAhead() {
    std::map<std::string, Ahead> aheads;
    {
        std::lock_guard<std::mutex> lock(_aheadMutex);
        aheads.swap(_ahead);
    }
    for (auto& [fullpath, ahead] : aheads) {
        if (CGImage* image = ahead.decoded.get().image) image->release();
        ahead.thread.join();
    }
}

std::string QNTextureCache::keyOf(const std::string& path) {
    const std::string standardized = qnpath::standardizing(path);
    if (!standardized.empty() && standardized.front() == '/' && isOutsidePath(standardized)) return standardized;
    return QNFileUtils::sharedFileUtils()->standarizePath(path);
}

std::string QNTextureCache::outsideKeyOf(const std::string& path) {
    if (path.empty() || path.front() == '/') return qnpath::standardizing(path);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return qnpath::standardizing(ec ? path : absolute.string());
}

QNTexture2D* QNTextureCache::addImage(const std::string& path) {
    QNFileUtils* fileUtils = QNFileUtils::sharedFileUtils();
    std::string key = keyOf(path);
    if (QNTexture2D* hit = textureForKey(key)) return hit;
    int resolutionType = 0;
    std::string fullpath = fileUtils->fullPathForFilename(key, &resolutionType);
    if (fullpath.empty()) {
        // Named with where it was looked for, so another bundle reports it again.
        reportUnreadableImage(fileUtils->bundle() + "/" + key, "file not found");
        return nullptr;
    }
    if (isOutsidePath(fullpath)) {
        // Cached under the file's own path.
        const std::string outside = outsideKeyOf(fullpath);
        if (QNTexture2D* hit = outside == key ? nullptr : textureForKey(outside)) return hit;
        if (firstTime("outside:" + key))
            QNLog("quarnel: QNTextureCache: the image %s comes from outside the game: it is decoded in the background",
                  platform::logText(fullpath).c_str());
        // One that failed stays failed until its file changes: asked every frame, it is not read again.
        if (!_outsidePending.count(outside) && !_outsideFailures.knownFailure(fullpath))
            addOutsideImageAsync(fullpath, "", false, nullptr);
        return nullptr;
    }
    if (isPVRFamily(fullpath)) return addPVRImage(key);
    return loadResolved(key, fullpath, resolutionType);
}

QNTexture2D* QNTextureCache::addPVRImage(const std::string& path) {
    std::string key = QNFileUtils::sharedFileUtils()->standarizePath(path);
    if (QNTexture2D* hit = textureForKey(key)) return hit;
    auto texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
    if (!texture->initWithPVRFile(key)) {
        const std::string fullpath = QNFileUtils::sharedFileUtils()->fullPathForFilename(key);
        reportUnreadableImage(fullpath.empty() ? key : fullpath, "not a readable PVR file");
        return nullptr;
    }
    store(key, texture);
    return handOver(texture);
}

QNTexture2D* QNTextureCache::addCGImage(const CGImage* image, const std::string& key) {
    if (!key.empty()) {
        if (QNTexture2D* hit = textureForKey(key)) return hit;
    }
    auto texture = Ref<QNTexture2D>::adopt(new QNTexture2D());
    if (!texture->initWithCGImage(image, 0)) return nullptr;
    if (!key.empty()) store(key, texture);
    return handOver(texture);
}

void QNTextureCache::addImageAsync(const std::string& path, std::function<void(QNTexture2D*)> block) {
    QNFileUtils* fileUtils = QNFileUtils::sharedFileUtils();
    std::string key = keyOf(path);
    if (QNTexture2D* hit = textureForKey(key)) {
        if (block) block(hit);
        return;
    }
    // The lookup caches are not shared with the loading thread: resolve here, before queuing.
    int resolutionType = 0;
    std::string fullpath = fileUtils->fullPathForFilename(key, &resolutionType);
    if (fullpath.empty()) reportUnreadableImage(fileUtils->bundle() + "/" + key, "file not found");
    if (!fullpath.empty() && isOutsidePath(fullpath)) {
        if (QNTexture2D* hit = textureForKey(outsideKeyOf(fullpath))) {
            if (block) block(hit);
            return;
        }
        addOutsideImageAsync(fullpath, "", false, [block](const OutsideLoad& load) {
            if (block) block(load.texture);
        });
        return;
    }

    std::lock_guard<std::mutex> lock(_queueMutex);
    if (!startLoadingThread()) return;
    makeAuxContext();
    // The block (and all it holds) only passes through the loading thread, moved: it is copied and
    // let go on the director's thread, so the last reference to what it holds never ends there.
    std::weak_ptr<int> alive = _alive;
    _loadingQueue.push_back([this, alive, key, fullpath, resolutionType, block = std::move(block)]() mutable {
        if (!_auxContext->makeCurrent()) {
            // No context shares the main one's objects: loaded on the director's thread instead.
            postToDirectorThread([this, alive, key, fullpath, resolutionType, block = std::move(block)] {
                if (alive.expired()) return;
                NSAutoreleasePool pool;
                QNTexture2D* texture = textureForKey(key);
                if (!texture && !fullpath.empty()) texture = loadResolved(key, fullpath, resolutionType);
                if (block) block(texture);
            });
            return;
        }
        Ref<QNTexture2D> texture;
        {
            NSAutoreleasePool pool;
            if (!fullpath.empty()) texture = loadResolved(key, fullpath, resolutionType);
        }
        // The upload must be complete before the main context samples the texture.
        glFlush();
        // Like every report: none once the cache has ended (the quit), whatever the block holds.
        postToDirectorThread([alive, texture = std::move(texture), block = std::move(block)] {
            if (!alive.expired() && block) block(texture.get());
        });
        _auxContext->clearCurrent();
    });
    _queueCondition.notify_one();
}

void QNTextureCache::makeAuxContext() {
    if (_auxContext->tried) return;
    _auxContext->tried = true;
    // The configuration and the shader cache fill themselves lazily on the main thread; the
    // loading thread only reads them.
    QNConfiguration::sharedConfiguration()->maxTextureSize();
    QNShaderCache::sharedShaderCache();
    // Made here, on the thread that owns the main context, so that it joins its share group.
    if (platform::GLContext* main = platform::mainGLContext()) _auxContext->context = main->createSharedContext();
}

bool QNTextureCache::startLoadingThread() {
    if (_loadingThread.joinable()) return true;
    // None once the quit has begun: what it would have done is dropped, unreported.
    _loadingThread = platform::startThread("texture loader", [this] { loadingThreadMain(); });
    return _loadingThread.joinable();
}

bool QNTextureCache::isOutsidePath(const std::string& fullpath) {
    std::string bundle = QNFileUtils::sharedFileUtils()->bundle();
    if (!bundle.empty() && bundle.back() != '/') bundle += '/';
    const bool inBundle = !bundle.empty() && fullpath.compare(0, bundle.size(), bundle) == 0 &&
                          fullpath.find("/../") == std::string::npos;
    return !inBundle;
}

void QNTextureCache::setOutsideDecoder(OutsideDecoder decoder) { _outsideDecoder = std::move(decoder); }

namespace {

// The most a texture of the picture can hold: rows padded to four bytes, sides to powers of two
// where GL wants them, at most four bytes a pixel.
size_t mostTextureBytes(const CGImage& image) {
    size_t w = image.width(), h = image.height(), pw = 1, ph = 1;
    while (pw < w) pw <<= 1;
    while (ph < h) ph <<= 1;
    return (pw + 3) * ph * 4;
}

}  // namespace

size_t QNTextureCache::outsideTextureBytes() const {
    std::lock_guard<std::mutex> lock(_outsideAccount->mutex);
    return _outsideAccount->held;
}

void QNTextureCache::setOutsideTextureBudget(size_t bytes) {
    {
        std::lock_guard<std::mutex> lock(_outsideAccount->mutex);
        _outsideAccount->budget = bytes;
    }
    _outsideAccount->roomMade.notify_all();
}

void QNTextureCache::dropUnusedOutsideTextures() {
    std::vector<Ref<QNTexture2D>> dropped;
    {
        std::lock_guard<std::mutex> lock(_dictMutex);
        for (auto it = _textures.begin(); it != _textures.end();) {
            if (it->second->retainCount() == 1 && dynamic_cast<OutsideTexture*>(it->second.get())) {
                dropped.push_back(std::move(it->second));
                it = _textures.erase(it);
            } else {
                ++it;
            }
        }
    }
    // They end here, outside the lock, and give their bytes back.
}

bool QNTextureCache::reserveOutsideRoom(const std::string& fullpath, const CGImage& image, OutsideDecoded& decoded) {
    OutsideAccount& account = *_outsideAccount;
    const size_t need = mostTextureBytes(image);
    std::unique_lock<std::mutex> lock(account.mutex);
    if (need > account.budget) {
        const size_t budget = account.budget;
        lock.unlock();
        QNLog("quarnel: QNTextureCache: cannot load the image %s: its texture may take %zu bytes, more than the %zu "
              "pictures from outside the game may hold",
              platform::logText(fullpath).c_str(), need, budget);
        return false;
    }
    if (account.held + need > account.budget) {
        QNLog("quarnel: QNTextureCache: the image %s waits for room: pictures from outside the game hold %zu of "
              "their %zu bytes",
              platform::logText(fullpath).c_str(), account.held, account.budget);
        // Those only the cache holds go first; then the wait lasts until a holder lets one go.
        std::weak_ptr<int> alive = _alive;
        postToDirectorThread([this, alive] {
            if (!alive.expired()) dropUnusedOutsideTextures();
        });
        _outsideLoadWaits.store(true, std::memory_order_release);
        account.roomMade.wait(lock, [&] {
            return _stopDecoding.load(std::memory_order_relaxed) || account.held + need <= account.budget;
        });
        _outsideLoadWaits.store(false, std::memory_order_release);
        if (_stopDecoding.load(std::memory_order_relaxed)) return false;
    }
    account.held += need;
    decoded.reservation.account = _outsideAccount;
    decoded.reservation.bytes = need;
    return true;
}

Ref<QNTexture2D> QNTextureCache::makeOutsideTexture(const std::string& fullpath, OutsideDecoded& decoded,
                                                    int resolutionType) {
    auto texture = Ref<OutsideTexture>::adopt(new OutsideTexture(_outsideAccount));
    if (!texture->initWithCGImage(decoded.image.get(), resolutionType)) {
        reportTooLarge(fullpath, decoded.image.get());
        decoded.reservation.release();
        return nullptr;
    }
    texture->takeOver(decoded.reservation);
    return Ref<QNTexture2D>(texture.get());
}

void QNTextureCache::addOutsideImageAsync(const std::string& path, const std::string& address, bool downloadedNow,
                                          std::function<void(const OutsideLoad&)> block, size_t widthDrawn,
                                          bool mayRead, std::shared_ptr<platform::LogBudget> lines) {
    const std::string key = outsideKeyOf(path);
    // A reduced picture is another texture of the same file.
    const std::string cacheKey = widthDrawn ? key + " (" + std::to_string(widthDrawn) + " pixels wide)" : key;
    std::weak_ptr<int> alive = _alive;
    // A texture of the path is of the caller's file only while it knows of one there.
    if (!downloadedNow && mayRead) {
        if (QNTexture2D* hit = textureForKey(cacheKey)) {
            // Reported as a load would be, never before the call returns.
            Ref<QNTexture2D> texture(hit);
            postToDirectorThread([alive, texture, block] {
                if (alive.expired() || !block) return;
                OutsideLoad load;
                load.texture = texture.get();
                load.result = OutsideResult::Loaded;
                block(load);
            });
            return;
        }
    }
    const int resolutionType = kQNResolutionUnknown;
    const std::string& fullpath = key;
    // Asked here: the documents folder is the director's thread's to look up.
    const std::string recordPath = platform::documentPath(QNRefusedPictures::kFileName);
    OutsideDecoder decoder = _outsideDecoder;
    std::lock_guard<std::mutex> lock(_queueMutex);
    if (!startLoadingThread()) return;
    makeAuxContext();
    _outsidePending.insert(cacheKey);
    // Even a file that is not there goes through the loading thread: the list of refusals is read
    // there, and every load reports in the order it was asked for.
    _loadingQueue.push_back([this, alive, key, cacheKey, fullpath, resolutionType, address, downloadedNow, recordPath,
                             widthDrawn, mayRead, lines = std::move(lines), decoder = std::move(decoder),
                             block = std::move(block)]() mutable {
        auto decoded = std::make_shared<OutsideDecoded>();
        // Looked at here, off the director's thread (a name of the documents folder resolves to
        // itself), before it is read: a file that fails and changes afterwards is read again.
        std::string fileSignature = fullpath.empty() ? std::string() : QNFileFailures::signatureOf(fullpath);
        const bool there = mayRead && !fullpath.empty() && (address.empty() || platform::fileExists(fullpath));
        if (!there) {
            if (!address.empty()) {
                _refusals.use(recordPath);
                if (const QNRefusedPictures::Entry* refused = _refusals.findAddress(address)) {
                    sayOf(lines.get(), "quarnel: QNTextureCache: skipped the image %s, refused before: %s",
                          platform::logText(key).c_str(),
                          platform::logText(refused->reason).c_str());
                    decoded->result = OutsideResult::Skipped;
                    decoded->refusedAddress = refused->address;
                } else {
                    decoded->result = OutsideResult::Missing;
                }
            }
        } else {
            *decoded = decodeOutside(fullpath, address, downloadedNow, recordPath, decoder, lines.get());
        }
        if (decoded->image && widthDrawn) {
            if (CGImage* smaller = platform::reducedImage(*decoded->image, widthDrawn))
                decoded->image = Ref<CGImage>::adopt(smaller);
        }
        if (decoded->image && !reserveOutsideRoom(fullpath, *decoded->image, *decoded)) {
            decoded->image = nullptr;
            decoded->result = OutsideResult::Failed;
        }
        // A large picture's upload costs a few frames: it is done here when a context shares the
        // main one's objects, and left to the director's thread when none does.
        if (decoded->image && !_stopDecoding.load(std::memory_order_relaxed) && _auxContext->makeCurrent()) {
            {
                NSAutoreleasePool pool;
                decoded->texture = makeOutsideTexture(fullpath, *decoded, resolutionType);
            }
            // The upload must be complete before the main context samples the texture.
            glFlush();
            _auxContext->clearCurrent();
            decoded->image = nullptr;
            if (!decoded->texture) decoded->result = OutsideResult::Failed;
        }
        decoded->fileSignature = std::move(fileSignature);
        postToDirectorThread([this, alive, cacheKey, fullpath, resolutionType, downloadedNow,
                              decoded = std::move(decoded), block = std::move(block)] {
            if (alive.expired()) return;
            finishOutside(cacheKey, fullpath, resolutionType, downloadedNow, *decoded, block);
        });
    });
    _queueCondition.notify_one();
}

void QNTextureCache::rememberRefusedAddress(const std::string& path, const std::string& address,
                                            const std::string& reason) {
    const std::string recordPath = platform::documentPath(QNRefusedPictures::kFileName);
    QNRefusedPictures::Entry entry;
    entry.byAddress = true;
    entry.name = std::filesystem::path(path).filename().string();
    entry.address = address;
    entry.reason = reason;
    std::lock_guard<std::mutex> lock(_queueMutex);
    if (!startLoadingThread()) return;
    _recordQueue.push_back([this, recordPath, entry = std::move(entry)]() mutable {
        _refusals.use(recordPath);
        _refusals.remember(std::move(entry));
    });
    _queueCondition.notify_one();
}

QNTextureCache::OutsideDecoded QNTextureCache::decodeOutside(const std::string& fullpath, const std::string& address,
                                                             bool downloadedNow, const std::string& recordPath,
                                                             const OutsideDecoder& decoder, platform::LogBudget* lines) {
    OutsideDecoded out;
    std::string why;
    const std::optional<std::string> bytes = platform::readFileBytes(fullpath, platform::kMaxImageFileBytes, &why);
    if (!bytes) {
        sayOf(lines, "quarnel: QNTextureCache: cannot load the image %s: %s", platform::logText(fullpath).c_str(),
              why.c_str());
        return out;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
    // In pieces, so that quitting does not wait for a large file's hash.
    uint64_t hash = QNRefusedPictures::kHashSeed;
    constexpr size_t kPiece = size_t(1) << 20;
    for (size_t at = 0; at < bytes->size(); at += kPiece) {
        if (_stopDecoding.load(std::memory_order_relaxed)) return out;
        hash = QNRefusedPictures::hashOf(data + at, std::min(kPiece, bytes->size() - at), hash);
    }
    _refusals.use(recordPath);
    if (const QNRefusedPictures::Entry* refused = _refusals.find(bytes->size(), hash)) {
        sayOf(lines, "quarnel: QNTextureCache: skipped the image %s, refused before: %s",
              platform::logText(fullpath).c_str(), platform::logText(refused->reason).c_str());
        if (downloadedNow) _refusals.setAddress(bytes->size(), hash, address);
        out.result = OutsideResult::Skipped;
        out.refusedAddress = _refusals.find(bytes->size(), hash)->address;
        return out;
    }
    platform::DecodeMeter meter(platform::kOutsideDecodeSeconds, platform::DecodeMeter::threadCpuSeconds,
                                &_stopDecoding);
    std::string error;
    CGImage* image = decoder ? decoder(data, bytes->size(), meter, &error)
                             : platform::decodeOutsidePictureData(data, bytes->size(), meter, &error);
    if (!image) {
        // Quitting is no fault of the picture's.
        if (meter.stopped()) return out;
        sayOf(lines, "quarnel: QNTextureCache: cannot load the image %s: %s", platform::logText(fullpath).c_str(),
              error.c_str());
        // The meter's clock speaks of this machine and its load, not of the bytes: the next start tries again.
        if (meter.timedOut()) return out;
        QNRefusedPictures::Entry entry;
        entry.size = bytes->size();
        entry.hash = hash;
        entry.name = std::filesystem::path(fullpath).filename().string();
        entry.address = address;
        entry.reason = error;
        _refusals.remember(std::move(entry));
        return out;
    }
    if (!error.empty()) QNLog("quarnel: QNTextureCache: the image %s: %s", platform::logText(fullpath).c_str(), error.c_str());
    out.image = Ref<CGImage>::adopt(image);
    out.result = OutsideResult::Loaded;
    return out;
}

void QNTextureCache::finishOutside(const std::string& key, const std::string& fullpath, int resolutionType,
                                   bool downloadedNow, OutsideDecoded& decoded,
                                   const std::function<void(const OutsideLoad&)>& block) {
    _outsidePending.erase(key);
    NSAutoreleasePool pool;
    OutsideLoad load;
    load.result = decoded.result;
    load.refusedAddress = decoded.refusedAddress;
    if (decoded.image) {
        decoded.texture = makeOutsideTexture(fullpath, decoded, resolutionType);
        if (!decoded.texture) load.result = OutsideResult::Failed;
        decoded.image = nullptr;
    }
    if (decoded.texture) {
        store(key, decoded.texture);
        load.texture = handOver(decoded.texture);
        decoded.texture = nullptr;
    }
    if (!load.texture) {
        if (!fullpath.empty()) _outsideFailures.remember(fullpath, std::move(decoded.fileSignature));
        // The file holds other bytes now: what was made of the old ones is stale.
        if (downloadedNow) removeTextureForKey(key);
    }
    if (block) block(load);
}

void QNTextureCache::loadingThreadMain() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(_queueMutex);
            _queueCondition.wait(lock,
                                 [this] { return _stopLoading || !_recordQueue.empty() || !_loadingQueue.empty(); });
            // Records go first, and all of them even when the cache ends: a refusal not written
            // would be fetched again at the next start.
            if (!_recordQueue.empty()) {
                task = std::move(_recordQueue.front());
                _recordQueue.pop_front();
            } else if (_stopLoading) {
                return;
            } else {
                task = std::move(_loadingQueue.front());
                _loadingQueue.pop_front();
            }
        }
        task();
    }
}

void QNTextureCache::removeAllTextures() {
    std::map<std::string, Ref<QNTexture2D>> dropped;
    {
        std::lock_guard<std::mutex> lock(_dictMutex);
        dropped.swap(_textures);
    }
    dropDecodedAhead();
}

void QNTextureCache::removeUnusedTextures() {
    std::vector<Ref<QNTexture2D>> dropped;
    {
        std::lock_guard<std::mutex> lock(_dictMutex);
        for (auto it = _textures.begin(); it != _textures.end();) {
            if (it->second->retainCount() == 1) {
                dropped.push_back(std::move(it->second));
                it = _textures.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The textures die here, outside the lock.
}

void QNTextureCache::removeTexture(QNTexture2D* texture) {
    if (!texture) return;
    std::vector<Ref<QNTexture2D>> dropped;
    std::lock_guard<std::mutex> lock(_dictMutex);
    for (auto it = _textures.begin(); it != _textures.end();) {
        if (it->second.get() == texture) {
            dropped.push_back(std::move(it->second));
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
}

void QNTextureCache::removeTextureForKey(const std::string& key) {
    if (key.empty()) return;
    Ref<QNTexture2D> dropped;
    std::lock_guard<std::mutex> lock(_dictMutex);
    auto it = _textures.find(key);
    if (it == _textures.end()) return;
    dropped = std::move(it->second);
    _textures.erase(it);
}

std::string QNTextureCache::description() const {
    std::lock_guard<std::mutex> lock(_dictMutex);
    std::string keys = "(";
    bool first = true;
    for (const auto& [key, tex] : _textures) {
        keys += first ? "\n    " : ",\n    ";
        keys += key;
        first = false;
    }
    keys += first ? ")" : "\n)";
    char head[128];
    snprintf(head, sizeof head, "<%s = %p | num of textures =  %lu | keys: ", className().c_str(),
             static_cast<const void*>(this), (unsigned long)_textures.size());
    return std::string(head) + keys + ">";
}

void QNTextureCache::dumpCachedTextureInfo() {
    std::lock_guard<std::mutex> lock(_dictMutex);
    unsigned long count = 0, totalBytes = 0;
    for (const auto& [key, tex] : _textures) {
        unsigned long bpp = tex->bitsPerPixelForFormat();
        unsigned long bytes = tex->pixelsWide() * tex->pixelsHigh() * bpp / 8;
        totalBytes += bytes;
        ++count;
        QNLog("quarnel: \"%s\"\trc=%lu\tid=%lu\t%lu x %lu\t@ %ld bpp =>\t%lu KB", key.c_str(),
              (unsigned long)tex->retainCount(), (unsigned long)tex->name(), (unsigned long)tex->pixelsWide(),
              (unsigned long)tex->pixelsHigh(), (long)bpp, (bpp * tex->pixelsWide() * tex->pixelsHigh()) >> 13);
    }
    QNLog("quarnel: QNTextureCache dumpDebugInfo:\t%ld textures,\tfor %lu KB (%.2f MB)", (long)count,
          totalBytes / 1024, totalBytes / (1024.0 * 1024.0));
}
