/*
 * Tests the zlib-based readers: buffer inflation with a size hint, gzip files read from disk, and
 * a container with a 16-byte header in front of a zlib stream. Inputs are made with zlib's own
 * deflate from a repeatable letter pattern, written to temporary files, and sometimes cut or
 * padded with truncate. Readers hand back a buffer the test releases with free(). Failures return
 * 0 or -1 and, where checked, leave the pointer null; several cases preset the pointer to non-null
 * so that this shows. Allocation peaks are measured where the sanitizer hooks allow it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "engine/support/ZipUtils.h"
#include "support/AllocationProbe.h"
#include "support/TestSupport.h"

namespace {

std::string pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    // One linear congruential step per byte; bits 16 and up pick one of the seven letters 'a' to
    // 'g', so the text is repeatable and compresses well.
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245 + 12345;
        s[i] = char('a' + (x >> 16) % 7);
    }
    return s;
}

// windowBits 15: zlib header; 31: gzip header.
std::string deflateWith(const std::string& in, int windowBits) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is the most this input can deflate to, so one Z_FINISH call can finish the
    // stream, and total_out then trims the spare room.
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = unsigned(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = unsigned(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string be16(unsigned v) { return {char(v >> 8), char(v)}; }
std::string be32(unsigned v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string qnz(const std::string& payload, unsigned type, unsigned version, unsigned declared) {
    // Container header, big-endian: the magic "QNZ!", a 16-bit compression type, a 16-bit version,
    // 32 zero bits and the 32-bit declared inflated length, 16 bytes in all, followed by a zlib
    // stream.
    return "QNZ!" + be16(type) + be16(version) + be32(0) + be32(declared) + deflateWith(payload, 15);
}

struct Freer {
    // Buffer releases output with free() even when an assertion leaves the test early.
    void operator()(unsigned char* p) const { free(p); }
};
using Buffer = std::unique_ptr<unsigned char, Freer>;

}  // namespace

TEST(ZipUtils, InflatesZlibAndGzipGrowingTheBuffer) {
    std::string data = pattern(100000);
    for (int bits : {15, 31}) {
        SCOPED_TRACE(bits);
        std::string packed = deflateWith(data, bits);
        unsigned char* out = nullptr;
        // A tiny hint makes the buffer double many times.
        int len = inflateBufferWithSizeHint(reinterpret_cast<const unsigned char*>(packed.data()),
                                            unsigned(packed.size()), &out, 16);
        Buffer keep(out);
        ASSERT_EQ(len, int(data.size()));
        EXPECT_EQ(0, memcmp(out, data.data(), data.size()));
    }
}

// A stream without its end fails at once instead of growing until memory runs out.
TEST(ZipUtils, BrokenStreamsFailWithNilBuffer) {
    std::string packed = deflateWith(pattern(300000), 15);
    std::string corrupt = packed;
    // Flipping two bytes in the middle damages the data while keeping its length.
    corrupt[packed.size() / 2] ^= 0x55;
    corrupt[packed.size() / 2 + 1] ^= 0x55;
    const std::pair<const char*, std::string> cases[] = {
        {"truncated", packed.substr(0, packed.size() / 2)},
        {"header only", packed.substr(0, 2)},
        {"empty", ""},
        {"garbage", "this is not zlib data at all"},
        {"corrupt", corrupt},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The pointer is preset to non-null so the test can see the reader reset it.
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        EXPECT_EQ(inflateBufferDefaultHint(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           unsigned(bytes.size()), &out),
                  0);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(ZipUtils, ReadsGzipFilesInGrowingChunks) {
    testsupport::TempDir dir;
    // Over 1 MB: chunks of 512 KB, then 1 MB, then 2 MB.
    std::string data = pattern(1600000);
    testsupport::writeFile(dir.file("big.gz"), deflateWith(data, 31));
    unsigned char* out = nullptr;
    int len = readGZipFile(dir.file("big.gz").c_str(), &out);
    Buffer keep(out);
    ASSERT_EQ(len, int(data.size()));
    EXPECT_EQ(0, memcmp(out, data.data(), data.size()));

    std::string packed = deflateWith(pattern(2000), 31);
    // Dropping the last 12 bytes removes the 8-byte gzip trailer and some data, so the reader must
    // give -1 and a null pointer.
    testsupport::writeFile(dir.file("cut.gz"), packed.substr(0, packed.size() - 12));
    out = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(readGZipFile(dir.file("cut.gz").c_str(), &out), -1);
    EXPECT_EQ(out, nullptr);
    // A missing file also gives -1.
    EXPECT_EQ(readGZipFile(dir.file("missing.gz").c_str(), &out), -1);
}

// A reader's own limit: a stream holding it reads, one byte more fails, and so does a file longer
// than a stream holding the limit can be (16 + 100,000 + 97 bytes: stored blocks and headers).
TEST(ZipUtils, GzipAndContainerFilesHeldToTheCallersLimit) {
    testsupport::TempDir dir;
    const std::string gz = dir.file("t.gz"), container = dir.file("t.qnz");
    struct Case {
        const char* name;
        size_t length;      // the stream's inflated bytes
        size_t fileLength;  // the file's, 0: as written
        int result;
    } cases[] = {
        {"at the limit", 100000, 0, 100000},
        {"a byte past it", 100001, 0, -1},
        {"at the limit in a file of 100,113 bytes", 100000, 100113, 100000},
        {"at the limit in a file of 100,114 bytes", 100000, 100114, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = pattern(c.length);
        testsupport::writeFile(gz, deflateWith(data, 31));
        testsupport::writeFile(container, qnz(data, 0, 2, unsigned(data.size())));
        // The compressed pattern is shorter than either length, so truncate pads each file with
        // zero bytes; 100,113 bytes are still accepted and one byte more is rejected.
        if (c.fileLength) {
            ASSERT_EQ(truncate(gz.c_str(), off_t(c.fileLength)), 0);
            ASSERT_EQ(truncate(container.c_str(), off_t(c.fileLength)), 0);
        }
        for (const bool isContainer : {false, true}) {
            unsigned char* out = nullptr;
            // Both readers take the same limit of 100000 and must agree on every case.
            const int got = isContainer ? readQNZFile(container.c_str(), &out, 100000)
                                        : readGZipFile(gz.c_str(), &out, 100000);
            Buffer keep(out);
            EXPECT_EQ(got, c.result) << (isContainer ? "QNZ!" : "gzip");
            if (got > 0) {
                EXPECT_EQ(0, memcmp(out, data.data(), data.size()));
            }
        }
    }
}

// gzip members are read one after another, and empty ones cost their bytes in time and give
// nothing: a file may be no longer than a stream holding the inflate ceiling (sparse here: a
// member, then nothing written).
TEST(ZipUtils, GzipFilesAreNoLongerThanTheCeilingNeeds) {
    testsupport::TempDir dir;
    const std::string member = deflateWith(pattern(1000), 31);
    struct Case {
        const char* name;
        uint64_t length;
        int result;
    } cases[] = {
        {"a member alone", member.size(), 1000},
        {"a member in a file of 256 MiB", uint64_t(kQNInflateMaxSize), 1000},
        {"a member in a file of 1 GiB", uint64_t(1) << 30, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("long.gz");
        testsupport::writeFile(path, member);
        // Extending the single member with truncate adds zero bytes without writing them. A 256
        // MiB file still yields the member's 1000 bytes, while a 1 GiB one is rejected.
        ASSERT_EQ(truncate(path.c_str(), off_t(c.length)), 0);
        unsigned char* out = nullptr;
        EXPECT_EQ(readGZipFile(path.c_str(), &out), c.result);
        // After a failure out may still be null, which free accepts.
        free(out);
    }
}

// Versions 0 and 2 with type 0 are accepted, while version 3 and type 1 are not. The declared
// length must match the inflated length exactly, so 6000 and 4000 fail against 5000 bytes, and so
// do 0 and 0xFFFFFFF0. The header alone needs 16 bytes, so 12 fail, as does a magic differing in
// its last character.
TEST(ZipUtils, ContainerNeedsAValidHeaderAndTheDeclaredLength) {
    testsupport::TempDir dir;
    std::string payload = pattern(5000);
    std::string good = qnz(payload, 0, 2, 5000);
    std::string cut = good.substr(0, good.size() - 10);
    const struct {
        const char* name;
        std::string bytes;
        int result;
    } cases[] = {
        {"valid", good, 5000},
        {"version 3", qnz(payload, 0, 3, 5000), -1},
        {"compression type 1", qnz(payload, 1, 0, 5000), -1},
        {"declares more", qnz(payload, 0, 0, 6000), -1},
        {"declares less", qnz(payload, 0, 0, 4000), -1},
        {"declares too much to allocate", qnz(payload, 0, 0, 0xFFFFFFF0u), -1},
        {"declares nothing", qnz(payload, 0, 0, 0), -1},
        {"truncated stream", cut, -1},
        {"bad magic", "QNZ?" + good.substr(4), -1},
        {"short header", good.substr(0, 12), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(dir.file("t.qnz"), c.bytes);
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        int len = readQNZFile(dir.file("t.qnz").c_str(), &out);
        Buffer keep(out);
        EXPECT_EQ(len, c.result);
        if (c.result > 0) {
            EXPECT_EQ(0, memcmp(out, payload.data(), payload.size()));
        } else {
            EXPECT_EQ(out, nullptr);
        }
    }
}

// A container used to cost twice what it declares: inflated into a growing vector, then copied
// into the caller's block. It is inflated into that block, so at most the declared size is held.
TEST(ZipUtils, QNZInflatesIntoTheBlockItHandsOut) {
    if (!testsupport::AllocationProbe::available()) GTEST_SKIP() << "needs the sanitizer's allocation hooks";
    // 32 MiB of zeros deflates to a small stream, so the short and the overlong cases must fail
    // without holding more than the declared block.
    const unsigned kDeclared = 32u << 20;
    const std::string zeros(kDeclared, '\0');
    const struct {
        const char* name;
        std::string bytes;
        int result;
    } cases[] = {
        {"holds what it declares", qnz(zeros, 0, 0, kDeclared), int(kDeclared)},
        {"holds three quarters of it", qnz(zeros.substr(0, kDeclared / 4 * 3), 0, 0, kDeclared), -1},
        {"holds a byte more", qnz(zeros + '\1', 0, 0, kDeclared), -1},
        {"a few bytes that declare the most", qnz("x", 0, 0, kQNInflateMaxSize), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char* out = nullptr;
        int len;
        size_t peak;
        {
            // The probe sits in its own scope so only the inflate call is measured.
            testsupport::AllocationProbe probe;
            len = inflateQNZData(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &out);
            peak = probe.peak();
        }
        Buffer keep(out);
        EXPECT_EQ(len, c.result);
        // The peak may reach the declared size or 1032 times the input size, whichever is smaller,
        // plus 1 MiB. For the last case the input is a few dozen bytes, so the bound stays near 1
        // MiB and the declared kQNInflateMaxSize cannot be allocated up front.
        EXPECT_LE(peak, std::min<size_t>(kDeclared, c.bytes.size() * 1032) + (1u << 20));
        if (len > 0) {
            EXPECT_EQ(out[0], 0);
        }
    }
}
