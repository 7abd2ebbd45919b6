/*
 * Tests the byte utilities: the keyed cipher, zlib and gzip deflate and inflate with an output
 * budget, unpadded Base32, COBS framing, and finding zero-terminated runs. Failures surface as
 * empty optionals rather than partial data. The inflate functions take a maximum output size and
 * may report through an out flag whether that size was exceeded.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/services/GameEngineKeys.h"
#include "framework/services/NSDataExtension.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Reads two hex digits per byte; an odd last digit is dropped.
Bytes hex(const std::string& h) {
    Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}
}  // namespace

TEST(NSDataExtension, CipherIsItsOwnInverseAndRepeatsTheKey) {
    Bytes plain = bytes("the quick brown fox jumps over the lazy dog");
    for (const char* key : {kGameEngineKeyCoinShop, kGameEngineKeyPhysicModel, kGameEngineKeyCharacter, kGameEngineKeyLevel}) {
        Bytes once = encrypt(plain, key);
        EXPECT_NE(once, plain);
        EXPECT_EQ(once.size(), plain.size());
        // Encrypting twice with the same key restores the input, matching a byte-wise XOR against
        // the key.
        EXPECT_EQ(encrypt(once, key), plain);
    }
    // 0x00^0x41 is 0x41 and 0xff^0x41 is 0xbe; zero bytes under "ab" give a, b, a, so the key
    // repeats from its start.
    EXPECT_EQ(encrypt(hex("00ff10"), "A"), hex("41be51"));
    EXPECT_EQ(encrypt(hex("000000"), "ab"), hex("616261"));
    // An empty or null key leaves the data unchanged, and empty input stays empty.
    EXPECT_EQ(encrypt(plain, ""), plain);
    EXPECT_EQ(encrypt(plain, nullptr), plain);
    EXPECT_TRUE(encrypt(Bytes{}, "key").empty());
}

TEST(NSDataExtension, InflatesFixturesAndRoundTrips) {
    const Bytes zlibHello = hex("789ccb48cdc9c90700062c0215");
    const Bytes gzipHello = hex("1f8b0800000000000203cb48cdc9c9070086a6103605000000");
    EXPECT_EQ(zlibInflate(zlibHello, 5), bytes("hello"));
    // gzipInflate also accepts a zlib stream, but zlibInflate rejects a gzip one.
    EXPECT_EQ(gzipInflate(zlibHello, 5), bytes("hello"));  // header detected
    EXPECT_EQ(gzipInflate(gzipHello, 5), bytes("hello"));
    EXPECT_FALSE(zlibInflate(gzipHello, 5).has_value());

    // Damaged and truncated streams fail instead of returning partial data.
    Bytes damaged = gzipHello;
    // Flips every bit of one byte past the 10-byte gzip header, inside the compressed data.
    damaged[12] ^= 0xFF;
    EXPECT_FALSE(gzipInflate(damaged, 5).has_value());
    // Dropping the last three bytes of the zlib stream must fail, not return the bytes decoded so
    // far.
    EXPECT_FALSE(zlibInflate(Bytes(zlibHello.begin(), zlibHello.end() - 3), 5).has_value());
    EXPECT_FALSE(gzipInflate(bytes("not compressed at all"), 100).has_value());

    // Highly compressible input grows the output buffer many times.
    Bytes big(200000, 'x');
    // Every 97th byte varies, but the data still compresses well, so inflating grows its buffer
    // many times.
    for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<std::uint8_t>(i);
    auto z = zlibDeflate(big);
    auto g = gzipDeflate(big);
    ASSERT_TRUE(z && g);
    // A gzip stream starts with the magic bytes 0x1f 0x8b.
    EXPECT_EQ((*g)[0], 0x1f);
    EXPECT_EQ((*g)[1], 0x8b);
    EXPECT_EQ(zlibInflate(*z, big.size()), big);
    EXPECT_EQ(gzipInflate(*g, big.size()), big);
    EXPECT_EQ(gzipInflate(*z, big.size()), big);

    // Empty input deflates to empty output, not to a header-only stream.
    for (auto fn : {zlibDeflate, gzipDeflate}) EXPECT_EQ(fn(Bytes{}), Bytes{});
    EXPECT_EQ(zlibInflate(Bytes{}, 0), Bytes{});
    EXPECT_EQ(gzipInflate(Bytes{}, 0), Bytes{});
}

TEST(NSDataExtension, InflatingStopsAtTheCallersBudget) {
    const Bytes hello = bytes("hello");
    const Bytes big(1u << 20, 0);  // a 1 KiB stream
    const Bytes gzHello = *gzipDeflate(hello);
    const Bytes gzBig = *gzipDeflate(big);
    const Bytes zBig = *zlibDeflate(big);
    struct Case {
        const char* name;
        Bytes stream;
        size_t budget;
        bool zlib;
        std::optional<Bytes> expected;
        bool over;
    };
    const Case cases[] = {
        {"exactly the budget", gzHello, 5, false, hello, false},
        {"below the budget", gzHello, 6, false, hello, false},
        {"one byte past", gzHello, 4, false, std::nullopt, true},
        {"nothing allowed", gzHello, 0, false, std::nullopt, true},
        {"1 MiB of zeros, gzip", gzBig, 64 * 1024, false, std::nullopt, true},
        {"1 MiB of zeros, zlib", zBig, 64 * 1024, true, std::nullopt, true},
        {"1 MiB of zeros within budget", zBig, big.size(), true, big, false},
        {"cut short within budget", Bytes(gzBig.begin(), gzBig.begin() + 100), big.size(), false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded opposite to the expected flag so the check proves the call writes it.
        bool over = !c.over;
        const auto out = c.zlib ? zlibInflate(c.stream, c.budget, &over) : gzipInflate(c.stream, c.budget, &over);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(over, c.over);
    }
    // A prefix reads only what it asks for, even of a stream far past any budget or cut short.
    EXPECT_EQ(gzipInflatePrefix(gzHello, 3), bytes("hel"));
    EXPECT_EQ(gzipInflatePrefix(gzHello, 20), hello);
    // Only 20 bytes are produced even though the whole stream inflates far past that.
    EXPECT_EQ(gzipInflatePrefix(gzBig, 20), Bytes(20, 0));
    EXPECT_EQ(gzipInflatePrefix(Bytes(gzBig.begin(), gzBig.begin() + 30), 20), Bytes(20, 0));
    // Input that is not gzip gives an empty optional.
    EXPECT_FALSE(gzipInflatePrefix(bytes("not compressed at all"), 20));
}

TEST(NSDataExtension, Base32MatchesRfcVectorsWithoutPadding) {
    // The standard test vectors without their '=' padding: 5 bytes make 8 characters.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "MY"}, {"fo", "MZXQ"}, {"foo", "MZXW6"}, {"foob", "MZXW6YQ"},
        {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base32String(bytes(plain)), encoded) << plain;
        EXPECT_EQ(dataWithBase32String(encoded), bytes(plain)) << encoded;
    }
    // Lower-case letters decode the same as upper-case.
    EXPECT_EQ(dataWithBase32String("mzxw6ytboi"), bytes("foobar"));
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(dataWithBase32String(base32String(all)), all);
}

TEST(NSDataExtension, Base32RejectsBadText) {
    // Unpadded lengths mod 8 of 1, 3 and 6 match no whole number of bytes. In "MZ", Z is 25
    // (11001), whose low two bits are unused yet set; in "MY", Y is 24 (11000).
    for (const char* bad : {"MZX",          // impossible length 3
                            "M",            // length 1
                            "MZXW6Y",       // length 6
                            "MZ",           // low bits of the last character set
                            "MY======",     // padding is not accepted
                            "MZ1W",         // '1' is not in the alphabet
                            "M\xc3\xa9"}) {  // not ASCII
        EXPECT_FALSE(dataWithBase32String(bad).has_value()) << bad;
    }
    EXPECT_TRUE(dataWithBase32String("MY").has_value());
}

TEST(NSDataExtension, CobsEncodesDecodesAndBoundsBlocks) {
    struct Case {
        Bytes input;
        Bytes encoded;
    };
    const Case cases[] = {
        {hex("11"), hex("021100")},
        {hex("00"), hex("010100")},
        {hex("1100"), hex("02110100")},
        {hex("001122"), hex("0103112200")},
    };
    for (const auto& c : cases) {
        // Each block starts with a code one more than its count of non-zero bytes, and a zero byte
        // ends the output: 1100 becomes 02 11, then 01, then 00.
        EXPECT_EQ(encodeCOBS(c.input), c.encoded);
        Bytes expected = c.input;
        expected.push_back(0);
        expected.push_back(0);
        // Decoding yields the input plus two zeros: one from the last block and one from the final
        // delimiter read as a code.
        EXPECT_EQ(decodeCOBS(c.encoded), expected);
    }

    // Runs of 253, 254, 255 and 508 non-zero bytes: the 254-byte block boundary.
    for (size_t n : {253u, 254u, 255u, 508u, 1000u}) {
        Bytes run(n);
        // Values cycle through 1..255, so the run has no zero.
        for (size_t i = 0; i < n; ++i) run[i] = static_cast<std::uint8_t>(1 + i % 255);
        Bytes enc = encodeCOBS(run);
        // At most one code byte per 254 data bytes plus a leading code and the delimiter: 508
        // gives at most 512.
        EXPECT_LE(enc.size(), n + n / 254 + 2) << n;
        EXPECT_EQ(enc.back(), 0);
        for (size_t i = 0; i + 1 < enc.size(); ++i) EXPECT_NE(enc[i], 0) << n << " at " << i;
        if (n % 254 == 0) {
            // A run that exactly fills its blocks is followed by an empty block coded 1.
            EXPECT_EQ(enc[enc.size() - 2], 1) << n;  // trailing empty block
        }
        auto dec = decodeCOBS(enc);
        ASSERT_TRUE(dec) << n;
        Bytes expected = run;
        expected.push_back(0);  // the final block's zero (or the empty block after a full run)
        expected.push_back(0);  // the trailing zero read as code 0
        EXPECT_EQ(*dec, expected) << n;
    }

    // A block that claims more bytes than remain fails.
    EXPECT_FALSE(decodeCOBS(hex("05112233")).has_value());
    EXPECT_FALSE(decodeCOBS(hex("ff11")).has_value());
    EXPECT_EQ(encodeCOBS(Bytes{}), Bytes{});
    EXPECT_EQ(decodeCOBS(Bytes{}), Bytes{});
}

TEST(NSDataExtension, NullTerminatedRange) {
    const Bytes data = bytes(std::string("ab\0cd\0", 6));
    // The range starts at the given offset and runs up to the next zero, not including it;
    // starting on a zero gives length 0.
    EXPECT_EQ(rangeOfNullTerminatedBytesFrom(data, 0), (NSDataRange{0, 2}));
    EXPECT_EQ(rangeOfNullTerminatedBytesFrom(data, 2), (NSDataRange{2, 0}));
    EXPECT_EQ(rangeOfNullTerminatedBytesFrom(data, 3), (NSDataRange{3, 2}));
    // Offsets at or past the end, negative offsets, and data with no zero give kNSDataNotFound and
    // length 0.
    EXPECT_EQ(rangeOfNullTerminatedBytesFrom(data, 6), (NSDataRange{kNSDataNotFound, 0}));
    EXPECT_EQ(rangeOfNullTerminatedBytesFrom(data, -1), (NSDataRange{kNSDataNotFound, 0}));
    EXPECT_EQ(rangeOfNullTerminatedBytesFrom(bytes("abc"), 0), (NSDataRange{kNSDataNotFound, 0}));
}
