#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <random>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <ctime>
#include <unistd.h>

#include "framework/app/RegistryScope.h"
#include "framework/services/GameEngineCrashHandler.h"
#include "framework/services/GameEngineStorage.h"
#include "platform/app/UIAlertView.h"
#include "platform/foundation/DocumentsLock.h"
#include "platform/display/DisplayLink.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Quit.h"
#include "platform/foundation/TaskQueue.h"
#include "support/AllocationProbe.h"
#include "support/CutShortReads.h"
#include "support/GameStoreSets.h"
#include "support/PlistBuilders.h"
#include "support/TestSupport.h"

using platform::PlistValue;

namespace {

// What the player is told, once a run, when a store will not be saved: it could not be read; it is
// damaged and stays in place; another program put a file in its place since.
const std::string kPlayerTold =
    "UIAlertView: \"Progress not loaded\" \"Your saved progress could not be read, so this session will not be "
    "saved. It is kept as it was and will be read next time.\" (1 buttons)";
const std::string kPlayerToldNotSetAside =
    "UIAlertView: \"Progress not loaded\" \"Your saved progress is damaged and could not be moved out of the way, so "
    "this session will not be saved. It is kept as it was.\" (1 buttons)";
const std::string kPlayerToldChanged =
    "UIAlertView: \"Progress not saved\" \"Your saved progress was changed by another program while the game was "
    "running, so this session will not be saved over it. The changed progress will be read next time.\" (1 buttons)";

const std::string kPlayerToldRemoved =
    "UIAlertView: \"Progress not saved\" \"Your saved progress was removed by another program while the game was "
    "running, so this session will not be saved.\" (1 buttons)";
// A save the system refused, with its reason; the game tries again at the next save.
std::string playerToldNotWritten(int error) {
    return "UIAlertView: \"Progress not saved\" \"Your progress could not be saved: " + std::string(std::strerror(error)) +
           ". The game will try again at its next save.\" (1 buttons)";
}

// A damaged store set aside at the opening, and one another program left damaged during the run,
// kept aside and saved over: where the damaged file is kept.
std::string playerToldSetAside(const std::string& aside) {
    return "UIAlertView: \"Progress not loaded\" \"Your saved progress could not be read, so the game starts afresh. "
           "The damaged file is kept as " + aside + ".\" (1 buttons)";
}
// Something at a store's name that is no store file (a FIFO, a link to a device or a folder): what,
// and where it is kept.
std::string playerToldNotAStoreFile(const std::string& found, const std::string& aside) {
    return "UIAlertView: \"Progress not loaded\" \"Where the game keeps your progress it found " + found +
           ", not a file of saved progress, so the game starts afresh. What it found is kept as " + aside +
           ".\" (1 buttons)";
}
std::string playerToldDamaged(const std::string& aside) {
    return "UIAlertView: \"Progress damaged\" \"Your saved progress was damaged by another program while the game "
           "was running. The damaged file is kept as " + aside + ", and this session is saved in its place.\" (1 "
           "buttons)";
}

// Points the documents folder at a fresh temporary folder for one test, as a run of its own. No test
// waits between the looks at a store judged damaged: the pause is counted, and plays what another
// program does to the file meanwhile (`_atPause`, given the pause's number from 0), on the looks'
// own thread while the test waits for their verdict.
struct DocumentsFixture : ::testing::Test {
    void SetUp() override {
        const char* old = std::getenv("BRONDIX_DOCUMENTS");
        _old = old ? old : "";
        setenv("BRONDIX_DOCUMENTS", _dir.path().c_str(), 1);
        GameEngineStorage::setSecondLookPause([this](const std::string& path) {
            if (_atPause) _atPause(path, _pauses);
            ++_pauses;
        });
        newRun();
    }
    void TearDown() override {
        GameEngineStorage::finishLooks();
        GameEngineStorage::finishWrites();
        GameEngineStorage::setSecondLookPause(nullptr);
        newRun();
        setenv("BRONDIX_DOCUMENTS", _old.c_str(), 1);
    }
    std::string file(const std::string& name) const { return _dir.file(name); }
    static void newRun() {
        GameEngineStorage::clearPlayerNotice();
        UIAlertView::clearShown();
    }
    // The documents folder emptied, for the next case of a table: the last case's looks and saves
    // first, or one could land in the next case's folder.
    void emptyFolder() const {
        GameEngineStorage::finishLooks();
        GameEngineStorage::finishWrites();
        std::filesystem::remove_all(_dir.path());
        std::filesystem::create_directories(_dir.path());
    }

    testsupport::TempDir _dir;
    std::string _old;
    int _pauses = 0;
    std::function<void(const std::string& path, int pause)> _atPause;
};

// A store opened after the writes handed over before, its looks (if any) ended and their verdict
// taken, and what its opening saved written.
Ref<GameEngineStorage> openStore(const std::string& name) {
    GameEngineStorage::finishWrites();
    auto store = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    store->initWithFile(name);
    GameEngineStorage::finishLooks();
    GameEngineStorage::finishWrites();
    return store;
}

using Outcome = GameEngineStorage::SaveOutcome::Kind;

// A save as the game makes it, waited for: whether it was written.
template <class Store>
bool saveNow(const Store& store) {
    const bool handed = store->save().kind == Outcome::Pending;
    GameEngineStorage::finishWrites();
    return handed && store->lastSaveOutcome().saved();
}

Ref<GameEngineStorage> memoryStore(PlistValue dict = PlistValue::makeDict()) {
    auto store = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    store->initWithDictionary(dict);
    return store;
}

}  // namespace

TEST(GameEngineStorage, TypedOperations) {
    PlistValue initial = PlistValue::makeDict();
    initial.set("numText", "12");
    initial.set("flagText", "YES");
    initial.set("score", 7);
    initial.set("notADict", "x");
    auto s = memoryStore(initial);

    // Lenient reads of what is there, defaults for what is not.
    EXPECT_EQ(s->getIntValueForKey("numText"), 12);
    EXPECT_TRUE(s->getBoolValueForKey("flagText"));
    EXPECT_EQ(s->getIntValueForKey("absent"), 0);
    EXPECT_EQ(s->getIntValueForKey("absent", 5), 5);
    EXPECT_EQ(s->getIntValueForKey("score", 5), 7);
    EXPECT_FALSE(s->getBoolValueForKey("absent"));
    EXPECT_TRUE(s->getBoolValueForKey("absent", true));
    EXPECT_FLOAT_EQ(s->getFloatValueForKey("absent", 2.5f), 2.5f);
    EXPECT_EQ(s->getStringValueForKey("absent"), std::nullopt);
    EXPECT_EQ(s->getStringValueForKey("absent", "dflt"), "dflt");
    EXPECT_EQ(s->getStringValueForKey("score"), std::nullopt);  // a number is not a string
    EXPECT_EQ(s->getDictValueForKey("notADict"), std::nullopt);
    EXPECT_EQ(s->getDateValueForKey("notADict"), std::nullopt);

    // Setters store the kind they are given.
    s->setValueForKey("i", 3);
    s->setValueForKey("f", 0.5f);
    s->setValueForKey("d", 0.25);
    s->setValueForKey("b", true);
    s->setValueForKey("s", "text");
    s->setValueForKey("date", std::optional(platform::PlistDate{1000}));
    EXPECT_TRUE(s->preferences()["i"].isInteger());
    EXPECT_TRUE(s->preferences()["f"].isReal());
    EXPECT_TRUE(s->preferences()["d"].isReal());
    EXPECT_TRUE(s->preferences()["b"].isBool());
    EXPECT_EQ(s->getStringValueForKey("s"), "text");
    EXPECT_EQ(s->getDateValueForKey("date"), platform::PlistDate{1000});
    EXPECT_DOUBLE_EQ(s->getDoubleValueForKey("d"), 0.25);

    // Nil removes.
    s->setValueForKey("s", static_cast<const char*>(nullptr));
    s->setValueForKey("date", std::optional<platform::PlistDate>());
    EXPECT_FALSE(s->hasKey("s"));
    EXPECT_FALSE(s->hasKey("date"));

    // Init only when absent; a nil string never.
    s->initValueForKey("i", 99);
    s->initValueForKey("newInt", 4);
    s->initValueForKey("newBool", true);
    s->initValueForKey("newFloat", 1.5f);
    s->initValueForKey("newStr", static_cast<const char*>(nullptr));
    EXPECT_EQ(s->getIntValueForKey("i"), 3);
    EXPECT_EQ(s->getIntValueForKey("newInt"), 4);
    EXPECT_TRUE(s->getBoolValueForKey("newBool"));
    EXPECT_FLOAT_EQ(s->getFloatValueForKey("newFloat"), 1.5f);
    EXPECT_FALSE(s->hasKey("newStr"));

    // Add and keep-the-greater count an absent key as 0.
    EXPECT_EQ(s->addToValueForKey("coins", 5), 5);
    EXPECT_EQ(s->addToValueForKey("coins", -2), 3);
    EXPECT_FLOAT_EQ(s->addToValueForKey("dist", 1.5f), 1.5f);
    EXPECT_FALSE(s->updateValueIfGreaterForKey("best", -3));
    EXPECT_FALSE(s->hasKey("best"));
    EXPECT_TRUE(s->updateValueIfGreaterForKey("best", 10));
    EXPECT_FALSE(s->updateValueIfGreaterForKey("best", 10));
    EXPECT_FALSE(s->updateValueIfGreaterForKey("bestF", 0.0f));
    EXPECT_TRUE(s->updateValueIfGreaterForKey("bestF", 0.5f));
    s->setValueForKey("big", 2147483647);
    EXPECT_EQ(s->addToValueForKey("big", 1), -2147483647 - 1);  // wraps like a 32-bit int

    // Known keys with their defaults.
    EXPECT_TRUE(s->isFullScreen());
    s->setFullScreen(false);
    EXPECT_FALSE(s->isFullScreen());
    EXPECT_EQ(s->getPreferredOnlineService(), 0);
    s->setPreferredOnlineService(2);
    EXPECT_EQ(s->getPreferredOnlineService(), 2);
}

TEST(GameEngineStorage, DictionaryMerge) {
    auto s = memoryStore();
    PlistValue old = PlistValue::makeDict();
    old.set("a", 0);
    old.set("b", 2);
    PlistValue update = PlistValue::makeDict();
    update.set("a", 1);

    s->setValueForKey("d", old, false);
    s->setValueForKey("d", update, true);
    PlistValue expected = PlistValue::makeDict();
    expected.set("a", 1);
    expected.set("b", 2);
    EXPECT_EQ(s->getDictValueForKey("d"), expected);

    s->setValueForKey("d", update, false);  // replaces
    EXPECT_EQ(s->getDictValueForKey("d"), update);
    s->setValueForKey("fresh", update, true);  // merge into nothing stores it
    EXPECT_EQ(s->getDictValueForKey("fresh"), update);
    s->setValueForKey("fresh", PlistValue(), true);  // merging none changes nothing
    EXPECT_EQ(s->getDictValueForKey("fresh"), update);
    s->setValueForKey("fresh", PlistValue(), false);  // none without merge removes
    EXPECT_FALSE(s->hasKey("fresh"));
    s->setValueForKey("d", PlistValue("not a dict"), false);
    EXPECT_FALSE(s->hasKey("d"));
}

TEST_F(DocumentsFixture, SaveAndReloadKeepsTypes) {
    auto s = openStore("gamedata.plist");
    EXPECT_FALSE(s->existed());
    EXPECT_TRUE(s->serializable());
    EXPECT_EQ(s->dataFilePath(), file("gamedata.plist"));
    s->setValueForKey("int", 12);
    s->setValueForKey("real", 1.0f);
    s->setValueForKey("bool", false);
    s->setValueForKey("str", "12");
    s->setValueForKey("date", std::optional(platform::PlistDate{86400}));
    PlistValue nested = PlistValue::makeDict();
    nested.set("k", 3);
    s->setValueForKey("dict", nested, false);
    EXPECT_FALSE(std::filesystem::exists(file("gamedata.plist")));  // setters do not write
    ASSERT_TRUE(saveNow(s));

    const std::string xml = testsupport::readFile(file("gamedata.plist"));
    EXPECT_NE(xml.find("<?xml"), std::string::npos);
    EXPECT_NE(xml.find("<integer>12</integer>"), std::string::npos);
    EXPECT_NE(xml.find("<false/>"), std::string::npos);

    auto again = openStore("gamedata.plist");
    EXPECT_TRUE(again->existed());
    EXPECT_EQ(again->preferences(), s->preferences());
    const PlistValue& p = again->preferences();
    EXPECT_TRUE(p["int"].isInteger());
    EXPECT_TRUE(p["real"].isReal());
    EXPECT_TRUE(p["bool"].isBool());
    EXPECT_TRUE(p["str"].isString());
    EXPECT_TRUE(p["date"].isDate());
    EXPECT_EQ(p["dict"]["k"].intValue(), 3);
}

// A saved store whose bytes were zeroed from inside its first key to inside the next one: the reader
// used to take the first key's start for the second key and drop the entries in between.
static std::string zeroedStore() {
    std::string xml = platform::serializePlist(
        testsupport::dict({{"coins", 250}, {"name", "Player"}, {"unlocked", testsupport::array({1, 2, 3})}}));
    const size_t from = xml.find("oins");
    const size_t to = xml.find("name") + 2;
    std::fill(xml.begin() + long(from), xml.begin() + long(to), '\0');
    return xml;
}

TEST_F(DocumentsFixture, UnreadableStoreIsKeptAside) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* why = "";
    };
    const Case cases[] = {
        {"garbage", "this is not a property list \x01\x02"},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><integer>1</integer>"},
        {"array root", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>"},
        {"zeroed from one key into a later one", zeroedStore()},
        {"nested 100000 levels deep, binary", testsupport::nestedBinaryList(100000)},
        {"nested 100000 levels deep, XML", testsupport::nestedXmlList(100000)},
        {"one text shared 1200 times, binary", testsupport::sharedTextDict("a"), "(too much shared text or data)"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(file("save.plist"));
        std::filesystem::remove(file("save.plist.corrupt"));
        testsupport::writeFile(file("save.plist"), c.bytes);
        newRun();
        testsupport::LogCapture log;
        _pauses = 0;
        auto s = openStore("save.plist");
        // Set aside only after two more looks found it the same.
        EXPECT_EQ(_pauses, 2) << c.what;
        EXPECT_FALSE(s->existed()) << c.what;
        EXPECT_EQ(s->preferences().size(), 0u) << c.what;
        EXPECT_EQ(log.count("GameEngineStorage: unreadable store " + file("save.plist")), 1) << c.what;
        EXPECT_EQ(log.count(playerToldSetAside(file("save.plist.corrupt"))), 1) << c.what;
        EXPECT_EQ(log.lines().size(), 2u) << c.what;
        EXPECT_TRUE(log.contains(c.why)) << c.what;
        EXPECT_EQ(testsupport::readFile(file("save.plist.corrupt")), c.bytes) << c.what;

        s->setValueForKey("fresh", 1);
        EXPECT_TRUE(saveNow(s));
        EXPECT_EQ(testsupport::readFile(file("save.plist.corrupt")), c.bytes) << c.what;
        EXPECT_EQ(openStore("save.plist")->getIntValueForKey("fresh"), 1) << c.what;
    }
    // A second bad file does not replace the first one kept aside.
    testsupport::writeFile(file("save.plist"), "bad again");
    openStore("save.plist");
    EXPECT_EQ(testsupport::readFile(file("save.plist.corrupt.1")), "bad again");
}

// A FIFO nobody writes in place of the store used to hang the start; like a folder, anything that is
// not a regular file is kept aside with one line and the store starts empty.
TEST_F(DocumentsFixture, SpecialFilesInPlaceOfTheStoreAreKeptAside) {
    using testsupport::SpecialFile;
    for (SpecialFile::Kind kind : {SpecialFile::Fifo, SpecialFile::DeviceLink}) {
        SCOPED_TRACE(SpecialFile::kindName(kind));
        std::filesystem::remove(file("gamedata.plist"));
        std::filesystem::remove(file("gamedata.plist.corrupt"));
        SpecialFile special(kind, file("gamedata.plist"));
        newRun();
        testsupport::LogCapture log;
        auto s = openStore("gamedata.plist");
        EXPECT_FALSE(special.opened());
        EXPECT_FALSE(s->existed());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"GameEngineStorage: unreadable store " + file("gamedata.plist") +
                                                             " (not a regular file) moved to " +
                                                             file("gamedata.plist.corrupt"),
                                                         playerToldNotAStoreFile(kind == SpecialFile::Fifo
                                                                                     ? "a named pipe"
                                                                                     : "a link to /dev/zero (a device)",
                                                                                 file("gamedata.plist.corrupt"))}));
        s->setValueForKey("fresh", 1);
        EXPECT_TRUE(saveNow(s));
        EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("fresh"), 1);
        EXPECT_TRUE(std::filesystem::is_symlink(file("gamedata.plist.corrupt")) ||
                    std::filesystem::is_fifo(file("gamedata.plist.corrupt")));
    }
}

// The store's file was reserved at whatever size it claimed: a sparse 100 GB one aborted every
// start with std::bad_alloc and was never moved aside, a 1 GB one cost over a gigabyte first. Past
// the store's limit it is kept aside unread, like any unreadable store. The limit is the store's own:
// under a general list's 16 MiB, a 16.6 MB store of shared text cost 2.2 GB at every start.
TEST_F(DocumentsFixture, OversizedStoreIsKeptAsideUnread) {
    const std::uintmax_t sizes[] = {100ull << 30, 1ull << 30, (16ull << 20) + 1, GameEngineStorage::kMaxFileBytes + 1};
    for (std::uintmax_t size : sizes) {
        SCOPED_TRACE(size);
        std::filesystem::remove(file("gamedata.plist"));
        std::filesystem::remove(file("gamedata.plist.corrupt"));
        testsupport::writeFile(file("gamedata.plist"), "");
        std::filesystem::resize_file(file("gamedata.plist"), size);
        newRun();
        testsupport::LogCapture log;
        testsupport::AllocationProbe probe;
        _pauses = 0;
        auto s = openStore("gamedata.plist");
        if (testsupport::AllocationProbe::available()) {
            EXPECT_LT(probe.largest(), 1u << 20);
        }
        EXPECT_EQ(_pauses, 2);
        EXPECT_FALSE(s->existed());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"GameEngineStorage: unreadable store " + file("gamedata.plist") +
                                                             " (holds " + std::to_string(size) +
                                                             " bytes, over the limit of " +
                                                             std::to_string(GameEngineStorage::kMaxFileBytes) +
                                                             ") moved to " + file("gamedata.plist.corrupt"),
                                                         playerToldSetAside(file("gamedata.plist.corrupt"))}));
        EXPECT_EQ(std::filesystem::file_size(file("gamedata.plist.corrupt")), size);
        s->setValueForKey("fresh", 1);
        EXPECT_TRUE(saveNow(s));
        EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("fresh"), 1);
    }
    std::filesystem::remove(file("gamedata.plist.corrupt"));
}

namespace {

// A binary store: the root dictionary is object 0, entry i's key object 1 + i and its value object
// 1 + n + i; `more` follow (from 1 + 2n), for values that refer to other objects.
std::string binaryStore(const std::vector<std::pair<std::string, testsupport::BinaryObject>>& entries,
                        const std::vector<testsupport::BinaryObject>& more = {}) {
    std::vector<uint32_t> keys, values;
    std::vector<testsupport::BinaryObject> objects = {{}};
    const uint32_t n = uint32_t(entries.size());
    for (uint32_t i = 0; i < n; ++i) {
        keys.push_back(1 + i);
        values.push_back(1 + n + i);
        objects.push_back(testsupport::binaryAscii(entries[i].first));
    }
    for (const auto& entry : entries) objects.push_back(entry.second);
    objects.insert(objects.end(), more.begin(), more.end());
    objects[0] = testsupport::binaryDict(keys, values);
    return testsupport::binaryList(objects);
}

testsupport::BinaryObject binaryDate(double seconds) {
    uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    std::string o(1, '\x33');
    testsupport::putBigEndian(o, bits, 8);
    return testsupport::binaryRaw(o);
}

testsupport::BinaryObject binaryInteger(int log2Width, uint64_t value) {
    std::string o(1, char(0x10 | log2Width));
    testsupport::putBigEndian(o, value, size_t(1) << log2Width);
    return testsupport::binaryRaw(o);
}

std::string xmlStore(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

std::string repeated(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

}  // namespace

// With ".corrupt" to ".corrupt.999" taken, the next damaged store was renamed onto ".corrupt.999",
// losing what was kept there while the log said it was moved aside. It stays where it is now, and
// nothing saves over it for the rest of the run. The player was told it "will be read next time",
// which a store damaged for good never is: the alert says it stays as it was.
TEST_F(DocumentsFixture, DamagedStoreWithNoFreeNameLeftStaysInPlace) {
    testsupport::writeFile(file("save.plist.corrupt"), "kept 0");
    for (int i = 1; i < 1000; ++i) testsupport::writeFile(file("save.plist.corrupt." + std::to_string(i)), "kept " + std::to_string(i));
    testsupport::writeFile(file("save.plist"), "damaged");
    testsupport::LogCapture log;
    auto s = openStore("save.plist");
    EXPECT_FALSE(s->existed());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"GameEngineStorage: unreadable store " + file("save.plist") +
                                                     " (not a complete property list) left where it is, not saving it: every name from " +
                                                     file("save.plist.corrupt") + " to .corrupt.999 is taken",
                                                     kPlayerToldNotSetAside}));
    EXPECT_EQ(testsupport::readFile(file("save.plist")), "damaged");
    EXPECT_EQ(testsupport::readFile(file("save.plist.corrupt.999")), "kept 999");
    EXPECT_EQ(testsupport::readFile(file("save.plist.corrupt")), "kept 0");
    EXPECT_FALSE(std::filesystem::exists(file("save.plist.corrupt.1000")));

    s->setValueForKey("fresh", 1);
    EXPECT_FALSE(saveNow(s));
    EXPECT_EQ(testsupport::readFile(file("save.plist")), "damaged");

    // A store that loses an entry at opening is not saved over either: the entry lives only there.
    const std::string withControl = binaryStore({{"coins", binaryInteger(0, 250)}, {"name", testsupport::binaryAscii("a\x01")}});
    testsupport::writeFile(file("save.plist"), withControl);
    log.clear();
    s = openStore("save.plist");
    EXPECT_EQ(s->preferences(), testsupport::dict({{"coins", 250}}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "GameEngineStorage: value for key 'name' in " + file("save.plist") +
                                   " dropped: the value holds a character XML does not allow",
                               "GameEngineStorage: store " + file("save.plist") +
                                   " left where it is, not saving it: every name for a copy kept aside is taken"}));
    EXPECT_FALSE(saveNow(s));
    EXPECT_EQ(testsupport::readFile(file("save.plist")), withControl);
}

// The store is written as XML. A key or value XML cannot carry used to make every later save fail,
// so the values set after it were lost at the next start; it is refused when it is set instead.
TEST_F(DocumentsFixture, ValuesXmlCannotCarryAreRefusedWhenSet) {
    PlistValue deep("bottom");
    for (int i = 0; i < 300; ++i) deep = testsupport::dict({{"d", deep}});
    struct Case {
        const char* what;
        std::string key;  // as the log line shows it
        std::function<void(GameEngineStorage&)> set;
    };
    const Case cases[] = {
        {"a control character", "name", [](GameEngineStorage& s) { s.setValueForKey("name", std::string("a\x01b")); }},
        {"U+FFFE", "name", [](GameEngineStorage& s) { s.setValueForKey("name", "\xEF\xBF\xBE"); }},
        {"a lone surrogate", "nick", [](GameEngineStorage& s) { s.initValueForKey("nick", std::string("x\xED\xA0\x80")); }},
        {"text that is not UTF-8", "name", [](GameEngineStorage& s) { s.setValueForKey("name", std::string("caf\xE9")); }},
        {"a key with a control character", "best\\x01", [](GameEngineStorage& s) { s.setValueForKey("best\x01", 12); }},
        {"a key that is not UTF-8", "\\xFFkey", [](GameEngineStorage& s) { s.addToValueForKey("\xFFkey", 1); }},
        {"inside a dictionary", "profile",
         [](GameEngineStorage& s) { s.setValueForKey("profile", testsupport::dict({{"alias", "\x02"}}), false); }},
        {"a key inside a dictionary, merged", "profile",
         [](GameEngineStorage& s) { s.setValueForKey("profile", testsupport::dict({{"k\x7F\x03", 1}}), true); }},
        {"inside an array inside a dictionary", "profile",
         [](GameEngineStorage& s) {
             s.setValueForKey("profile", testsupport::dict({{"list", testsupport::array({"ok", "\xEF\xBF\xBF"})}}), false);
         }},
        {"nested deeper than a list can be", "profile", [&](GameEngineStorage& s) { s.setValueForKey("profile", deep, false); }},
        {"in a whole dictionary given", "title",
         [](GameEngineStorage& s) {
             PlistValue all = s.preferences();
             all.set("title", std::string("\x1B[2J"));
             s.setPreferences(all);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file("gamedata.plist"));
        auto s = openStore("gamedata.plist");
        s->setValueForKey("name", "before");
        s->setValueForKey("profile", testsupport::dict({{"alias", "Ann"}}), false);
        testsupport::LogCapture log;
        c.set(*s);
        s->setValueForKey("coins", 250);
        s->setValueForKey("player", "Ann");
        EXPECT_TRUE(saveNow(s));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].rfind("GameEngineStorage: value for key '" + c.key + "' not stored: ", 0), 0u) << log.lines()[0];

        auto again = openStore("gamedata.plist");
        EXPECT_EQ(again->getIntValueForKey("coins"), 250);
        EXPECT_EQ(again->getStringValueForKey("player"), "Ann");
        // What was there before stays.
        EXPECT_EQ(again->getStringValueForKey("name"), "before");
        EXPECT_EQ(again->preferences()["profile"], testsupport::dict({{"alias", "Ann"}}));
        EXPECT_EQ(again->preferences().size(), 4u);
    }
    // Text XML does carry is stored: tabs, line ends, characters past the basic plane.
    auto s = openStore("gamedata.plist");
    const std::string fine = "a\tb\r\nc \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD";
    testsupport::LogCapture log;
    s->setValueForKey(fine, fine);
    EXPECT_TRUE(log.lines().empty());
    ASSERT_TRUE(saveNow(s));
    EXPECT_EQ(openStore("gamedata.plist")->getStringValueForKey(fine), fine);
}

// What the store keeps at opening, a save writes and the next opening reads back equal. A binary
// store used to let in text the XML writer cannot carry (every later save then failed and the file
// stayed, so no progress was saved again), and a store whose rewrite is larger than a read takes
// loaded at every start and never saved. Entries a save could not write are dropped with one line
// each, by the rule the setters use, the untouched file kept aside; a store whose rewrite is too
// large is unreadable. The coin, mission and news stores share the class and the rule.
TEST_F(DocumentsFixture, WhatAStoreKeepsAtOpeningSavesAndReadsBackEqual) {
    using testsupport::binaryArray;
    using testsupport::binaryAscii;
    using testsupport::binaryDict;
    using testsupport::binaryRaw;
    using testsupport::binaryUtf16;
    const auto coins = binaryInteger(0, 250);
    const PlistValue justCoins = testsupport::dict({{"coins", 250}});
    std::string deep;
    for (int i = 0; i < 249; ++i) deep += "<key>d</key><dict>";
    deep += "<key>all</key><array>" + repeated("<true/>", 5000) + "</array>";
    for (int i = 0; i < 249; ++i) deep += "</dict>";
    enum Outcome { Kept, EntriesDropped, MovedAside };
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        Outcome outcome;
        PlistValue kept;  // the store once open
        std::vector<std::string> lines;  // from after "GameEngineStorage: "; the path is <path>
    };
    const Case cases[] = {
        {"a control character in a value", "gamedata.plist",
         binaryStore({{"coins", coins}, {"name", binaryAscii("a\x01" "b")}}), EntriesDropped, justCoins,
         {"value for key 'name' in <path> dropped: the value holds a character XML does not allow"}},
        {"control characters in a key", "coinStorage.plist",
         binaryStore({{"\x01\x7F", binaryInteger(0, 1)}, {"coins", coins}}), EntriesDropped, justCoins,
         {"value for key '\\x01\\x7F' in <path> dropped: the key holds a character XML does not allow"}},
        {"U+FFFE in a value", "missions.plist", binaryStore({{"coins", coins}, {"title", binaryUtf16(1, 0xFFFE)}}),
         EntriesDropped, justCoins,
         {"value for key 'title' in <path> dropped: the value holds a character XML does not allow"}},
        {"a control character in an array", "newsfeed.plist",
         binaryStore({{"coins", coins}, {"list", binaryArray({5, 6})}}, {binaryAscii("ok"), binaryAscii("a\x01" "b")}),
         EntriesDropped, justCoins,
         {"value for key 'list' in <path> dropped: the value holds a character XML does not allow"}},
        {"an archive's object reference, which XML reads back as a dictionary", "gamedata.plist",
         binaryStore({{"coins", coins}, {"ref", binaryRaw("\x80\x05")}}), EntriesDropped, justCoins,
         {"value for key 'ref' in <path> dropped: the value holds an object reference"}},
        {"XML text that is not UTF-8", "gamedata.plist",
         xmlStore("<key>coins</key><integer>250</integer><key>name</key><string>caf\xE9</string>"), EntriesDropped,
         justCoins, {"value for key 'name' in <path> dropped: the value holds text that is not UTF-8"}},
        // XML writes years 1 to 9999 only; these were saved as the nearest year it writes.
        {"a date past the year 9999", "gamedata.plist", binaryStore({{"coins", coins}, {"when", binaryDate(1e12)}}),
         EntriesDropped, justCoins,
         {"value for key 'when' in <path> dropped: the value holds a date outside the years 1 to 9999"}},
        {"a date before the year 1", "gamedata.plist", binaryStore({{"coins", coins}, {"when", binaryDate(-7e10)}}),
         EntriesDropped, justCoins,
         {"value for key 'when' in <path> dropped: the value holds a date outside the years 1 to 9999"}},
        {"a date that is no number, in a dictionary", "newsfeed.plist",
         binaryStore({{"coins", coins}, {"seen", binaryDict({5}, {6})}}, {binaryAscii("at"), binaryDate(NAN)}),
         EntriesDropped, justCoins,
         {"value for key 'seen' in <path> dropped: the value holds a date outside the years 1 to 9999"}},
        {"an infinite date", "gamedata.plist", binaryStore({{"coins", coins}, {"when", binaryDate(-HUGE_VAL)}}),
         EntriesDropped, justCoins,
         {"value for key 'when' in <path> dropped: the value holds a date outside the years 1 to 9999"}},
        // The file keeps whole seconds: the store holds them from the start, so it saves as it holds.
        {"dates with fractions of a second, the last second of 9999 among them", "gamedata.plist",
         binaryStore({{"when", binaryDate(100.75)}, {"last", binaryDate(252423993599.5)}}), Kept,
         testsupport::dict({{"when", platform::PlistDate{100}}, {"last", platform::PlistDate{252423993599}}}), {}},
        {"binary ASCII text with a byte past 0x7F", "gamedata.plist",
         binaryStore({{"coins", coins}, {"name", binaryAscii("caf\xE9")}}), MovedAside, PlistValue::makeDict(),
         {"unreadable store <path> (text that is not ASCII) moved to <path>.corrupt"}},
        {"a compact list of true whose rewrite passes the store's limit", "gamedata.plist",
         xmlStore("<key>all</key><array>" + repeated("<true/>", 120000) + "</array>"), MovedAside,
         PlistValue::makeDict(),
         {"unreadable store <path> (written again it would take 1200223 bytes, over the limit of 1048576) moved to "
          "<path>.corrupt"}},
        {"nested 250 deep, rewritten with a tab a level", "gamedata.plist", xmlStore(deep), MovedAside,
         PlistValue::makeDict(),
         {"unreadable store <path> (written again it would take 1396317 bytes, over the limit of 1048576) moved to "
          "<path>.corrupt"}},
        {"one text shared 24 times", "gamedata.plist",
         binaryStore({{"names", binaryArray(std::vector<uint32_t>(24, 3))}}, {binaryAscii(std::string(45000, 'n'))}),
         MovedAside, PlistValue::makeDict(),
         {"unreadable store <path> (written again it would take 1080705 bytes, over the limit of 1048576) moved to "
          "<path>.corrupt"}},
        {"numbers past 32 bits, infinity and data", "gamedata.plist",
         binaryStore({{"big", binaryInteger(2, 1u << 31)},
                      {"huge", binaryInteger(4, UINT64_MAX)},
                      {"far", binaryRaw(std::string("\x23\x7F\xF0\0\0\0\0\0\0", 9))},
                      {"blob", testsupport::binaryData(std::string("\0\1\2", 3))}}),
         Kept,
         testsupport::dict({{"big", int64_t(1) << 31},
                            {"huge", UINT64_MAX},
                            {"far", HUGE_VAL},
                            {"blob", PlistValue::Data{0, 1, 2}}}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyFolder();
        const std::string path = file(c.file);
        testsupport::writeFile(path, c.bytes);
        std::vector<std::string> lines;
        for (std::string line : c.lines) {
            for (size_t at; (at = line.find("<path>")) != std::string::npos;) line.replace(at, 6, path);
            lines.push_back("GameEngineStorage: " + line);
        }
        if (c.outcome == EntriesDropped) lines.push_back("GameEngineStorage: store " + path + " kept as " + path + ".corrupt");
        if (c.outcome == MovedAside) lines.push_back(playerToldSetAside(path + ".corrupt"));
        newRun();
        testsupport::LogCapture log;
        auto s = openStore(c.file);
        EXPECT_EQ(log.lines(), lines);
        EXPECT_EQ(s->existed(), c.outcome != MovedAside);
        EXPECT_EQ(s->preferences(), c.kept);
        if (c.outcome == Kept) {
            EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
        } else {
            EXPECT_EQ(testsupport::readFile(path + ".corrupt"), c.bytes);
        }
        // Entries dropped are saved at once: the file in place is the store as kept, and it reads
        // without a word.
        if (c.outcome == EntriesDropped) {
            log.clear();
            EXPECT_EQ(openStore(c.file)->preferences(), c.kept);
            EXPECT_TRUE(log.lines().empty());
        }
        s->setValueForKey("fresh", 1);
        log.clear();
        EXPECT_TRUE(saveNow(s));
        auto again = openStore(c.file);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(again->preferences(), s->preferences());
    }
}

namespace {

// An XML store of one text, `room` bytes under the store's limit written.
std::string xmlStoreWithRoom(size_t room) {
    const size_t empty = platform::xmlPlistSize(testsupport::dict({{"notes", ""}}));
    return platform::serializePlist(
        testsupport::dict({{"notes", std::string(GameEngineStorage::kMaxFileBytes - room - empty, 'n')}}));
}

// A binary store whose one array names one text 30 times: 35 kB that rewrite as about 1 MiB.
std::string sharedTextStoreWithRoom(size_t room) {
    auto bytes = [](size_t length) {
        return binaryStore({{"names", testsupport::binaryArray(std::vector<uint32_t>(30, 3))}},
                           {testsupport::binaryAscii(std::string(length, 'n'))});
    };
    const size_t base = platform::xmlPlistSize(*platform::parsePlist(bytes(0)));
    return bytes((GameEngineStorage::kMaxFileBytes - room - base) / 30);
}

}  // namespace

// A store whose rewrite lay within what the game adds of the limit opened, and then no save was ever
// written again: nothing the player did was kept. Whatever opens, every key the game writes, at its
// largest, leaves the store saveable: a set that would take it past the limit is refused with one
// line and the old value stays, and what is saved opens again as it was, start after start.
TEST_F(DocumentsFixture, StoresNearTheLimitSaveAfterEveryKeyTheGameWrites) {
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
    };
    const Case cases[] = {
        {"35 kB of binary sharing one text, 600 bytes under the limit written", "gamedata.plist",
         sharedTextStoreWithRoom(600)},
        {"one text 100 bytes under the limit", "gamedata.plist", xmlStoreWithRoom(100)},
        {"within 1 kB of the limit", "gamedata.plist", xmlStoreWithRoom(1000)},
        {"within 63 kB of the limit", "gamedata.plist", xmlStoreWithRoom(63000)},
        {"at the limit", "gamedata.plist", xmlStoreWithRoom(0)},
        {"the coin store 100 bytes under", "coinStorage.plist", xmlStoreWithRoom(100)},
        {"the mission store 100 bytes under", "missions.plist", xmlStoreWithRoom(100)},
        {"the news store at the limit", "newsfeed.plist", xmlStoreWithRoom(0)},
        {"the achievement store 100 bytes under", "GameCenterAchievements.data", xmlStoreWithRoom(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyFolder();
        testsupport::writeFile(file(c.file), c.bytes);
        const PlistValue original = *platform::parsePlist(c.bytes);
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            testsupport::LogCapture log;
            auto s = openStore(c.file);
            ASSERT_TRUE(s->existed());
            EXPECT_TRUE(log.lines().empty());
            testsupport::applyGameStoreSets(*s);
            for (const std::string& line : log.lines())
                EXPECT_EQ(line.rfind("GameEngineStorage: value for key '", 0), 0u) << line;
            EXPECT_LE(platform::xmlPlistSize(s->preferences()), GameEngineStorage::kMaxFileBytes);
            log.clear();
            ASSERT_TRUE(saveNow(s));
            EXPECT_TRUE(log.lines().empty());
            auto again = openStore(c.file);
            EXPECT_TRUE(log.lines().empty());
            EXPECT_TRUE(again->existed());
            EXPECT_EQ(again->preferences(), s->preferences());
            EXPECT_FALSE(std::filesystem::exists(file(std::string(c.file) + ".corrupt")));
            // What the player had stays.
            for (const auto& [key, value] : *original.dict()) EXPECT_EQ(again->preferences()[key], value) << key;
        }
    }
}

// Every change holds the rule, not only the game's: a value that would take the store past the limit
// is refused with one line naming the key and the file, whatever kind it is, and the old value
// stays; removing and shrinking make room again.
TEST_F(DocumentsFixture, AChangePastTheLimitIsRefusedAndTheOldValueStays) {
    testsupport::writeFile(file("gamedata.plist"), xmlStoreWithRoom(100));
    auto s = openStore("gamedata.plist");
    s->setValueForKey("coins", 250);
    const PlistValue before = s->preferences();
    const std::string big(100, 'x');
    testsupport::LogCapture log;
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"text", [&] { s->setValueForKey("coins", big); }},
        {"a new integer", [&] { s->setValueForKey("wins_in_a_season_of_many_rounds", 1234567); }},
        {"a dictionary", [&] { s->setValueForKey("profile", testsupport::dict({{"alias", big}}), false); }},
        {"a merge", [&] { s->setValueForKey("profile", testsupport::dict({{"alias", big}}), true); }},
        {"a date", [&] { s->setValueForKey("when_it_was_last_played_here", std::optional(platform::PlistDate{1})); }},
        {"an addition", [&] { s->addToValueForKey("a_counter_the_store_has_no_room_for", 1); }},
        {"a whole dictionary", [&] {
             PlistValue all = s->preferences();
             all.set("more", big);
             s->setPreferences(all);
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        EXPECT_EQ(s->preferences(), before);
    }
    // One line, then one a second at most: the game may set many keys in one frame.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], "GameEngineStorage: value for key 'coins' not stored: " + file("gamedata.plist") +
                                  " would take 1048613 bytes written, over the limit of 1048576");
    EXPECT_EQ(log.lines()[1], "GameEngineStorage: values not stored: they would take 1048654 bytes written, over the "
                              "limit of 1048576");
    ASSERT_TRUE(saveNow(s));
    EXPECT_EQ(openStore("gamedata.plist")->preferences(), before);

    s->setValueForKey("notes", static_cast<const char*>(nullptr));
    s->setValueForKey("coins", big);
    EXPECT_EQ(s->getStringValueForKey("coins"), big);
    ASSERT_TRUE(saveNow(s));
    EXPECT_EQ(openStore("gamedata.plist")->preferences(), s->preferences());
}

// Keys that belong together (an item bought and the coins it cost) change all or none: each by the
// setters' rules, the size counted with all of them at once (a later value of a key replacing an
// earlier one, None removing). A refusal keeps every old value, with one line.
TEST_F(DocumentsFixture, KeysSetTogetherChangeAllOrNone) {
    using Entries = std::vector<std::pair<std::string, PlistValue>>;
    const Entries purchase = {{"Item_Shirt", true}, {"coins", 50}};  // 32 bytes more, and 1 less
    struct Case {
        const char* what;
        size_t room;  // under the limit, before the change
        Entries entries;
        const char* line;  // how the one line of a refusal starts; none when taken
    };
    const Case cases[] = {
        {"room for both, to the byte", 31, purchase, nullptr},
        {"one byte short of both", 30, purchase, "GameEngineStorage: values for keys 'Item_Shirt', 'coins' not stored: "},
        {"a key given twice counts at its later value", 31,
         {{"Item_Shirt", std::string(100, 'x')}, {"coins", 50}, {"Item_Shirt", true}}, nullptr},
        {"a removal makes room", 0, {{"notes", PlistValue()}, {"Item_Shirt", true}}, nullptr},
        {"a key XML cannot carry", 1000, {{"Item_Shirt", true}, {"bad\x01", 1}},
         "GameEngineStorage: value for key 'bad\\x01' not stored: the key holds a character XML does not allow"},
    };
    const size_t coins = platform::xmlPlistEntrySize("coins", 350);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyFolder();
        testsupport::writeFile(file("coinStorage.plist"), xmlStoreWithRoom(c.room + coins));
        auto s = openStore("coinStorage.plist");
        s->setValueForKey("coins", 350);
        const PlistValue before = s->preferences();
        testsupport::LogCapture log;
        EXPECT_EQ(s->setValuesForKeys(c.entries), c.line == nullptr);
        if (c.line) {
            EXPECT_EQ(s->preferences(), before);
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].rfind(c.line, 0), 0u) << log.lines()[0];
        } else {
            EXPECT_TRUE(log.lines().empty());
            std::map<std::string, PlistValue> latest;
            for (const auto& [key, value] : c.entries) latest[key] = value;
            for (const auto& [key, value] : latest) EXPECT_EQ(s->preferences()[key], value) << key;
        }
        EXPECT_LE(platform::xmlPlistSize(s->preferences()), GameEngineStorage::kMaxFileBytes);
        ASSERT_TRUE(saveNow(s));
        EXPECT_EQ(openStore("coinStorage.plist")->preferences(), s->preferences());
    }
}

// Reals were counted at their longest, 24 characters: a store of 18,100 reals of 0.5 (670 kB, as
// another writer gives it) was moved aside at opening as too large written again, and sets that fit
// were refused. It opens as it is and takes a value up to the last byte of the limit.
TEST_F(DocumentsFixture, AStoreOfShortRealsOpensAndTakesWhatFits) {
    PlistValue reals = PlistValue::makeDict();
    for (int i = 0; i < 18100; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "k%05d", i);
        reals.set(key, 0.5);
    }
    const std::string bytes = platform::serializePlist(reals);  // byte for byte what python's plistlib writes
    ASSERT_EQ(bytes.size(), 669888u);
    testsupport::writeFile(file("gamedata.plist"), bytes);
    testsupport::LogCapture log;
    auto s = openStore("gamedata.plist");
    EXPECT_TRUE(s->existed());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(s->preferences(), reals);
    const size_t room = GameEngineStorage::kMaxFileBytes - bytes.size();
    s->setValueForKey("notes", std::string(room - platform::xmlPlistEntrySize("notes", ""), 'n'));
    EXPECT_TRUE(log.lines().empty());
    ASSERT_TRUE(saveNow(s));
    EXPECT_EQ(std::filesystem::file_size(file("gamedata.plist")), GameEngineStorage::kMaxFileBytes);
    EXPECT_EQ(openStore("gamedata.plist")->preferences(), s->preferences());
    EXPECT_TRUE(log.lines().empty());
}

namespace {

// The step a forked start is killed at, and the steps failed in this process (with failWith, EIO
// when 0).
const char* killAtStep = nullptr;
const char* failAtStep = nullptr;
int failWith = 0;
bool stepForTests(const char* step, const std::string&) {
    if (killAtStep && std::strcmp(step, killAtStep) == 0) ::kill(::getpid(), SIGKILL);
    if (!failAtStep || std::strcmp(step, failAtStep) != 0) return true;
    errno = failWith;
    return false;
}

// The hook for the scope, failing the step `fail` with `error`.
struct StepHookScope {
    explicit StepHookScope(const char* fail = nullptr, int error = 0) {
        failAtStep = fail;
        failWith = error;
        platform::setFileStepHook(stepForTests);
    }
    ~StepHookScope() {
        platform::setFileStepHook(nullptr);
        killAtStep = failAtStep = nullptr;
        failWith = 0;
    }
};

// A start in a child process: opens the store and ends; `killAt` kills it at that step.
void startKilledAt(const char* file, const char* killAt) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        killAtStep = killAt;
        platform::setFileStepHook(stepForTests);
        openStore(file);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the start was not killed";
}

// A full disk, as far as this process writes: files stop growing at `bytes`.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &_old);
        _handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = _old;
        small.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _handler);
    }
    struct rlimit _old {};
    void (*_handler)(int) = nullptr;
};

// The store a player has, one entry of which a save could not write.
std::string storeWithAnEntryToDrop() {
    return binaryStore({{"coins", binaryInteger(1, 2500)},
                        {"name", testsupport::binaryAscii("a\x01" "b")},
                        {"season", binaryInteger(0, 7)}});
}

}  // namespace

// When a start dropped entries, it moved the file aside and only then saved the rest: a kill between
// the two (10-15 ms) or a failed save left no store, and the next start began empty without a word.
// The file now keeps its place while it gets a second name aside and the rest is saved over it, so a
// start cut short or failing at any step leaves a store in place holding the player's values.
TEST_F(DocumentsFixture, AStartCutShortWhileSavingWhatItKeptLeavesThePlayersStore) {
    const std::string bytes = storeWithAnEntryToDrop();
    const PlistValue kept = testsupport::dict({{"coins", 2500}, {"season", 7}});
    const char* const steps[] = {"aside", "create", "write", "sync", "rename"};
    enum How { Failed, Killed, FullDisk };
    struct Case {
        How how;
        const char* step;
    };
    std::vector<Case> cases = {{FullDisk, "write"}};
    for (const char* step : steps) cases.push_back({Failed, step}), cases.push_back({Killed, step});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how == Failed ? "failed at " : c.how == Killed ? "killed at " : "a full disk at ") + c.step);
        emptyFolder();
        testsupport::writeFile(file("gamedata.plist"), bytes);
        if (c.how == Killed) {
            startKilledAt("gamedata.plist", c.step);
        } else if (c.how == Failed) {
            StepHookScope hook(c.step);
            testsupport::LogCapture log;
            EXPECT_EQ(openStore("gamedata.plist")->preferences(), kept);
        } else {
            Ref<GameEngineStorage> s;
            {
                FileSizeLimit full(16);
                testsupport::LogCapture log;
                s = openStore("gamedata.plist");
            }
            EXPECT_EQ(s->preferences(), kept);
        }
        // The next start, and the one after it, have the player's values, and one copy of the file as
        // it was is kept aside, however many starts were cut short.
        for (int start = 0; start < 2; ++start) {
            ASSERT_TRUE(std::filesystem::exists(file("gamedata.plist")));
            testsupport::LogCapture log;
            auto s = openStore("gamedata.plist");
            EXPECT_TRUE(s->existed());
            EXPECT_EQ(s->preferences(), kept);
            EXPECT_EQ(testsupport::readFile(file("gamedata.plist.corrupt")), bytes);
            EXPECT_FALSE(std::filesystem::exists(file("gamedata.plist.corrupt.1")));
        }
    }
}

namespace {
// The pipe a forked start tells its parent on: 'a' when its save of what it kept begins, 'e' when it
// has opened the store. A start told to hold waits at the beginning of its save to be killed.
int startPipe = -1;
bool holdAtSave = false;
bool tellSaveBegins(const char* step, const std::string&) {
    if (std::strcmp(step, "aside") != 0) return true;
    if (::write(startPipe, "a", 1) != 1) ::_exit(3);
    while (holdAtSave) ::pause();
    return true;
}
}  // namespace

// Kills at any moment of the start's save of what it kept, not only at the steps above: each start
// is killed after a random time within a window, at first what a whole save takes, measured. A kill
// that comes after the start finished (a quicker save, or this process woke late on a busy machine)
// halves the window, so kills move towards the save's start, and after three in a row the next
// start holds at its save's start for its kill. So however late this process wakes, starts are
// killed: the second case only ever wakes after the start has finished.
TEST_F(DocumentsFixture, StartsKilledAtRandomMomentsOfTheirSaveNeverLoseTheStore) {
    const std::string bytes = storeWithAnEntryToDrop();
    const PlistValue kept = testsupport::dict({{"coins", 2500}, {"season", 7}});
    // BRONDIX_STORE_KILLS=1000 for a longer run.
    const char* env = std::getenv("BRONDIX_STORE_KILLS");
    const int wanted = env ? std::atoi(env) : 12;
    const struct Case {
        const char* name;
        bool late;
        int kills;
    } cases[] = {{"killed when the time comes", false, wanted}, {"killed only after the start finished", true, 2}};
    std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long window = -1;  // microseconds
        int killed = 0, held = 0, lateInARow = 0;
        for (int start = 0; killed < c.kills && start < 4 * c.kills + 1; ++start) {
            const bool hold = lateInARow >= 3;
            emptyFolder();
            testsupport::writeFile(file("gamedata.plist"), bytes);
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(fds[0]);
                startPipe = fds[1];
                holdAtSave = hold;
                platform::setFileStepHook(tellSaveBegins);
                openStore("gamedata.plist");
                if (::write(fds[1], "e", 1) != 1) ::_exit(3);
                ::_exit(0);
            }
            ::close(fds[1]);
            char told = 0;
            ASSERT_EQ(::read(fds[0], &told, 1), 1);
            ASSERT_EQ(told, 'a');
            const auto begun = std::chrono::steady_clock::now();
            bool finished = false;
            if (window < 0) {
                // The first start runs whole: how long its save takes.
                ASSERT_EQ(::read(fds[0], &told, 1), 1);
                window = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun).count();
                finished = true;
            } else {
                if (c.late && !hold)
                    finished = ::read(fds[0], &told, 1) == 1;
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, window)(random)));
                ::kill(pid, SIGKILL);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // Killed before it said it had opened the store: killed in its save.
            if (!finished) finished = ::read(fds[0], &told, 1) == 1;
            ::close(fds[0]);
            if (start > 0 && finished) {
                window /= 2;
                ++lateInARow;
            } else if (!finished) {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "start " << start << ": status " << status;
                ++killed;
                held += hold;
                lateInARow = 0;
            }
            testsupport::LogCapture log;
            auto s = openStore("gamedata.plist");
            ASSERT_TRUE(s->existed()) << "start " << start;
            ASSERT_EQ(s->preferences(), kept) << "start " << start;
        }
        EXPECT_GT(killed, 0);
        if (!c.late) {
            RecordProperty("killed", killed);
            RecordProperty("held", held);
        }
    }
}

// Saving built the whole XML text before its size was checked: 531 MB for a 16.6 MB store. A value
// that would take the store past its limit is refused when it is set now, so a save never has more
// than the limit to build.
TEST_F(DocumentsFixture, SaveBoundsWhatItBuildsBeforeBuildingIt) {
    auto s = openStore("gamedata.plist");
    s->setValueForKey("coins", 250);
    ASSERT_TRUE(saveNow(s));
    testsupport::LogCapture log;
    s->setValueForKey("log", std::string(4u << 20, 'x'));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"GameEngineStorage: value for key 'log' not stored: " +
                                                     file("gamedata.plist") +
                                                     " would take 4194569 bytes written, over the limit of 1048576"}));
    bool saved;
    {
        testsupport::AllocationProbe probe;
        saved = s->save().kind == Outcome::Pending;
        if (testsupport::AllocationProbe::available()) {
            EXPECT_LT(probe.peak(), 64u << 10);
        }
    }
    GameEngineStorage::finishWrites();
    EXPECT_TRUE(saved && s->lastSaveOutcome().saved());
    EXPECT_EQ(openStore("gamedata.plist")->preferences(), testsupport::dict({{"coins", 250}}));
}

TEST_F(DocumentsFixture, StoresEditedByHandReadAsTheySay) {
    // A byte-order mark from a text editor, a date past 2069 and an integer above INT64_MAX.
    const std::string xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "<key>soundDisabled</key><true/>\n<key>first</key><date>2100-01-01T00:00:00Z</date>\n"
        "<key>big</key><integer>18446744073709551615</integer>\n</dict>\n</plist>\n";
    testsupport::writeFile(file("gamedata.plist"), xml);
    testsupport::LogCapture log;
    auto s = openStore("gamedata.plist");
    EXPECT_TRUE(s->existed());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(std::filesystem::exists(file("gamedata.plist.corrupt")));
    EXPECT_TRUE(s->getBoolValueForKey("soundDisabled"));
    ASSERT_TRUE(s->getDateValueForKey("first"));
    EXPECT_EQ(s->getDateValueForKey("first")->seconds, 3124137600.0);
    EXPECT_EQ(s->preferences()["big"].stringValue(), "18446744073709551615");

    // Saved and read again, every value stays.
    ASSERT_TRUE(saveNow(s));
    EXPECT_EQ(openStore("gamedata.plist")->preferences(), s->preferences());
}

// A save removed every unlocked ".<store>.XXXXXX" beside its store: a sync tool's temporary
// (rsync's ".gamedata.plist.a1B2c3") or a player's ".gamedata.plist.backup" went with the next save.
// Only a stale temporary that carries the game's own mark goes now; nothing else is removed or
// written over, whatever its name.
TEST_F(DocumentsFixture, SavingRemovesOnlyTheGamesOwnStaleTemporaries) {
    const std::string others[] = {".gamedata.plist.k1LLed", ".gamedata.plist.backup", ".running.dat.backup",
                                  ".running.dat.a1B2c3", ".coinStorage.plist.brondix-tmp-k1LLed"};
    for (const std::string& name : others) testsupport::writeFile(file(name), "the player's " + name);
    testsupport::writeFile(file(".gamedata.plist.brondix-tmp-k1LLed"), "<?xml version");
    testsupport::writeFile(file(".running.dat.brondix-tmp-k1LLed"), "\xFE");
    auto s = openStore("gamedata.plist");
    s->setValueForKey("a", 1);
    ASSERT_TRUE(saveNow(s));
    auto handler = Ref<GameEngineCrashHandler>::adopt(new GameEngineCrashHandler());
    handler->markAsCrashStart();
    GameEngineStorage::finishWrites();
    EXPECT_FALSE(std::filesystem::exists(file(".gamedata.plist.brondix-tmp-k1LLed")));
    EXPECT_FALSE(std::filesystem::exists(file(".running.dat.brondix-tmp-k1LLed")));
    for (const std::string& name : others) EXPECT_EQ(testsupport::readFile(file(name)), "the player's " + name) << name;
    EXPECT_TRUE(std::filesystem::exists(file("gamedata.plist")));
    EXPECT_TRUE(std::filesystem::exists(file("running.dat")));
}

// A failed save was one line and nothing on screen: the player played on, and lost the session at
// exit. Now the player is told once a run, with the system's reason; the old file stays, and each
// later save tries again, so a disk freed during the run saves.
TEST_F(DocumentsFixture, AFailedSaveIsToldWithItsReasonAndTriedAgain) {
    struct Case {
        const char* step;
        int error;
    };
    const Case cases[] = {{"write", ENOSPC}, {"create", EACCES}, {"create", EROFS}, {"sync", EIO}, {"rename", ENOSPC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " failing with " + std::strerror(c.error));
        std::filesystem::remove(file("keep.plist"));
        newRun();
        auto s = openStore("keep.plist");
        s->setValueForKey("v", 1);
        ASSERT_TRUE(saveNow(s));
        const std::string before = testsupport::readFile(file("keep.plist"));
        {
            StepHookScope hook(c.step, c.error);
            testsupport::LogCapture log;
            for (int v : {2, 3}) {
                s->setValueForKey("v", v);
                EXPECT_FALSE(saveNow(s));
            }
            EXPECT_EQ(log.count("GameEngineStorage: Unable to write " + file("keep.plist") + ": " + std::strerror(c.error)),
                      2);
            EXPECT_EQ(log.count(playerToldNotWritten(c.error)), 1);
            EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
        }
        EXPECT_EQ(testsupport::readFile(file("keep.plist")), before);
        // Room again: the next save writes the session.
        s->setValueForKey("v", 4);
        EXPECT_TRUE(saveNow(s));
        EXPECT_EQ(openStore("keep.plist")->getIntValueForKey("v"), 4);
    }
}

// The quit reads what became of its save as soon as the writes are done: finishWrites() takes every
// verdict, whatever else waits on the main queue (which it leaves for the loop). It took them only
// when nothing else waited, so a task queued before the quit hid a failed save behind an old success.
TEST_F(DocumentsFixture, FinishWritesTakesEveryVerdictWhateverElseWaits) {
    auto s = openStore("keep.plist");
    s->setValueForKey("v", 1);
    ASSERT_TRUE(saveNow(s));
    bool otherRan = false;
    platform::MainThreadQueue::shared().post([&otherRan] { otherRan = true; });
    {
        StepHookScope hook("write", ENOSPC);
        s->setValueForKey("v", 2);
        ASSERT_EQ(s->save().kind, Outcome::Pending);
        GameEngineStorage::finishWrites();
    }
    EXPECT_EQ(s->lastSaveOutcome().kind, Outcome::Failed) << "the failed save's verdict was not taken";
    EXPECT_EQ(s->lastSaveOutcome().why, std::strerror(ENOSPC));
    EXPECT_EQ(s->lastSaveOutcome().error, ENOSPC);
    EXPECT_TRUE(s->lastSaveOutcome().mayLandIfTriedAgain());
    EXPECT_FALSE(otherRan);
    platform::MainThreadQueue::shared().runPending();
    EXPECT_TRUE(otherRan);
    EXPECT_TRUE(saveNow(s));
    EXPECT_EQ(s->lastSaveOutcome().why, "");
}

TEST_F(DocumentsFixture, FailedWriteIsLoggedAndKeepsTheOldFile) {
    auto s = openStore("keep.plist");
    s->setValueForKey("v", 1);
    ASSERT_TRUE(saveNow(s));
    const std::string before = testsupport::readFile(file("keep.plist"));

    s->setValueForKey("v", 2);
    s->setValueForKey("padding", std::string(4096, 'x'));
    // A file-size limit makes the write fail even for root, which ignores folder permissions.
    bool saved;
    {
        testsupport::LogCapture log;
        {
            FileSizeLimit full(512);
            saved = saveNow(s);
        }
        EXPECT_TRUE(log.contains("GameEngineStorage: Unable to write " + file("keep.plist") + ": " +
                                 std::strerror(EFBIG)));
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(testsupport::readFile(file("keep.plist")), before);
    EXPECT_EQ(openStore("keep.plist")->getIntValueForKey("v"), 1);

    // A read-only folder does the same where permissions apply (not for root).
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(_dir.path().c_str(), 0555), 0);
        testsupport::LogCapture log;
        EXPECT_FALSE(saveNow(s));
        chmod(_dir.path().c_str(), 0755);
        EXPECT_TRUE(log.contains("GameEngineStorage: Unable to write"));
        EXPECT_EQ(testsupport::readFile(file("keep.plist")), before);
    }
    // The folder writable again, the session saves.
    EXPECT_TRUE(saveNow(s));
    EXPECT_EQ(openStore("keep.plist")->getIntValueForKey("v"), 2);
}

TEST_F(DocumentsFixture, MemoryStoresAndBadNamesNeverWrite) {
    auto mem = memoryStore();
    mem->setValueForKey("a", 1);
    EXPECT_EQ(mem->save().kind, Outcome::NothingToSave);
    EXPECT_TRUE(std::filesystem::is_empty(_dir.path()));

    testsupport::LogCapture log;
    auto escaping = openStore("../outside.plist");
    escaping->setValueForKey("a", 1);
    EXPECT_EQ(escaping->save().kind, Outcome::Refused) << "its session is lost: no nothing-to-save";
    EXPECT_TRUE(std::filesystem::is_empty(_dir.path()));
}

TEST_F(DocumentsFixture, MainStoreAndReset) {
    testsupport::RegistryScope registry(testsupport::RegistryScope::TheTestsDocuments);
    testsupport::LogCapture log;
    GameEngineStorage* main = GameEngineStorage::Instance();
    ASSERT_EQ(main, gameEngineStorage);
    EXPECT_EQ(GameEngineStorage::Instance(), main);
    main->setValueForKey("x", 1);
    ASSERT_TRUE(saveNow(main));
    ASSERT_TRUE(std::filesystem::exists(file("gamedata.plist")));

    GameEngineStorage::reset();
    EXPECT_TRUE(log.contains("***** Remove settings...\n"));
    EXPECT_FALSE(std::filesystem::exists(file("gamedata.plist")));
    ASSERT_NE(gameEngineStorage, nullptr);
    EXPECT_FALSE(gameEngineStorage->hasKey("x"));

    // A save still on its way when the settings are removed does not bring them back: the writer is
    // held until a moment after the reset was asked for.
    std::promise<void> gate;
    GameEngineStorage::handToWriter([held = gate.get_future().share()] { held.wait(); });
    gameEngineStorage->setValueForKey("y", 2);
    ASSERT_EQ(gameEngineStorage->save().kind, Outcome::Pending);
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.set_value();
    });
    GameEngineStorage::reset();
    opener.join();
    GameEngineStorage::finishWrites();
    EXPECT_FALSE(std::filesystem::exists(file("gamedata.plist")));
    EXPECT_FALSE(gameEngineStorage->hasKey("y"));
}

TEST_F(DocumentsFixture, CrashMarker) {
    auto handler = Ref<GameEngineCrashHandler>::adopt(new GameEngineCrashHandler());
    EXPECT_EQ(handler->dataFilePath(), file("running.dat"));

    testsupport::LogCapture log;
    EXPECT_TRUE(handler->isCleanStart());
    ASSERT_TRUE(handler->markAsCrashStart());
    GameEngineStorage::finishWrites();
    EXPECT_EQ(testsupport::readFile(file("running.dat")), std::string("\xFE\xAF\xAD\xDE", 4));

    // Next start after a crash in the foreground: the marker is still there.
    EXPECT_FALSE(handler->isCleanStart());
    EXPECT_TRUE(log.contains("GameEngineCrashHandler: Crash start\n"));

    // Clean shutdown, then a clean start.
    log.clear();
    EXPECT_TRUE(handler->markAsCleanShutdown());
    GameEngineStorage::finishWrites();
    EXPECT_TRUE(handler->isCleanStart());
    EXPECT_TRUE(log.lines().empty());
    handler->markAsCleanShutdown();
    GameEngineStorage::finishWrites();
    EXPECT_TRUE(log.contains("GameEngineCrashHandler: Couldn't delete crash mark file!\n"));

    // The registry's first call checks, then marks. The process's handler is put back after.
    GameEngineCrashHandler* saved = std::exchange(gameEngineCrashHandler, nullptr);
    GameEngineCrashHandler* shared = GameEngineCrashHandler::Instance();
    EXPECT_EQ(shared, gameEngineCrashHandler);
    GameEngineStorage::finishWrites();
    EXPECT_TRUE(std::filesystem::exists(file("running.dat")));
    shared->release();
    gameEngineCrashHandler = saved;
}

TEST(GameEngineCrashHandler, UnwritableMarkerIsLogged) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("notAFolder"), "x");
    const char* old = std::getenv("BRONDIX_DOCUMENTS");
    const std::string saved = old ? old : "";
    setenv("BRONDIX_DOCUMENTS", dir.file("notAFolder").c_str(), 1);
    testsupport::LogCapture log;
    auto handler = Ref<GameEngineCrashHandler>::adopt(new GameEngineCrashHandler());
    handler->markAsCrashStart();
    GameEngineStorage::finishWrites();
    EXPECT_TRUE(log.contains("GameEngineCrashHandler: Unable to create crash mark file!\n"));
    setenv("BRONDIX_DOCUMENTS", saved.c_str(), 1);
}

namespace {

// Calls on one file that the system fails: `step` fails with `error` the next `times` times.
struct FailedCalls {
    std::string path;
    const char* step = "";
    int error = EIO;
    int times = 0;
    int failed = 0;
};
FailedCalls failedCalls;
bool failCalls(const char* step, const std::string& path) {
    if (failedCalls.times == 0 || path != failedCalls.path || std::strcmp(step, failedCalls.step) != 0) return true;
    --failedCalls.times;
    ++failedCalls.failed;
    errno = failedCalls.error;
    return false;
}
struct FailedCallsScope {
    FailedCallsScope(const std::string& path, const char* step, int error, int times) {
        failedCalls = {path, step, error, times, 0};
        platform::setFileStepHook(failCalls);
    }
    ~FailedCallsScope() {
        platform::setFileStepHook(nullptr);
        failedCalls = {};
    }
};

const char* const kStoreFiles[] = {"gamedata.plist",       "coinStorage.plist",           "missions.plist",
                                   "GameCenterAchievements.data", "GameCenterLeaderboards.data", "newsfeed.plist"};

// The store a player has after a few starts, as the store itself saves it.
PlistValue playersValues() {
    return testsupport::dict({{"StatisticsGameStartCount", 5}, {"coins", 9800}, {"soundDisabled", true}});
}
std::string savedStore(const std::string& name) {
    auto s = openStore(name);
    s->setPreferences(playersValues());
    EXPECT_TRUE(saveNow(s));
    return testsupport::readFile(platform::documentPath(name));
}

}  // namespace

// Any call of the opening that the system failed read as "no store" (a failed stat: a fresh store was
// saved over the player's, in silence) or as a damaged one (a failed open or read: the store moved
// aside, a fresh one saved). Each call of the opening of each store fails here with each error: once
// (the second try reads the store), or every time (the store stays as it is, unread and never saved
// over, with one line). Either way the next start opens the player's values, and the file is
// byte for byte as it was.
TEST_F(DocumentsFixture, AFailedCallAtOpeningNeitherReplacesNorMovesTheStore) {
    const char* const steps[] = {"stat", "open", "fstat", "read", "close"};
    const int errors[] = {EIO, EMFILE, ENOMEM, EACCES, EINTR};
    for (const char* name : kStoreFiles) {
        const std::string path = file(name);
        emptyFolder();
        const std::string bytes = savedStore(name);
        for (const char* step : steps) {
            for (int error : errors) {
                for (int times : {1, 1000}) {
                    SCOPED_TRACE(std::string(name) + ": " + step + " failing with " + std::strerror(error) + ", " +
                                 std::to_string(times) + " time(s)");
                    // What close says of a file read whole changes nothing of what was read; a read
                    // the system interrupts every time fails as any other.
                    const bool opens = times == 1 || std::strcmp(step, "close") == 0;
                    Ref<GameEngineStorage> s;
                    newRun();
                    testsupport::LogCapture log;
                    {
                        FailedCallsScope failing(path, step, error, times);
                        s = openStore(name);
                        EXPECT_GT(failedCalls.failed, 0);
                        saveNow(s);
                    }
                    if (opens) {
                        EXPECT_TRUE(s->existed());
                        EXPECT_EQ(s->preferences(), playersValues());
                        EXPECT_TRUE(log.lines().empty());
                    } else {
                        EXPECT_FALSE(s->existed());
                        EXPECT_EQ(log.lines(), (std::vector<std::string>{"GameEngineStorage: store " + path +
                                                                         " could not be read (" + std::strerror(error) +
                                                                         "), left where it is, not saving it this run",
                                                                         kPlayerTold}));
                        // What this start does is not saved over the player's store.
                        s->addToValueForKey("StatisticsGameStartCount", 1);
                        EXPECT_FALSE(saveNow(s));
                    }
                    EXPECT_EQ(testsupport::readFile(path), bytes);
                    EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
                    log.clear();
                    auto next = openStore(name);
                    EXPECT_TRUE(next->existed());
                    EXPECT_EQ(next->preferences(), playersValues());
                    EXPECT_TRUE(log.lines().empty());
                }
            }
        }
    }
}

// The shapes that cost players their store, as a start of the game goes: open, count the start,
// save. The start count goes on from where the player's store had it.
TEST_F(DocumentsFixture, AStartWhoseFirstCallsFailContinuesThePlayersStartCount) {
    struct Case {
        const char* what;
        const char* step;
        int error;
        int times;
        int countAfter;  // in the file after the start that failed
    };
    const Case cases[] = {
        {"the first stat fails", "stat", EIO, 1, 6},
        {"stat fails twice: no store is no answer", "stat", EIO, 2, 5},
        {"open fails twice: not moved aside", "open", EIO, 2, 5},
        {"open finds no descriptor left", "open", EMFILE, 2, 5},
        {"the table of open files is full", "open", ENFILE, 2, 5},
        {"fstat fails: not taken for something else than a file", "fstat", EIO, 2, 5},
        {"read fails twice: not taken for a damaged list", "read", EIO, 2, 5},
        {"read finds no memory", "read", ENOMEM, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyFolder();
        const std::string bytes = savedStore("gamedata.plist");
        {
            testsupport::LogCapture log;
            FailedCallsScope failing(file("gamedata.plist"), c.step, c.error, c.times);
            auto s = openStore("gamedata.plist");
            s->addToValueForKey("StatisticsGameStartCount", 1);
            saveNow(s);
        }
        EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("StatisticsGameStartCount"), c.countAfter);
        if (c.countAfter == 5) {
            EXPECT_EQ(testsupport::readFile(file("gamedata.plist")), bytes);
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(_dir.path())) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"gamedata.plist"});
        auto next = openStore("gamedata.plist");
        EXPECT_EQ(next->addToValueForKey("StatisticsGameStartCount", 1), c.countAfter + 1);
    }
}

namespace {
// A player's main store after some starts: 13 keys, the start count among them (about 1 kB).
PlistValue playersMainStore(int starts) {
    return testsupport::dict({{"StatisticsGameStartCount", starts}, {"StatisticsGameStartCountOverall", starts},
                              {"StatisticsPlayTime", 4711}, {"GraphicQuality", 3}, {"OnlineService", 1},
                              {"soundDisabled", false}, {"optionFullScreen", true},
                              {"ingameBackgroundMusicEnabled_Test", 0}, {"appFirstInstallType", std::string("UNKNOWN")},
                              {"StatisticsLastPlayedVersion", std::string("1.4.2")}, {"int_1", 2}, {"int_11", 7},
                              {"int_200", 12}});
}
// A coin store of about 100 kB: the player's coins and ball, and many items bought.
PlistValue playersCoinStore(int coins) {
    PlistValue d = testsupport::dict({{"coins", coins}, {"ball", std::string("golden")}});
    for (int i = 0; i < 2600; ++i) d.set("item_" + std::to_string(i), true);
    return d;
}
}  // namespace

// A read that ended before the file's size was parsed as the store: malformed, it was moved aside
// and the next save replaced it. gamedata.plist ended at its first read (the start count back to 1,
// every key only in ".corrupt"), a 100 kB coinStorage.plist after 64 kB (the player's coins back to
// the default 10000). Such a read, and one of a file that changed while it was read, is a failed
// call: tried once more, then the store runs empty, is not saved this run and nothing is set aside;
// the file stays byte for byte and the next start reads the player's values.
TEST_F(DocumentsFixture, AStoreReadCutShortIsLeftInPlaceAndNotSavedOver) {
    enum Cut { EndOfFile, Rewritten, RewrittenTimesKept };
    struct Case {
        const char* what;
        const char* name;
        int at;  // the read of each try that is cut
        Cut cut;
        int times;
    };
    const Case cases[] = {
        {"main store, end of file at the first read, once", "gamedata.plist", 1, EndOfFile, 1},
        {"main store, end of file at the first read of both tries", "gamedata.plist", 1, EndOfFile, 1000},
        {"coin store, end of file at the second read, once", "coinStorage.plist", 2, EndOfFile, 1},
        {"coin store, end of file at the second read of both tries", "coinStorage.plist", 2, EndOfFile, 1000},
        {"main store rewritten by another program while read, once", "gamedata.plist", 1, Rewritten, 1},
        {"coin store rewritten while each try reads it", "coinStorage.plist", 2, Rewritten, 1000},
        // Only the change time tells: the read would be the player's first 64 kB and the rest of theirs.
        {"coin store rewritten at its size, its times set back, once", "coinStorage.plist", 2, RewrittenTimesKept, 1},
        {"coin store rewritten at its size, its times set back, while each try reads it", "coinStorage.plist", 2,
         RewrittenTimesKept, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyFolder();
        const bool main = std::strcmp(c.name, "gamedata.plist") == 0;
        const char* const key = main ? "StatisticsGameStartCount" : "coins";
        const int fallback = main ? 0 : 10000;
        // What another program writes over the file while it is read, and what it wrote before.
        const PlistValue players = main ? playersMainStore(5) : playersCoinStore(4321);
        const PlistValue others = main                           ? playersMainStore(1234)
                                  : c.cut == RewrittenTimesKept ? playersCoinStore(4322)
                                                                : playersCoinStore(98765);
        {
            auto other = openStore(c.name);
            other->setPreferences(others);
            ASSERT_TRUE(saveNow(other));
        }
        const std::string otherBytes = testsupport::readFile(file(c.name));
        auto first = openStore(c.name);
        first->setPreferences(players);
        ASSERT_TRUE(saveNow(first));
        const std::string bytes = testsupport::readFile(file(c.name));
        ASSERT_EQ(bytes.size() > 64 * 1024, !main);

        // The other program's write and the player's take turns: each changes the file's size.
        testsupport::CutShortReads::Change change;
        if (c.cut == Rewritten)
            change = [&](const std::string& p) {
                testsupport::writeFile(p, testsupport::readFile(p) == bytes ? otherBytes : bytes);
            };
        if (c.cut == RewrittenTimesKept) {
            ASSERT_EQ(otherBytes.size(), bytes.size());
            change = [&](const std::string& p) {
                testsupport::rewriteWithTimesKept(p, testsupport::readFile(p) == bytes ? otherBytes : bytes);
            };
        }
        Ref<GameEngineStorage> s;
        newRun();
        testsupport::LogCapture log;
        {
            testsupport::CutShortReads cutting(file(c.name), c.at, c.times, change);
            s = openStore(c.name);
            EXPECT_EQ(cutting.cut(), c.times == 1 ? 1 : 2);
        }
        // A start as the game makes it: count the start, or spend coins, then save.
        const auto play = [&](int had) { return main ? had + 1 : had - 100; };
        s->setValueForKey(key, play(s->getIntValueForKey(key, fallback)));
        const bool saved = saveNow(s);
        if (c.times == 1) {
            // The second try read the file whole, as it was by then.
            const bool theirs = c.cut != EndOfFile;
            EXPECT_TRUE(s->existed());
            EXPECT_TRUE(saved);
            EXPECT_TRUE(log.lines().empty());
            EXPECT_EQ(openStore(c.name)->getIntValueForKey(key), play((theirs ? others : players)[key].intValue()));
        } else {
            const std::string why = c.cut != EndOfFile ? std::string("changed while it was read")
                                                       : "read cut short at " + std::to_string((c.at - 1) * 65536) +
                                                             " of its " + std::to_string(bytes.size()) + " bytes";
            EXPECT_FALSE(s->existed());
            EXPECT_EQ(s->getIntValueForKey(key), play(fallback));
            EXPECT_FALSE(saved);
            EXPECT_EQ(log.lines(), (std::vector<std::string>{"GameEngineStorage: store " + file(c.name) +
                                                             " could not be read (" + why +
                                                             "), left where it is, not saving it this run",
                                                             kPlayerTold}));
            // Two turns of the other program leave the player's bytes in place.
            EXPECT_EQ(testsupport::readFile(file(c.name)), bytes);
            auto next = openStore(c.name);
            EXPECT_TRUE(next->existed());
            EXPECT_EQ(next->preferences(), players);
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(_dir.path())) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{c.name});
    }
}

// A copy onto the store in place (cp, cat >, a restore from a slow disk, a sync tool) empties the file
// and writes it later. A start in between read 0 bytes whole, judged the store "empty" and moved it
// aside, and the copying program, still holding the file, wrote the player's store into the file set
// aside: the coins went back to 10000, the start count to 1. Bytes judged damaged are looked at twice
// more, a pause apart (here the pause plays the other program), and a file that does not read the
// same every time, or that a program holds open for writing, is being written: left in place, not
// saved this run, one line, and the player is told. When the copy ends, the next start reads it.
TEST_F(DocumentsFixture, AStoreAnotherProgramIsWritingIsNotSetAside) {
    using Step = std::function<void(const std::string& path, const std::string& bytes)>;
    const Step empty = [](const std::string& p, const std::string&) { testsupport::writeFile(p, ""); };
    const Step half = [](const std::string& p, const std::string& b) { testsupport::writeFile(p, b.substr(0, b.size() / 2)); };
    const Step written = [](const std::string& p, const std::string& b) { testsupport::writeFile(p, b); };
    // A size over the limit at the open: momentary, or stale (a network folder).
    const Step overLimit = [](const std::string& p, const std::string&) {
        std::filesystem::resize_file(p, GameEngineStorage::kMaxFileBytes + 1);
    };
    const Step replaced = [](const std::string& p, const std::string& b) {
        testsupport::writeFile(p + ".partial", b);
        std::filesystem::rename(p + ".partial", p);
    };
    const Step nothing = [](const std::string&, const std::string&) {};
    const Step emptiedTimesKept = [](const std::string& p, const std::string&) { testsupport::rewriteWithTimesKept(p, ""); };
    const std::string heldOpen = "another program has it open for writing";
    const std::string changed = "it read differently a moment later: another program is writing it";
    struct Case {
        const char* what;
        const char* name;
        Step atOpen;             // what the start finds
        bool held;               // the copying program holds the file open for writing through the start
        std::vector<Step> steps; // what it does at each pause, in turn
        std::string why;
    };
    const Case cases[] = {
        {"main store emptied by a copy that holds it open", "gamedata.plist", empty, true, {}, heldOpen},
        {"coin store emptied by a copy that holds it open", "coinStorage.plist", empty, true, {}, heldOpen},
        {"coin store half written by a copy that holds it open", "coinStorage.plist", half, true, {}, heldOpen},
        {"main store emptied, written at the first pause", "gamedata.plist", empty, false, {written}, changed},
        {"coin store emptied, written at the second pause", "coinStorage.plist", empty, false, {nothing, written},
         changed},
        // A loop of copies that keep the times: empty at every look, only the change time tells.
        {"main store emptied again at the first pause, its times set back", "gamedata.plist", empty, false,
         {emptiedTimesKept}, changed},
        {"coin store half written, the rest at the first pause", "coinStorage.plist", half, false, {written}, changed},
        {"main store over the limit at the open, its own size at the first pause", "gamedata.plist", overLimit,
         false, {written}, changed},
        {"coin store over the limit at two looks, its own size at the third", "coinStorage.plist", overLimit, false,
         {nothing, written}, changed},
        {"main store emptied, then replaced by a new file", "gamedata.plist", empty, false, {replaced}, changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyFolder();
        newRun();
        const std::string path = file(c.name);
        const PlistValue players = std::strcmp(c.name, "gamedata.plist") == 0 ? playersMainStore(5) : playersCoinStore(4321);
        {
            auto saved = openStore(c.name);
            saved->setPreferences(players);
            ASSERT_TRUE(saveNow(saved));
        }
        const std::string bytes = testsupport::readFile(path);
        const int writer = c.held ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
        c.atOpen(path, bytes);
        _pauses = 0;
        _atPause = [&](const std::string& p, int pause) {
            if (size_t(pause) < c.steps.size()) c.steps[size_t(pause)](p, bytes);
        };
        Ref<GameEngineStorage> s;
        testsupport::LogCapture log;
        s = openStore(c.name);
        _atPause = nullptr;
        // A program holding the file open is told at once: nothing to wait for.
        EXPECT_EQ(_pauses, c.held ? 0 : int(c.steps.size()));
        EXPECT_FALSE(s->existed());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"GameEngineStorage: store " + path + " could not be read (" +
                                                             c.why + "), left where it is, not saving it this run",
                                                         kPlayerTold}));
        s->setValueForKey("coins", 10000 - 250);
        EXPECT_FALSE(saveNow(s));
        // The copy ends.
        if (writer >= 0) {
            ASSERT_EQ(::lseek(writer, 0, SEEK_SET), 0);
            ASSERT_EQ(::ftruncate(writer, 0), 0);
            ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
            ::close(writer);
        } else {
            written(path, bytes);
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(_dir.path())) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{c.name});
        log.clear();
        _pauses = 0;
        auto next = openStore(c.name);
        EXPECT_TRUE(next->existed());
        EXPECT_EQ(next->preferences(), players);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(_pauses, 0);
    }
}

namespace {
// A pause of the looks that waits, on the looks' thread, until the test lets it go. Run on the main
// thread (the looks waited there) it does not wait, and says so.
struct HeldPause {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int onMainThread = 0;
    void wait() {
        if (platform::MainThreadQueue::isMainThread()) {
            ++onMainThread;
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return released; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};
}  // namespace

// Each store judged damaged slept twice 0.7 s on the main thread before the services were made, one
// store after another: six damaged stores held the first frame 8.6 s. The looks run on a thread of
// their own now: opening returns at once with an empty store, which is what the game has whichever
// way they end, a save asked for meanwhile waits for them, and the frame after they end takes
// their verdict: each store set aside with one line, and the save made.
TEST_F(DocumentsFixture, DamagedStoresAreLookedAtWhileTheGameGoesOn) {
    HeldPause pause;
    _atPause = [&](const std::string&, int) { pause.wait(); };
    std::map<std::string, std::string> damaged;
    for (const char* name : kStoreFiles) {
        damaged[name] = damaged.size() % 2 ? std::string() : "no property list";
        testsupport::writeFile(file(name), damaged[name]);
    }
    platform::ManualClock clock(100);
    platform::ScopedClock useClock(clock);
    platform::DisplayLinkDriver& frames = platform::DisplayLinkDriver::main();
    const size_t links = frames.linkCount();
    testsupport::LogCapture log;
    std::vector<Ref<GameEngineStorage>> stores;
    for (const char* name : kStoreFiles) {
        stores.push_back(Ref<GameEngineStorage>::adopt(new GameEngineStorage()));
        stores.back()->initWithFile(name);
    }
    EXPECT_EQ(pause.onMainThread, 0);
    for (size_t i = 0; i < stores.size(); ++i) {
        SCOPED_TRACE(kStoreFiles[i]);
        EXPECT_FALSE(stores[i]->existed());
        EXPECT_TRUE(stores[i]->preferences().dict()->empty());
        stores[i]->setValueForKey("fresh", int(i));
        EXPECT_FALSE(saveNow(stores[i]));
        EXPECT_EQ(testsupport::readFile(file(kStoreFiles[i])), damaged[kStoreFiles[i]]);
        EXPECT_FALSE(std::filesystem::exists(file(kStoreFiles[i]) + ".corrupt"));
    }
    EXPECT_TRUE(log.lines().empty());
    pause.release();
    // Frames until every verdict is taken (each store's watch gone), however long the looks' thread
    // takes; the deadline only ends a hang. The log is read once they are in: the thread writes it.
    const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (frames.linkCount() != links && std::chrono::steady_clock::now() < hang) {
        clock.advance(1.0 / 60);
        frames.refresh(clock.now());
        std::this_thread::yield();
    }
    ASSERT_EQ(log.count(" moved to "), int(stores.size()));
    EXPECT_EQ(frames.linkCount(), links);
    // One line each, and one alert for them all.
    EXPECT_EQ(log.lines().size(), stores.size() + 1);
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
    for (size_t i = 0; i < stores.size(); ++i) {
        SCOPED_TRACE(kStoreFiles[i]);
        EXPECT_EQ(testsupport::readFile(file(kStoreFiles[i]) + ".corrupt"), damaged[kStoreFiles[i]]);
        EXPECT_EQ(openStore(kStoreFiles[i])->preferences(), testsupport::dict({{"fresh", int(i)}}));
        EXPECT_TRUE(saveNow(stores[i]));
    }
}

// The game may quit before the looks end: it does not wait for them, and the file they were
// looking at is left as it was, for the next start to judge.
TEST_F(DocumentsFixture, AStoreLetGoDuringItsLooksIsLeftForTheNextStart) {
    HeldPause pause;
    _atPause = [&](const std::string& path, int) {
        if (path == file("gamedata.plist")) pause.wait();
    };
    testsupport::writeFile(file("gamedata.plist"), "damaged");
    testsupport::writeFile(file("missions.plist"), "damaged too");
    testsupport::LogCapture log;
    {
        auto quitting = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
        quitting->initWithFile("gamedata.plist");
        quitting->addToValueForKey("StatisticsGameStartCount", 1);
        saveNow(quitting);
    }
    // The looks' thread takes one store at a time: once another store's verdict is in, it has
    // done with the one let go.
    auto other = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    other->initWithFile("missions.plist");
    pause.release();
    GameEngineStorage::finishLooks();
    EXPECT_EQ(pause.onMainThread, 0);
    EXPECT_EQ(testsupport::readFile(file("gamedata.plist")), "damaged");
    EXPECT_FALSE(std::filesystem::exists(file("gamedata.plist.corrupt")));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"GameEngineStorage: unreadable store " + file("missions.plist") +
                                                         " (not a complete property list) moved to " +
                                                         file("missions.plist.corrupt"),
                                                     playerToldSetAside(file("missions.plist.corrupt"))}));
}

// The looks' thread sets a damaged file aside as soon as it is judged; the game may quit before the
// frame that takes the verdict. The file was moved with no line at all: the line comes with the move
// (the alert with the verdict, here the other store's).
TEST_F(DocumentsFixture, AStoreSetAsideAsTheGameQuitsStillSaysSo) {
    testsupport::writeFile(file("gamedata.plist"), "damaged");
    testsupport::writeFile(file("missions.plist"), "damaged too");
    testsupport::LogCapture log;
    {
        auto quitting = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
        quitting->initWithFile("gamedata.plist");
        // However long the looks take; the deadline only ends a hang.
        const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!std::filesystem::exists(file("gamedata.plist.corrupt")) && std::chrono::steady_clock::now() < hang)
            std::this_thread::yield();
        ASSERT_TRUE(std::filesystem::exists(file("gamedata.plist.corrupt")));
    }
    // One store at a time on the looks' thread: once another store's verdict is in, the first is done.
    auto other = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
    other->initWithFile("missions.plist");
    GameEngineStorage::finishLooks();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "GameEngineStorage: unreadable store " + file("gamedata.plist") +
                                   " (not a complete property list) moved to " + file("gamedata.plist.corrupt"),
                               "GameEngineStorage: unreadable store " + file("missions.plist") +
                                   " (not a complete property list) moved to " + file("missions.plist.corrupt"),
                               playerToldSetAside(file("missions.plist.corrupt"))}));
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
}

// A save wrote the whole store over whatever was at its path: a copy of the player's store that
// another program wrote back after the game set an emptied file aside (the start count 41 came
// back as 2 at the next start), or a store restored while the game ran. A save replaces only
// what the store last read, wrote or set aside (nothing, after a set-aside or no file); another
// file there is kept for the next start, the run's changes are not written over it (one line, the
// player told once), and the next start reads it.
TEST_F(DocumentsFixture, ASaveReplacesOnlyWhatTheStoreLastRead) {
    const PlistValue players = playersMainStore(41);
    const PlistValue theirs = playersMainStore(1234);
    using Act = std::function<void(const std::string& path, const std::string& bytes)>;
    const Act replaced = [](const std::string& p, const std::string& b) {
        testsupport::writeFile(p + ".partial", b);
        std::filesystem::rename(p + ".partial", p);
    };
    const Act inPlace = [](const std::string& p, const std::string& b) { testsupport::rewriteInPlace(p, b); };
    const Act timesKept = [](const std::string& p, const std::string& b) { testsupport::rewriteWithTimesKept(p, b); };
    const Act written = [](const std::string& p, const std::string& b) { testsupport::writeFile(p, b); };
    const Act removed = [](const std::string& p, const std::string&) { std::filesystem::remove(p); };
    // What leaves the bytes as they were and changes only the stamp.
    namespace fs = std::filesystem;
    const Act touched = [](const std::string& p, const std::string&) {
        fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(1));
    };
    const Act accessed = [](const std::string& p, const std::string&) {
        const struct timespec times[2] = {{std::time(nullptr) + 3600, 0}, {0, UTIME_OMIT}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    const Act chmodded = [](const std::string& p, const std::string&) {
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
    };
    const Act xattr = [](const std::string& p, const std::string&) {
        // Where the file system keeps no such attributes, the row stands for a change of nothing.
        ::setxattr(p.c_str(), "user.brondix.note", "1", 1, 0);
    };
    const Act linked = [](const std::string& p, const std::string&) { fs::create_hard_link(p, p + ".link"); };
    const Act movedBack = [](const std::string& p, const std::string&) {
        fs::rename(p, p + ".away");
        fs::rename(p + ".away", p);
    };
    const Act sameInPlace = [](const std::string& p, const std::string&) {
        testsupport::rewriteInPlace(p, testsupport::readFile(p));
    };
    const Act sameRenamed = [&](const std::string& p, const std::string&) { replaced(p, testsupport::readFile(p)); };
    enum Start { Read, NoFile, Emptied, Dropped, SavedOnce };
    struct Case {
        const char* what;
        Start start;
        Act act;
        bool kept;  // the other program's file stays, unsaved over
    };
    const Case cases[] = {
        {"read, then replaced by another file", Read, replaced, true},
        {"read, then written over in place", Read, inPlace, true},
        {"read, then written over in place at its size, its times set back", Read, timesKept, true},
        {"read, then removed", Read, removed, true},
        {"no file at the opening, one put there since", NoFile, written, true},
        {"emptied and set aside, the player's copy written back with a new open", Emptied, written, true},
        {"kept aside for an entry it dropped and saved, then written over", Dropped, inPlace, true},
        {"saved once, then written over in place", SavedOnce, inPlace, true},
        {"read, nothing done", Read, nullptr, false},
        {"set aside, nothing done", Emptied, nullptr, false},
        {"kept aside for an entry it dropped and saved, nothing done", Dropped, nullptr, false},
        {"saved once, nothing done", SavedOnce, nullptr, false},
        {"read, then touched", Read, touched, false},
        {"read, then its access time set", Read, accessed, false},
        {"read, then its mode changed", Read, chmodded, false},
        {"read, then given an extended attribute", Read, xattr, false},
        {"read, then given a hard link", Read, linked, false},
        {"read, then moved away and back", Read, movedBack, false},
        {"read, then its bytes written again in place", Read, sameInPlace, false},
        {"read, then a copy of its bytes renamed over it", Read, sameRenamed, false},
        {"saved once, then touched", SavedOnce, touched, false},
        {"saved once, then a copy of its bytes renamed over it", SavedOnce, sameRenamed, false},
        {"kept aside for an entry it dropped and saved, then its bytes written again", Dropped, sameInPlace, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyFolder();
        newRun();
        const std::string path = file("gamedata.plist");
        const std::string playersBytes = platform::serializePlist(players);
        const std::string theirBytes = platform::serializePlist(theirs);
        if (c.start == Read || c.start == SavedOnce) testsupport::writeFile(path, playersBytes);
        if (c.start == Emptied) testsupport::writeFile(path, "");
        if (c.start == Dropped) testsupport::writeFile(path, storeWithAnEntryToDrop());
        testsupport::LogCapture log;
        auto s = openStore("gamedata.plist");
        if (c.start == SavedOnce) {
            ASSERT_TRUE(saveNow(s));
        }
        log.clear();
        // The game counts the start; another program (the player restoring a copy, a sync tool) acts.
        s->addToValueForKey("StatisticsGameStartCount", 1);
        if (c.act) c.act(path, c.start == Emptied ? playersBytes : theirBytes);
        const bool present = std::filesystem::exists(path);
        const std::string there = present ? testsupport::readFile(path) : "";
        EXPECT_EQ(saveNow(s), !c.kept);
        if (!c.kept) {
            EXPECT_TRUE(log.lines().empty());
            EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("StatisticsGameStartCount"),
                      s->getIntValueForKey("StatisticsGameStartCount"));
            continue;
        }
        if (present) {
            EXPECT_EQ(log.lines(),
                      (std::vector<std::string>{"GameEngineStorage: store " + path +
                                                    " is not the file this run last read, wrote or set aside: another "
                                                    "program put it there, kept for the next start, not saving over it "
                                                    "this run",
                                                kPlayerToldChanged}));
        } else {
            EXPECT_EQ(log.lines(), (std::vector<std::string>{"GameEngineStorage: store " + path +
                                                                 " was removed by another program while the game ran, "
                                                                 "not saving it this run",
                                                             kPlayerToldRemoved}));
        }
        // Told once: later saves of the run write nothing and say nothing more.
        s->addToValueForKey("StatisticsGameStartCount", 1);
        EXPECT_FALSE(saveNow(s));
        EXPECT_EQ(log.lines().size(), 2u);
        EXPECT_EQ(std::filesystem::exists(path), present);
        if (!present) continue;
        EXPECT_EQ(testsupport::readFile(path), there);
        auto next = openStore("gamedata.plist");
        EXPECT_TRUE(next->existed());
        EXPECT_EQ(next->getIntValueForKey("StatisticsGameStartCount"), c.start == Emptied ? 41 : 1234);
    }
}

// A store that could not be read runs on the defaults and is not saved: the player saw the default
// coins, could spend them, and lost the run's progress at exit with no word on screen. The player is
// told once a run, however many stores will not save; a store read tells nothing, and one set aside
// (it saves afresh) tells only where it is kept.
TEST_F(DocumentsFixture, APlayerWhoseProgressWillNotBeSavedIsToldOnceARun) {
    testsupport::writeFile(file("gamedata.plist"), "damaged");
    const std::string coins = savedStore("coinStorage.plist");
    const std::string missions = savedStore("missions.plist");
    testsupport::LogCapture log;
    openStore("gamedata.plist");
    openStore("newsfeed.plist");
    ASSERT_EQ(UIAlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(log.count(playerToldSetAside(file("gamedata.plist.corrupt"))), 1);
    UIAlertView::clearShown();
    {
        FailedCallsScope failing(file("coinStorage.plist"), "read", EIO, 1000);
        EXPECT_FALSE(saveNow(openStore("coinStorage.plist")));
    }
    ASSERT_EQ(UIAlertView::shownAlerts().size(), 1u);
    const UIAlertView* alert = UIAlertView::shownAlerts()[0].get();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->title(), "Progress not loaded");
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "OK");
    EXPECT_EQ(log.count(kPlayerTold), 1);
    // A second store that will not save, by another cause: no second alert.
    {
        const int writer = ::open(file("missions.plist").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        EXPECT_FALSE(saveNow(openStore("missions.plist")));
        EXPECT_EQ(::write(writer, missions.data(), missions.size()), ssize_t(missions.size()));
        ::close(writer);
    }
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(log.count(kPlayerTold), 1);
    // The next run is told again.
    newRun();
    {
        FailedCallsScope failing(file("coinStorage.plist"), "open", EACCES, 1000);
        openStore("coinStorage.plist");
    }
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(testsupport::readFile(file("coinStorage.plist")), coins);
    EXPECT_EQ(testsupport::readFile(file("missions.plist")), missions);
}

// Not the hook: the process really runs out of descriptors while the store opens. Its open failed
// with EMFILE and the store was moved aside as unreadable.
TEST_F(DocumentsFixture, RunningOutOfDescriptorsAtOpeningKeepsTheStoreInPlace) {
    const std::string bytes = savedStore("coinStorage.plist");
    Ref<GameEngineStorage> s;
    testsupport::LogCapture log;
    {
        // The sanitizer's check of a new object's type reads its memory through a pipe: with no
        // descriptor left it takes the store's alert for a bad object, unless the type was checked
        // once before.
        (new UIAlertView())->release();
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
        // Every descriptor below the limit taken: the next open has none.
        const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        struct rlimit tight = old;
        tight.rlim_cur = rlim_t(probe);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        s = openStore("coinStorage.plist");
        setrlimit(RLIMIT_NOFILE, &old);
        ::close(probe);
    }
    EXPECT_FALSE(s->existed());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"GameEngineStorage: store " + file("coinStorage.plist") +
                                                     " could not be read (" + std::strerror(EMFILE) +
                                                     "), left where it is, not saving it this run",
                                                     kPlayerTold}));
    EXPECT_FALSE(saveNow(s));
    EXPECT_EQ(testsupport::readFile(file("coinStorage.plist")), bytes);
    EXPECT_FALSE(std::filesystem::exists(file("coinStorage.plist.corrupt")));
    EXPECT_EQ(openStore("coinStorage.plist")->preferences(), playersValues());
}

// Where the folder keeps no hard links, the copy fallback was taken for EPERM, EOPNOTSUPP, EXDEV and
// EMLINK only: a FUSE folder without links (ENOSYS) left a store that lost an entry unsaved at every
// start. With the copy, every start cut short added a whole ".corrupt.N", and after 1,000 the store
// stopped saving: a copy that holds the bytes of the file in place is reused now.
TEST_F(DocumentsFixture, WithoutHardLinksTheStoreIsCopiedAsideOnce) {
    const std::string bytes = storeWithAnEntryToDrop();
    const PlistValue kept = testsupport::dict({{"coins", 2500}, {"season", 7}});
    for (int error : {EPERM, EOPNOTSUPP, EXDEV, EMLINK, ENOSYS}) {
        SCOPED_TRACE(std::strerror(error));
        emptyFolder();
        testsupport::writeFile(file("gamedata.plist"), bytes);
        StepHookScope hook("link", error);
        for (int start = 0; start < 3; ++start) startKilledAt("gamedata.plist", "rename");
        testsupport::LogCapture log;
        auto s = openStore("gamedata.plist");
        EXPECT_EQ(s->preferences(), kept);
        EXPECT_TRUE(log.contains("GameEngineStorage: store " + file("gamedata.plist") + " kept as " +
                                 file("gamedata.plist.corrupt")));
        struct stat inPlace {}, aside {};
        ASSERT_EQ(::stat(file("gamedata.plist").c_str(), &inPlace), 0);
        ASSERT_EQ(::stat(file("gamedata.plist.corrupt").c_str(), &aside), 0);
        EXPECT_NE(inPlace.st_ino, aside.st_ino);
        EXPECT_EQ(testsupport::readFile(file("gamedata.plist.corrupt")), bytes);
        EXPECT_FALSE(std::filesystem::exists(file("gamedata.plist.corrupt.1")));
        EXPECT_EQ(openStore("gamedata.plist")->preferences(), kept);
    }
}

// An error of link() that says nothing of hard links is no reason to copy: the store stays unsaved.
TEST_F(DocumentsFixture, ALinkTheSystemFailsIsNotCopiedAround) {
    const std::string bytes = storeWithAnEntryToDrop();
    testsupport::writeFile(file("gamedata.plist"), bytes);
    StepHookScope hook("link", EIO);
    testsupport::LogCapture log;
    auto s = openStore("gamedata.plist");
    EXPECT_TRUE(log.contains("left where it is, not saving it: no copy of it could be kept aside"));
    EXPECT_FALSE(saveNow(s));
    EXPECT_EQ(testsupport::readFile(file("gamedata.plist")), bytes);
    EXPECT_FALSE(std::filesystem::exists(file("gamedata.plist.corrupt")));
}

// The count of sets refused for size was logged only when the store went, and the main store lives
// for the whole run. It reaches the log once its second has passed, with the next frame, whatever
// the game does meanwhile; a store opened again counts afresh.
TEST_F(DocumentsFixture, RefusedSetsAreCountedInTheLogWithinASecond) {
    testsupport::writeFile(file("gamedata.plist"), xmlStoreWithRoom(100));
    platform::ManualClock clock(100);
    platform::ScopedClock useClock(clock);
    platform::DisplayLinkDriver& frames = platform::DisplayLinkDriver::main();
    const size_t links = frames.linkCount();
    auto s = openStore("gamedata.plist");
    const std::string big(200, 'x');
    testsupport::LogCapture log;
    for (int i = 0; i < 5; ++i) s->setValueForKey("notes_" + std::to_string(i), big);
    EXPECT_EQ(log.lines().size(), 1u);
    clock.advance(0.5);
    frames.refresh(clock.now());
    EXPECT_EQ(log.lines().size(), 1u);
    clock.advance(0.5);
    frames.refresh(clock.now());
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[1], "GameEngineStorage: 4 more lines held back since the last line");
    EXPECT_EQ(frames.linkCount(), links);

    // Opened again: what was held back is counted at once, and the next refusal is the first line.
    clock.advance(0.1);
    s->setValueForKey("notes_a", big);
    s->setValueForKey("notes_b", big);
    log.clear();
    s->initWithFile("gamedata.plist");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"GameEngineStorage: 2 more lines held back since the last line"});
    s->setValueForKey("notes_c", big);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[1].rfind("GameEngineStorage: value for key 'notes_c' not stored: ", 0), 0u) << log.lines()[1];
    s = nullptr;
    EXPECT_EQ(frames.linkCount(), links);
}

// A store opened again on a file that is not there kept the size of what it held before, and refused
// sets that fit.
TEST_F(DocumentsFixture, AStoreOpenedAgainOnNoFileHasAllItsRoom) {
    testsupport::writeFile(file("gamedata.plist"), xmlStoreWithRoom(100));
    auto s = openStore("gamedata.plist");
    s->initWithFile("missing.plist");
    testsupport::LogCapture log;
    s->setValueForKey("notes", std::string(2000, 'n'));
    EXPECT_EQ(s->getStringValueForKey("notes"), std::string(2000, 'n'));
    EXPECT_TRUE(log.lines().empty());
}

// A failed look for the crash marker read as "no marker": a clean start.
TEST_F(DocumentsFixture, AFailedLookForTheCrashMarkerIsNoCleanStart) {
    auto handler = Ref<GameEngineCrashHandler>::adopt(new GameEngineCrashHandler());
    const std::string path = handler->dataFilePath();
    struct Case {
        bool marker;
        int error;
        int times;
        bool clean;
        std::string line;
    };
    const Case cases[] = {
        {false, EIO, 1, true, ""},
        {true, EIO, 1, false, "GameEngineCrashHandler: Crash start\n"},
        {false, EIO, 2, false, "GameEngineCrashHandler: could not look for crash mark file " + path + " (" + std::strerror(EIO) + ")"},
        {false, EACCES, 2, false, "GameEngineCrashHandler: could not look for crash mark file " + path + " (" + std::strerror(EACCES) + ")"},
        {true, ENOMEM, 2, false, "GameEngineCrashHandler: could not look for crash mark file " + path + " (" + std::strerror(ENOMEM) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.marker ? "a marker, " : "no marker, ") + std::strerror(c.error) + " " + std::to_string(c.times));
        std::filesystem::remove(path);
        if (c.marker) {
            ASSERT_TRUE(handler->markAsCrashStart());
            GameEngineStorage::finishWrites();
        }
        testsupport::LogCapture log;
        FailedCallsScope failing(path, "stat", c.error, c.times);
        EXPECT_EQ(handler->isCleanStart(), c.clean);
        EXPECT_EQ(log.lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    }
}

// A store on a symlink (a player keeping it on another disk) was replaced by a file of its own at the
// first save, and the link's target never saved again. It is read and written through the link now:
// the new file replaces the target beside it, and the link stays. A link to nothing (the disk not
// mounted) is told, once, and nothing is put in its place.
TEST_F(DocumentsFixture, AStoreOnASymlinkIsWrittenThroughIt) {
    namespace fs = std::filesystem;
    testsupport::TempDir elsewhere;
    const std::string target = elsewhere.file("gamedata.plist");
    testsupport::writeFile(target, platform::serializePlist(playersMainStore(5)));
    fs::create_symlink(target, file("gamedata.plist"));
    testsupport::LogCapture log;
    auto s = openStore("gamedata.plist");
    EXPECT_TRUE(s->existed());
    s->addToValueForKey("StatisticsGameStartCount", 1);
    ASSERT_TRUE(saveNow(s));
    s->addToValueForKey("StatisticsGameStartCount", 1);
    ASSERT_TRUE(saveNow(s));
    EXPECT_TRUE(fs::is_symlink(file("gamedata.plist")));
    EXPECT_EQ(fs::read_symlink(file("gamedata.plist")), target);
    EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("StatisticsGameStartCount"), 7);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(elsewhere.path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"gamedata.plist"});
    EXPECT_TRUE(log.lines().empty());

    fs::remove(target);
    newRun();
    auto dangling = openStore("gamedata.plist");
    EXPECT_FALSE(dangling->existed());
    dangling->setValueForKey("x", 1);
    EXPECT_FALSE(saveNow(dangling));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"GameEngineStorage: store " + file("gamedata.plist") + " is a link to " + target +
                                            ", which is missing, not saving it this run",
                                        "UIAlertView: \"Progress not loaded\" \"Your saved progress is a link to " +
                                            target + ", which is missing, so this session will not be saved.\" (1 "
                                            "buttons)"}));
    EXPECT_TRUE(fs::is_symlink(file("gamedata.plist")));
    EXPECT_FALSE(fs::exists(target));
}

namespace {
// The file calls of the stores as a slow disk sees them: those made on the main thread are
// recorded, and the thread of every file's sync; on other threads a sync (of a file or a folder) is
// held until released when `holdSyncs`, and a hard link fails with `failLinkWith` when set.
struct FileCallsWatched {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline std::vector<std::string> onMain;
    static inline std::vector<std::thread::id> syncThreads;
    static inline int held = 0;
    static inline bool released = false;
    static inline bool holdSyncs = false;
    static inline int failLinkWith = 0;
    static bool step(const char* step, const std::string& path) {
        if (failLinkWith && std::strcmp(step, "link") == 0) {
            errno = failLinkWith;
            return false;
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (std::strcmp(step, "sync") == 0) syncThreads.push_back(std::this_thread::get_id());
        if (platform::MainThreadQueue::isMainThread()) {
            onMain.push_back(std::string(step) + " " + path);
            return true;
        }
        if (!holdSyncs || (std::strcmp(step, "sync") != 0 && std::strcmp(step, "sync folder") != 0)) return true;
        ++held;
        changed.notify_all();
        changed.wait(lock, [] { return released; });
        return true;
    }
    FileCallsWatched(bool hold, int linkError) {
        std::lock_guard<std::mutex> lock(mutex);
        onMain.clear();
        syncThreads.clear();
        held = 0;
        released = false;
        holdSyncs = hold;
        failLinkWith = linkError;
        platform::setFileStepHook(step);
    }
    ~FileCallsWatched() {
        release();
        GameEngineStorage::finishWrites();
        platform::setFileStepHook(nullptr);
        failLinkWith = 0;
    }
    void waitUntilHeld(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held >= n; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // The calls of a write (and of keeping a file aside) made on the main thread.
    static std::vector<std::string> writesOnMain() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> writes;
        for (const std::string& call : onMain)
            for (const char* step : {"aside ", "link ", "create ", "write ", "sync ", "sync folder ", "check ", "rename "})
                if (call.rfind(step, 0) == 0) writes.push_back(call);
        return writes;
    }
    static std::vector<std::string> allOnMain() {
        std::lock_guard<std::mutex> lock(mutex);
        return onMain;
    }
};

}  // namespace

// A save wrote, synced, checked and renamed on the main thread, and so did the crash marker: a slow
// disk held the frame for as long as its sync took. The main thread now hands the contents to the
// stores' writer and goes on; contents handed over while a write is under way replace older ones
// not yet begun, so the writer writes the newest next, and the marker waits behind the store.
TEST_F(DocumentsFixture, SavesNeverWaitForTheDisk) {
    auto s = openStore("gamedata.plist");
    auto handler = Ref<GameEngineCrashHandler>::adopt(new GameEngineCrashHandler());
    FileCallsWatched slow(true, 0);
    s->setValueForKey("v", 1);
    EXPECT_EQ(s->save().kind, Outcome::Pending);
    slow.waitUntilHeld(1);
    for (int v = 2; v <= 5; ++v) {
        s->setValueForKey("v", v);
        EXPECT_EQ(s->save().kind, Outcome::Pending);
    }
    EXPECT_TRUE(handler->markAsCrashStart());
    // The first write is still in its sync: nothing is in place yet.
    EXPECT_FALSE(std::filesystem::exists(file("gamedata.plist")));
    EXPECT_FALSE(std::filesystem::exists(file("running.dat")));
    slow.release();
    GameEngineStorage::finishWrites();
    EXPECT_TRUE(s->lastSaveOutcome().saved());
    std::vector<std::thread::id> syncs;
    {
        std::lock_guard<std::mutex> lock(FileCallsWatched::mutex);
        syncs = FileCallsWatched::syncThreads;
    }
    ASSERT_EQ(syncs.size(), 3u);  // the first contents, the newest, the marker
    for (const std::thread::id& id : syncs) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("v"), 5);
    EXPECT_EQ(testsupport::readFile(file("running.dat")), std::string("\xFE\xAF\xAD\xDE", 4));
}

// A store that lost an entry at opening kept its copy aside inside initWithFile: the hard link (or,
// where the folder has none, the whole copy) and every sync of it on the main thread, a second of
// the start on a disk whose sync takes a second. The writer keeps it aside now, before the store's
// save, and the opening returns while the sync is still under way.
TEST_F(DocumentsFixture, AStoreKeptAsideAtItsOpeningWaitsOnNoDiskCall) {
    const std::string bytes = storeWithAnEntryToDrop();
    const PlistValue kept = testsupport::dict({{"coins", 2500}, {"season", 7}});
    for (const int noLinks : {0, EPERM}) {
        SCOPED_TRACE(noLinks ? "no hard links" : "hard links");
        emptyFolder();
        testsupport::writeFile(file("gamedata.plist"), bytes);
        testsupport::LogCapture log;
        {
            FileCallsWatched calls(true, noLinks);
            auto s = Ref<GameEngineStorage>::adopt(new GameEngineStorage());
            s->initWithFile("gamedata.plist");
            calls.waitUntilHeld(1);
            EXPECT_EQ(s->preferences(), kept);
            EXPECT_EQ(FileCallsWatched::writesOnMain(), std::vector<std::string>{});
        }
        EXPECT_TRUE(log.contains("GameEngineStorage: store " + file("gamedata.plist") + " kept as " +
                                 file("gamedata.plist.corrupt")));
        EXPECT_EQ(testsupport::readFile(file("gamedata.plist.corrupt")), bytes);
        EXPECT_EQ(openStore("gamedata.plist")->preferences(), kept);
    }
}

// After the launch the stores still asked the disk on the main thread: every path a verdict, a line
// or the crash mark named made the documents folder again, a stat a frame waited on. Saves, their
// verdicts, a refused set's line, the crash mark's writes and a path asked for call nothing there now.
TEST_F(DocumentsFixture, AfterTheLaunchTheStoresCallNoFileOnTheMainThread) {
    testsupport::writeFile(file("gamedata.plist"), platform::serializePlist(playersMainStore(5)));
    auto s = openStore("gamedata.plist");
    auto handler = Ref<GameEngineCrashHandler>::adopt(new GameEngineCrashHandler());
    handler->isCleanStart();
    handler->markAsCrashStart();
    GameEngineStorage::finishWrites();

    FileCallsWatched calls(false, 0);
    testsupport::LogCapture log;
    s->addToValueForKey("StatisticsGameStartCount", 1);
    EXPECT_EQ(s->save().kind, Outcome::Pending);
    GameEngineStorage::finishWrites();
    EXPECT_TRUE(s->lastSaveOutcome().saved());
    s->setValueForKey("notes", std::string(GameEngineStorage::kMaxFileBytes, 'n'));
    handler->markAsCleanShutdown();
    handler->markAsCrashStart();
    GameEngineStorage::finishWrites();
    EXPECT_EQ(s->dataFilePath(), file("gamedata.plist"));
    EXPECT_EQ(handler->dataFilePath(), file("running.dat"));
    EXPECT_EQ(FileCallsWatched::allOnMain(), std::vector<std::string>{});
    EXPECT_EQ(log.count("not stored"), 1);
}

// A store damaged between runs (zeroed, cut short, a block of NULs, an array at its root, emptied)
// was set aside with a line and the game began from nothing without a word, where the player is
// promised to be told. One alert a run says the progress could not be read and where the damaged
// file is kept, however many stores were damaged; a start that finds them whole says nothing.
TEST_F(DocumentsFixture, ADamagedStoreIsToldWhereItIsKept) {
    const std::string saved = platform::serializePlist(playersMainStore(41));
    std::string nulBlock = saved;
    nulBlock.replace(saved.size() / 3, 64, 64, '\0');
    PlistValue array = PlistValue::makeArray();
    array.push(playersMainStore(41));
    const struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"zeroed", std::string(saved.size(), '\0')},
        {"cut to half", saved.substr(0, saved.size() / 2)},
        {"a block of NULs", nulBlock},
        {"an array at its root", platform::serializePlist(array)},
        {"emptied", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyFolder();
        newRun();
        testsupport::writeFile(file("gamedata.plist"), c.bytes);
        testsupport::writeFile(file("coinStorage.plist"), c.bytes);
        testsupport::LogCapture log;
        auto s = openStore("gamedata.plist");
        auto coins = openStore("coinStorage.plist");
        EXPECT_EQ(log.count(playerToldSetAside(file("gamedata.plist.corrupt"))), 1);
        ASSERT_EQ(UIAlertView::shownAlerts().size(), 1u);
        EXPECT_EQ(UIAlertView::shownAlerts()[0]->title(), "Progress not loaded");
        EXPECT_EQ(testsupport::readFile(file("gamedata.plist.corrupt")), c.bytes);
        EXPECT_EQ(testsupport::readFile(file("coinStorage.plist.corrupt")), c.bytes);
        // It starts afresh and saves; the next run reads that and says nothing.
        s->setValueForKey("StatisticsGameStartCount", 1);
        EXPECT_TRUE(saveNow(s));
        newRun();
        EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("StatisticsGameStartCount"), 1);
        EXPECT_TRUE(UIAlertView::shownAlerts().empty());
    }
}

// Another program truncated or damaged the store during the run: the quit kept that file, saved
// nothing of the session and said the changed progress would be read next time; the next start set
// it aside without a word, and the session and the progress were gone. Bytes no store opens, read
// the same at the looks a start makes, hold no one's progress: the save keeps them aside beside the
// store (behind a link, beside the file it leads to), saves the session in their place, and the
// player is told where they are. Bytes still being written stay, as another program's store does.
TEST_F(DocumentsFixture, AStoreLeftDamagedDuringTheRunIsKeptAsideAndTheSessionSaved) {
    namespace fs = std::filesystem;
    const std::string players = platform::serializePlist(playersMainStore(41));
    std::string nulBlock = players;
    nulBlock.replace(players.size() / 3, 64, 64, '\0');
    const struct Case {
        const char* what;
        std::string damaged;
        bool behindLink;
        bool writtenBackAtTheLook;  // the other program writes the store back during the looks
    } cases[] = {
        {"truncated", "", false, false},
        {"cut to half", players.substr(0, players.size() / 2), false, false},
        {"a block of NULs", nulBlock, false, false},
        {"text that is no list", "damaged", false, false},
        {"truncated, behind a link", "", true, false},
        {"truncated, then written back during the looks", "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyFolder();
        newRun();
        testsupport::TempDir synced;
        const std::string path = file("gamedata.plist");
        const std::string store = c.behindLink ? synced.file("gamedata.plist") : path;
        testsupport::writeFile(store, players);
        if (c.behindLink) fs::create_symlink(store, path);
        auto s = openStore("gamedata.plist");
        s->addToValueForKey("StatisticsGameStartCount", 1);
        testsupport::rewriteInPlace(store, c.damaged);
        _pauses = 0;
        _atPause = [&](const std::string&, int pause) {
            if (c.writtenBackAtTheLook && pause == 0) testsupport::rewriteInPlace(store, players);
        };
        testsupport::LogCapture log;
        const bool written = saveNow(s);
        _atPause = nullptr;
        if (c.writtenBackAtTheLook) {
            EXPECT_FALSE(written);
            EXPECT_EQ(log.count(kPlayerToldChanged), 1);
            EXPECT_EQ(testsupport::readFile(store), players);
            EXPECT_FALSE(fs::exists(store + ".corrupt"));
            continue;
        }
        EXPECT_TRUE(written);
        const std::string aside = fs::canonical(store).string() + ".corrupt";
        EXPECT_EQ(testsupport::readFile(aside), c.damaged);
        EXPECT_EQ(log.count(playerToldDamaged(aside)), 1);
        EXPECT_EQ(log.count("was left damaged by another program"), 1);
        EXPECT_EQ(fs::is_symlink(path), c.behindLink);
        // Later saves of the run go on, and the next start has the session.
        s->addToValueForKey("StatisticsGameStartCount", 1);
        EXPECT_TRUE(saveNow(s));
        EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("StatisticsGameStartCount"), 43);
        EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
    }
}

// A store behind a symlink into a synced folder: one with an entry the XML cannot carry was kept
// aside as a second link to the same file, which the save then replaced (the entry and the original
// bytes in no file); a damaged one had the link itself moved aside and a file of the game's put in
// its place, never saved through the link again. What is kept now is the file the link leads to,
// beside it (a hard link, or a copy where that folder has none), the line names both, and the link
// stays a link to what the game saves.
TEST_F(DocumentsFixture, AStoreBehindALinkIsKeptAsideBesideTheFileItLeadsTo) {
    namespace fs = std::filesystem;
    const std::string dropped = storeWithAnEntryToDrop();
    const struct Case {
        const char* what;
        std::string bytes;
        int noLinks;
        PlistValue opens;
    } cases[] = {
        {"an entry the XML cannot carry", dropped, 0, testsupport::dict({{"coins", 2500}, {"season", 7}})},
        {"an entry the XML cannot carry, no hard links", dropped, EPERM,
         testsupport::dict({{"coins", 2500}, {"season", 7}})},
        {"damaged", "damaged", 0, PlistValue::makeDict()},
        {"damaged, no hard links", "damaged", EPERM, PlistValue::makeDict()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyFolder();
        newRun();
        testsupport::TempDir synced;
        const std::string target = fs::canonical(synced.path()).string() + "/gamedata.plist";
        const std::string link = file("gamedata.plist");
        testsupport::writeFile(target, c.bytes);
        fs::create_symlink(target, link);
        testsupport::LogCapture log;
        Ref<GameEngineStorage> s;
        {
            StepHookScope hook(c.noLinks ? "link" : nullptr, c.noLinks);
            s = openStore("gamedata.plist");
        }
        EXPECT_EQ(s->preferences(), c.opens);
        EXPECT_EQ(log.count("GameEngineStorage: store " + link + " (a link to " + target + ") kept as " + target +
                            ".corrupt"),
                  c.opens.dict()->empty() ? 0 : 1);
        EXPECT_EQ(log.count("GameEngineStorage: unreadable store " + link + " (a link to " + target +
                            ") (not a complete property list) kept as " + target + ".corrupt"),
                  c.opens.dict()->empty() ? 1 : 0);
        EXPECT_EQ(log.count(playerToldSetAside(target + ".corrupt")), c.opens.dict()->empty() ? 1 : 0);
        EXPECT_EQ(testsupport::readFile(target + ".corrupt"), c.bytes);
        EXPECT_FALSE(fs::exists(fs::symlink_status(file("gamedata.plist.corrupt"))));
        s->setValueForKey("StatisticsGameStartCount", 3);
        ASSERT_TRUE(saveNow(s));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), target);
        EXPECT_EQ(testsupport::readFile(target + ".corrupt"), c.bytes);
        EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("StatisticsGameStartCount"), 3);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(synced.path())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"gamedata.plist", "gamedata.plist.corrupt"}));
    }
}

// A file of the player's named "running.dat" was written over by the crash mark at every start and
// removed at every quit, and a link of that name was replaced by the mark, then removed. The mark is
// written over or removed only where the name holds its own bytes: anything else stays as it is,
// with one line a run, and no mark is kept that run.
TEST_F(DocumentsFixture, APlayersFileAtTheCrashMarksNameStays) {
    namespace fs = std::filesystem;
    testsupport::TempDir elsewhere;
    const std::string notes = elsewhere.file("notes.txt");
    const std::string path = file("running.dat");
    using Make = std::function<void()>;
    const struct Case {
        const char* what;
        Make make;
    } cases[] = {
        {"a file of the player's", [&] { testsupport::writeFile(path, "the player's notes"); }},
        {"four bytes that are not the mark", [&] { testsupport::writeFile(path, "abcd"); }},
        {"a link to a file of the player's", [&] { fs::create_symlink(notes, path); }},
        {"a link to the mark's own bytes", [&] {
             testsupport::writeFile(notes, std::string("\xFE\xAF\xAD\xDE", 4));
             fs::create_symlink(notes, path);
         }},
        {"a link to nothing", [&] { fs::create_symlink(elsewhere.file("missing"), path); }},
        {"a folder", [&] { fs::create_directory(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        testsupport::writeFile(notes, "the player's notes");
        c.make();
        const fs::file_status before = fs::symlink_status(path);
        const std::string bytes = fs::is_regular_file(before) ? testsupport::readFile(path) : "";
        const std::string notesBefore = testsupport::readFile(notes);
        auto handler = Ref<GameEngineCrashHandler>::adopt(new GameEngineCrashHandler());
        testsupport::LogCapture log;
        handler->isCleanStart();
        handler->markAsCrashStart();
        GameEngineStorage::finishWrites();
        handler->markAsCleanShutdown();
        handler->markAsCrashStart();
        GameEngineStorage::finishWrites();
        EXPECT_EQ(fs::symlink_status(path).type(), before.type());
        if (fs::is_regular_file(before)) {
            EXPECT_EQ(testsupport::readFile(path), bytes);
        }
        if (fs::is_symlink(before)) {
            EXPECT_EQ(testsupport::readFile(notes), notesBefore);
            EXPECT_FALSE(fs::exists(elsewhere.file("missing")));
        }
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count("GameEngineCrashHandler: " + path + " is "), 1);
        EXPECT_EQ(log.count(", not the game's crash mark: left as it is, and no crash mark is kept this run"), 1);
    }
}

// Where the file system has no no-replace rename, the crash mark became the note of an unsaved
// session by a plain rename after a look: a file of the player's put at "unsaved.dat" since the look
// was replaced. It stays, and so does the mark.
TEST_F(DocumentsFixture, TheUnsavedNoteNeverReplacesAFilePutThereSinceTheLook) {
    auto handler = Ref<GameEngineCrashHandler>::adopt(new GameEngineCrashHandler());
    handler->markAsCrashStart();
    GameEngineStorage::finishWrites();
    static std::string note;
    note = handler->unsavedNotePath();
    struct Hook {
        Hook() {
            platform::setFileStepHook([](const char* step, const std::string& path) {
                if (std::strcmp(step, "no-replace rename") != 0 || path != note) return true;
                testsupport::writeFile(note, "the player's");
                return errno = EINVAL, false;
            });
        }
        ~Hook() { platform::setFileStepHook(nullptr); }
    };
    {
        Hook hook;
        testsupport::LogCapture log;
        handler->markAsUnsavedQuit();
        GameEngineStorage::finishWrites();
        EXPECT_TRUE(log.contains("the crash mark could not become the note of the unsaved session (" +
                                 std::string(std::strerror(EEXIST)) + ")"));
    }
    EXPECT_EQ(testsupport::readFile(note), "the player's");
    EXPECT_EQ(testsupport::readFile(handler->dataFilePath()), std::string("\xFE\xAF\xAD\xDE", 4));
}

// A store whose queued write the quit's stop dropped kept it counted as queued: every later save
// answered true and none was ever written; and a save after the stop made the workers again, a
// thread nobody stopped. After the stop, a save is refused with a line and starts no thread; the
// write dropped leaves nothing behind, so a run after it in this process writes its saves.
TEST_F(DocumentsFixture, ASaveAfterTheWritersStopIsRefusedAndStartsNoThread) {
    struct Restart {
        ~Restart() { GameEngineStorage::startWorkers(); }
    } restart;
    auto s = openStore("gamedata.plist");
    // The writer holds a task until the stop lets go of the ones behind it, the store's write among them.
    struct Releases {
        std::promise<void> release;
        ~Releases() { release.set_value(); }
    };
    auto releases = std::make_shared<Releases>();
    std::shared_future<void> released = releases->release.get_future().share();
    std::promise<void> began;
    ASSERT_TRUE(GameEngineStorage::handToWriter([released, &began] {
        began.set_value();
        released.wait();
    }));
    began.get_future().wait();
    s->setValueForKey("v", 1);
    ASSERT_EQ(s->save().kind, Outcome::Pending);
    ASSERT_TRUE(GameEngineStorage::handToWriter([releases = std::move(releases)] {}));
    GameEngineStorage::stopWorkers();
    EXPECT_EQ(testsupport::threadsNamed("store writer", 0), 0u);

    testsupport::LogCapture log;
    s->setValueForKey("v", 2);
    EXPECT_EQ(s->save().kind, Outcome::Refused);
    EXPECT_FALSE(GameEngineStorage::handToWriter([] {}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"GameEngineStorage: store " + file("gamedata.plist") +
                                                    " not saved: the stores' writer has stopped for the quit"});
    EXPECT_EQ(testsupport::threadsNamedNow("store writer"), 0u);
    EXPECT_FALSE(std::filesystem::exists(file("gamedata.plist")));

    GameEngineStorage::startWorkers();
    s->setValueForKey("v", 3);
    EXPECT_TRUE(saveNow(s));
    EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("v"), 3);
}

namespace {
// A failed save as the player hears of it during play: why, and that the next save tries again.
std::string playerToldNotSaved(const std::string& why) {
    return "UIAlertView: \"Progress not saved\" \"Your progress could not be saved: " + why +
           ". The game will try again at its next save.\" (1 buttons)";
}
}  // namespace

// Another program removed the documents folder during the run (a cleaner, the player's own rm):
// every save after it failed ("create: No such file or directory"), the quit's too, as the folder
// was made once a run. The next save makes it again and every store saves into it; one that cannot
// be made says the system's reason, once, and the save after tries again.
TEST_F(DocumentsFixture, AFolderRemovedDuringTheRunIsMadeAgainByTheNextSave) {
    testsupport::writeFile(file("gamedata.plist"), platform::serializePlist(playersMainStore(1)));
    auto main = openStore("gamedata.plist");
    auto coins = openStore("coinStorage.plist");
    coins->setValueForKey("coins", 10);
    ASSERT_TRUE(saveNow(coins));
    std::filesystem::remove_all(_dir.path());
    testsupport::LogCapture log;
    main->addToValueForKey("StatisticsGameStartCount", 1);
    EXPECT_TRUE(saveNow(main));
    coins->setValueForKey("coins", 20);
    EXPECT_TRUE(saveNow(coins));
    EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("StatisticsGameStartCount"), 2);
    EXPECT_EQ(openStore("coinStorage.plist")->getIntValueForKey("coins"), 20);
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 0u);

    // Removed again, and no room to make it now: told once, with the reason, and tried again.
    std::filesystem::remove_all(_dir.path());
    {
        StepHookScope hook("mkdir", ENOSPC);
        for (int starts : {3, 4}) {
            main->setValueForKey("StatisticsGameStartCount", starts);
            EXPECT_FALSE(saveNow(main));
        }
    }
    EXPECT_EQ(log.count(playerToldNotSaved("its folder " + _dir.path() + " could not be made (" +
                                           std::strerror(ENOSPC) + ")")),
              1);
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
    EXPECT_TRUE(saveNow(main));
    EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("StatisticsGameStartCount"), 4);
}

// No inode or space left when the game started: the folder was not made, the error dropped, and no
// save of the run could land, not even once space was freed. The launch says why in one line, and
// the first save after room came back (the quit's) makes the folder and lands.
TEST_F(DocumentsFixture, AFolderThatCouldNotBeMadeAtLaunchIsMadeByALaterSave) {
    const std::string docs = file("no-room/Documents");
    testsupport::ScopedEnv env("BRONDIX_DOCUMENTS", docs);
    testsupport::LogCapture log;
    Ref<GameEngineStorage> s;
    {
        StepHookScope hook("mkdir", ENOSPC);
        s = openStore("gamedata.plist");
    }
    EXPECT_FALSE(std::filesystem::exists(docs));
    EXPECT_FALSE(s->existed());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"platform: the documents folder " + docs + " could not be made (" +
                                                    std::strerror(ENOSPC) + ")"});
    s->setValueForKey("StatisticsGameStartCount", 1);
    EXPECT_TRUE(saveNow(s));
    EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("StatisticsGameStartCount"), 1);
    EXPECT_EQ(UIAlertView::shownAlerts().size(), 0u);
}

// The folder's sync after a store's rename was not checked, nor its open: a disk that failed it
// (EIO, ENOSPC) had the save counted as done, without a word, and a crash could bring the old file
// back. It fails the save with its reason, as any failed save does; the file in place is the
// session's, so the next save replaces it (not "changed by another program") and lands.
TEST_F(DocumentsFixture, ASaveWhoseFolderSyncFailsIsToldAndTheNextLands) {
    struct Case {
        const char* step;
        int error;
    };
    for (const Case& c : {Case{"sync folder", EIO}, Case{"sync folder", ENOSPC}, Case{"open folder", EMFILE}}) {
        SCOPED_TRACE(std::string(c.step) + " failing with " + std::strerror(c.error));
        emptyFolder();
        newRun();
        auto s = openStore("gamedata.plist");
        s->setValueForKey("v", 1);
        ASSERT_TRUE(saveNow(s));
        {
            StepHookScope hook(c.step, c.error);
            testsupport::LogCapture log;
            s->setValueForKey("v", 2);
            EXPECT_FALSE(saveNow(s));
            EXPECT_EQ(log.count("GameEngineStorage: Unable to write " + file("gamedata.plist") + ": " +
                                std::strerror(c.error)),
                      1);
            EXPECT_EQ(log.count(playerToldNotWritten(c.error)), 1);
        }
        s->setValueForKey("v", 3);
        EXPECT_TRUE(saveNow(s));
        EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u);
        EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("v"), 3);
    }
}

// A folder the player may write but not read (mode 333) cannot be opened for its sync after the
// rename: the save was told failed ("sync folder: Permission denied") and the next start said the
// session was not saved, though the file was in place. Such a save has landed, with one line; the
// next one replaces it.
TEST_F(DocumentsFixture, ASaveWhoseFolderCannotBeOpenedForItsSyncHasLanded) {
    for (int error : {EACCES, EPERM}) {
        SCOPED_TRACE(std::strerror(error));
        emptyFolder();
        newRun();
        auto s = openStore("gamedata.plist");
        testsupport::LogCapture log;
        {
            StepHookScope hook("open folder", error);
            for (int v : {1, 2}) {
                s->setValueForKey("v", v);
                EXPECT_TRUE(saveNow(s));
            }
        }
        EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("v"), 2);
        EXPECT_EQ(UIAlertView::shownAlerts().size(), 0u);
        EXPECT_EQ(log.lines().size(), 2u);
        EXPECT_EQ(log.count("could not be opened to sync it (" + std::string(std::strerror(error)) + ")"), 2);
    }
}

// The documents folder's lock was taken once at launch: a folder removed during play was made again by
// the next save with no lock in it, and a second game started then ran beside the first, whose
// quit's save was then refused as "changed by another program". A save keeps the lock first (taken
// again on the folder it makes again); a folder another game holds by then is left to that game: the
// save is refused with the reason, and nothing of this run, the crash mark's removal neither, touches
// its files.
TEST_F(DocumentsFixture, ASaveKeepsTheDocumentsLock) {
    using platform::DocumentsLock;
    DocumentsLock lock;
    ASSERT_EQ(lock.take(_dir.path()), DocumentsLock::Result::Held);
    DocumentsLock::setForThisRun(&lock);
    struct Forget {
        ~Forget() { DocumentsLock::setForThisRun(nullptr); }
    } forget;
    auto s = openStore("gamedata.plist");
    auto handler = Ref<GameEngineCrashHandler>::adopt(new GameEngineCrashHandler());
    s->setValueForKey("v", 1);
    ASSERT_TRUE(saveNow(s));

    std::filesystem::remove_all(_dir.path());
    s->setValueForKey("v", 2);
    EXPECT_TRUE(saveNow(s));
    {
        DocumentsLock second;
        EXPECT_EQ(second.take(_dir.path()), DocumentsLock::Result::HeldByAnother);
    }
    EXPECT_EQ(openStore("gamedata.plist")->getIntValueForKey("v"), 2);

    // Another game took the folder before this run's next save.
    std::filesystem::remove(file(DocumentsLock::kFileName));
    DocumentsLock other;
    ASSERT_EQ(other.take(_dir.path()), DocumentsLock::Result::Held);
    const std::string theirs = platform::serializePlist(testsupport::dict({{"v", 100}}));
    testsupport::writeFile(file("gamedata.plist"), theirs);
    testsupport::writeFile(file("running.dat"), std::string("\xFE\xAF\xAD\xDE", 4));
    testsupport::LogCapture log;
    s->setValueForKey("v", 3);
    EXPECT_FALSE(saveNow(s));
    EXPECT_EQ(s->lastSaveOutcome().kind, Outcome::Refused);
    EXPECT_EQ(s->lastSaveOutcome().why, "another Brondix game is running on its folder, " + _dir.path());
    EXPECT_EQ(s->save().kind, Outcome::Refused);
    handler->markAsCleanShutdown();
    GameEngineStorage::finishWrites();
    EXPECT_EQ(testsupport::readFile(file("gamedata.plist")), theirs);
    EXPECT_TRUE(std::filesystem::exists(file("running.dat")));
    EXPECT_EQ(log.count("another Brondix game took the lock"), 1);
    EXPECT_EQ(log.count("UIAlertView: \"Progress not saved\" \"Another Brondix game is running on the folder of your "
                        "progress, " + _dir.path() + ", so this session will not be saved over its progress.\""),
              1);
}

// What the boxes said was not what was there: a link to /dev/null or to a folder, or a FIFO, at a
// store's name was "the damaged file"; a documents folder that is a file was "saved progress could
// not be read ... kept as it was", though there was none; a folder not made for want of room or
// permission said "No such file or directory"; a path too long to look at was progress "read next
// time", and the quit promised a next save. Each box says what is there, with the system's reason.
// A folder whose store's name fits the system's limit but whose temporary's does not: the quit's
// save fails with that reason, for the quit to tell in its own box (the store shows none).
TEST_F(DocumentsFixture, AQuitSaveThatCannotNameItsTemporaryFailsWithItsReason) {
    const std::string docs = testsupport::folderOfLength(file("long"), 4070);
    testsupport::ScopedEnv env("BRONDIX_DOCUMENTS", docs);
    newRun();
    testsupport::LogCapture log;
    {
        Ref<GameEngineStorage> store = openStore("gamedata.plist");
        // The writer runs before the quit begins, as in the game: after it, no thread starts.
        ASSERT_TRUE(GameEngineStorage::handToWriter([] {}));
        GameEngineStorage::finishWrites();
        platform::setQuitHasBegun(true);
        store->setValueForKey("v", 1);
        EXPECT_FALSE(saveNow(store));
        platform::setQuitHasBegun(false);
        EXPECT_EQ(store->lastSaveOutcome().kind, Outcome::Failed);
        EXPECT_FALSE(store->lastSaveOutcome().mayLandIfTriedAgain());
        EXPECT_NE(store->lastSaveOutcome().why.find(std::strerror(ENAMETOOLONG)), std::string::npos)
            << store->lastSaveOutcome().why;
        EXPECT_EQ(store->save().kind, Outcome::Refused) << "no name of it fits: no later save is tried";
    }
    for (const std::string& line : log.lines()) EXPECT_NE(line.rfind("UIAlertView:", 0), 0u) << line;
}

TEST_F(DocumentsFixture, EveryBoxSaysWhatIsTrue) {
    struct Case {
        const char* what;
        // Puts the case in place below `base` and answers the documents folder.
        std::function<std::string(const std::string& base)> setUp;
        // The documents folder's making fails so, at the launch and at the saves.
        int mkdirError;
        std::vector<const char*> stores;
        // What the player is told, in order, given the documents folder and `base`.
        std::function<std::vector<std::string>(const std::string& docs, const std::string& base)> told;
        bool atQuit = false;
    };
    const auto docsIn = [](const std::string& base) {
        std::filesystem::create_directories(base + "/Documents");
        return base + "/Documents";
    };
    const Case cases[] = {
        {"a link to /dev/null",
         [&](const std::string& base) {
             const std::string docs = docsIn(base);
             std::filesystem::create_symlink("/dev/null", docs + "/gamedata.plist");
             return docs;
         },
         0, {"gamedata.plist"},
         [&](const std::string& docs, const std::string&) {
             return std::vector<std::string>{
                 playerToldNotAStoreFile("a link to /dev/null (a device)", docs + "/gamedata.plist.corrupt")};
         }},
        {"a link to a folder",
         [&](const std::string& base) {
             const std::string docs = docsIn(base);
             std::filesystem::create_directories(base + "/elsewhere");
             std::filesystem::create_symlink(base + "/elsewhere", docs + "/gamedata.plist");
             return docs;
         },
         0, {"gamedata.plist"},
         [&](const std::string& docs, const std::string& base) {
             return std::vector<std::string>{
                 playerToldNotAStoreFile("a link to " + base + "/elsewhere (a folder)", docs + "/gamedata.plist.corrupt")};
         }},
        {"a FIFO",
         [&](const std::string& base) {
             const std::string docs = docsIn(base);
             EXPECT_EQ(::mkfifo((docs + "/gamedata.plist").c_str(), 0644), 0);
             return docs;
         },
         0, {"gamedata.plist"},
         [&](const std::string& docs, const std::string&) {
             return std::vector<std::string>{playerToldNotAStoreFile("a named pipe", docs + "/gamedata.plist.corrupt")};
         }},
        {"a FIFO with every aside name taken",
         [&](const std::string& base) {
             const std::string docs = docsIn(base);
             EXPECT_EQ(::mkfifo((docs + "/gamedata.plist").c_str(), 0644), 0);
             for (int i = 0; i <= platform::kLastAsideNumber; ++i)
                 testsupport::writeFile(platform::asideName(docs + "/gamedata.plist", i), "kept");
             return docs;
         },
         0, {"gamedata.plist"},
         [&](const std::string&, const std::string&) {
             return std::vector<std::string>{
                 "UIAlertView: \"Progress not loaded\" \"Where the game keeps your progress it found a named pipe, "
                 "not a file of saved progress, and could not move it out of the way, so this session will not be "
                 "saved. It is left as it was.\" (1 buttons)"};
         }},
        {"the documents folder a file",
         [&](const std::string& base) {
             testsupport::writeFile(base + "/Documents", "the player's notes");
             return base + "/Documents";
         },
         0, {"gamedata.plist", "coinStorage.plist"},
         [&](const std::string& docs, const std::string&) {
             return std::vector<std::string>{playerToldNotSaved("its folder " + docs + " is a file, not a folder (" +
                                                                std::strerror(ENOTDIR) + ")")};
         }},
        {"a file on the way to the documents folder",
         [&](const std::string& base) {
             testsupport::writeFile(base + "/data", "the player's notes");
             return base + "/data/brondix/Documents";
         },
         0, {"gamedata.plist"},
         [&](const std::string& docs, const std::string& base) {
             return std::vector<std::string>{playerToldNotSaved("its folder " + docs + " could not be made: " + base +
                                                                "/data is a file, not a folder (" +
                                                                std::strerror(ENOTDIR) + ")")};
         }},
        {"no permission to make the folder", [&](const std::string& base) { return base + "/Documents"; }, EACCES,
         {"gamedata.plist", "coinStorage.plist"},
         [&](const std::string& docs, const std::string&) {
             return std::vector<std::string>{
                 playerToldNotSaved("its folder " + docs + " could not be made (" + std::strerror(EACCES) + ")")};
         }},
        {"no room to make the folder", [&](const std::string& base) { return base + "/Documents"; }, ENOSPC,
         {"gamedata.plist"},
         [&](const std::string& docs, const std::string&) {
             return std::vector<std::string>{
                 playerToldNotSaved("its folder " + docs + " could not be made (" + std::strerror(ENOSPC) + ")")};
         }},
        {"a path too long to look at",
         [&](const std::string& base) { return testsupport::folderOfLength(base, 4073); }, 0,
         {"gamedata.plist", "GameCenterLeaderboards.data"},
         [&](const std::string& docs, const std::string&) {
             return std::vector<std::string>{
                 "UIAlertView: \"Progress not saved\" \"Your progress cannot be saved: the path of its folder, " +
                 docs + ", is too long for the system (" + std::strerror(ENAMETOOLONG) + ").\" (1 buttons)"};
         }},
        // The quit says it in its own box (or, headless, in its log): the store's box would promise a
        // next save that will not come.
        {"the quit's save", [&](const std::string& base) { return base + "/Documents"; }, ENOSPC, {"gamedata.plist"},
         [&](const std::string&, const std::string&) { return std::vector<std::string>{}; }, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = file("case" + std::to_string(n++));
        std::filesystem::create_directories(base);
        const std::string docs = c.setUp(base);
        const std::string before = std::filesystem::is_regular_file(docs) ? testsupport::readFile(docs) : "";
        testsupport::ScopedEnv env("BRONDIX_DOCUMENTS", docs);
        newRun();
        testsupport::LogCapture log;
        {
            StepHookScope hook(c.mkdirError ? "mkdir" : nullptr, c.mkdirError);
            std::vector<Ref<GameEngineStorage>> stores;
            for (const char* name : c.stores) stores.push_back(openStore(name));
            platform::setQuitHasBegun(c.atQuit);
            for (const auto& s : stores) {
                s->setValueForKey("v", 1);
                saveNow(s);
            }
            platform::setQuitHasBegun(false);
        }
        std::vector<std::string> alerts;
        for (const std::string& line : log.lines())
            if (line.rfind("UIAlertView:", 0) == 0) alerts.push_back(line);
        EXPECT_EQ(alerts, c.told(docs, base));
        if (!before.empty()) {
            EXPECT_EQ(testsupport::readFile(docs), before);
        }
    }
}
