// The replay-recording wrapper: who may record, and what reaches the recording client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/app/RegistryScope.h"
#include "framework/online/GameEngineAppConfig.h"
#include "framework/online/GameEngineKamcord.h"
#include "framework/services/GameEngineDevice.h"
#include "platform/app/UIViewController.h"
#include "support/TestSupport.h"

namespace {

using platform::PlistValue;

// Fake client that records, in order, each recording call the wrapper passes on, and keeps what
// setUp and setShareTexts received, so tests can check exactly what reaches the client.
class RecordingClient : public GameEngineKamcordClient {
public:
    bool supported = true;
    bool paused = false;
    std::vector<std::string> calls;
    std::string key, secret, appName;
    GameEngineKamcordShareTexts texts;
    // Stored without ownership; delegate() hands back whatever setDelegate last gave.
    GameEngineKamcordDelegate* heldDelegate = nullptr;

    bool isSupported() override { return supported; }
    void setUp(const std::string& k, const std::string& s, const std::string& name, UIViewController*) override {
        key = k, secret = s, appName = name;
        calls.push_back("setUp");
    }
    void setDelegate(GameEngineKamcordDelegate* d) override { heldDelegate = d; }
    GameEngineKamcordDelegate* delegate() override { return heldDelegate; }
    void setShareTexts(const GameEngineKamcordShareTexts& t) override { texts = t; }
    void startRecording() override { calls.push_back("start"); }
    // The paused flag is what isPaused reports, so the wrapper can see a paused recording and
    // resume it before stopping.
    void pauseRecording() override {
        paused = true;
        calls.push_back("pause");
    }
    void resumeRecording() override {
        paused = false;
        calls.push_back("resume");
    }
    void stopRecording() override { calls.push_back("stop"); }
    bool isPaused() override { return paused; }
    void showView() override { calls.push_back("view"); }
};

class KamcordTest : public ::testing::Test {
protected:
    // Each test gets a fresh client on the shared wrapper; TearDown detaches the delegate and the
    // client before releasing it, so the singleton keeps no pointer to a released client into the
    // next test.
    void SetUp() override {
        client = new RecordingClient();
        kamcord->setClient(client);
    }
    void TearDown() override {
        kamcord->setDelegate(nullptr);
        kamcord->setClient(nullptr);
        client->release();
    }
    // A device of this performance class (machine strings of the device table).
    static void deviceOfClass(int performance) {
        // The index is the performance class (1 to 4 in the cases); the assertion confirms the
        // device reports that class, so a changed device table fails here rather than in the
        // expectations.
        static const char* const machines[] = {"", "iPhone2,1", "iPhone3,1", "iPhone4,1", "iPhone6,1"};
        if (gameEngineDevice) gameEngineDevice->release();
        gameEngineDevice = new GameEngineDevice();
        gameEngineDevice->initWithProfile(platform::currentDeviceProfile(), machines[performance]);
        ASSERT_EQ(gameEngineDevice->devicePerformance(), static_cast<uint32_t>(performance));
    }

    testsupport::RegistryScope registry;
    // The shared instance, so its client, delegate and answers carry over between tests unless
    // reset.
    GameEngineKamcord* kamcord = GameEngineKamcord::Instance();
    RecordingClient* client = nullptr;
};

TEST_F(KamcordTest, WhoMayRecord) {
    const struct {
        int performance;
        // The value -1 is a real rule value; only -2 leaves the key out.
        int disableFor, enableFor;  // -2: key absent
        bool configured, enabled;
    } cases[] = {
        {1, -2, -2, false, false}, {2, -2, -2, false, false}, {3, -2, -2, false, true}, {4, -2, -2, false, true},
        {3, 3, -2, true, false},   {2, -2, 2, true, true},    {4, 4, 4, true, true},    {4, -1, -2, true, false},
        {3, 2, -2, true, true},    {1, -2, 2, true, false},
    };
    // The four unconfigured cases run first and see no rules: classes 1 and 2 are off, 3 and 4 on.
    // Each configured case downloads a whole new configuration that replaces the last one.
    // DisableFor 3 turns class 3 off, EnableFor 2 turns class 2 on, DisableFor 2 leaves class 3
    // on, and EnableFor 2 does not reach class 1.
    for (const auto& c : cases) {
        deviceOfClass(c.performance);
        if (c.configured) {
            auto rules = PlistValue::makeDict();
            if (c.disableFor != -2) rules.set("DisableFor", c.disableFor);
            if (c.enableFor != -2) rules.set("EnableFor", c.enableFor);
            auto config = PlistValue::makeDict();
            config.set("Kamcord", rules);
            GameEngineAppConfig::Instance()->configurationDownloaded(config);
        }
        EXPECT_EQ(kamcord->isEnabled(), c.enabled)
            << "class " << c.performance << " disable " << c.disableFor << " enable " << c.enableFor;
    }
    // Without the client's support nothing is on, and the answer is kept.
    client->supported = false;
    // Setting the client again makes the wrapper ask isSupported anew. Supported is set back to
    // true afterwards, yet the following calls still fail and none reaches the client, so the
    // false answer is kept.
    kamcord->setClient(client);
    EXPECT_FALSE(kamcord->isEnabled());
    client->supported = true;
    EXPECT_FALSE(kamcord->isAvailable());
    EXPECT_FALSE(kamcord->startRecording());
    EXPECT_FALSE(kamcord->showRecordingView());
    kamcord->setDelegate(nullptr);
    EXPECT_EQ(kamcord->getDelegate(), nullptr);
    EXPECT_TRUE(client->calls.empty());
}

TEST_F(KamcordTest, RecordingLifeCycle) {
    deviceOfClass(4);
    // With no recording started, pause, resume and stop never reach the client.
    kamcord->pauseRecording();  // before any start
    kamcord->resumeRecording();
    kamcord->stopRecording();
    EXPECT_TRUE(client->calls.empty());

    testsupport::LogCapture log;
    ASSERT_TRUE(kamcord->startRecording());
    EXPECT_TRUE(kamcord->isRecording());
    kamcord->pauseRecording();
    kamcord->stopRecordingAndDiscardVideo();  // a paused recording resumes, then stops
    EXPECT_FALSE(kamcord->isRecording());
    // A pause after the stop is ignored, so the recorded calls end at "stop". The resume issued
    // while discarding produces no log line of its own.
    kamcord->pauseRecording();
    EXPECT_EQ(client->calls, (std::vector<std::string>{"start", "pause", "resume", "stop"}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"start video", "pause video", "stop video"}));

    EXPECT_TRUE(kamcord->showRecordingView());
    EXPECT_EQ(client->calls.back(), "view");
}

TEST_F(KamcordTest, SetUpKeepsTheCredentialsOutOfTheLog) {
    setenv("BRONDIX_KAMCORD_KEY", "key-0123456789", 1);
    setenv("BRONDIX_KAMCORD_SECRET", "secret-0123456789", 1);
    testsupport::LogCapture log;
    kamcord->initializeWithView(nullptr, nullptr);
    GameEngineAppConfig::Instance()->configurationDownloaded(PlistValue::makeDict());
    // The variables are removed only after initialization and the configuration download have both
    // run, so whichever of them reads the credentials still sees them.
    unsetenv("BRONDIX_KAMCORD_KEY");
    unsetenv("BRONDIX_KAMCORD_SECRET");
    EXPECT_EQ(client->key, "key-0123456789");
    EXPECT_EQ(client->secret, "secret-0123456789");
    EXPECT_EQ(client->appName, "Brondix");
    // Each credential ends in the same digit run, so a single search over every captured line
    // covers both.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("0123456789"), std::string::npos) << line;
    }
    EXPECT_EQ(client->texts.title, "Brondix - Replay");
    EXPECT_EQ(client->texts.socialDescription, "Brondix, now available for iPhone, iPod, iPad and Android!");

    kamcord->setMessageText("Brondix - Japan 2 / Spain 1");
    EXPECT_EQ(client->texts.title, "Brondix - Japan 2 / Spain 1");
    GameEngineKamcordDelegate delegate;
    kamcord->setDelegate(&delegate);
    EXPECT_EQ(kamcord->getDelegate(), &delegate);
}

}  // namespace
