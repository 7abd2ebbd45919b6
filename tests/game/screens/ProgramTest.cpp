// The program itself, run headless through its real launch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestSupport.h"

#ifdef BRONDIX_BINARY
TEST(Program, HeadlessRunThroughTheLaunchExitsCleanly) {
    testsupport::TempDir documents;
    testsupport::TempDir out;
    const std::string log = out.file("log.txt");
    const std::string cmd = "BRONDIX_HEADLESS=1 BRONDIX_FRAMES=120 BRONDIX_DOCUMENTS='" + documents.path() + "' '" +
                            BRONDIX_BINARY + "' 2>'" + log + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << testsupport::readFile(log);
    const std::string text = testsupport::readFile(log);
    // The launch made the registry, and the program shut down cleanly: no crash marker left.
    EXPECT_NE(text.find("GameEngineBase: Using GameEngine version '1.2', appname 'Brondix'"), std::string::npos);
    EXPECT_FALSE(testsupport::readFile(documents.file("gamedata.plist")).empty());
    EXPECT_TRUE(testsupport::readFile(documents.file("running.dat")).empty());
}
#endif

#ifdef BRONDIX_BINARY
// Without a sound device the run says so once and nothing else about sound: no library chatter,
// none for each piece of music asked for, none at exit. With the system's own device (whatever
// this machine has) at most that one line.
TEST(Program, ARunWithoutSoundDeviceSaysSoOnce) {
    auto audioLines = [](const std::string& text) {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            for (const char* word : {"ALSA", "AL lib", "alc_", "audio", "sound", "OpenAL", "pulse", "jack"}) {
                if (line.find(word) != std::string::npos) {
                    lines.push_back(line);
                    break;
                }
            }
            start = end + 1;
        }
        return lines;
    };
    for (const char* drivers : {"ALSOFT_DRIVERS=nosuchdriver", "-u ALSOFT_DRIVERS"}) {
        SCOPED_TRACE(drivers);
        testsupport::TempDir documents;
        testsupport::TempDir out;
        const std::string log = out.file("log.txt");
        const std::string cmd = std::string("env -u ALSOFT_LOGLEVEL ") + drivers +
                                " BRONDIX_HEADLESS=1 BRONDIX_FRAMES=120 BRONDIX_DOCUMENTS='" + documents.path() +
                                "' '" + BRONDIX_BINARY + "' 2>'" + log + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << testsupport::readFile(log);
        const std::vector<std::string> lines = audioLines(testsupport::readFile(log));
        if (std::string(drivers) == "ALSOFT_DRIVERS=nosuchdriver") {
            EXPECT_EQ(lines, std::vector<std::string>{"brondix: no audio device: sound is off"});
        } else {
            EXPECT_LE(lines.size(), 1u) << testsupport::readFile(log);
            for (const std::string& line : lines) EXPECT_EQ(line, "brondix: no audio device: sound is off");
        }
    }
}
#endif
