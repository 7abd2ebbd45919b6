#include "framework/app/GameEngineAppDelegate.h"

#include <GLES2/gl2.h>

#include <ctime>
#include <future>
#include <memory>

#include "engine/textures/QNFileUtils.h"
#include "engine/gl/QNGLView.h"
#include "engine/textures/QNTexture2D.h"
#include "framework/app/GameEngineBase.h"
#include "framework/services/GameEngineCrashHandler.h"
#include "framework/services/GameEngineDevice.h"
#include "framework/services/GameEngineMisc.h"
#include "framework/services/GameEngineStorage.h"
#include "framework/audio/GameEngineAudio.h"
#include "framework/audio/SimpleAudioEngine.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineConfigDigest.h"
#include "framework/online/GameEngineDownloadedPictures.h"
#include "framework/online/GameEngineKamcord.h"
#include "framework/online/GameEngineStatistics.h"
#include "framework/widgets/GameEngineAlertBox.h"
#include "platform/audio/AVAudioPlayer.h"
#include "platform/display/DisplayConnection.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Quit.h"

namespace {

std::chrono::milliseconds gDiskPatience = GameEngineAppDelegate::kDiskPatience;

// The quit's box: "Quit without saving" is its cancel button (0), then "Try again".
constexpr int kTryAgain = 1;

// A disk that stops answering (a frozen file system, a hung network folder) holds the quit in its
// wait for the writes: the player hears why, and how to end it, once a quit; each such wait is one a
// signal ends.
void sayWhenTheDiskHoldsTheQuit(bool& said) {
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> writesDone = reached->get_future();
    if (!GameEngineStorage::handToWriter([reached] { reached->set_value(); })) return;  // no writer
    if (writesDone.wait_for(gDiskPatience) == std::future_status::ready) return;
    // From here a terminate signal ends the process at once (the run loop's handler), as the line says,
    // until the disk answers.
    platform::setQuitWaitsForTheDisk(true);
    if (said) return;
    said = true;
    QNLog("GameEngineAppDelegate: the quit waits for the disk to save the progress (send the signal again to end it "
          "now: SIGTERM, SIGINT or SIGHUP; each file is left whole)");
}

}  // namespace

void GameEngineAppDelegate::setDiskPatience(std::chrono::milliseconds patience) { gDiskPatience = patience; }

void GameEngineAppDelegate::registerClass() {
    platform::registerApplicationDelegateClass("GameEngineAppDelegate",
                                               [] { return static_cast<NSObject*>(new GameEngineAppDelegate()); });
}

GameEngineAppDelegate::~GameEngineAppDelegate() {
    // A launch that never quit (tests) leaves the alerts drawn by nobody.
    GameEngineAlertBox::uninstall();
    if (_director) _director->release();
}

QNGLView* GameEngineAppDelegate::initializeOpenGL() {
    const CGRect bounds = _window ? _window->bounds() : CGRectZero;
    return QNGLView::viewWithFrame(bounds, kEAGLColorFormatRGB565, 0, false, nullptr, false, 0);
}

void GameEngineAppDelegate::applicationDidFinishLaunching(UIApplication* application) {
    GameEngineBase::sanityCheck();
    gameEngineTraceLaunch("sanityCheck");

    GameEngineDevice::Instance();
    gameEngineTraceLaunch("GameEngineDevice");

    auto* window = new UIWindow();
    window->initWithFrame(UIScreen::mainScreen().bounds());
    _window = Ref<UIWindow>::adopt(window);
    gameEngineTraceLaunch("window");

    QNGLView* glView = initializeOpenGL();
    if (glView) glView->setMultipleTouchEnabled(true);
    gameEngineTraceLaunch("initializeOpenGL");

    _director = static_cast<QNDirectorIOS*>(QNDirector::sharedDirector());
    _director->setWantsFullScreenLayout(true);
    _director->setDisplayStats(false);
    _director->setAnimationInterval(1.0 / 60);
    _director->setView(glView);
    _director->setDepthTest(false);
    _director->setProjection(QNDirectorProjectionOrthographic);
    // Alerts are drawn in the game's own scene from here on, those the services show as they start too.
    GameEngineAlertBox::install();
    gameEngineTraceLaunch("director");

    glGetError();

    if (!gameEngineDevice->isIPad()) _director->enableRetinaDisplay(true);
    gameEngineTraceLaunch("enableRetinaDisplay");

    QNTexture2D::setDefaultAlphaPixelFormat(kQNTexture2DPixelFormat_RGBA8888);
    QNFileUtils* fileUtils = QNFileUtils::sharedFileUtils();
    fileUtils->setEnableFallbackSuffixes(false);
    fileUtils->setiPhoneRetinaDisplaySuffix("-hd");
    fileUtils->setiPadSuffix("-hd");
    fileUtils->setiPadRetinaDisplaySuffix("-hd");
    QNTexture2D::PVRImagesHavePremultipliedAlpha(true);
    gameEngineTraceLaunch("textureAndFileDefaults");

    auto* controller = new GameEngineRootViewController();
    controller->initWithRootViewController(_director);
    _viewController = Ref<GameEngineRootViewController>::adopt(controller);
    controller->setNavigationBarHidden(true);
    _director->setDelegate(controller);
    _window->setRootViewController(controller);
    gameEngineTraceLaunch("rootViewController");

    GameEngineKamcord* kamcord = GameEngineKamcord::Instance();
    if (kamcord->isAvailable()) kamcord->initializeWithView(controller->view(), _window);

    if (application) {
        application->setApplicationIconBadgeNumber(0);
        application->cancelAllLocalNotifications();
    }

    GameEngineBase::Instance();
    gameEngineTraceLaunch("registry");

    if (gameEngineAppConfig) gameEngineAppConfig->registerObserver(this);

    if (application) application->setIdleTimerDisabled(true);

    _window->makeKeyAndVisible();
    gameEngineTraceLaunch("makeKeyAndVisible");
}

void GameEngineAppDelegate::applicationWillResignActive(UIApplication*) {
    if (gameEngineStatistics) gameEngineStatistics->applicationWillResignActive();
    GameEngineKamcord::Instance()->pauseRecording();
    if (_director) _director->pause();
    if (gameEngineStorage) gameEngineStorage->save();
}

void GameEngineAppDelegate::applicationDidBecomeActive(UIApplication* application) {
    if (application) {
        application->setApplicationIconBadgeNumber(0);
        application->cancelAllLocalNotifications();
    }
    if (gameEngineStatistics) gameEngineStatistics->updateStatistics();
    if (gameEngineAudio) gameEngineAudio->applicationDidBecomeActive();
    GameEngineKamcord::Instance()->resumeRecording();
    if (_director) _director->resume();
    if (gameEngine) gameEngine->applicationDidBecomeActive();
}

void GameEngineAppDelegate::applicationDidReceiveMemoryWarning(UIApplication*) {
    if (_director) _director->purgeCachedData();
}

void GameEngineAppDelegate::applicationDidEnterBackground(UIApplication*) {
    if (gameEngineCrashHandler) gameEngineCrashHandler->markAsCleanShutdown();
    if (_director) _director->stopAnimation();
}

void GameEngineAppDelegate::applicationWillEnterForeground(UIApplication*) {
    if (gameEngineCrashHandler) gameEngineCrashHandler->markAsCrashStart();
    if (gameEngineAppConfig) gameEngineAppConfig->downloadConfiguration();
    if (_director) _director->startAnimation();
}

void GameEngineAppDelegate::applicationWillTerminate(UIApplication*) {
    // The workers stop before anything they touch or post to goes: the configuration's reading, the
    // downloaded pictures' disk work, the music's streaming (the sound stack goes below).
    if (gameEngineAppConfig) gameEngineAppConfig->stopReading();
    GameEngineDownloadedPictures::destroyShared();
    AVAudioPlayer::stopStreaming();
    // The session's play time is kept with the rest of it.
    if (gameEngineStatistics) gameEngineStatistics->updatePlayTime();
    saveAtQuit();
}

void GameEngineAppDelegate::saveAtQuit() {
    // The frame loop is over: the session's writes are waited for, so a quit loses none of them.
    GameEngineStorage* store = gameEngineStorage;
    GameEngineStorage::SaveOutcome outcome = store ? store->save() : GameEngineStorage::SaveOutcome{};
    sayWhenTheDiskHoldsTheQuit(_saidTheDiskHolds);
    GameEngineStorage::finishWrites();
    platform::setQuitWaitsForTheDisk(false);  // the disk answered
    if (outcome.kind == GameEngineStorage::SaveOutcome::Kind::Pending) outcome = store->lastSaveOutcome();
    // A verdict that never came (the writer stopped under it) saved nothing either.
    if (outcome.kind == GameEngineStorage::SaveOutcome::Kind::Pending)
        outcome = {GameEngineStorage::SaveOutcome::Kind::Refused, "the saves had stopped for the quit", 0};
    _quitSave = outcome;
    if (outcome.nothingLost()) {
        endQuit(QuitSave::Saved);
        return;
    }
    if (!UIAlertView::playerCanAnswer()) {
        endQuit(QuitSave::NotSavedUnseen);
        return;
    }
    // The player decides; the loop turns for the box meanwhile, and the game under it stands still. Try
    // again is offered only where it may land.
    const bool retry = outcome.mayLandIfTriedAgain();
    QNLog("GameEngineAppDelegate: the quit's save failed (%s): the player is %s", outcome.why.c_str(),
          retry ? "asked to try again or quit without saving" : "told, and the quit ends unsaved at the answer");
    if (_director) {
        _director->scheduler()->pauseAllTargets();
        // The box is drawn whatever the director was doing: the background stopped its frames, and a
        // window minimised, closed and restored would show nothing.
        if (!_director->isAnimating()) _director->startAnimation();
    }
    platform::setQuitWaitsForPlayer(true);
    _quitBox = UIAlertView::alertViewWithTitle("Progress not saved",
                                               "Your progress could not be saved: " + outcome.why + ".", this,
                                               "Quit without saving",
                                               retry ? std::vector<std::string>{"Try again"} : std::vector<std::string>{});
    _quitBox->show();
}

void GameEngineAppDelegate::alertViewClickedButtonAtIndex(UIAlertView* alertView, int buttonIndex) {
    if (!_quitBox || alertView != _quitBox.get()) return;
    _quitBox = nullptr;
    if (buttonIndex == kTryAgain && !platform::DisplayConnection::lost()) {
        saveAtQuit();
        return;
    }
    // "Quit without saving", a close or a signal; with the display gone, nobody chose it.
    endQuit(platform::DisplayConnection::lost() ? QuitSave::NotSavedUnseen : QuitSave::NotSaved);
}

void GameEngineAppDelegate::endQuit(QuitSave how) {
    const std::string path = gameEngineStorage ? gameEngineStorage->dataFilePath() : std::string();
    if (how == QuitSave::NotSaved)
        QNLog("GameEngineAppDelegate: quit without saving: this session's progress was not written to %s (%s)",
              path.c_str(), _quitSave.why.c_str());
    if (gameEngineCrashHandler) {
        if (how == QuitSave::NotSavedUnseen) gameEngineCrashHandler->markAsUnsavedQuit();
        else gameEngineCrashHandler->markAsCleanShutdown();
    }
    sayWhenTheDiskHoldsTheQuit(_saidTheDiskHolds);
    GameEngineStorage::finishWrites();
    // Said once the note's write is done: only a note left tells the next start.
    if (how == QuitSave::NotSavedUnseen)
        QNLog("GameEngineAppDelegate: quit without saving: this session's progress was not written to %s (%s); %s",
              path.c_str(), _quitSave.why.c_str(),
              gameEngineCrashHandler && gameEngineCrashHandler->unsavedNoteLeft()
                  ? "the next start tells the player"
                  : "no note could be left for the next start");
    GameEngineStorage::stopWorkers();
    platform::setQuitWaitsForTheDisk(false);  // the disk answered
    // Nothing is drawn after the director: alerts from here on are only recorded.
    GameEngineAlertBox::uninstall();
    // Ending the director ends the texture cache, which stops its loader before the textures go.
    if (_director) _director->end();
    // The sound stack closes its device (OpenAL complains about one left open at exit).
    SimpleAudioEngine::end();
    platform::setQuitWaitsForPlayer(false);
}

void GameEngineAppDelegate::applicationSignificantTimeChange(UIApplication*) {
    if (_director) _director->setNextDeltaTimeZero(true);
}

void GameEngineAppDelegate::appConfigurationChanged() {
    UIApplication* application = UIApplication::sharedApplication();
    application->cancelAllLocalNotifications();

    const GameEngineConfigDigest* config = gameEngineAppConfig ? gameEngineAppConfig->digest() : nullptr;
    if (!config) return;
    const GameEngineConfigDigest::Notification& entry = config->notification;
    if (!entry.present || entry.disabled) return;

    GameEngineMisc* misc = gameEngineMisc ? gameEngineMisc : GameEngineMisc::Instance();
    const auto now = _now();
    const auto date = misc->getDateForDaysAtHourAndMinute(entry.days, entry.hour, entry.minute, now);
    if (date <= now) return;

    auto* notification = new UILocalNotification();
    Ref<UILocalNotification> held = Ref<UILocalNotification>::adopt(notification);
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    char when[48];
    std::strftime(when, sizeof when, "%m/%d/%y, %I:%M %p", &tm);
    // Said once a configuration, within its lines.
    platform::LogBudget& lines = *gameEngineAppConfig->lines().whole;
    lines.log("next notification at: %s", when);
    notification->setFireDate(date);
    notification->setTimeZone("");
    if (entry.alertBody) {
        notification->setAlertAction(entry.alertAction.value_or("Play"));
        notification->setAlertBody(*entry.alertBody);
    }
    if (entry.badge) notification->setApplicationIconBadgeNumber(*entry.badge);
    application->scheduleLocalNotification(notification, &lines);
}
