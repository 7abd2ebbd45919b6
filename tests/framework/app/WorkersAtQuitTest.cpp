// A quit while each worker is busy and has answers waiting on the main queue: its owner stops it
// (the thread is gone), and what it posted finds nothing freed and does nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/textures/QNFileUtils.h"
#include "engine/textures/QNTexture2D.h"
#include "engine/textures/QNTextureCache.h"
#include "framework/app/GameEngineAppDelegate.h"
#include "framework/app/RegistryScope.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineDownload.h"
#include "framework/online/GameEngineDownloadedPictures.h"
#include "platform/audio/AVAudioPlayer.h"
#include "platform/audio/AudioDevice.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Quit.h"
#include "platform/foundation/TaskQueue.h"
#include "platform/net/IOPump.h"
#include "support/GLTestContext.h"
#include "support/HttpTestServer.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

namespace {

using platform::MainThreadQueue;
using platform::PlistValue;

constexpr double kPatience = 20;

// Until the worker's answer is on the main queue; the queue itself is not run.
bool awaitPosted() {
    return platform::IOPump::shared().pumpUntil([] { return MainThreadQueue::shared().pendingCount() > 0; },
                                                kPatience);
}

struct Heard : NSObject, GameEngineDownloadDelegate {
    void downloadFinished(GameEngineDownload*) override { ++calls; }
    int calls = 0;
};

// A second of 8 kHz mono silence.
std::string silentWav() {
    const uint32_t samples = 8000, data = samples * 2;
    std::string out;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out += char(v >> (8 * i)); };
    auto u16 = [&](uint16_t v) { out += char(v), out += char(v >> 8); };
    out += "RIFF";
    u32(36 + data);
    out += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
    out += "data";
    u32(data);
    return out + std::string(data, '\0');
}

struct Row {
    const char* worker;
    const char* thread;  // its name as the system shows it
    // Sets the worker to work, until it has posted to the main thread; false when it could not.
    std::function<bool()> busy;
    std::function<void()> stop;
    // Whether a posted answer reached what it was for after the stop.
    std::function<bool()> ranLate;
};

}  // namespace

TEST(WorkersAtQuit, EachOwnerStopsItsBusyWorkerAndWhatItPostedDoesNothing) {
    testsupport::RegistryScope registry;
    testsupport::LogCapture log;
    testsupport::TempDir documents, bundle;
    testsupport::ScopedEnv env("BRONDIX_DOCUMENTS", documents.path().c_str());
    testsupport::HttpTestServer server;
    const std::string body = platform::serializePlist(PlistValue(PlistValue::Dict{{"Ads", PlistValue::makeDict()}}));
    server.set("/cfg/appconfig_v1.0.plist", {200, body, {}, false});
    testsupport::ScopedEnv address("BRONDIX_APPCONFIG_URL", server.url("/cfg/").c_str());

    GameEngineAppConfig* config = nullptr;
    auto heard = Ref<Heard>::adopt(new Heard());
    bool loaded = false;
    Ref<AVAudioPlayer> player;

    const std::vector<Row> rows = {
        {"downloaded pictures", "pictures",
         [&] {
             GameEngineDownloadedPictures& pictures = GameEngineDownloadedPictures::shared();
             pictures.setBudgetBytes(1000);
             // Each one past the budget: refused on the store's thread, told on the main thread.
             for (int i = 0; i < 64; ++i)
                 pictures.download(server.url("/p.png"), "p" + std::to_string(i) + ".png", heard.get(), 2000);
             pictures.waitUntilIdle();
             for (int i = 0; i < 8; ++i) pictures.open();  // work still under way at the stop
             return MainThreadQueue::shared().pendingCount() > 0;
         },
         [] { GameEngineDownloadedPictures::destroyShared(); },
         [&] { return heard->calls != 0; }},
        {"texture loader", "texture loader",
         [&] {
             if (!testsupport::ensureGLContext()) return false;
             testsupport::writeSolidPng(bundle.file("Late.png"), 4, 4, 255, 0, 0, 255);
             QNFileUtils::sharedFileUtils()->setBundle(bundle.path());
             QNFileUtils::sharedFileUtils()->purgeCachedEntries();
             QNTextureCache::sharedTextureCache()->addImageAsync("Late.png", [&](QNTexture2D*) { loaded = true; });
             return awaitPosted();
         },
         [] {
             QNTextureCache::purgeSharedTextureCache();
             QNFileUtils::sharedFileUtils()->setBundle(platform::bundlePath());
             QNFileUtils::sharedFileUtils()->purgeCachedEntries();
         },
         [&] { return loaded; }},
        {"audio open", "audio open",
         [] {
             platform::setAudioDeviceOpener(std::make_shared<platform::LoopbackAudioDeviceOpener>(8000));
             platform::AudioDevice::openInBackground();
             return true;
         },
         [] {
             platform::AudioDevice::dropBackgroundOpen();
             platform::setAudioDeviceOpener(nullptr);
         },
         [] { return platform::AudioDevice::current() != nullptr; }},
        {"music streaming", "music stream",
         [&] {
             platform::setAudioDeviceOpener(std::make_shared<platform::LoopbackAudioDeviceOpener>(8000));
             AVAudioPlayer::setManualStreaming(false);
             testsupport::writeFile(documents.path() + "/music.wav", silentWav());
             player = Ref<AVAudioPlayer>::adopt(new AVAudioPlayer());
             std::string error;
             return player->initWithContentsOfFile(documents.path() + "/music.wav", &error) && player->play();
         },
         [] { AVAudioPlayer::stopStreaming(); },
         [&] {
             player->stop();
             player = nullptr;
             platform::setAudioDeviceOpener(nullptr);
             return false;
         }},
        {"configuration reading, stopped at quit", "appconfig",
         [&] {
             config = new GameEngineAppConfig();
             config->init();
             config->downloadConfiguration();
             return awaitPosted();
         },
         [&] { config->stopReading(); },
         [&] {
             const bool took = config->appConfig() != nullptr;
             config->release();
             return took;
         }},
        {"configuration reading, owner destroyed", "appconfig",
         [&] {
             config = new GameEngineAppConfig();
             config->init();
             config->downloadConfiguration();
             return awaitPosted();
         },
         [&] { config->release(); },
         [] { return false; }},
    };

    // Owners an earlier test left (a configuration its download still holds) keep their threads:
    // each row counts only its own. The single ones start afresh.
    GameEngineDownloadedPictures::destroyShared();
    QNTextureCache::purgeSharedTextureCache();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.worker);
        MainThreadQueue::shared().runPending();
        const size_t before = testsupport::threadsNamed(row.thread);
        {
            NSAutoreleasePool pool;  // what the start made goes, leaving the owner's own references
            ASSERT_TRUE(row.busy());
        }
        row.stop();
        EXPECT_EQ(testsupport::threadsNamed(row.thread, before), before);
        MainThreadQueue::shared().runPending();
        EXPECT_FALSE(row.ranLate());
    }
    platform::IOPump::shared().pumpUntil([] { return platform::IOPump::shared().activeTransfers() == 0; }, kPatience);
    MainThreadQueue::shared().runPending();
}

// Once the quit has begun no owner starts its thread: nothing after the quit would stop it before
// the process's static destructors free what it touches. What would have needed one is dropped.
TEST(WorkersAtQuit, AfterTheQuitHasBegunNoOwnerStartsAThread) {
    testsupport::TempDir documents, bundle;
    testsupport::ScopedEnv env("BRONDIX_DOCUMENTS", documents.path().c_str());
    ASSERT_NE(testsupport::ensureGLContext(), nullptr);
    testsupport::writeSolidPng(bundle.file("Late.png"), 4, 4, 255, 0, 0, 255);
    testsupport::writeSolidPng(documents.file("picture.png"), 4, 4, 0, 255, 0, 255);
    testsupport::writeFile(documents.path() + "/music.wav", silentWav());
    QNFileUtils::sharedFileUtils()->setBundle(bundle.path());
    QNFileUtils::sharedFileUtils()->purgeCachedEntries();
    platform::setAudioDeviceOpener(std::make_shared<platform::LoopbackAudioDeviceOpener>(8000));
    AVAudioPlayer::setManualStreaming(false);
    AVAudioPlayer::stopStreaming();
    QNTextureCache::purgeSharedTextureCache();
    int reported = 0;
    Ref<AVAudioPlayer> player;

    struct Start {
        const char* what;
        const char* thread;
        std::function<void()> start;
    };
    const std::vector<Start> starts = {
        {"a picture of the game's", "texture loader",
         [&] { QNTextureCache::sharedTextureCache()->addImageAsync("Late.png", [&](QNTexture2D*) { ++reported; }); }},
        {"a picture from outside", "texture loader",
         [&] {
             QNTextureCache::sharedTextureCache()->addOutsideImageAsync(
                 documents.file("picture.png"), "", false,
                 [&](const QNTextureCache::OutsideLoad&) { ++reported; });
         }},
        {"a refusal to remember", "texture loader",
         [&] {
             QNTextureCache::sharedTextureCache()->rememberRefusedAddress(documents.file("big.png"),
                                                                          "http://127.0.0.1:9/big.png", "too large");
         }},
        {"a picture decoded ahead", "decode ahead",
         [&] { QNTextureCache::sharedTextureCache()->decodeAhead("Late.png"); }},
        {"music", "music stream",
         [&] {
             player = Ref<AVAudioPlayer>::adopt(new AVAudioPlayer());
             std::string error;
             ASSERT_TRUE(player->initWithContentsOfFile(documents.path() + "/music.wav", &error)) << error;
             player->play();
         }},
        // Its end at the quit let it go; asked for again, it is made again, and works without a thread.
        {"the pictures' store made again after its end", "pictures",
         [&] {
             GameEngineDownloadedPictures::destroyShared();
             GameEngineDownloadedPictures::shared().open();
             GameEngineDownloadedPictures::shared().keepOnly({"a.png"});
         }},
    };
    for (const Start& row : starts) {
        SCOPED_TRACE(row.what);
        const size_t before = testsupport::threadsNamedNow(row.thread);
        platform::setQuitHasBegun(true);
        row.start();
        EXPECT_LE(testsupport::threadsNamedNow(row.thread), before);
        platform::setQuitHasBegun(false);
        QNTextureCache::purgeSharedTextureCache();
        GameEngineDownloadedPictures::destroyShared();
        MainThreadQueue::shared().runPending();
    }
    EXPECT_EQ(reported, 0);
    player->stop();
    player = nullptr;
    AVAudioPlayer::stopStreaming();
    platform::setAudioDeviceOpener(nullptr);
    QNFileUtils::sharedFileUtils()->setBundle(platform::bundlePath());
    QNFileUtils::sharedFileUtils()->purgeCachedEntries();
}

// A quit held by a disk that stops answering says so, once, and still waits for the writes: from the
// line until the disk answers, a terminate signal is what ends it (the run loop's handler reads it).
TEST(WorkersAtQuit, AQuitHeldByTheDiskSaysSo) {
    testsupport::RegistryScope registry;
    struct Lines {
        std::mutex mutex;
        std::condition_variable said;
        std::vector<std::string> lines;
        static void sink(const std::string& line, void* ctx) {
            auto* self = static_cast<Lines*>(ctx);
            std::lock_guard<std::mutex> lock(self->mutex);
            self->lines.push_back(line);
            self->said.notify_all();
        }
    } log;
    const std::string waits = "the quit waits for the disk";
    GameEngineAppDelegate::setDiskPatience(std::chrono::milliseconds(0));
    auto delegate = Ref<GameEngineAppDelegate>::adopt(new GameEngineAppDelegate());
    // The disk answers once the quit has said it waits; a hang ends after a long while.
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    bool written = false;
    GameEngineStorage::handToWriter([answered, &written] {
        answered.wait();
        written = true;
    });
    bool signalEndsItWhenSaid = false;
    std::thread disk([&] {
        std::unique_lock<std::mutex> lock(log.mutex);
        log.said.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::any_of(log.lines.begin(), log.lines.end(),
                               [&](const std::string& l) { return l.find(waits) != std::string::npos; });
        });
        signalEndsItWhenSaid = platform::quitWaitsForTheDisk();
        answer.set_value();
    });
    platform::setQuitHasBegun(true);
    platform::setLogSink(&Lines::sink, &log);
    delegate->applicationWillTerminate(UIApplication::sharedApplication());
    platform::setLogSink(nullptr, nullptr);
    disk.join();
    GameEngineAppDelegate::setDiskPatience(GameEngineAppDelegate::kDiskPatience);
    EXPECT_TRUE(written);
    EXPECT_TRUE(signalEndsItWhenSaid);
    EXPECT_FALSE(platform::quitWaitsForTheDisk()) << "the disk answered";
    platform::setQuitHasBegun(false);
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [&](const std::string& l) { return l.find(waits) != std::string::npos; }),
              1);
}

// A disk that answers the save and stops again for the writes after it (the crash mark's) holds the
// quit again: a terminate signal ends that wait too, though the line was said only once.
TEST(WorkersAtQuit, ADiskThatStopsAgainLetsASignalEndTheQuitAgain) {
    testsupport::RegistryScope registry;
    gameEngineCrashHandler = new GameEngineCrashHandler();  // released by the scope
    struct Disk {
        std::mutex mutex;
        std::condition_variable changed;
        int waitsSaid = 0;
        bool markHeld = false;  // the crash mark's write is under way, and holds
        bool answered[2] = {false, false};
        static void sink(const std::string& line, void* ctx) {
            auto* self = static_cast<Disk*>(ctx);
            std::unique_lock<std::mutex> lock(self->mutex);
            if (line.find("the quit waits for the disk") != std::string::npos) ++self->waitsSaid;
            if (line.find("crash mark") == std::string::npos) return;
            // On the writer: the mark's write hangs until answered.
            self->markHeld = true;
            self->changed.notify_all();
            self->changed.wait_for(lock, std::chrono::seconds(30), [&] { return self->answered[1]; });
        }
    } disk;
    GameEngineAppDelegate::setDiskPatience(std::chrono::milliseconds(0));
    auto delegate = Ref<GameEngineAppDelegate>::adopt(new GameEngineAppDelegate());
    GameEngineStorage::handToWriter([&disk] {
        std::unique_lock<std::mutex> lock(disk.mutex);
        disk.changed.wait_for(lock, std::chrono::seconds(30), [&] { return disk.answered[0]; });
    });
    bool signalEndsItFirst = false, signalEndsItAgain = false;
    std::thread answering([&] {
        auto until = [](const std::function<bool()>& done) {
            for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                 !done() && std::chrono::steady_clock::now() < end;)
                std::this_thread::yield();
            return done();
        };
        signalEndsItFirst = until([] { return platform::quitWaitsForTheDisk(); });
        {
            std::lock_guard<std::mutex> lock(disk.mutex);
            disk.answered[0] = true;
        }
        disk.changed.notify_all();
        {
            std::unique_lock<std::mutex> lock(disk.mutex);
            disk.changed.wait_for(lock, std::chrono::seconds(30), [&] { return disk.markHeld; });
        }
        signalEndsItAgain = until([] { return platform::quitWaitsForTheDisk(); });
        {
            std::lock_guard<std::mutex> lock(disk.mutex);
            disk.answered[1] = true;
        }
        disk.changed.notify_all();
    });
    platform::setQuitHasBegun(true);
    platform::setLogSink(&Disk::sink, &disk);
    delegate->applicationWillTerminate(UIApplication::sharedApplication());
    platform::setLogSink(nullptr, nullptr);
    answering.join();
    GameEngineAppDelegate::setDiskPatience(GameEngineAppDelegate::kDiskPatience);
    EXPECT_TRUE(signalEndsItFirst);
    EXPECT_TRUE(signalEndsItAgain) << "the second wait for the disk was not said to the signals";
    EXPECT_FALSE(platform::quitWaitsForTheDisk()) << "the disk answered";
    platform::setQuitHasBegun(false);
    EXPECT_EQ(disk.waitsSaid, 1);
    GameEngineStorage::startWorkers();
}
