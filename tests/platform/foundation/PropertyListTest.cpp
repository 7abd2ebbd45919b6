#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "support/PlistBuilders.h"
#include "support/TestSupport.h"

using platform::PlistDate;
using platform::PlistFormat;
using platform::PlistValue;

namespace {
PlistValue sample(PlistFormat format) {
    PlistValue root;
    root.set("int", 12);
    root.set("negative", -7);
    root.set("int64", INT64_MAX);
    root.set("int64min", INT64_MIN);
    root.set("wholeReal", 12.0);
    root.set("real", 0.1);
    root.set("yes", true);
    root.set("no", false);
    root.set("intString", "12");
    root.set("empty", "");
    root.set("text", "Gr\xc3\xbc\xc3\x9f <&> \"quoted\"");
    // XML keeps dates to the second; binary keeps fractions.
    root.set("date", PlistDate{format == PlistFormat::Xml ? 400000000.0 : 400000000.25});
    root.set("before2001", PlistDate{-86400.0});
    root.set("data", PlistValue::Data{0, 1, 2, 0xff, 0});
    root.set("noData", PlistValue::Data{});
    PlistValue list;
    list.push(1);
    list.push(1.5);
    list.push("1");
    list.push(PlistValue::makeDict());
    PlistValue inner;
    inner.set("deep", PlistValue::makeArray());
    list.push(inner);
    root.set("list", list);
    return root;
}
}  // namespace

TEST(PropertyList, RoundTripKeepsEveryKindApart) {
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        SCOPED_TRACE(format == PlistFormat::Xml ? "xml" : "binary");
        PlistValue original = sample(format);
        std::string bytes = platform::serializePlist(original, format);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.compare(0, 6, "bplist") == 0, format == PlistFormat::Binary);
        auto back = platform::parsePlist(bytes);
        ASSERT_TRUE(back);
        // Equality compares kinds too: 12 and 12.0, true and 1, a date and a number all differ.
        EXPECT_EQ(*back, original);
        EXPECT_TRUE((*back)["int"].isInteger());
        EXPECT_TRUE((*back)["wholeReal"].isReal());
        EXPECT_TRUE((*back)["yes"].isBool());
        EXPECT_TRUE((*back)["intString"].isString());
        EXPECT_TRUE((*back)["date"].isDate());
        EXPECT_TRUE((*back)["data"].isData());
        EXPECT_EQ((*back)["list"][4]["deep"].type(), PlistValue::Type::Array);

        testsupport::TempDir tmp;
        std::string path = tmp.file("a.plist");
        ASSERT_TRUE(platform::writePlistFile(path, original, format));
        auto file = platform::readPlistDictFile(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(*file, original);
    }
}

TEST(PropertyList, NoneCannotBeWrittenAndIsLeftOutOfContainers) {
    EXPECT_EQ(platform::serializePlist(PlistValue()), "");
    testsupport::TempDir tmp;
    EXPECT_FALSE(platform::writePlistFile(tmp.file("x.plist"), PlistValue()));
    EXPECT_FALSE(platform::fileExists(tmp.file("x.plist")));

    PlistValue root;
    root.set("kept", 1);
    root.set("dropped", PlistValue());
    auto back = platform::parsePlist(platform::serializePlist(root, PlistFormat::Binary));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 1u);
    EXPECT_FALSE(back->contains("dropped"));
}

// A list larger than a read takes is not written: it would be refused at the next start, so the
// list on disk, which reads, stays.
TEST(PropertyList, AListTooLargeToReadBackIsNotWritten) {
    testsupport::TempDir tmp;
    const std::string path = tmp.file("store.plist");
    PlistValue small;
    small.set("kept", 1);
    ASSERT_TRUE(platform::writePlistFile(path, small));
    PlistValue large;
    large.set("text", std::string((16u << 20) + 1, 'a'));
    testsupport::LogCapture log;
    EXPECT_FALSE(platform::writePlistFile(path, large));
    EXPECT_EQ(log.lines().size(), 1u);
    const auto back = platform::readPlistDictFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["kept"].intValue(), 1);
}

// A writer that must stay within a limit counts what XML takes before building it: the count is the
// writer's own size, but for a date before the year 1000 (four digits of year).
TEST(PropertyList, XmlSizeIsCountedBeforeWriting) {
    using testsupport::array;
    using testsupport::dict;
    PlistValue deep = dict({{"leaf", "x"}});
    for (int i = 0; i < 40; ++i) deep = array({deep, dict({{"k", i}})});
    PlistValue nestedData = PlistValue::Data(300);
    for (int i = 0; i < 12; ++i) nestedData = array({nestedData, PlistValue::Data(300)});
    PlistValue withNone = dict({{"kept", 1}, {"left out", PlistValue()}});
    withNone.set("list", array({1, PlistValue(), 2}));
    struct Case {
        const char* what;
        PlistValue value;
        size_t slack;  // the most the count may be over
    };
    const Case cases[] = {
        {"an empty dictionary", PlistValue::makeDict(), 0},
        {"text and keys to escape", dict({{"a<&>\"'", "x<&>\"' \t\r\n]]>"}, {"", ""}}), 0},
        {"integers", array({0, -1, 9, 10, INT64_MIN, INT64_MAX, UINT64_MAX, 1u << 31}), 0},
        {"booleans and dates", dict({{"t", true}, {"f", false}, {"e", PlistDate{3e9}}, {"x", PlistDate{252423993599.0}}}), 0},
        {"a date in the year 1", dict({{"d", PlistDate{-63113904000.0}}}), 3},
        {"data of every line length",
         array({PlistValue::Data{}, PlistValue::Data(1), PlistValue::Data(2), PlistValue::Data(3),
                PlistValue::Data(50), PlistValue::Data(51), PlistValue::Data(52), PlistValue::Data(500)}),
         0},
        {"data and containers deep down", array({array({dict({{"d", PlistValue::Data(100)}, {"e", array({})}})})}), 0},
        {"data at every indent", PlistValue::Data(300), 0},
        {"data indented past 8 tabs", nestedData, 0},
        {"an object reference", dict({{"ref", platform::PlistUid{123456}}}), 0},
        {"nested 81 levels", deep, 0},
        {"None entries left out", withNone, 0},
        {"a string alone", PlistValue("root"), 0},
        {"reals", array({0.0, -0.0, 1.0, 0.1, -2.2250738585072014e-308, 1e300, HUGE_VAL, -HUGE_VAL, NAN}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xml = platform::serializePlist(c.value);
        ASSERT_FALSE(xml.empty());
        const size_t counted = platform::xmlPlistSize(c.value);
        EXPECT_GE(counted, xml.size());
        EXPECT_LE(counted, xml.size() + c.slack);
    }
}

// Reals were counted at their longest, 24 characters: a store of many short ones that fits was taken
// as too large. Each real counts as the writer writes it, reads back as it was in either form (NaN as
// a NaN), and -0.0 keeps its sign.
TEST(PropertyList, RealsAreCountedAsWrittenAndReadBackAsTheyWere) {
    const double edges[] = {0.0, -0.0, 0.5, 1.0, -1.0, 100.0, 0.1, 1e-5, 1e15, 1e16, 1e17, 9007199254740993.0,
                            -9223372036854775808.0, 123456789012345678.0, std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(), -2.2250738585072014e-308,
                            std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(), HUGE_VAL, -HUGE_VAL, NAN, -NAN};
    std::vector<double> reals(std::begin(edges), std::end(edges));
    std::mt19937_64 random(84);
    for (int i = 0; i < 1000; ++i) {
        const uint64_t bits = random();
        double any = 0;
        std::memcpy(&any, &bits, sizeof any);  // every kind: subnormal, huge, NaN with any payload
        reals.push_back(any);
        reals.push_back(double(int64_t(random()) >> (random() % 64)));  // whole numbers of every length
        reals.push_back(std::ldexp(double(int64_t(random() >> 11)) - double(1ull << 52), int(random() % 80) - 40));
    }
    auto same = [](double a, double b) {
        return std::isnan(a) ? std::isnan(b) : a == b && std::signbit(a) == std::signbit(b);
    };
    for (double r : reals) {
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << r);
        const std::string xml = platform::serializePlist(PlistValue(r));
        ASSERT_FALSE(xml.empty());
        EXPECT_EQ(platform::xmlPlistSize(PlistValue(r)), xml.size());
        for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
            const auto back = platform::parsePlist(platform::serializePlist(testsupport::array({r}), format));
            ASSERT_TRUE(back && (*back)[0].real());
            EXPECT_TRUE(same(*(*back)[0].real(), r)) << *(*back)[0].real();
        }
    }
    // All of them in one list, as a store holds them.
    PlistValue list = PlistValue::makeArray();
    for (double r : reals) list.push(r);
    EXPECT_EQ(platform::xmlPlistSize(list), platform::serializePlist(list).size());
    EXPECT_NE(platform::serializePlist(PlistValue(-0.0)).find("<real>-0.0</real>"), std::string::npos);
}

TEST(PropertyList, DictionaryRootRequiredWhereExpected) {
    testsupport::TempDir tmp;
    PlistValue list;
    list.push("a");
    std::string path = tmp.file("list.plist");
    ASSERT_TRUE(platform::writePlistFile(path, list));
    EXPECT_TRUE(platform::readPlistFile(path));
    std::string error;
    EXPECT_FALSE(platform::readPlistDictFile(path, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::readPlistDictFile(tmp.file("missing.plist")));
}

TEST(PropertyList, GarbageAndTruncatedInputFailCleanly) {
    PlistValue root = sample(PlistFormat::Binary);
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        std::string bytes = platform::serializePlist(root, format);
        // Every cut short of the closing tag (XML) or the trailer (binary) is incomplete.
        size_t complete = format == PlistFormat::Xml ? bytes.rfind("</plist>") + 8 : bytes.size();
        for (size_t cut = 0; cut < complete; ++cut) {
            ASSERT_FALSE(platform::parsePlist(bytes.substr(0, cut))) << "cut at " << cut;
        }
        // Flipped bytes: anything may come back, but nothing may crash.
        for (size_t i = 0; i < bytes.size(); i += 3) {
            std::string damaged = bytes;
            damaged[i] = char(damaged[i] ^ 0x5a);
            (void)platform::parsePlist(damaged);
        }
    }
    std::string deep = "<?xml version=\"1.0\"?><plist>";
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    for (int i = 0; i < 100000; ++i) deep += "</array>";
    deep += "</plist>";
    const std::string garbage[] = {
        "", "junk", "bplist00", "bplist00" + std::string(40, '\xff'), std::string(64, '\0'),
        "<plist><integer>1</plist>", "<plist><dict><key>a</key><integer>x</dict></plist>", deep,
    };
    for (const auto& g : garbage) {
        SCOPED_TRACE(g.substr(0, 40));
        std::string error;
        EXPECT_FALSE(platform::parsePlist(g, &error));
        EXPECT_FALSE(error.empty());
    }
    // Binary files can put a NUL into a string or key; the reader would abort on such a key.
    for (const char* text : {"cYd", "\xe2\x82\xacY"}) {  // stored as ASCII and as UTF-16
        for (bool asKey : {false, true}) {
            PlistValue withNul;
            if (asKey) {
                withNul.set(text, 1);
            } else {
                withNul.set("key", text);
            }
            std::string bin = platform::serializePlist(withNul, PlistFormat::Binary);
            bool utf16 = text[0] != 'c';
            size_t y = utf16 ? bin.find(std::string("\0Y", 2)) : bin.find('Y');
            ASSERT_NE(y, std::string::npos);
            bin[utf16 ? y + 1 : y] = '\0';
            SCOPED_TRACE(std::string(text) + (asKey ? " as key" : " as value"));
            EXPECT_FALSE(platform::parsePlist(bin));
        }
    }

    testsupport::TempDir tmp;
    testsupport::writeFile(tmp.file("bad.plist"), "junk");
    EXPECT_FALSE(platform::readPlistFile(tmp.file("bad.plist")));
}

TEST(PropertyList, LenientGetters) {
    struct Case {
        PlistValue value;
        int i;
        double d;
        bool b;
        std::string s;
    };
    const Case cases[] = {
        {PlistValue(), 0, 0, false, ""},
        {PlistValue("12"), 12, 12, true, "12"},
        {PlistValue("  -3.75xyz"), -3, -3.75, true, "  -3.75xyz"},
        {PlistValue("1e3"), 1, 1000, true, "1e3"},
        {PlistValue("junk"), 0, 0, false, "junk"},
        {PlistValue("YES"), 0, 0, true, "YES"},
        {PlistValue("true"), 0, 0, true, "true"},
        {PlistValue("no"), 0, 0, false, "no"},
        {PlistValue(" +0007"), 7, 7, true, " +0007"},
        {PlistValue("000"), 0, 0, false, "000"},
        {PlistValue("-0.5"), 0, -0.5, false, "-0.5"},
        {PlistValue("0x10"), 0, 0, false, "0x10"},
        {PlistValue("99999999999"), 2147483647, 99999999999.0, true, "99999999999"},
        {PlistValue(2.9), 2, 2.9, true, "2.9"},
        {PlistValue(-2.9), -2, -2.9, true, "-2.9"},
        {PlistValue(0.25), 0, 0.25, true, "0.25"},
        {PlistValue(1e30), 2147483647, 1e30, true, "1e+30"},
        {PlistValue(42), 42, 42, true, "42"},
        {PlistValue(int64_t(-5000000000)), -2147483647 - 1, -5e9, true, "-5000000000"},
        {PlistValue(true), 1, 1, true, "1"},
        {PlistValue(false), 0, 0, false, "0"},
        {PlistValue::makeDict(), 0, 0, false, ""},
        {PlistValue(PlistValue::Data{1}), 0, 0, false, ""},
        {PlistValue(PlistDate{5}), 0, 0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(c.value.intValue(), c.i);
        EXPECT_DOUBLE_EQ(c.value.doubleValue(), c.d);
        EXPECT_FLOAT_EQ(c.value.floatValue(), float(c.d));
        EXPECT_EQ(c.value.boolValue(), c.b);
        EXPECT_EQ(c.value.stringValue(), c.s);
    }
    EXPECT_EQ(PlistValue("99999999999").integerValue(), 99999999999);
}

TEST(PropertyList, MissingChildrenReadAsNone) {
    PlistValue root;
    root.set("list", PlistValue::makeArray());
    root.find("list")->push("x");
    root.set("n", 3);

    EXPECT_EQ(root["list"][0].stringValue(), "x");
    EXPECT_TRUE(root["missing"].isNone());
    EXPECT_TRUE(root["list"][1].isNone());
    EXPECT_TRUE(root["n"]["x"].isNone());  // indexing a number
    EXPECT_TRUE(root[0].isNone());         // indexing a dict by position
    EXPECT_EQ(root["missing"]["deeper"][3].intValue(), 0);
    EXPECT_EQ(root["n"].dict(), nullptr);
    EXPECT_EQ(*root["n"].integer(), 3);
    EXPECT_EQ(root["n"].string(), nullptr);

    // Builders refuse a value of another kind instead of replacing it.
    PlistValue number(5);
    EXPECT_FALSE(number.set("a", 1));
    EXPECT_FALSE(number.push(1));
    EXPECT_EQ(number, PlistValue(5));
    EXPECT_TRUE(root.remove("n"));
    EXPECT_FALSE(root.remove("n"));
    EXPECT_EQ(root.size(), 1u);
}

TEST(PropertyList, BinaryOutputRefusesTextThatIsNotUtf8) {
    // The XML reader takes such bytes as they stand; the binary writer used to turn them into a file
    // that no longer reads. XML keeps them as they are.
    auto read = platform::parsePlist(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>\xb7\x9ell2.png</string>"
        "</dict></plist>");
    ASSERT_TRUE(read);
    EXPECT_EQ(platform::serializePlist(*read, PlistFormat::Binary), "");
    EXPECT_EQ(platform::parsePlist(platform::serializePlist(*read, PlistFormat::Xml)), read);
    testsupport::TempDir tmp;
    testsupport::LogCapture log;
    EXPECT_FALSE(platform::writePlistFile(tmp.file("a.plist"), *read, PlistFormat::Binary));
    EXPECT_FALSE(platform::fileExists(tmp.file("a.plist")));
    EXPECT_TRUE(log.contains("could not write"));

    struct Case {
        const char* text;
        bool utf8;
    };
    const Case cases[] = {
        {"Gr\xc3\xbc\xc3\x9f", true}, {"\xe2\x82\xac", true}, {"\xf0\x9f\x98\x80", true}, {"\xf4\x8f\xbf\xbf", true},
        {"caf\xe9", false},           {"\xc3", false},        {"\xc0\xaf", false},         {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},  {"ok\xff", false},      {"\x80", false},
    };
    for (const Case& c : cases) {
        for (bool asKey : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.text << (asKey ? " as key" : " as value"));
            PlistValue root;
            PlistValue list;
            list.push(c.text);
            root.set(asKey ? c.text : "key", asKey ? PlistValue(1) : list);
            std::string bytes = platform::serializePlist(root, PlistFormat::Binary);
            EXPECT_EQ(bytes.empty(), !c.utf8);
            if (c.utf8) {
                EXPECT_EQ(platform::parsePlist(bytes), root);
            }
        }
    }
}

TEST(PropertyList, DatesBeforeTheReferenceDateKeepTheirFraction) {
    // Each binary round trip used to move such a date by up to two seconds. (Within the last second
    // before the reference date the library cannot say the sign.)
    for (double seconds : {-1.5, -2066.75, -2066369024.031246, -86400.0, 0.25, 400000000.5}) {
        SCOPED_TRACE(seconds);
        PlistValue root;
        root.set("d", PlistDate{seconds});
        PlistValue value = root;
        for (int trip = 0; trip < 3; ++trip) {
            auto back = platform::parsePlist(platform::serializePlist(value, PlistFormat::Binary));
            ASSERT_TRUE(back);
            value = *back;
        }
        ASSERT_TRUE(value["d"].isDate());
        EXPECT_NEAR(value["d"].date()->seconds, seconds, 2e-6);
    }
}

TEST(PropertyList, WideDatesAndBigIntegersReadAsWritten) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
    const std::string xml = head +
                            "<date>1900-01-01T00:00:00Z</date>\n<date>2100-01-01T00:00:00Z</date>\n"
                            "<date>0001-01-01T00:00:00Z</date>\n<date>9999-12-31T23:59:59Z</date>\n"
                            "<integer>9223372036854775807</integer>\n<integer>9223372036854775808</integer>\n"
                            "<integer>18446744073709551615</integer>\n<integer>-9223372036854775808</integer>\n"
                            "<integer>-1</integer>\n</array>\n</plist>\n";
    auto read = platform::parsePlist(xml);
    ASSERT_TRUE(read);
    const PlistValue& v = *read;
    EXPECT_EQ(v[0], PlistValue(PlistDate{-3187296000.0}));
    EXPECT_EQ(v[1], PlistValue(PlistDate{3124137600.0}));
    EXPECT_EQ(v[2], PlistValue(PlistDate{-63113904000.0}));
    EXPECT_EQ(v[3], PlistValue(PlistDate{252423993599.0}));
    EXPECT_EQ(v[4], PlistValue(INT64_MAX));
    EXPECT_EQ(v[5], PlistValue(uint64_t(1) << 63));
    EXPECT_EQ(v[6], PlistValue(UINT64_MAX));
    EXPECT_EQ(v[7], PlistValue(INT64_MIN));
    EXPECT_EQ(v[8], PlistValue(-1));
    ASSERT_NE(v[6].unsignedInteger(), nullptr);
    EXPECT_EQ(v[6].integer(), nullptr);
    EXPECT_TRUE(v[6].isInteger());
    EXPECT_EQ(v[6].stringValue(), "18446744073709551615");
    EXPECT_EQ(v[6].integerValue(), INT64_MAX);
    EXPECT_EQ(v[6].intValue(), INT32_MAX);
    EXPECT_DOUBLE_EQ(v[6].doubleValue(), 18446744073709551615.0);
    EXPECT_TRUE(v[5].boolValue());
    EXPECT_EQ(PlistValue(uint64_t(5)), PlistValue(5));  // small unsigned values are plain integers

    // Both formats write them back as they were; the binary one keeps fractions.
    PlistValue values = v;
    values.push(PlistDate{-5e9 + 0.25});
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        SCOPED_TRACE(format == PlistFormat::Xml ? "xml" : "binary");
        auto back = platform::parsePlist(platform::serializePlist(values, format));
        ASSERT_TRUE(back);
        for (size_t i = 0; i < 9; ++i) EXPECT_EQ((*back)[i], values[i]) << i;
        EXPECT_EQ((*back)[9].date()->seconds, format == PlistFormat::Xml ? -5e9 : -5e9 + 0.25);
    }
    EXPECT_NE(platform::serializePlist(values).find("<integer>18446744073709551615</integer>"), std::string::npos);
    // XML dates have the four-digit years of ISO 8601: one beyond them, or no number, is not written
    // as another date; binary lists keep any.
    for (double seconds : {1e18, -1e18, 252423993600.0, -63113904000.5, double(NAN), double(HUGE_VAL)}) {
        SCOPED_TRACE(seconds);
        PlistValue far;
        far.push(PlistDate{seconds});
        EXPECT_EQ(platform::serializePlist(far, PlistFormat::Xml), "");
        std::string why;
        EXPECT_FALSE(platform::fitsXmlPlist(far, &why));
        EXPECT_EQ(why, "a date outside the years 1 to 9999");
        auto back = platform::parsePlist(platform::serializePlist(far, PlistFormat::Binary));
        ASSERT_TRUE(back);
        ASSERT_TRUE((*back)[0].date());
        const double read = (*back)[0].date()->seconds;
        EXPECT_TRUE(read == seconds || (std::isnan(read) && std::isnan(seconds)));
    }
}

TEST(PropertyList, ByteOrderMarkIsSkipped) {
    PlistValue root;
    root.set("soundDisabled", true);
    const std::string xml = platform::serializePlist(root);
    auto read = platform::parsePlist("\xEF\xBB\xBF" + xml);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, root);
    EXPECT_FALSE(platform::parsePlist("\xEF\xBB\xBF"));
    EXPECT_FALSE(platform::parsePlist("\xEF\xBB\xBF\xEF\xBB\xBF" + xml));

    // A binary list after a mark is read as binary, and told as one by the same test.
    const std::string bin = platform::serializePlist(root, PlistFormat::Binary);
    struct Case {
        std::string bytes;
        bool binary;
    };
    const Case cases[] = {{bin, true}, {"\xEF\xBB\xBF" + bin, true}, {"\xEF\xBB\xBF\xEF\xBB\xBF" + bin, false},
                          {xml, false}, {"\xEF\xBB\xBF" + xml, false}, {"\xEF\xBB", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 8));
        EXPECT_EQ(platform::isBinaryPlist(c.bytes.data(), c.bytes.size()), c.binary);
    }
    EXPECT_EQ(platform::parsePlist("\xEF\xBB\xBF" + bin), root);
}

TEST(PropertyList, HostileListsAreRefusedWhole) {
    using testsupport::binaryArrays;
    PlistValue small;
    small.set("name", "abcdef");
    small.set("coins", 12);
    const std::string xml = platform::serializePlist(small);
    const std::string bin = platform::serializePlist(small, PlistFormat::Binary);
    auto replaced = [](std::string s, const std::string& from, const std::string& to) {
        return s.replace(s.find(from), from.size(), to);
    };
    // Each container refers to the next one twice: 2^60 values once unfolded.
    std::vector<std::vector<uint32_t>> ladder(61);
    for (uint32_t i = 0; i < 60; ++i) ladder[i] = {i + 1, i + 1};
    // A hundred bytes that unfold into 2^18 - 1 values: a two-player packet could carry it.
    std::vector<std::vector<uint32_t>> shortLadder(18);
    for (uint32_t i = 0; i < 17; ++i) shortLadder[i] = {i + 1, i + 1};
    std::string cutTable = bin;
    cutTable[cutTable.size() - 17] = char(cutTable[cutTable.size() - 17] + 3);  // claims three more objects
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    };
    const Case cases[] = {
        {"binary, 100000 levels", testsupport::nestedBinaryList(100000), "nested too deeply"},
        {"binary, 258 levels", testsupport::nestedBinaryList(258), "nested too deeply"},
        {"XML, 100000 levels", testsupport::nestedXmlList(100000), "nested too deeply"},
        {"XML, 258 levels", testsupport::nestedXmlList(258), "nested too deeply"},
        {"binary, an array inside itself", binaryArrays({{1}, {0}}), "an object that contains itself"},
        {"binary, shared containers", binaryArrays(ladder), "too many shared objects"},
        {"binary, a short list of shared containers", binaryArrays(shortLadder), "too many shared objects"},
        {"binary, a reference past the table", binaryArrays({{7}}), "a damaged object table"},
        {"binary, a table longer than the file", cutTable, "a damaged object table"},
        // Such text used to come back from the XML written of it without its last byte.
        {"binary, ASCII text past 0x7F", testsupport::binaryList({testsupport::binaryAscii("caf\xE9")}),
         "text that is not ASCII"},
        {"binary, an ASCII key past 0x7F",
         testsupport::binaryList({testsupport::binaryDict({1}, {2}), testsupport::binaryAscii("\xFFk"),
                                  testsupport::binaryAscii("v")}),
         "text that is not ASCII"},
        {"XML, NULs inside a string", replaced(xml, "bcde", std::string(4, '\0')), "a character XML does not allow"},
        {"XML, NULs from one key into the next", replaced(xml, "ame</key>", std::string(9, '\0')),
         "a character XML does not allow"},
        {"XML, a control character", replaced(xml, "bcde", "b\x01" "de"), "a character XML does not allow"},
        {"XML, a NUL by reference", replaced(xml, "bcde", "b&#0;de"), "a character XML does not allow"},
        {"XML, U+FFFE by reference", replaced(xml, "bcde", "b&#xfffe;de"), "a character XML does not allow"},
        {"XML, U+FFFF as UTF-8", replaced(xml, "bcde", "b\xEF\xBF\xBF" "de"), "a character XML does not allow"},
        {"XML, tags inside a quoted attribute", replaced(xml, "<dict>", "<dict x=\"a><array>\">"), "markup inside markup"},
        {"XML, a tag inside a comment", replaced(xml, "<dict>", "<!-- <array> --><dict>"), "markup inside markup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(platform::parsePlist(c.bytes, &error));
        EXPECT_EQ(error, c.why);
    }
    // The deepest lists allowed, shared leaves and text references XML allows still read.
    EXPECT_TRUE(platform::parsePlist(testsupport::nestedBinaryList(257)));
    EXPECT_TRUE(platform::parsePlist(testsupport::nestedXmlList(257)));
    EXPECT_TRUE(platform::parsePlist(binaryArrays({{1, 1, 1}, {}})));
    auto text = platform::parsePlist(replaced(xml, "bcde", "b&#x9;&#233;&amp;\t\xc3\xa9"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*(*text)["name"].string(), "ab\t\xc3\xa9&\t\xc3\xa9" "f");

    // What the XML reader refuses, the XML writer does not write; binary holds it.
    PlistValue control;
    control.set("key", "a\x01" "b");
    EXPECT_EQ(platform::serializePlist(control), "");
    EXPECT_EQ(platform::parsePlist(platform::serializePlist(control, PlistFormat::Binary)), control);
    PlistValue controlKey;
    controlKey.set("\xEF\xBF\xBE", 1);
    EXPECT_EQ(platform::serializePlist(controlKey), "");
}

// Every count and integer is read at the width its marker gives, and what cannot be read exactly is
// refused: a count read at another width than the one building uses hid whole containers from the
// budgets.
TEST(PropertyList, BinaryFieldsReadAtTheWidthTheirMarkerGives) {
    using namespace testsupport;
    auto layout = [](int countWidth) { return BinaryLayout{1, 2, countWidth}; };
    auto one = [](const std::string& object) { return binaryList({binaryArray({1}), binaryRaw(object)}, 1, 1); };
    const std::string bytes16 = std::string("\x14", 1);
    struct Case {
        std::string name;
        std::string bytes;
        const char* why;  // "" when the list reads
    };
    std::vector<Case> cases;
    for (int width = 0; width <= 4; ++width) {
        const std::string at = " at marker 0x1" + std::to_string(width);
        cases.push_back({"text" + at, binaryList({binaryArray({1}), binaryAscii("hi")}, layout(width)), ""});
        cases.push_back({"containers sharing the next" + at, ladderBinaryList(18, 2, layout(width)), "too many shared objects"});
        cases.push_back({"a key holding a NUL" + at,
                         binaryList({binaryDict({1}, {2}), binaryAscii(std::string("ab\0cd", 5)), binaryAscii("v")},
                                    layout(width)),
                         "a string holds a NUL character"});
        cases.push_back({"text holding a NUL" + at,
                         binaryList({binaryArray({1}), binaryAscii(std::string("ab\0cd", 5))}, layout(width)),
                         "a string holds a NUL character"});
    }
    cases.push_back({"a count 32 bytes wide", binaryList({binaryArray({1}), binaryAscii("hi")}, layout(5)), "a damaged value"});
    cases.push_back({"an integer 32 bytes wide", one("\x15" + std::string(31, '\0') + "\x05"), "a damaged value"});
    cases.push_back({"an integer past 64 bits", one(bytes16 + std::string(7, '\0') + "\x01" + std::string(7, '\0') + "\x05"),
                     "a number wider than 64 bits"});
    cases.push_back({"a one-byte real", one(std::string("\x20\x05", 2)), "a damaged value"});
    cases.push_back({"a lone UTF-16 surrogate", one(std::string("\x62\xd8\x00\x00\x41", 5)), "text that is not UTF-16"});
    cases.push_back({"a key that is no text", binaryList({binaryDict({1}, {1}), binaryRaw(std::string("\x10\x05", 2))}, 1, 1),
                     "a damaged value"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto read = platform::parsePlist(c.bytes, &error);
        EXPECT_EQ(read.has_value(), *c.why == '\0');
        EXPECT_EQ(error, c.why);
        if (read && *c.why == '\0') {
            EXPECT_EQ((*read)[0], PlistValue("hi"));
        }
    }

    // Numbers at every width they come in.
    struct Number {
        std::string object;
        PlistValue value;
    };
    const Number numbers[] = {
        {std::string("\x10\xff", 2), PlistValue(255)},
        {std::string("\x11\xff\xfe", 3), PlistValue(65534)},
        {std::string("\x12\xff\xff\xff\xff", 5), PlistValue(4294967295u)},
        {"\x13" + std::string(8, '\xff'), PlistValue(-1)},
        {bytes16 + std::string(8, '\0') + "\x80" + std::string(6, '\0') + "\x01", PlistValue((uint64_t(1) << 63) + 1)},
        {bytes16 + std::string(8, '\xff') + "\x80" + std::string(7, '\0'), PlistValue(INT64_MIN)},
        {std::string("\x22\x3f\xc0\x00\x00", 5), PlistValue(1.5)},
        {std::string("\x62\xd8\x3d\xde\x00", 5), PlistValue("\xf0\x9f\x98\x80")},
        {std::string("\xc0", 1), PlistValue::makeArray()},  // a set reads as an array
    };
    for (const Number& n : numbers) {
        SCOPED_TRACE(n.value.stringValue());
        auto read = platform::parsePlist(one(n.object));
        ASSERT_TRUE(read);
        EXPECT_EQ((*read)[0], n.value);
    }
}

// Each value costs its node (and for a dictionary entry its key and map node) besides its text, so
// a list that refers to one small value over and over builds far more than it holds. Past 32 times
// its size (at least 1 MiB) a list is refused before anything is built.
TEST(PropertyList, WhatAListBuildsStaysWithinItsBudget) {
    using namespace testsupport;
    const std::string text16(16, 's');
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    };
    const Case cases[] = {
        {"100000 one-byte references to a 16-byte text",
         binaryList({binaryDict({1}, {2}), binaryAscii("Ads"), binaryArray(std::vector<uint32_t>(100000, 3)), binaryAscii(text16)},
                    1, 4),
         "too many shared objects"},
        {"100000 references to a dictionary of one entry",
         binaryList({binaryArray(std::vector<uint32_t>(100000, 1)), binaryDict({2}, {2}), binaryAscii("k")}, 2, 4),
         "too many shared objects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(platform::parsePlist(c.bytes, &error));
        EXPECT_EQ(error, c.why);
    }
    // Without sharing every value brings its own bytes: such a list reads at any size.
    PlistValue many = PlistValue::makeArray();
    for (int i = 0; i < 20000; ++i) many.push(i);
    EXPECT_EQ(platform::parsePlist(platform::serializePlist(many, PlistFormat::Binary)), many);
}

TEST(PropertyList, TextWithANulIsNeverCutShort) {
    // Binary output cannot carry such text: it is refused rather than written shorter.
    const std::string text("ab\0cd", 5);
    for (bool asKey : {false, true}) {
        SCOPED_TRACE(asKey ? "key" : "value");
        PlistValue root;
        root.set(asKey ? text : "key", asKey ? PlistValue(1) : PlistValue(text));
        for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
            EXPECT_EQ(platform::serializePlist(root, format), "");
        }
    }
}

// Reading builds a string or data leaf once per reference, so a leaf shared many times costs its size
// that many times over: such a list is refused before it is built. Below 32 kB the budget is 1 MiB.
TEST(PropertyList, SharedLeavesUnfoldWithinABudget) {
    using namespace testsupport;
    const std::string kilobyte(1000, 'a');
    auto refs = [](size_t n, uint32_t to) { return std::vector<uint32_t>(n, to); };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // 1200 references to 1000 bytes each.
    const Case cases[] = {
        {"a text", binaryList({binaryArray(refs(1200, 1)), binaryAscii(kilobyte)})},
        {"a UTF-16 text", binaryList({binaryArray(refs(1200, 1)), binaryUtf16(500)})},
        {"data", binaryList({binaryArray(refs(1200, 1)), binaryData(kilobyte)})},
        {"a text through a shared array", binaryList({binaryArray(refs(40, 1)), binaryArray(refs(30, 2)), binaryAscii(kilobyte)})},
        {"a text through a shared dictionary", binaryList(leafSharedThroughDict(kilobyte, 40, 30))},
        {"a dictionary key", binaryList({binaryArray(refs(1200, 1)), binaryDict({2}, {3}), binaryAscii(kilobyte), binaryArray({})})},
        {"a two-byte reference table", binaryList({binaryArray(refs(1200, 1)), binaryData(kilobyte)}, 2, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 8000u);
        std::string error;
        EXPECT_FALSE(platform::parsePlist(c.bytes, &error));
        EXPECT_EQ(error, "too much shared text or data");
    }

    // Within the budget: each reference costs the text's heap block besides its value.
    auto within = platform::parsePlist(binaryList({binaryArray(refs(900, 1)), binaryAscii(kilobyte)}));
    ASSERT_TRUE(within);
    EXPECT_EQ((*within)[899].stringValue(), kilobyte);
    // Larger lists get 32 times their size: 120 kB of data once and a kilobyte text 3600 times build
    // about 4.0 MB, within 32 x 128 kB, and two hundred references more tip it over.
    auto large = [&](size_t shared) {
        std::vector<uint32_t> r = refs(shared, 1);
        r.push_back(2);
        return binaryList({binaryArray(r), binaryAscii(kilobyte), binaryData(std::string(120000, 'd'))}, 2, 4);
    };
    EXPECT_TRUE(platform::parsePlist(large(3600)));
    EXPECT_FALSE(platform::parsePlist(large(3800)));

    // What shares leaves for real: keyed archives (equal strings are one object) and lists from the
    // binary writer (equal keys and values are one object).
    PlistValue flat;
    for (int i = 0; i < 3000; ++i) flat.set("key" + std::to_string(i), "the same value for every key of this dictionary");
    const std::string archive = platform::archiveKeyedDictionary(flat);
    EXPECT_EQ(platform::unarchiveKeyedDictionary(archive), flat);
    PlistValue nodes;
    for (int i = 0; i < 3000; ++i) {
        nodes.push(dict({{"className", "GameEngineSpriteNodeWithALongName"},
                         {"imageFileName", "crowd_background_stand_left-hd.png"},
                         {"position.x", i},
                         {"position.y", 2 * i}}));
    }
    const std::string written = platform::serializePlist(dict({{"nodes", nodes}}), PlistFormat::Binary);
    auto read = platform::parsePlist(written);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["nodes"], nodes);

    // XML shares nothing, and a list that declares an entity to repeat is refused: its text bounds
    // what it unfolds into.
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY k \"" + kilobyte +
                      "\">]><plist version=\"1.0\"><array>";
    for (int i = 0; i < 1200; ++i) xml += "<string>&k;</string>";
    EXPECT_FALSE(platform::parsePlist(xml + "</array></plist>"));
}
