// Outside text as a line quotes it: whole while short, else its first bytes on a character's start
// and its length; whatever could make the line read otherwise than it was written shown as an escape.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/LogText.h"
#include "platform/foundation/Utf8.h"

namespace {

std::string repeated(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

// Control bytes and bytes that are no character: the text can neither end the line and write one
// of its own nor reach the terminal. The backslash and the quote the line frames the text in: a
// name cannot close its quotes, nor pass a literal "\n" off as an escape. Unicode's format and
// separator characters: a name cannot turn the rest of the line around (U+202E), nor break it for
// a reader that splits at U+2028. The escapes count toward the bytes shown, and are never cut.
TEST(LogText, WhatWouldMakeALineReadOtherwiseIsEscapedAndALongTextCutOnACharacterStart) {
    const std::string e = "\xc3\xa9";  // two bytes
    const struct {
        std::string text;
        size_t most;
        char quote;
        std::string shown;
    } cases[] = {
        {"short", 160, '\'', "short"},
        {std::string(160, 'a'), 160, '\'', std::string(160, 'a')},
        {std::string(161, 'a'), 160, '\'', std::string(160, 'a') + "... (161 bytes)"},
        {"ab" + e + e, 3, '\'', "ab... (6 bytes)"},
        {"ab" + e + e, 4, '\'', "ab" + e + "... (6 bytes)"},
        {std::string(159, 'a') + "\xe2\x80\x94", 160, '\'', std::string(159, 'a') + "... (162 bytes)"},
        {std::string(158, 'a') + "\xf0\x9f\x98\x80" + "b", 160, '\'', std::string(158, 'a') + "... (163 bytes)"},
        // control bytes and bytes that are no character
        {"promo.png\nGameEngineAppConfig: Downloaded app configuration", 160, '\'',
         "promo.png\\nGameEngineAppConfig: Downloaded app configuration"},
        {"a\r\tb", 160, '\'', "a\\r\\tb"},
        {"\x1b]2;title\x07\x1b[2J", 160, '\'', "\\x1b]2;title\\x07\\x1b[2J"},
        {std::string("nul\0del\x7f", 8), 160, '\'', "nul\\x00del\\x7f"},
        {"csi\xc2\x9b" + e, 160, '\'', "csi\\u009b" + e},  // U+009B, the 8-bit escape
        {"nel\xc2\x85", 160, '\'', "nel\\u0085"},
        {"lone\x9b\xff\xc3", 160, '\'', "lone\\x9b\\xff\\xc3"},
        {"overlong\xc0\xaf surrogate\xed\xa0\x80 past\xf4\x90\x80\x80", 160, '\'',
         "overlong\\xc0\\xaf surrogate\\xed\\xa0\\x80 past\\xf4\\x90\\x80\\x80"},
        {std::string(100, '\n'), 160, '\'', repeated("\\n", 80) + "... (100 bytes)"},
        {"ab\x1b", 4, '\'', "ab... (3 bytes)"},
        // the backslash and the quote
        {"x\\ny", 160, '\'', "x\\\\ny"},
        {"a.png' -> 'http://elsewhere", 160, '\'', "a.png\\' -> \\'http://elsewhere"},
        {"it's \"quoted\"", 160, '"', "it's \\\"quoted\\\""},
        {"Couldn't connect", 160, 0, "Couldn't connect"},  // in no quotes
        {"C:\\x1b", 160, '\'', "C:\\\\x1b"},
        {"a\\b", 2, '\'', "a... (3 bytes)"},
        // format and separator characters
        {"name\xe2\x80\xaegnp.exe", 160, '\'', "name\\u{202e}gnp.exe"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", 160, '\'', "\\u{202a}\\u{202b}\\u{202c}\\u{202d}"},
        {"\xe2\x81\xa6" "a\xe2\x81\xa7" "b\xe2\x81\xa8" "c\xe2\x81\xa9", 160, '\'',
         "\\u{2066}a\\u{2067}b\\u{2068}c\\u{2069}"},
        {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", 160, '\'', "\\u{200e}\\u{200f}\\u{61c}"},
        {"line\xe2\x80\xa8GameEngineAppConfig: Downloaded\xe2\x80\xa9", 160, '\'',
         "line\\u{2028}GameEngineAppConfig: Downloaded\\u{2029}"},
        {"\xef\xbb\xbf" "bom", 160, '\'', "\\u{feff}bom"},
        {"zero\xe2\x80\x8bwidth soft\xc2\xad tag\xf3\xa0\x80\x81", 160, '\'',
         "zero\\u{200b}width soft\\u{ad} tag\\u{e0001}"},
        {"\xe2\x80\xae" "ab", 9, '\'', "\\u{202e}a... (5 bytes)"},
        {"\xe2\x80\xae" "ab", 7, '\'', "... (5 bytes)"},
        // what shows stays as it is
        {"caf" + e + " \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xc2\xa0", 160, '\'',
         "caf" + e + " \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xc2\xa0"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::logText(c.text, c.most, c.quote), c.shown) << c.shown;
}

// One decoder reads every character: its code point and length, or none where the bytes are no
// character; the cut keeps no first bytes of a character whose other bytes it cuts away.
TEST(Utf8, CharactersAndTheCut) {
    const struct {
        std::string text;
        char32_t code;
        size_t length;
    } characters[] = {
        {"a", U'a', 1},          {"\xc3\xa9", 0xE9, 2},   {"\xe2\x80\xae", 0x202E, 3}, {"\xf0\x9f\x98\x80", 0x1F600, 4},
        {"\xc0\xaf", 0, 0},      {"\xe0\x80\xaf", 0, 0},  {"\xed\xa0\x80", 0, 0},      {"\xf4\x90\x80\x80", 0, 0},
        {"\x80", 0, 0},          {"\xe2\x80", 0, 0},      {"\xe2\x28\xa1", 0, 0},      {"\xff", 0, 0},
    };
    for (const auto& c : characters) {
        const platform::Utf8Character got = platform::utf8Character(c.text, 0);
        EXPECT_EQ(got.length, c.length) << c.text;
        if (c.length) {
            EXPECT_EQ(got.code, c.code) << c.text;
        }
        EXPECT_EQ(platform::isUtf8(c.text), c.length == c.text.size()) << c.text;
    }
    const struct {
        std::string text;
        size_t most, kept;
    } cuts[] = {
        {"abc", 5, 3},
        {"ab\xc3\xa9", 3, 2},
        {"ab\xc3\xa9", 4, 4},
        {"a\xf0\x9f\x98\x80", 4, 1},
        {"\xf0\x9f\x98\x80" "b", 4, 4},
        {std::string(1000, '\x80') + "a", 500, 500},  // bytes that are no character are one byte each
        {"ab\xe2\x80", 3, 3},                          // nor is a sequence cut short
        {"a\xe2\x28\xa1", 2, 2},
    };
    for (const auto& c : cuts) EXPECT_EQ(platform::utf8PrefixLength(c.text, c.most), c.kept) << c.text.size();
}

}  // namespace
