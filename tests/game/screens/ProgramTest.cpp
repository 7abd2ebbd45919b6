// The program itself, run headless through its real launch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/screens/ProgramRun.h"
#include "support/TestSupport.h"

#ifdef BRONDIX_BINARY
// Starts the built program as its own process, headless, for 120 frames, with a fresh documents
// folder; only its standard error goes to the log, so every text checked below must reach standard
// error.
TEST(Program, HeadlessRunThroughTheLaunchExitsCleanly) {
    testsupport::TempDir documents;
    testsupport::TempDir out;
    const std::string log = out.file("log.txt");
    const std::string cmd = "BRONDIX_HEADLESS=1 BRONDIX_UNSEEN_FRAMES=skip BRONDIX_FRAMES=120 BRONDIX_DOCUMENTS='" + documents.path() + "' '" +
                            BRONDIX_BINARY + "' 2>'" + log + "'";
    // A nonzero exit ends the test here, with the whole log printed, before any file is read.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << testsupport::readFile(log);
    const std::string text = testsupport::readFile(log);
    // The launch made the registry, and the program shut down cleanly: no crash marker left.
    EXPECT_NE(text.find("GameEngineBase: Using GameEngine version '1.2', appname 'Brondix'"), std::string::npos);
    // The run must have written its stored data, and the crash marker must hold nothing at exit.
    EXPECT_FALSE(testsupport::readFile(documents.file("gamedata.plist")).empty());
    EXPECT_TRUE(testsupport::readFile(documents.file("running.dat")).empty());
}
#endif

#ifdef BRONDIX_BINARY
// Without a sound device the run says so once and nothing else about sound: no library chatter,
// none for each piece of music asked for, none at exit. With the system's own device (whatever
// this machine has) at most that one line.
TEST(Program, ARunWithoutSoundDeviceSaysSoOnce) {
    // Splits the text at each newline, a last line without one included, and keeps each line that
    // holds any listed word; the break keeps a line once even when it holds two words. For
    // "x\nALSA y\n" only "ALSA y" is kept. The match is case-sensitive.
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
    // The first setting names a driver the sound library cannot have; the second removes the
    // variable, so the library picks this machine's own device. The lane index picks the setting.
    const char* const driverSettings[] = {"ALSOFT_DRIVERS=nosuchdriver", "-u ALSOFT_DRIVERS"};
    programrun::sideBySide(2, [&](size_t i) {
        const char* drivers = driverSettings[i];
        SCOPED_TRACE(drivers);
        testsupport::TempDir documents;
        testsupport::TempDir out;
        const std::string log = out.file("log.txt");
        // The log level is removed so the library's default output is what gets counted, whatever
        // the caller's environment sets.
        const std::string cmd = std::string("env -u ALSOFT_LOGLEVEL ") + drivers +
                                " BRONDIX_HEADLESS=1 BRONDIX_UNSEEN_FRAMES=skip BRONDIX_FRAMES=120 BRONDIX_DOCUMENTS='" + documents.path() +
                                "' '" + BRONDIX_BINARY + "' 2>'" + log + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << testsupport::readFile(log);
        const std::vector<std::string> lines = audioLines(testsupport::readFile(log));
        if (std::string(drivers) == "ALSOFT_DRIVERS=nosuchdriver") {
            EXPECT_EQ(lines, std::vector<std::string>{"brondix: no audio device: sound is off"});
        } else {
            // The machine may or may not offer a working device, so zero or one line passes.
            EXPECT_LE(lines.size(), 1u) << testsupport::readFile(log);
            for (const std::string& line : lines) EXPECT_EQ(line, "brondix: no audio device: sound is off");
        }
    });
}
#endif

#ifdef BRONDIX_BINARY
namespace {

// A copy of the game's resource folder (links to the real files) in which one file is damaged:
// emptied, cut, zeroed or missing. A missing picture goes with its device variant.
void makeDamagedBundle(const std::string& folder, const std::string& name, const std::string& damage) {
    namespace fs = std::filesystem;
    // The resource folder sits beside the binary.
    const fs::path resources = fs::path(BRONDIX_BINARY).parent_path() / "Resources";
    // Splits at the last dot, so the name must have one: "MenuStart_Logo.png" gives
    // "MenuStart_Logo" and ".png", and its device variant "MenuStart_Logo-hd.png".
    const std::string stem = name.substr(0, name.rfind('.')), ext = name.substr(name.rfind('.'));
    for (const fs::directory_entry& entry : fs::directory_iterator(resources)) {
        const std::string file = entry.path().filename().string();
        // Every other file is linked, not copied; the damaged one is left out so it can be written
        // fresh below.
        if (file == name || (damage == "missing" && file == stem + "-hd" + ext)) continue;
        fs::create_symlink(entry.path(), fs::path(folder) / file);
    }
    if (damage == "missing") return;
    const std::string whole = testsupport::readFile((resources / name).string());
    std::string bytes;
    // "empty" matches none of these branches, so an empty file is written.
    if (damage == "zeroed") bytes.assign(whole.size(), '\0');
    if (damage == "cut") bytes = whole.substr(0, whole.size() / 2);
    // With no newline, find gives npos and npos + 1 wraps to 0, leaving nothing.
    if (damage == "info") bytes = whole.substr(0, whole.find('\n') + 1);  // only the first line
    testsupport::writeFile(folder + "/" + name, bytes);
}

// Runs the program on the given resource folder with the library's null sound driver and fresh
// documents; a failed exit is reported but the log is still returned for further checks.
std::string runHeadless(const std::string& bundle, int frames) {
    testsupport::TempDir documents;
    testsupport::TempDir out;
    const std::string log = out.file("log.txt");
    const std::string cmd = "ALSOFT_DRIVERS=null BRONDIX_HEADLESS=1 BRONDIX_UNSEEN_FRAMES=skip BRONDIX_FRAMES=" + std::to_string(frames) +
                            " BRONDIX_RESOURCES='" + bundle + "' BRONDIX_DOCUMENTS='" + documents.path() + "' '" +
                            BRONDIX_BINARY + "' 2>'" + log + "'";
    const int status = std::system(cmd.c_str());
    std::string text = testsupport::readFile(log);
    EXPECT_EQ(status, 0) << text;
    return text;
}

// Same splitting as above; an empty needle matches every line.
std::vector<std::string> linesWith(const std::string& text, const std::string& needle) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find(needle) != std::string::npos) found.push_back(line);
        start = end + 1;
    }
    return found;
}

}  // namespace

// Every damaged file of the bundle gives one line that names the file read and what is wrong,
// however often the game asks for it.
TEST(Program, EachDamagedBundleFileIsNamedOnce) {
    struct Case {
        const char* file;
        const char* damage;
        const char* reason;
    };
    // An empty reason matches any line, so for the sprite sheet only the file's path is checked.
    const Case cases[] = {
        {"Impact-hd.fnt", "empty", "the file is empty"},
        {"Impact-hd.fnt", "info", "no glyphs"},
        {"gameEngineSpriteSheetDefault-hd.plist", "empty", ""},
        {"gameEngineSpriteSheetDefault-hd.plist", "zeroed", ""},
        {"soundtrack.mp3", "empty", "the file is empty"},
        {"soundtrack.mp3", "zeroed", "not an MP3 stream"},
        {"soundtrack.mp3", "cut", "cut short"},
        {"MenuStart_Logo.png", "missing", "file not found"},
    };
    programrun::sideBySide(std::size(cases), [&](size_t i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.file) + " " + c.damage);
        testsupport::TempDir bundle;
        makeDamagedBundle(bundle.path(), c.file, c.damage);
        const std::string text = runHeadless(bundle.path(), 60);
        // Cuts at the first '-' or '.', so "gameEngineSpriteSheetDefault-hd.plist" gives
        // "gameEngineSpriteSheetDefault" and any line naming either variant counts.
        const std::string stem = std::string(c.file).substr(0, std::string(c.file).find_first_of("-."));
        const std::vector<std::string> lines = linesWith(text, stem);
        // Exactly one line, though the game may ask for the file many times in 60 frames.
        ASSERT_EQ(lines.size(), 1u) << text;
        // The line must name the path inside the damaged bundle, not the real resource folder.
        EXPECT_NE(lines[0].find(bundle.file(c.file)), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    });
}

// The resource path lies inside a fresh temporary folder and this test makes nothing there.
TEST(Program, AMissingResourceFolderIsNamedFirst) {
    testsupport::TempDir out;
    const std::string missing = out.file("Resources");
    const std::string text = runHeadless(missing, 10);
    // All lines, so the first one is the first thing the program wrote to standard error.
    const std::vector<std::string> lines = linesWith(text, "");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("the resource folder " + missing + " is missing"), std::string::npos) << lines[0];
    EXPECT_EQ(linesWith(text, "the resource folder").size(), 1u);
}
#endif
