#pragma once
// The framework's own full-screen promotion: configured feeds, each an image downloaded into the
// downloaded pictures' folder plus touch areas with actions. The provider shows itself from its own timer
// once the mediation has selected it and offers a layer.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/layers/QNLayer.h"
#include "engine/sprites/QNSprite.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/input/GameEngineControllerProtocols.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineDownload.h"
#include "framework/online/GameEngineInterstitialBase.h"
#include "platform/foundation/LogBudget.h"

class GameEngineStorage;
class GameEngineConfigBytes;

// The feeds a configuration lists, read beside its parse, off the main thread: plain data that
// createFeeds builds the feed objects from, and says what was dropped on the way. Its texts are cut
// to their use and addresses held to GameEngineConfigDigest::kAddressBytes; with the rest of the
// reading it keeps within the configuration's GameEngineConfigBytes.
struct GameEngineNewsfeedListing {
    struct Action {
        std::string link;      // "" when longer than an address
        std::string touchURL;  // "" when not a web address
        CGRect touchArea{};    // halved into the 480 x 320 space
        bool closeOnClick = false;
    };
    struct Feed {
        std::string name, applicationKey;
        bool enabled = true, disabled = false, forced = false;
        std::string image, imageFileName;             // "" when not a web address / plain picture name
        std::string ignoredImageFileName;             // the name given, when dropped, as a line quotes it
        bool imageIgnored = false, touchIgnored = false, linkIgnored = false;
        std::vector<Action> actions;
        size_t actionsDropped = 0;
    };

    static constexpr float kDefaultFetchSeconds = 7200;
    static constexpr int64_t kMinFetchSeconds = 60;
    // The provider's dictionary and its switches, read whether or not it lists feeds.
    bool configured = false;
    bool notEnabled = false, disabled = false;
    // "UpdateEverySeconds": each rebuild asks the host for every picture not on disk, so never more
    // often than kMinFetchSeconds.
    float fetchNewInSeconds = kDefaultFetchSeconds;
    bool present = false;  // "Feeds" is an array
    int showDelayInSeconds = 0, popupDelayMilliSeconds = 0, firstClickDelayMilliSeconds = 0;
    std::vector<Feed> feeds;
    size_t feedsDropped = 0;

    // The provider's dictionary ("Interstitial" -> "Configuration" -> "Newsfeed"); any thread.
    static GameEngineNewsfeedListing read(const platform::PlistValue& newsfeed);
    static GameEngineNewsfeedListing read(const platform::PlistValue& newsfeed, GameEngineConfigBytes& bytes);
    static GameEngineNewsfeedListing fromConfiguration(const platform::PlistValue& config);
    static GameEngineNewsfeedListing fromConfiguration(const platform::PlistValue& config, GameEngineConfigBytes& bytes);
    // The image file names the feeds give.
    void addPictureNames(std::set<std::string>& names) const;
};

class GameEngineInterstitialNewsfeedFeedAction : public NSObject {
public:
    std::string link;
    CGRect touchArea{};
    bool closeOnClick = false;
    std::string touchURL;

protected:
    ~GameEngineInterstitialNewsfeedFeedAction() override = default;
};

class GameEngineInterstitialNewsfeedFeed : public NSObject {
public:
    std::vector<Ref<GameEngineInterstitialNewsfeedFeedAction>> actions;
    std::string name;
    // The picture while it is decoded: the one shown and the next to show; the others' pictures wait
    // in their files (imageOnDisk) and are decoded again when their turn comes.
    Ref<QNSprite> image;
    std::string imageLink;
    std::string imageName;
    bool isDownloading = false;
    bool hasFailed = false;
    bool isForced = false;
    std::string applicationKey;
    // Its file decoded once this list: it counts as having an image whether decoded now or not.
    bool imageOnDisk = false;
    // Its file is being decoded again, to be shown.
    bool isDecoding = false;
    // Built again for a configuration already built: its picture is asked for again only when it
    // failed, and then as no new fetch (no event, no line of its transfer).
    bool quiet = false;

protected:
    ~GameEngineInterstitialNewsfeedFeed() override = default;
};

class GameEngineInterstitialNewsfeed;

// The picture takes every key while it shows (the screen under it hears none): Return or A does
// what a touch on its action does, Escape or B closes it.
class GameEngineNewsFeedLayer : public QNLayer, public GameEngineControllerKeyDelegate {
public:
    bool init() override;
    void onEnter() override;
    void onExit() override;
    void registerWithTouchDispatcher() override;
    bool qnTouchBegan(UITouch* touch, UIEvent* event) override;
    bool qnDown(CGPoint point);
    void hide();
    static bool onBackKey();
    bool onControllerKeyDown(int32_t key) override;
    bool onControllerKeyUp(int32_t) override { return visible(); }
    // The action a key opens: the first that opens a link, else the first (none without actions).
    GameEngineInterstitialNewsfeedFeedAction* keyAction() const;
    static GameEngineNewsFeedLayer* current() { return _current; }

    bool touchAllowed() const { return _touchAllowed; }
    void setTouchAllowed(bool allowed) { _touchAllowed = allowed; }
    GameEngineInterstitialNewsfeedFeed* feed() const { return _feed; }
    void setFeed(GameEngineInterstitialNewsfeedFeed* feed) { _feed = feed; }
    QNNode* targetLayer() const { return _targetLayer; }
    void setTargetLayer(QNNode* target) { _targetLayer = target; }
    GameEngineInterstitialNewsfeed* delegate() const { return _delegate; }
    void setDelegate(GameEngineInterstitialNewsfeed* delegate) { _delegate = delegate; }

protected:
    ~GameEngineNewsFeedLayer() override;

private:
    // What a touch on the action's area does.
    void perform(GameEngineInterstitialNewsfeedFeedAction* action);

    bool _touchAllowed = false;
    GameEngineInterstitialNewsfeedFeed* _feed = nullptr;
    QNNode* _targetLayer = nullptr;
    GameEngineInterstitialNewsfeed* _delegate = nullptr;
    static GameEngineNewsFeedLayer* _current;
};

class GameEngineInterstitialNewsfeed : public GameEngineInterstitialBase, public GameEngineDownloadDelegate {
public:
    using DateSource = std::function<double()>;  // seconds since 1970

    // A real configuration lists a handful of feeds, each a few touch areas on the 480 x 320
    // screen; one built from outside bytes keeps at most these, read in order.
    static constexpr size_t kMaxFeeds = 64;
    static constexpr size_t kMaxActionsPerFeed = 16;
    // Pictures read from the disk at once by a walk; their transfers are the downloaded pictures'
    // store's to hold to a few a host.
    static constexpr size_t kFilesReadAtOnce = 4;

    static GameEngineInterstitialNewsfeed* Instance();
    bool init() override;
    void appConfigurationChanged() override;
    bool interstitialAvailable() override { return true; }
    bool show() override { return false; }
    void hide() override;
    void hideNewsFeedLayer() { hide(); }

    void checkDownloadTimer(float dt);
    void showTimer(float dt);
    bool hasTimePassedInterval(const std::optional<platform::PlistDate>& date, double interval) const;
    void checkAndDownloadNews();
    void resetFeeds();
    // From the listing the configuration service read beside the configuration.
    void createFeeds();
    void downloadFeeds();
    void downloadFeed(GameEngineInterstitialNewsfeedFeed* feed);
    void downloadFinished(GameEngineDownload* download) override;
    void prepareFeed(GameEngineInterstitialNewsfeedFeed* feed);
    bool appIsInstalled(const std::string& applicationKey) const;
    bool feedSuitable(GameEngineInterstitialNewsfeedFeed* feed) const;
    GameEngineInterstitialNewsfeedFeed* getForcedFeed() const;
    GameEngineInterstitialNewsfeedFeed* getSuitableFeed() const;
    void makeVisible(float dt = 0);
    void allowTouch(float dt = 0);
    // The scheduler retains its targets: a registry that goes stops the timers so the provider can go too.
    void stopTimers();

    // Plain base names the pictures' store keeps, ending ".png", ".jpg" or ".jpeg"; paths never pass.
    static bool isImageFileName(const std::string& name);
    static bool isWebAddress(const std::string& url);

    float fetchNewInSeconds() const { return _fetchNewInSeconds; }
    const platform::PlistDate& dateLastShown() const { return _dateLastShown; }
    void setDateLastShown(const platform::PlistDate& date) { _dateLastShown = date; }
    const platform::PlistDate& dateLastDownload() const { return _dateLastDownload; }
    int nextFeedIndex() const { return _nextFeedIndex; }
    void setNextFeedIndex(int index) { _nextFeedIndex = index; }
    bool isDirty() const { return _isDirty; }
    bool isDownloading() const { return _isDownloading; }
    GameEngineNewsFeedLayer* newsFeedLayer() const { return _newsFeedLayer.get(); }
    std::vector<Ref<GameEngineInterstitialNewsfeedFeed>>& feeds() { return _feeds; }
    int showDelayInSeconds() const { return _showDelayInSeconds; }
    float popupDelayMilliSeconds() const { return _popupDelayMilliSeconds; }
    float firstClickDelayMilliSeconds() const { return _firstClickDelayMilliSeconds; }
    void setDateSource(DateSource source) { _dateSource = std::move(source); }

protected:
    ~GameEngineInterstitialNewsfeed() override;

private:
    double now() const;
    void storeNewsState();
    // The feed's file in the downloaded pictures' folder, decoded on the texture cache's loading thread: one
    // from an earlier start, or `downloadedNow` from the feed's address (`kept`: the store answered
    // that it kept it from there, without a transfer). The feed counts as still downloading until it
    // is there.
    void loadFeedImage(GameEngineInterstitialNewsfeedFeed* feed, bool downloadedNow, bool kept = false);
    void feedImageLoaded(GameEngineInterstitialNewsfeedFeed* feed, bool downloadedNow, bool kept,
                         const QNTextureCache::OutsideLoad& load);
    // The feed getSuitableFeed would choose, without its lines; `ahead`: the one it would choose next
    // were nothing shown or fetched now.
    GameEngineInterstitialNewsfeedFeed* chooseFeed(bool log, bool ahead) const;
    // Keeps decoded only the picture shown and the next one, which is decoded ahead when it is not.
    void keepDecodedImages();
    void decodeFeedImage(GameEngineInterstitialNewsfeedFeed* feed);
    void feedImageDecoded(GameEngineInterstitialNewsfeedFeed* feed, const QNTextureCache::OutsideLoad& load);
    static void letGoOfImage(GameEngineInterstitialNewsfeedFeed* feed);

    float _fetchNewInSeconds = 7200;
    Ref<GameEngineStorage> _newsStorage;
    platform::PlistDate _dateLastShown = platform::PlistDate::fromUnixTime(0);
    int _nextFeedIndex = 0;
    bool _isDirty = false;
    platform::PlistDate _dateLastDownload = platform::PlistDate::fromUnixTime(0);
    bool _isDownloading = false;
    Ref<GameEngineNewsFeedLayer> _newsFeedLayer;
    std::vector<Ref<GameEngineInterstitialNewsfeedFeed>> _feeds;
    // The feeds whose images are being downloaded, by their download (which keeps itself alive).
    std::vector<std::pair<const GameEngineDownload*, Ref<GameEngineInterstitialNewsfeedFeed>>> _feedDownloads;
    int _showDelayInSeconds = 0;
    float _popupDelayMilliSeconds = 0;
    float _firstClickDelayMilliSeconds = 0;
    DateSource _dateSource;
    bool _stopped = false;  // a load that ends later changes nothing
    // The configuration (its generation) the feeds were last built for, and whether it was built before.
    uint64_t _builtFor = 0;
    bool _builtAgain = false;
    // The configuration's share for the lines its feeds cause, each said once (a rebuild of the same
    // configuration says nothing). Shared with the texture cache's loading thread, which says there
    // why a picture was refused.
    std::shared_ptr<platform::LogBudget> _lines = std::make_shared<platform::LogBudget>(
        "GameEngineInterstitialNewsfeed", "this configuration's feeds", GameEngineConfigLines::kFeedBytes);
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Whether the feed is of the list built last (one of a list built before may still end).
    bool isListed(const GameEngineInterstitialNewsfeedFeed* feed) const;
    bool isTransferring(const GameEngineInterstitialNewsfeedFeed* feed) const;
};

extern GameEngineInterstitialNewsfeed* gameEngineInterstitialNewsfeed;
