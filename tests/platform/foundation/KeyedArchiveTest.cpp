// Keyed archives of flat dictionaries, and the UID values they are made of.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyList.h"
#include "support/PlistBuilders.h"

using platform::KeyedArchiveValues;
using platform::PlistFormat;
using platform::PlistUid;
using platform::PlistValue;

namespace {

// Each entry tries one kind of value the archive takes: a string, a string equal to another key, a
// real, a negative integer, the largest unsigned 64-bit integer, a boolean, a key and value
// spelled like the archive's nil marker, and a key with bytes outside ASCII whose value is the
// empty string.
PlistValue flat() {
    PlistValue d = PlistValue::makeDict();
    d.set("Type", "UpdateProperty");
    // The round-trip test below relies on this: the value at "Name" and the key "Type" must be the
    // same reference in NS.objects and NS.keys.
    d.set("Name", "Type");  // the same text as a key: one shared object
    d.set("Value", 2.5);
    d.set("Count", -12);
    d.set("Big", UINT64_MAX);
    d.set("On", true);
    // "$objects" always starts with a "$null" object at index 0, so this key must get a reference
    // of its own and never the nil reference 0.
    d.set("$null", "$null");
    d.set("Gr\xc3\xbc\xc3\x9f", "");
    return d;
}

// A one-object binary list holding `object` (marker and bytes) as its root.
std::string oneObjectList(const std::string& object) { return testsupport::binaryList({testsupport::binaryRaw(object)}, 1, 1); }

}  // namespace

// The dictionary goes out and back unchanged, and the raw archive is then parsed as a plain
// property list to check it has the layout NSKeyedArchiver writes.
TEST(KeyedArchive, FlatDictionariesRoundTripInThePlatformsLayout) {
    const PlistValue dict = flat();
    const std::string bytes = platform::archiveKeyedDictionary(dict);
    // A binary property list starts with these eight bytes, so the archiver never falls back to
    // XML.
    ASSERT_EQ(bytes.compare(0, 8, "bplist00"), 0);
    auto back = platform::unarchiveKeyedDictionary(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, dict);

    // Read as a plain list, the archive shows "$archiver", "$version" 100000, "$top" with a UID
    // root, and "$objects", the table that every UID indexes.
    auto archive = platform::parsePlist(bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ((*archive)["$archiver"].stringValue(), "NSKeyedArchiver");
    EXPECT_EQ((*archive)["$version"], PlistValue(100000));
    ASSERT_TRUE((*archive)["$top"]["root"].uid());
    const PlistValue& objects = (*archive)["$objects"];
    EXPECT_EQ(objects[0], PlistValue("$null"));
    // The root is found through its UID's index into "$objects", and its "$class" is a second UID
    // that leads to the class description.
    const PlistValue& root = objects[(*archive)["$top"]["root"].uid()->value];
    const PlistValue& description = objects[root["$class"].uid()->value];
    EXPECT_EQ(description["$classname"].stringValue(), "NSDictionary");
    EXPECT_EQ(description["$classes"][0].stringValue(), "NSDictionary");
    // NS.keys and NS.objects are parallel arrays of UIDs, one pair per entry, so both have the
    // dictionary's size.
    ASSERT_EQ(root["NS.keys"].size(), dict.size());
    ASSERT_EQ(root["NS.objects"].size(), dict.size());
    // Keys in order "$null", "Big", "Count", "Gr..", "Name", "On", "Type", "Value": the value of
    // "Name" is the key "Type".
    EXPECT_EQ(root["NS.objects"][4], root["NS.keys"][6]);
    EXPECT_NE(root["NS.keys"][0].uid()->value, 0u);  // the text "$null" is no nil reference

    // Empty dictionaries too; nothing nested, no dates, and data only where the caller allows it.
    EXPECT_EQ(platform::unarchiveKeyedDictionary(platform::archiveKeyedDictionary(PlistValue::makeDict())),
              PlistValue::makeDict());
    // Archiving refuses with an empty string a nested dictionary, an array, a date, or a root that
    // is no dictionary.
    EXPECT_EQ(platform::archiveKeyedDictionary(PlistValue::Dict{{"a", PlistValue::makeDict()}}), "");
    EXPECT_EQ(platform::archiveKeyedDictionary(PlistValue::Dict{{"a", PlistValue::Array{1}}}), "");
    EXPECT_EQ(platform::archiveKeyedDictionary(PlistValue::Dict{{"a", platform::PlistDate{1}}}), "");
    EXPECT_EQ(platform::archiveKeyedDictionary(PlistValue("text")), "");
    // Data values are archived, but reading them back depends on the caller: StringsAndNumbers
    // refuses them and gives the reason, and StringsNumbersAndData accepts them.
    const PlistValue withData(PlistValue::Dict{{"Data", PlistValue(PlistValue::Data{0, 1, 255})}});
    const std::string dataArchive = platform::archiveKeyedDictionary(withData);
    std::string error;
    EXPECT_FALSE(platform::unarchiveKeyedDictionary(dataArchive, KeyedArchiveValues::StringsAndNumbers, &error));
    EXPECT_EQ(error, "a value is no string or number");
    EXPECT_EQ(platform::unarchiveKeyedDictionary(dataArchive, KeyedArchiveValues::StringsNumbersAndData), withData);
}

// A valid two-entry archive is parsed, and each case edits a copy of it, writes it out again as
// binary and expects the reader to refuse it with that case's exact reason.
TEST(KeyedArchive, HostileArchivesGiveNothing) {
    // good is the parsed form, so the cases can edit references and objects directly rather than
    // raw bytes.
    const PlistValue good = *platform::parsePlist(platform::archiveKeyedDictionary(
        PlistValue::Dict{{"Type", "UpdateProperty"}, {"Value", 5}}));
    // Objects: 0 "$null", 1 the root, 2 "Type", 3 "UpdateProperty", 4 "Value", 5 5, 6 the class.
    ASSERT_EQ(good["$objects"].size(), 7u);
    // objectsOf gives a pointer into the archive passed in, so edits made through it change that
    // copy in place.
    auto objectsOf = [](PlistValue& a) { return a.find("$objects")->array(); };
    // Index 1 is the root, matching the object order stated above and checked by the size
    // assertion.
    auto rootOf = [&](PlistValue& a) { return &(*objectsOf(a))[1]; };
    // Each case holds a label for the trace, an edit to the copy, and the error text expected from
    // the reader.
    struct Case {
        const char* what;
        std::function<void(PlistValue&)> change;
        const char* error;
    };
    const Case cases[] = {
        {"root out of range", [](PlistValue& a) { a.find("$top")->set("root", PlistUid{7}); },
         "\"$top\" has no root reference in range"},
        {"root is nil", [](PlistValue& a) { a.find("$top")->set("root", PlistUid{0}); },
         "\"$top\" has no root reference in range"},
        {"root is no UID", [](PlistValue& a) { a.find("$top")->set("root", 1); },
         "\"$top\" has no root reference in range"},
        {"value out of range",
         [&](PlistValue& a) { (*rootOf(a)->find("NS.objects")->array())[0] = PlistUid{UINT32_MAX}; },
         "a reference is nil or out of range"},
        {"self-referencing value", [&](PlistValue& a) { (*rootOf(a)->find("NS.objects")->array())[1] = PlistUid{1}; },
         "a value is no string or number"},
        {"self-referencing class", [&](PlistValue& a) { rootOf(a)->set("$class", PlistUid{1}); },
         "the root's class is no dictionary"},
        {"class named by the data",
         [&](PlistValue& a) { (*objectsOf(a))[6].set("$classname", "GameEngineWatch"); },
         "the root's class is no dictionary"},
        {"class without its list", [&](PlistValue& a) { (*objectsOf(a))[6].remove("$classes"); },
         "the root's class is no dictionary"},
        {"nested dictionary",
         [&](PlistValue& a) {
             // The copied root is added as object 7, so the new reference is in range and the
             // refusal comes only from the value being a dictionary.
             PlistValue inner = *rootOf(a);
             objectsOf(a)->push_back(inner);
             (*rootOf(a)->find("NS.objects")->array())[1] = PlistUid{7};
         },
         "a value is no string or number"},
        {"array value", [&](PlistValue& a) { (*objectsOf(a))[5] = PlistValue::Array{PlistUid{2}}; },
         "a value is no string or number"},
        {"reference as value", [&](PlistValue& a) { (*objectsOf(a))[5] = PlistUid{2}; },
         "a value is no string or number"},
        {"non-string key", [&](PlistValue& a) { (*rootOf(a)->find("NS.keys")->array())[1] = PlistUid{5}; },
         "a key is no string"},
        {"key twice", [&](PlistValue& a) { (*rootOf(a)->find("NS.keys")->array())[1] = PlistUid{2}; },
         "a key appears twice"},
        {"fewer values than keys", [&](PlistValue& a) { rootOf(a)->find("NS.objects")->array()->pop_back(); },
         "the root has no matching \"NS.keys\" and \"NS.objects\""},
        {"root of another kind", [&](PlistValue& a) { *rootOf(a) = "root"; }, "the root is no dictionary"},
        {"no \"$null\" first", [&](PlistValue& a) { (*objectsOf(a))[0] = "nil"; },
         "no \"$objects\" starting with \"$null\""},
        {"other archiver", [](PlistValue& a) { a.set("$archiver", "NSArchiver"); },
         "no \"$archiver\" of a keyed archive"},
        {"other version", [](PlistValue& a) { a.set("$version", 99999); }, "unknown \"$version\""},
    };
    // Each case starts again from good, so the edits never add up across cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlistValue archive = good;
        c.change(archive);
        // The assertion after this shows the edited archive is still a valid property list, so
        // each refusal comes from the keyed-archive checks and not from the parser.
        const std::string bytes = platform::serializePlist(archive, PlistFormat::Binary);
        ASSERT_FALSE(bytes.empty());
        std::string error;
        EXPECT_FALSE(platform::unarchiveKeyedDictionary(bytes, KeyedArchiveValues::StringsAndNumbers, &error));
        EXPECT_EQ(error, c.error);
    }

    // Cut short anywhere, or written as XML (whose references read back as dictionaries).
    const std::string bytes = platform::serializePlist(good, PlistFormat::Binary);
    // The cut lengths are empty, shorter than the "bplist00" header, exactly the header, half, and
    // one byte short of the whole.
    for (size_t length : {size_t(0), size_t(6), size_t(8), bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(platform::unarchiveKeyedDictionary(bytes.substr(0, length)));
    }
    // XML writes UIDs as CF$UID dictionaries, so the references read back as dictionaries and the
    // archive is refused; the next line shows that the untouched binary bytes are accepted.
    EXPECT_FALSE(platform::unarchiveKeyedDictionary(platform::serializePlist(good, PlistFormat::Xml)));
    EXPECT_TRUE(platform::unarchiveKeyedDictionary(bytes));

    // Lists refused before the library reads them, with the reason.
    std::vector<std::vector<uint32_t>> ladder(41);
    // Each of the 40 lists names the next one twice, so every level doubles the paths that lead to
    // the last list; ladder[40] stays empty.
    for (uint32_t i = 0; i < 40; ++i) ladder[i] = {i + 1, i + 1};
    // A list nested 100000 deep and a list full of shared objects are both refused by the parser.
    for (const auto& [list, why] : {std::pair{testsupport::nestedBinaryList(100000), "nested too deeply"},
                                    std::pair{testsupport::binaryArrays(ladder), "too many shared objects"}}) {
        std::string error;
        EXPECT_FALSE(platform::unarchiveKeyedDictionary(list, KeyedArchiveValues::StringsAndNumbers, &error));
        // Parser refusals come back with "not a property list: " put in front of their reason.
        EXPECT_EQ(error, std::string("not a property list: ") + why);
    }
}

// The archive holds a text once however many keys name it; the dictionary read from it holds it at
// every key, and is charged so.
TEST(KeyedArchive, AValueNamedByManyKeysCostsAtEveryKey) {
    // Every key gets the same 20000-byte text, so the archive holds it once, but the dictionary
    // read from it holds keys × 20000 bytes.
    auto named = [](int keys) {
        PlistValue d = PlistValue::makeDict();
        for (int i = 0; i < keys; ++i) d.set("key" + std::to_string(i), std::string(20000, 'v'));
        return d;
    };
    const std::string many = platform::archiveKeyedDictionary(named(300));
    // Under 30000 bytes for 300 keys shows the 20000-byte text is stored only once.
    ASSERT_LT(many.size(), 30000u);
    std::string error;
    // 300 keys would read back as 6,000,000 bytes of text and are refused; 30 keys come to 600,000
    // bytes and read back whole.
    EXPECT_FALSE(platform::unarchiveKeyedDictionary(many, KeyedArchiveValues::StringsAndNumbers, &error));
    EXPECT_EQ(error, "too much shared text or data");
    EXPECT_EQ(platform::unarchiveKeyedDictionary(platform::archiveKeyedDictionary(named(30))), named(30));
}

// The binary writer picks the smallest UID width, and the reader accepts any width from 1 to 8
// bytes but refuses a value that does not fit in 32 bits.
TEST(PlistUid, BinaryWidthsAndTheXmlForm) {
    struct Width {
        uint32_t value;
        unsigned char marker;
    };
    // The marker is 0x80 with (width − 1) in its low bits: one byte up to 255, two bytes up to
    // 65535, four bytes above that.
    for (const Width& w : {Width{0, 0x80}, Width{255, 0x80}, Width{256, 0x81}, Width{65535, 0x81},
                           Width{65536, 0x83}, Width{UINT32_MAX, 0x83}}) {
        SCOPED_TRACE(w.value);
        const std::string bytes = platform::serializePlist(PlistValue(PlistUid{w.value}), PlistFormat::Binary);
        ASSERT_GT(bytes.size(), 8u);
        // The single object comes right after the eight-byte header, so byte 8 is its marker.
        EXPECT_EQ(static_cast<unsigned char>(bytes[8]), w.marker);
        auto back = platform::parsePlist(bytes);
        ASSERT_TRUE(back && back->isUid());
        EXPECT_EQ(back->uid()->value, w.value);
        // intValue gives 0 for a UID, so a reference is never read as a number.
        EXPECT_EQ(back->intValue(), 0);  // a reference is no number
    }
    // Any width of 1 to 8 bytes reads; a value past 32 bits is refused, never cut short.
    for (int width = 1; width <= 8; ++width) {
        SCOPED_TRACE(width);
        // The marker gives the width, zero bytes pad it, and the last byte is 0x2A, so each width
        // holds 42 in big-endian order.
        std::string object(1, char(0x80 | (width - 1)));
        object += std::string(size_t(width - 1), '\0') + char(0x2A);
        auto back = platform::parsePlist(oneObjectList(object));
        ASSERT_TRUE(back && back->isUid());
        EXPECT_EQ(back->uid()->value, 42u);
    }
    // An eight-byte UID whose value is 2^32, one past 32 bits, makes the parse fail instead of
    // being cut down to 0.
    EXPECT_FALSE(platform::parsePlist(oneObjectList(std::string("\x87\x00\x00\x00\x01\x00\x00\x00\x00", 9))));

    // XML has no UID type: the writer uses a CF$UID dictionary, so XML reads back as that
    // dictionary while binary reads back as the UID.
    const PlistValue list(PlistValue::Array{PlistUid{3}});
    const std::string xml = platform::serializePlist(list, PlistFormat::Xml);
    EXPECT_NE(xml.find("<key>CF$UID</key>"), std::string::npos);
    EXPECT_EQ(platform::parsePlist(xml), PlistValue(PlistValue::Array{PlistValue::Dict{{"CF$UID", 3}}}));
    EXPECT_EQ(platform::parsePlist(platform::serializePlist(list, PlistFormat::Binary)), list);
}
