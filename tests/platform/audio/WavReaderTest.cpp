#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/audio/WavReader.h"

namespace {

std::string le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string chunk(const std::string& id, const std::string& body) {
    return id + le32(static_cast<uint32_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
std::string fmtBody(uint16_t tag, int channels, int bits, int rate) {
    int align = channels * bits / 8;
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}
std::string riff(const std::string& chunks) { return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks; }

std::optional<platform::PcmSound> parse(const std::string& bytes) {
    return platform::parseWav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(WavReader, SkipsOtherChunksAndTheirPadding) {
    // An odd-sized chunk before the format, padded to even, then a 16-bit stereo extensible format.
    std::string ext = fmtBody(0xFFFE, 2, 16, 8000) + le16(22) + le16(16) + le32(3) + le16(1) +
                      std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    std::string file = riff(chunk("LIST", "abc") + chunk("fmt ", ext) + chunk("data", std::string(10, '\x01')));
    auto sound = parse(file);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->channels, 2);
    EXPECT_EQ(sound->bitsPerSample, 16);
    EXPECT_EQ(sound->sampleRate, 8000);
    EXPECT_EQ(sound->data.size(), 8u) << "whole frames only";
}

TEST(WavReader, EveryTruncationFailsOrStaysInsideTheFile) {
    std::string file = riff(chunk("fmt ", fmtBody(1, 1, 8, 11025)) + chunk("data", std::string(33, '\x80')));
    ASSERT_TRUE(parse(file));
    // The last byte is the data chunk's pad byte, which a file may leave out.
    for (size_t n = 0; n < file.size() - 1; ++n) {
        // Each prefix in its own allocation, so reading past it trips the address sanitizer.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
        std::memcpy(copy.get(), file.data(), n);
        EXPECT_FALSE(platform::parseWav(copy.get(), n)) << n;
    }
}

// Written to a stream, a file keeps the size placeholders (all ones) of RIFF and data: its data runs
// to the end, in whole frames.
TEST(WavReader, AStreamedFileReadsToItsEnd) {
    std::string file = riff(chunk("fmt ", fmtBody(1, 2, 16, 8000))) + "data" + le32(0xFFFFFFFF) + std::string(14, '\x02');
    file.replace(4, 4, le32(0xFFFFFFFF));
    auto sound = parse(file);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->data.size(), 12u);
}

// A writer that cannot seek back (sox or arecord writing to a pipe) leaves a placeholder in the data
// size: such a file reads to its end, in whole frames, as libsndfile reads it. A size short of the
// placeholders that runs past the end is a cut file.
TEST(WavReader, SizePlaceholdersOfStreamingWritersReadToTheEnd) {
    struct Case {
        const char* writer;
        uint32_t riffSize, dataSize;
        bool reads;
    } cases[] = {
        {"all ones", 0xFFFFFFFF, 0xFFFFFFFF, true},
        {"sox to a pipe", 0x7FFFF024, 0x7FFFF000, true},
        {"arecord to a pipe", 0x80000024, 0x80000000, true},
        {"past the placeholders", 0x7FFFF024, 0xFFFFF000, true},
        {"cut, a frame short", 52, 16, false},
        {"cut, just under the placeholders", 0x7FFFF023, 0x7FFFEFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        // 16-bit stereo: three whole frames and a half.
        std::string file = "RIFF" + le32(c.riffSize) + "WAVE" + chunk("fmt ", fmtBody(1, 2, 16, 8000)) + "data" +
                           le32(c.dataSize) + std::string(14, '\x02');
        std::string error;
        auto sound = platform::parseWav(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &error);
        if (!c.reads) {
            EXPECT_FALSE(sound);
            EXPECT_EQ(error, "truncated chunk");
            continue;
        }
        EXPECT_TRUE(sound) << error;
        if (sound) {
            EXPECT_EQ(sound->data, std::vector<uint8_t>(12, 2));
        }
    }
}

TEST(WavReader, RefusesWhatOpenALCannotTakeDirectly) {
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"big-endian", "RIFX" + riff("").substr(4)},
        {"16-bit float", riff(chunk("fmt ", fmtBody(3, 1, 16, 8000)) + chunk("data", "abcd"))},
        {"A-law", riff(chunk("fmt ", fmtBody(6, 1, 8, 8000)) + chunk("data", "abcd"))},
        {"24-bit", riff(chunk("fmt ", fmtBody(1, 1, 24, 8000)) + chunk("data", "abc"))},
        {"3 channels", riff(chunk("fmt ", fmtBody(1, 3, 16, 8000)) + chunk("data", "abcdef"))},
        {"data first", riff(chunk("data", "ab") + chunk("fmt ", fmtBody(1, 1, 16, 8000)))},
        {"no data", riff(chunk("fmt ", fmtBody(1, 1, 16, 8000)))},
        {"zero rate", riff(chunk("fmt ", fmtBody(1, 1, 16, 0)) + chunk("data", "ab"))},
    };
    for (const auto& c : cases) EXPECT_FALSE(parse(c.file)) << c.what;
}

}  // namespace

namespace {

std::string le64(uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); }

// As ffmpeg -rf64 always writes it: the 32-bit sizes of the file and its data all ones, the real ones
// in a "ds64" chunk first (file, data and sample counts, an empty table), a LIST chunk between.
std::string rf64(uint64_t riffSize, uint64_t dataSize, const std::string& samples, const char* magic = "RF64",
                 uint32_t dataSize32 = 0xFFFFFFFF, const std::string& ds64 = "ds64") {
    const std::string body = le64(riffSize) + le64(dataSize) + le64(dataSize / 2) + le32(0);
    return magic + le32(0xFFFFFFFF) + "WAVE" + chunk(ds64, body) + chunk("fmt ", fmtBody(1, 1, 16, 8000)) +
           chunk("LIST", "INFOISFT\x05\0\0\0Lavf\0") + "data" + le32(dataSize32) + samples;
}

}  // namespace

// RF64 (and BW64, the same layout) carries its sizes in its ds64 chunk; they are held to the bytes
// present as a RIFF file's are. A writer that cannot seek back (ffmpeg to a pipe) leaves the ds64
// sizes zero: the data runs to the end, as in a RIFF file written to a pipe (ffmpeg and libsndfile
// read nothing of it: silence).
TEST(WavReader, Rf64ReadsWithTheSizesOfItsDs64Chunk) {
    const std::string samples = std::string(8, '\x03') + "\x04";  // four frames and a stray byte
    const uint64_t riff = 4 + 36 + 24 + 26 + 8 + 9;
    struct Case {
        const char* what;
        std::string file;
        size_t bytes;         // read
        const char* refused;  // or the reason
    } cases[] = {
        {"as ffmpeg writes it", rf64(riff, 8, samples), 8, nullptr},
        {"odd data size", rf64(riff, 9, samples), 8, nullptr},
        {"BW64", rf64(riff, 8, samples, "BW64"), 8, nullptr},
        {"data size given in 32 bits", rf64(riff, 8, samples, "RF64", 6), 6, nullptr},
        {"written to a pipe", rf64(0, 0, samples), 8, nullptr},
        {"data size one frame past the end", rf64(riff, 11, samples), 0, "truncated chunk"},
        {"data size of 2^63", rf64(riff, uint64_t(1) << 63, samples), 0, "truncated chunk"},
        {"data size of all ones", rf64(riff, ~uint64_t(0), samples), 0, "truncated chunk"},
        {"no ds64 chunk", rf64(riff, 8, samples, "RF64", 0xFFFFFFFF, "JUNK"), 0, "no ds64 chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto sound = platform::parseWav(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size(), &error);
        if (c.refused) {
            EXPECT_FALSE(sound);
            EXPECT_EQ(error, c.refused);
            continue;
        }
        EXPECT_TRUE(sound) << error;
        if (!sound) continue;
        EXPECT_EQ(sound->channels, 1);
        EXPECT_EQ(sound->sampleRate, 8000);
        EXPECT_EQ(sound->data, std::vector<uint8_t>(c.bytes, 3));
    }
    // Every cut of the file is refused or stays inside it.
    const std::string file = rf64(riff, 8, std::string(8, '\x03'));
    for (size_t n = 0; n < file.size(); ++n) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
        std::memcpy(copy.get(), file.data(), n);
        EXPECT_FALSE(platform::parseWav(copy.get(), n)) << n;
    }
}
