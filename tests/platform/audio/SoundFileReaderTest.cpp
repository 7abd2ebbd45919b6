#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/audio/RiffWaveReader.h"
#include "platform/audio/SoundFileReader.h"
#include "tests/platform/audio/HostileSounds.h"
#include "support/AllocationProbe.h"
#include "support/TestSupport.h"

namespace {

// Three seconds of stereo MP3, as the content generator writes it (with the encoder's stream tag).
std::string mp3Bytes(const std::string& path) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return "";
    std::vector<short> samples(44100 * 2 * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = short(8000 * std::sin(double(i) * 0.01));
    sf_writef_short(f, samples.data(), 44100 * 3);
    sf_close(f);
    return testsupport::readFile(path);
}

// What the process writes to its standard error meanwhile (the decoder's own chatter goes there),
// or to descriptor `fd`.
class StderrCapture {
public:
    explicit StderrCapture(int fd = 2) : _fd(fd), _file(std::tmpfile()) {
        std::fflush(fd == 1 ? stdout : stderr);
        _saved = ::dup(fd);
        ::dup2(::fileno(_file), fd);
    }
    ~StderrCapture() { restore(), std::fclose(_file); }
    std::string text() {
        restore();
        std::string out;
        std::rewind(_file);
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, _file)) > 0;) out.append(buf, n);
        return out;
    }

private:
    void restore() {
        if (_saved < 0) return;
        std::fflush(_fd == 1 ? stdout : stderr);
        ::dup2(_saved, _fd);
        ::close(_saved);
        _saved = -1;
    }
    int _fd;
    FILE* _file;
    int _saved = -1;
};

// A mono 16-bit WAV whose info list holds `entries` empty lists, then one entry of `lastSize` bytes.
std::string wavWithListEntries(int entries, uint32_t lastSize, const char* riff = "RIFF") {
    const auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string info = "INFO";
    for (int i = 0; i < entries; ++i) info += "LIST" + le32(4) + "INFO";
    info += "LIST" + le32(lastSize);
    const std::string body = "WAVEfmt " + le32(16) + std::string("\x01\x00\x01\x00\x22\x56\x00\x00\x44\xAC\x00\x00\x02\x00\x10\x00", 16) +
                             "LIST" + le32(uint32_t(info.size())) + info;
    return riff + le32(uint32_t(body.size())) + body;
}

}  // namespace

TEST(SoundFileReader, DamagedFilesAreRefusedWithTheirOwnReason) {
    testsupport::TempDir dir;
    const std::string whole = mp3Bytes(dir.file("whole.mp3"));
    ASSERT_GT(whole.size(), 1000u);
    struct Case {
        const char* name;
        std::string bytes;  // nothing written when empty and the name says missing
        const char* reason;
    };
    const Case cases[] = {
        {"missing.mp3", "", "file not found"},
        {"empty.mp3", "", "the file is empty"},
        {"zeroed.mp3", std::string(whole.size(), '\0'), "not an MP3 stream"},
        {"junk.mp3", std::string(5000, 'x'), "not an MP3 stream"},
        {"cut.mp3", whole.substr(0, whole.size() / 2), "cut short"},
        {"nearlywhole.mp3", whole.substr(0, whole.size() - 2000), "cut short"},
        {"junk.ogg", std::string(5000, 'x'), "not a sound file in a format that can be read"},
        // An entry of an info list stepping back onto the entries before it (libsndfile read them
        // for ever), in a file without data.
        {"looping-list.sound", wavWithListEntries(20, 0xFFFFFFF8), "no data chunk"},
        {"looping-list.rf64", wavWithListEntries(20, 0xFFFFFFF8, "RF64"), "no ds64 chunk"},
        {"list-entry-of-2GiB.sound", wavWithListEntries(2, 0x80000000u), "no data chunk"},
    };
    StderrCapture err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) != "missing.mp3") testsupport::writeFile(dir.file(c.name), c.bytes);
        std::string error;
        EXPECT_FALSE(platform::decodeSoundFile16(dir.file(c.name), &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        platform::SoundFileStream stream;
        EXPECT_FALSE(stream.open(dir.file(c.name)));
    }
    // The whole file still plays to its end.
    std::string error;
    auto sound = platform::decodeSoundFile16(dir.file("whole.mp3"), &error);
    ASSERT_TRUE(sound) << error;
    EXPECT_EQ(sound->data.size(), size_t(44100 * 3 * 2 * 2));
    // The refusals are ours alone: the decoder was never handed the damaged bytes.
    EXPECT_EQ(err.text(), "");
}

// A tagger that does not find the tag already there writes its own before it: libsndfile skips one
// tag after the other to the first frame, and so is the file read here.
TEST(SoundFileReader, AnMp3BehindSeveralTagsReads) {
    testsupport::TempDir dir;
    const std::string whole = mp3Bytes(dir.file("whole.mp3"));
    ASSERT_GT(whole.size(), 1000u);
    // An ID3v2.3 tag holding a title frame.
    const std::string title = std::string("TIT2\0\0\0\x06\0\0\0", 11) + "Title";
    const std::string tag = std::string("ID3\x03\0\0\0\0\0", 9) + char(title.size()) + title;
    struct Case {
        const char* name;
        std::string bytes;
        bool reads;
    };
    const Case cases[] = {
        {"onetag.mp3", tag + whole, true},
        {"twotags.mp3", tag + tag + whole, true},
        {"twotags_cut.mp3", tag + tag + whole.substr(0, whole.size() - 2000), false},
        {"twotags_junk.mp3", tag + tag + std::string(5000, 'x'), false},
    };
    StderrCapture err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(dir.file(c.name), c.bytes);
        std::string error;
        auto sound = platform::decodeSoundFile16(dir.file(c.name), &error);
        EXPECT_EQ(bool(sound), c.reads) << error;
        if (sound) {
            EXPECT_EQ(sound->data.size(), size_t(44100 * 3 * 2 * 2));
        }
    }
    EXPECT_EQ(err.text(), "");
}

namespace {

std::string fixture(const char* name) { return std::string(BRONDIX_SOUND_FIXTURES) + "/" + name; }

// As music plays: opened as a stream and read a piece at a time until the decoder has no more.
int64_t streamedFrames(const std::string& path, int64_t* announced) {
    platform::SoundFileStream stream;
    if (!stream.open(path)) return -1;
    *announced = stream.frames();
    std::vector<int16_t> piece(8192 * size_t(stream.channels()));
    int64_t total = 0;
    for (int64_t n; (n = stream.readFrames(piece.data(), 8192)) > 0;) total += n;
    return total;
}

// libsndfile's own 16-bit reading, as far as it reads.
std::vector<int16_t> libsndfileSamples(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int16_t> out, piece(4096 * size_t(info.channels));
    for (sf_count_t n; (n = sf_readf_short(f, piece.data(), 4096)) > 0;)
        out.insert(out.end(), piece.begin(), piece.begin() + n * info.channels);
    sf_close(f);
    return out;
}

std::vector<int16_t> samples16(const platform::PcmSound& sound) {
    std::vector<int16_t> out(sound.data.size() / 2);
    std::memcpy(out.data(), sound.data.data(), out.size() * 2);
    return out;
}

}  // namespace

// The frame count in an MP3's encoder tag is a claim: a file announcing far more sound than it
// holds, or far less, decodes to what it holds (as mpg123 and ffmpeg play it), without a buffer sized
// from the claim. Its stream is whole (no byte count says otherwise), so it plays rather than being
// refused.
TEST(SoundFileReader, AFrameCountThatLiesDoesNotSizeTheBuffer) {
    testsupport::TempDir dir;
    const std::string whole = mp3Bytes(dir.file("whole.mp3"));
    // MPEG-1 stereo: the tag sits 36 bytes into the first frame; flags, then the frame count.
    const size_t tag = whole.find("Info") != std::string::npos ? whole.find("Info") : whole.find("Xing");
    ASSERT_NE(tag, std::string::npos);
    // 20000 frames of 1152 samples would be 88 MiB of 16-bit stereo.
    for (uint32_t claim : {20000u, 0xFFFFFFFFu, 1u, 0u}) {
        SCOPED_TRACE(claim);
        std::string bytes = whole;
        const auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (24 - 8 * i));
        };
        put(tag + 4, 1);  // a frame count only
        put(tag + 8, claim);
        testsupport::writeFile(dir.file("liar.mp3"), bytes);
        StderrCapture err;
        std::string error;
        auto sound = platform::decodeSoundFile16(dir.file("liar.mp3"), &error);
        (void)err.text();
        ASSERT_TRUE(sound) << error;
        // The three seconds written, and at most the encoder's delay and padding besides (the claimed
        // length no longer says where the sound starts and ends).
        constexpr size_t kThreeSeconds = 44100 * 3 * 2 * 2, kFrame = 1152 * 2 * 2;
        EXPECT_GE(sound->data.size(), kThreeSeconds);
        EXPECT_LE(sound->data.size(), kThreeSeconds + 2 * kFrame);
        EXPECT_LE(sound->data.capacity(), size_t(4) << 20);
        // Music plays to the same end.
        int64_t announced = 0;
        EXPECT_EQ(streamedFrames(dir.file("liar.mp3"), &announced), int64_t(sound->data.size() / 4));
    }
}

// Files as the tools write them decode whole, to the length ffmpeg and mpg123 decode (for an MP3
// without a Xing frame: every frame, encoder delay and padding included, since nothing says how
// much of them is padding; with one, trimmed as its LAME frame says). As far as libsndfile reads
// them, the samples are its own, give or take the last bit of its float-to-16-bit rounding.
TEST(SoundFileReader, FilesAsCommonToolsWriteThemDecodeWhole) {
    struct Case {
        const char* file;
        int64_t frames;  // ffmpeg and mpg123 agree (the fixtures' README says who else)
        int rate;
        int copies = 1;  // joined as `cat` joins them
    };
    const Case cases[] = {
        {"lame_vbr_no_xing.mp3", 9216, 8000},   // lame -t -V 2
        {"ffmpeg_vbr_pipe.mp3", 17280, 16000},  // ffmpeg -f mp3 - | cat
        {"lame_vbr.mp3", 8000, 8000},           // lame -V 2, with its Xing frame
        {"ffmpeg_rf64.wav", 2000, 8000},        // ffmpeg -rf64 always
        {"oggenc.ogg", 8000, 8000},
        {"opusenc.opus", 8000, 8000},
        {"flac_lax_b65535.flac", 8000, 8000},
        {"oggenc.ogg", 16000, 8000, 2},
        {"opusenc.opus", 16000, 8000, 2},
    };
    testsupport::TempDir dir;
    StderrCapture err;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " x" + std::to_string(c.copies));
        std::string path = fixture(c.file);
        if (c.copies > 1) {
            std::string joined;
            for (int i = 0; i < c.copies; ++i) joined += testsupport::readFile(path);
            path = dir.file(c.file);
            testsupport::writeFile(path, joined);
        }
        std::string error;
        auto sound = platform::decodeSoundFile16(path, &error);
        EXPECT_TRUE(sound) << error;
        if (!sound) continue;
        EXPECT_EQ(sound->channels, 1);
        EXPECT_EQ(sound->sampleRate, c.rate);
        const std::vector<int16_t> ours = samples16(*sound);
        EXPECT_EQ(int64_t(ours.size()), c.frames);
        const std::vector<int16_t> theirs = libsndfileSamples(path);
        ASSERT_FALSE(theirs.empty());
        int worst = 0;
        for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
            worst = std::max(worst, std::abs(ours[i] - theirs[i]));
        EXPECT_LE(worst, 1);
        // Music reads through the same stream to the same end, and says so beforehand.
        int64_t announced = -1;
        EXPECT_EQ(streamedFrames(path, &announced), c.frames);
        EXPECT_EQ(announced, c.frames);
    }
    EXPECT_EQ(err.text(), "");
}

// What libsndfile writes, in every container and encoding a game sound may come in, reads as
// libsndfile reads it back.
TEST(SoundFileReader, WhatLibsndfileWritesReadsAsItReadsIt) {
    constexpr int kFrames = 4000;
    // FLAC written to a pipe (ffmpeg ... -f flac - | cat) cannot go back for its sample count, frame
    // sizes and checksum: they stay zero, and libsndfile takes the length as unknown.
    const auto asIfPiped = [](std::string& flac) {
        flac[21] = char(flac[21] & 0xF0);
        std::fill(flac.begin() + 12, flac.begin() + 18, '\0');
        std::fill(flac.begin() + 22, flac.begin() + 42, '\0');
    };
    struct Case {
        const char* file;
        int format;
        int channels;
        std::function<void(std::string&)> change;
    };
    const Case cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, nullptr},
        {"pcm8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, nullptr},
        {"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, nullptr},
        {"rf64_16.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, nullptr},
        {"rf64_8.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_U8, 2, nullptr},
        {"sound.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, nullptr},
        {"piped.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, asIfPiped},
        {"sound.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, nullptr},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        SF_INFO info{};
        info.samplerate = 11025;
        info.channels = c.channels;
        info.format = c.format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_TRUE(f) << sf_strerror(nullptr);
        std::vector<short> written(size_t(kFrames) * c.channels);
        for (size_t i = 0; i < written.size(); ++i) written[i] = short(9000 * std::sin(double(i) * 0.03));
        sf_writef_short(f, written.data(), kFrames);
        sf_close(f);
        if (c.change) {
            std::string bytes = testsupport::readFile(path);
            c.change(bytes);
            testsupport::writeFile(path, bytes);
        }
        std::string error;
        auto sound = platform::decodeSoundFile16(path, &error);
        EXPECT_TRUE(sound) << error;
        if (!sound) continue;
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->sampleRate, 11025);
        const std::vector<int16_t> theirs = libsndfileSamples(path);
        EXPECT_EQ(theirs.size(), size_t(kFrames) * c.channels);
        EXPECT_EQ(samples16(*sound), theirs);
        int64_t announced = 0;
        EXPECT_EQ(streamedFrames(path, &announced), kFrames);
    }
}

namespace {

// `count` MPEG audio frames of `size` bytes, each a header over zeros (silence in every layer):
// `version` 3 (MPEG-1), 2 (MPEG-2) or 0 (MPEG-2.5), `layer` 3 (I), 2 (II) or 1 (III), `mode` 0-3
// (stereo, joint stereo, dual channel, mono), bitrate index 0 (free format) or 1 (the lowest), at the
// version's highest rate (its smallest frames).
std::string mpegFrames(int version, int layer, int mode, int bitrateIndex, size_t size, int count) {
    const std::string header = {'\xFF', char(0xE0 | version << 3 | layer << 1 | 1), char(bitrateIndex << 4 | 1 << 2),
                                char(mode << 6)};
    std::string frame = header + std::string(size - 4, '\0'), out;
    for (int i = 0; i < count; ++i) out += frame;
    return out;
}

// The size of a frame at bitrate index 1 and the version's highest rate, as the header gives it.
size_t lowestBitrateFrameBytes(int version, int layer) {
    const bool lsf = version != 3;
    const int rate = version == 3 ? 48000 : version == 2 ? 24000 : 12000;
    const int kbps = layer == 3 || !lsf ? 32 : 8;
    if (layer == 3) return size_t(12 * kbps * 1000 / rate * 4);
    return size_t((layer == 1 && lsf ? 72 : 144) * kbps * 1000 / rate);
}

}  // namespace

// Every version, layer and channel mode, in free format at every size up to the largest smallest
// frame (MPEG-1 layer III stereo: its header and side information) and at the lowest bitrate:
// none decodes to more a byte than the bound, and the worst reaches it. The decoder takes a
// free-format frame of any size from 5 bytes, reading what its bit allocation lacks as nothing.
TEST(SoundFileReader, NoMpegStreamDecodesToMoreThanTheBoundABytes) {
    testsupport::TempDir dir;
    const std::string path = dir.file("frames.mp3");
    constexpr int kFrames = 12;
    uint64_t worstDecoded = 0, worstFile = 1;
    std::string worstRow;
    const char* versions[] = {"2.5", "", "2", "1"};
    const char* layers[] = {"", "III", "II", "I"};
    const char* modes[] = {"stereo", "joint stereo", "dual channel", "mono"};
    for (int version : {3, 2, 0}) {
        for (int layer : {3, 2, 1}) {
            for (int mode = 0; mode < 4; ++mode) {
                // Free-format sizes up to the second that decodes whole frames: larger ones decode
                // the same a frame.
                uint64_t before = 0;
                std::vector<std::pair<int, size_t>> shapes = {{1, lowestBitrateFrameBytes(version, layer)}};
                for (size_t size = 4; size <= 40; ++size) shapes.push_back({0, size});
                for (auto [bitrateIndex, size] : shapes) {
                    const std::string row = std::string("MPEG-") + versions[version] + " layer " + layers[layer] + " " +
                                            modes[mode] + (bitrateIndex ? ", lowest bitrate, " : ", free format, ") +
                                            std::to_string(size) + "-byte frames";
                    const std::string bytes = mpegFrames(version, layer, mode, bitrateIndex, size, kFrames);
                    testsupport::writeFile(path, bytes);
                    auto sound = platform::decodeSoundFile16(path);
                    if (!sound) continue;
                    const uint64_t decoded = sound->data.size(), file = bytes.size();
                    EXPECT_LE(decoded * platform::kMpegFewestBytesPerFrame, file * platform::kMpegMostDecodedBytesPerFrame)
                        << row << ": " << decoded << " bytes from " << file;
                    if (decoded * worstFile > worstDecoded * file) worstDecoded = decoded, worstFile = file, worstRow = row;
                    if (bitrateIndex == 0 && decoded == before) break;
                    if (bitrateIndex == 0) before = decoded;
                }
            }
        }
    }
    // The bound is what the worst frames decode to, not a guess above it.
    EXPECT_EQ(worstDecoded * platform::kMpegFewestBytesPerFrame, worstFile * platform::kMpegMostDecodedBytesPerFrame)
        << worstRow << ": " << worstDecoded << " bytes from " << worstFile;
}

// A stream that could decode past what is taken has its frames counted before anything is decoded:
// as many as fit are read, one more is refused, and frames past a change of channels (where
// decoding ends) are not held against it.
TEST(SoundFileReader, AnMpegStreamThatCouldPassTheCapIsCountedAsItDecodes) {
    testsupport::TempDir dir;
    constexpr int kFrames = 40;
    constexpr uint64_t kCap = kFrames * platform::kMpegMostDecodedBytesPerFrame;
    // MPEG-1 layer II free format, 6-byte frames: past the cap's worst-case size, so counted.
    const std::string stereo = mpegFrames(3, 2, 0, 0, 6, kFrames);
    struct Case {
        const char* name;
        std::string bytes;
        bool reads;
    };
    const Case cases[] = {
        {"at the cap", stereo, true},
        {"a frame past it", stereo + mpegFrames(3, 2, 0, 0, 6, 1), false},
        {"mono frames after it", stereo + mpegFrames(3, 2, 3, 0, 6, 30), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size() * platform::kMpegMostDecodedBytesPerFrame, kCap * platform::kMpegFewestBytesPerFrame);
        testsupport::writeFile(dir.file("s.mp3"), c.bytes);
        std::string error;
        auto sound = platform::decodeSoundFile16(dir.file("s.mp3"), &error, kCap);
        EXPECT_EQ(bool(sound), c.reads) << error;
        if (sound) {
            EXPECT_EQ(sound->data.size(), kCap);
        } else {
            EXPECT_NE(error.find("too long"), std::string::npos) << error;
        }
    }
}

// FLAC, Vorbis and Opus say "silence" for a block in a few bytes, whatever the header counts: a
// stream is counted from its frame headers or packets before it is decoded, and refused when the
// count passes what is taken, so the refusal costs no more than the decoder's own state. One that
// fits is held at once. A FLAC written to a pipe (no count at all) is counted the same.
TEST(SoundFileReader, ACompressedStreamThatCouldPassTheCapIsCountedFirst) {
    constexpr int kRate = 48000, kSeconds = 40;
    struct Case {
        const char* file;
        int format;
        bool piped;
    };
    const Case cases[] = {
        {"silence.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
        {"piped.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"silence.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
        {"silence.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, false},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 2;
        info.format = c.format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_TRUE(f) << sf_strerror(nullptr);
        std::vector<short> silence(size_t(kRate) * 2);
        for (int s = 0; s < kSeconds; ++s) sf_writef_short(f, silence.data(), kRate);
        sf_close(f);
        if (c.piped) {
            std::string bytes = testsupport::readFile(path);
            bytes[21] = char(bytes[21] & 0xF0);
            std::fill(bytes.begin() + 12, bytes.begin() + 18, '\0');
            std::fill(bytes.begin() + 22, bytes.begin() + 42, '\0');
            testsupport::writeFile(path, bytes);
        }
        const uint64_t decoded = libsndfileSamples(path).size() * 2;
        ASSERT_GE(decoded, uint64_t(kRate) * kSeconds * 4);
        // Far smaller than what it decodes to: counted, whatever the cap.
        ASSERT_LT(testsupport::readFile(path).size() * 100, decoded);
        for (const uint64_t cap : {decoded, decoded - 4}) {
            SCOPED_TRACE(cap);
            std::string error;
            testsupport::AllocationProbe probe;
            auto sound = platform::decodeSoundFile16(path, &error, cap);
            EXPECT_EQ(bool(sound), cap == decoded) << error;
            if (sound) {
                EXPECT_EQ(sound->data.size(), decoded);
                EXPECT_EQ(sound->data.capacity(), decoded);
            } else {
                EXPECT_NE(error.find("too long"), std::string::npos) << error;
            }
            if (testsupport::AllocationProbe::available()) {
                EXPECT_LT(probe.peak(), sound ? decoded + (2u << 20) : decoded / 8);
            }
        }
    }
}

namespace {

// As music reads it: a piece at a time until the decoder has no more.
std::vector<int16_t> streamedSamples(const std::string& path, std::string* error) {
    platform::SoundFileStream stream;
    if (!stream.open(path, error)) return {};
    std::vector<int16_t> out, piece(1000 * size_t(stream.channels()));
    for (int64_t n; (n = stream.readFrames(piece.data(), 1000)) > 0;)
        out.insert(out.end(), piece.begin(), piece.begin() + n * stream.channels());
    return out;
}

int worstStep(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    int worst = a.size() == b.size() ? 0 : 65536;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

}  // namespace

// Float samples as sox and sndfile-convert write them read as sndfile-convert -pcm16 converts the
// same file, within one step, as an effect and as music. sox's 64-bit W64 and CAF hold them in the
// range of 32-bit integers: sndfile-convert scales a file whose peak passes full scale down to it.
TEST(SoundFileReader, FloatSamplesReadAsSndfileConvertMakesThemPcm16) {
    struct Case {
        const char* file;
        const char* pcm16;
    };
    const Case cases[] = {
        {"sox_float32.wav", "sndfile_pcm16.wav"},     {"sox_float64.wav", "sndfile_pcm16.wav"},
        {"sox_float32.w64", "sndfile_pcm16.wav"},     {"sox_float64.w64", "sndfile_pcm16_of_sox_float64.wav"},
        {"sox_float32.caf", "sndfile_pcm16.wav"},     {"sox_float64.caf", "sndfile_pcm16_of_sox_float64.wav"},
        {"sndfile_float32.wav", "sndfile_pcm16.wav"}, {"sndfile_float32.aiff", "sndfile_pcm16.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<int16_t> expected = libsndfileSamples(fixture(c.pcm16));
        ASSERT_EQ(expected.size(), 400u);
        std::string error;
        auto effect = platform::decodeSoundFile16(fixture(c.file), &error);
        ASSERT_TRUE(effect) << error;
        EXPECT_EQ(effect->channels, 2);
        EXPECT_EQ(effect->sampleRate, 8000);
        EXPECT_LE(worstStep(samples16(*effect), expected), 1);
        EXPECT_LE(worstStep(streamedSamples(fixture(c.file), &error), expected), 1) << error;
    }
}

// Past full scale, or not a number: the file is scaled to its peak, the odd sample silent.
TEST(SoundFileReader, FloatSamplesPastFullScaleAreScaledToThePeak) {
    testsupport::TempDir dir;
    const std::vector<float> written = {0.5f, -2.0f, 1.0f, std::nanf(""), 4.0f, -4.0f, 1e-3f, INFINITY};
    const std::vector<int16_t> expected = {4096, -16384, 8192, 0, 32767, -32767, 8, 0};
    for (const char* name : {"over.wav", "over.aiff"}) {
        SCOPED_TRACE(name);
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = (std::string(name).ends_with(".wav") ? SF_FORMAT_WAV : SF_FORMAT_AIFF) | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(dir.file(name).c_str(), SFM_WRITE, &info);
        ASSERT_TRUE(f) << sf_strerror(nullptr);
        sf_writef_float(f, written.data(), sf_count_t(written.size()));
        sf_close(f);
        std::string error;
        auto effect = platform::decodeSoundFile16(dir.file(name), &error);
        ASSERT_TRUE(effect) << error;
        EXPECT_EQ(samples16(*effect), expected);
        EXPECT_EQ(streamedSamples(dir.file(name), &error), expected) << error;
    }
}

namespace {

// MPEG audio in a RIFF WAVE file, as ffmpeg writes an MP3 into one: format 0x55 with its
// MPEGLAYER3WAVEFORMAT fields, the frames as the data chunk, and a chunk after them.
std::string mpegInWav(const std::string& frames, int channels = 2, int rate = 44100) {
    const auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i));
        return out;
    };
    const std::string fmt = le(0x55, 2) + le(uint32_t(channels), 2) + le(uint32_t(rate), 4) + le(16000, 4) + le(1, 2) +
                            le(0, 2) + le(12, 2) + le(1, 2) + le(2, 4) + le(417, 2) + le(1, 2) + le(1393, 2);
    std::string body = "WAVEfmt " + le(uint32_t(fmt.size()), 4) + fmt + "fact" + le(4, 4) + le(0, 4) + "data" +
                       le(uint32_t(frames.size()), 4) + frames + (frames.size() % 2 ? std::string(1, '\0') : "") +
                       "LIST" + le(16, 4) + "INFOISFT" + le(4, 4) + "Lavf";
    return "RIFF" + le(uint32_t(body.size()), 4) + body;
}

}  // namespace

// libsndfile hands MPEG audio in a WAV file to its own MPEG decoder, which prints about what it
// cannot read and counts nothing first. Such a stream reads as the same stream on its own does: the
// same samples as an effect and as music, refused with the same words, counted against the cap, and
// nothing written to stderr.
TEST(SoundFileReader, MpegAudioInAWavFileReadsAsAnMp3Does) {
    testsupport::TempDir dir;
    const std::string mp3 = mp3Bytes(dir.file("sound.mp3"));
    ASSERT_GT(mp3.size(), 1000u);
    // MPEG-1 layer II free format, 5-byte frames: 921.6 decoded bytes a byte.
    const std::string layer2 = mpegFrames(3, 2, 0, 0, 5, 200);
    constexpr uint64_t kLayer2Bytes = 200 * platform::kMpegMostDecodedBytesPerFrame;
    struct Case {
        const char* name;
        std::string wav;
        std::string same;      // the stream on its own, read the same; empty when refused
        uint64_t cap;
        const char* reason;    // when refused
    };
    const Case cases[] = {
        {"an MP3", mpegInWav(mp3), mp3, platform::kMaxDecodedSoundBytes, nullptr},
        {"an MP3 behind junk", mpegInWav(std::string(3000, 'x') + mp3), "", platform::kMaxDecodedSoundBytes, "not an MP3 stream"},
        {"an MP3 cut short", mpegInWav(mp3.substr(0, mp3.size() - 2000)), "", platform::kMaxDecodedSoundBytes, "cut short"},
        {"no data chunk", mpegInWav(mp3).substr(0, 60), "", platform::kMaxDecodedSoundBytes, "no data chunk"},
        {"5-byte layer II frames", mpegInWav(layer2), layer2, kLayer2Bytes, nullptr},
        {"5-byte layer II frames past the cap", mpegInWav(layer2), "", kLayer2Bytes - 4, "too long"},
    };
    StderrCapture err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(dir.file("sound.wav"), c.wav);
        std::string error;
        auto effect = platform::decodeSoundFile16(dir.file("sound.wav"), &error, c.cap);
        EXPECT_EQ(bool(effect), !c.same.empty()) << error;
        if (!effect) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            continue;
        }
        testsupport::writeFile(dir.file("alone.mp3"), c.same);
        auto alone = platform::decodeSoundFile16(dir.file("alone.mp3"), &error, c.cap);
        ASSERT_TRUE(alone) << error;
        EXPECT_EQ(samples16(*effect), samples16(*alone));
        EXPECT_EQ(streamedSamples(dir.file("sound.wav"), &error), samples16(*alone)) << error;
    }
    EXPECT_EQ(err.text(), "");
}

// Every MPEG stream decoded whole is counted first, whatever its size: what it holds is held at
// once, in one block no larger than its frames (encoder delay and padding, which a LAME frame has
// trimmed, included), rather than grown and copied as it decodes.
TEST(SoundFileReader, AnMpegStreamIsHeldAtOnceFromItsCount) {
    testsupport::TempDir dir;
    const std::string mp3 = mp3Bytes(dir.file("tagged.mp3"));
    std::string noXing = mp3;
    for (const char* tag : {"Xing", "Info"})
        if (size_t at = noXing.find(tag); at != std::string::npos && at < 256) noXing.replace(at, 4, "None");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"an MP3 with its Xing frame", mp3},
        {"an MP3 without one", noXing},
        {"5-byte layer II frames", mpegFrames(3, 2, 0, 0, 5, 600)},
        {"in a WAV file", mpegInWav(mp3)},
    };
    constexpr size_t kTwoFrames = 2 * platform::kMpegMostDecodedBytesPerFrame;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Under the size past which a stream could pass the cap.
        constexpr uint64_t kCap = platform::kMaxDecodedSoundBytes;
        ASSERT_LT(c.bytes.size() * platform::kMpegMostDecodedBytesPerFrame, kCap * platform::kMpegFewestBytesPerFrame);
        testsupport::writeFile(dir.file("s.wav"), c.bytes);
        std::string error;
        testsupport::AllocationProbe probe;
        auto sound = platform::decodeSoundFile16(dir.file("s.wav"), &error, kCap);
        ASSERT_TRUE(sound) << error;
        EXPECT_LE(sound->data.capacity(), sound->data.size() + kTwoFrames);
        if (testsupport::AllocationProbe::available()) {
            EXPECT_LT(probe.peak(), sound->data.capacity() + (1u << 20));
        }
    }
}

namespace {

// `seconds` of a tone (or silence) as libsndfile writes it in `format`.
std::string writtenSound(const std::string& path, int format, int rate, int channels, double seconds, double pitch) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return "";
    std::vector<short> pcm(size_t(rate * seconds) * size_t(channels));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = short(9000 * std::sin(double(i / size_t(channels)) * pitch));
    sf_writef_short(f, pcm.data(), sf_count_t(pcm.size() / size_t(channels)));
    sf_close(f);
    return testsupport::readFile(path);
}

// Decoded whole, and streamed to the end (from the start, then from `seekTo`): the same samples.
struct BothRoutes {
    std::optional<platform::PcmSound> whole;
    std::string error, streamError;
    std::vector<int16_t> streamed, fromSeek;
};

BothRoutes readBothWays(const std::string& path, int64_t seekTo = 0) {
    BothRoutes out;
    out.whole = platform::decodeSoundFile16(path, &out.error);
    platform::SoundFileStream stream;
    if (!stream.open(path, &out.streamError)) return out;
    std::vector<int16_t> piece(4096 * size_t(stream.channels()));
    for (int64_t n; (n = stream.readFrames(piece.data(), 4096)) > 0;)
        out.streamed.insert(out.streamed.end(), piece.begin(), piece.begin() + n * stream.channels());
    if (seekTo > 0 && stream.seek(seekTo))
        for (int64_t n; (n = stream.readFrames(piece.data(), 4096)) > 0;)
            out.fromSeek.insert(out.fromSeek.end(), piece.begin(), piece.begin() + n * stream.channels());
    return out;
}

}  // namespace

// libvorbis builds every codebook of a setup header as the file opens, with 8 bytes of stack an
// entry: one codebook of 2^20 - 1 entries (a few bytes of header) overflows the stack. Codebooks are
// checked first, in every link, on both routes, and past the limits the file is refused with the
// reason; at them it reads as it did.
TEST(SoundFileReader, AVorbisSetupPastItsLimitsIsRefusedBeforeTheLibraryBuildsIt) {
    using hostilesounds::putCodebook;
    testsupport::TempDir dir;
    const std::string base = writtenSound(dir.file("base.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 2, 1, 0.05);
    ASSERT_FALSE(base.empty());
    const std::vector<int16_t> baseSamples = libsndfileSamples(dir.file("base.ogg"));
    const auto withBooks = [&](int count, uint32_t entries, uint32_t dims = 0) {
        return hostilesounds::vorbisWithCodebooks(base, count, [&](hostilesounds::BitWriter& w, int) { putCodebook(w, entries, dims); });
    };
    const std::string bomb = withBooks(1, (1u << 20) - 1);
    // A page whose checksum fails, claiming the bytes of the real pages after it: libogg skips a
    // byte and finds them.
    std::string cover = hostilesounds::pageBytes({0, 0, 0, 0, std::vector<uint8_t>(8, 255), std::string(8 * 255, 'x')});
    cover.resize(27 + 8);
    cover[22] ^= 1;
    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal;  // nullptr: reads as the file without the codebooks
    };
    const Case cases[] = {
        {"one codebook of 2^20 - 1 entries", bomb, "a Vorbis codebook of 1048575 entries"},
        {"one of 65,537", withBooks(1, 65537), "a Vorbis codebook of 65537 entries"},
        {"one of 65,536", withBooks(1, 65536), nullptr},
        {"15 of 65,536", withBooks(15, 65536), nullptr},
        {"16 of 65,536: past 2^20 entries in all", withBooks(16, 65536), "in all"},
        {"65,536 entries of 64 values", withBooks(1, 65536, 64), "values in all"},
        {"the first one in a second link", base + bomb, "link 2: a Vorbis codebook of 1048575 entries"},
        {"the first one behind a damaged page covering it", cover + bomb, "a Vorbis codebook of 1048575 entries"},
    };
    StderrCapture err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        testsupport::writeFile(dir.file("books.ogg"), c.bytes);
        const BothRoutes read = readBothWays(dir.file("books.ogg"));
        if (c.refusal) {
            EXPECT_FALSE(read.whole);
            EXPECT_NE(read.error.find(c.refusal), std::string::npos) << read.error;
            EXPECT_NE(read.streamError.find(c.refusal), std::string::npos) << read.streamError;
        } else {
            ASSERT_TRUE(read.whole) << read.error;
            EXPECT_EQ(samples16(*read.whole), baseSamples);
            EXPECT_EQ(read.streamed, baseSamples);
        }
    }
    EXPECT_EQ(err.text(), "");
}

// Files joined as `cat` joins them play every link, as oggdec and opusdec play them, on both routes,
// and a seek finds its place in a later link; links that do not share a rate and channel count are
// refused, naming the link.
TEST(SoundFileReader, AChainedOggFileReadsEveryLink) {
    testsupport::TempDir dir;
    constexpr int kVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS, kOpus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    struct Part {
        std::string bytes;
        std::vector<int16_t> samples;
    };
    const auto part = [&](const char* name, int format, int rate, int channels, double seconds, double pitch) {
        Part p{writtenSound(dir.file(name), format, rate, channels, seconds, pitch), {}};
        p.samples = libsndfileSamples(dir.file(name));
        return p;
    };
    const Part vorbisA = part("a.ogg", kVorbis, 22050, 2, 1.0, 0.05), vorbisB = part("b.ogg", kVorbis, 22050, 2, 0.5, 0.11);
    const Part vorbisMono = part("m.ogg", kVorbis, 22050, 1, 0.5, 0.11);
    const Part opusA = part("a.opus", kOpus, 48000, 2, 0.6, 0.02), opusB = part("b.opus", kOpus, 48000, 2, 0.3, 0.07);
    struct Case {
        const char* name;
        std::vector<const Part*> links;
        const char* refusal;
    };
    const Case cases[] = {
        {"two Vorbis files", {&vorbisA, &vorbisB}, nullptr},
        {"one Vorbis file twice (one serial number)", {&vorbisA, &vorbisA}, nullptr},
        {"three Opus files", {&opusA, &opusB, &opusA}, nullptr},
        {"mono after stereo", {&vorbisA, &vorbisMono}, "link 2: another rate or channel count"},
        {"Opus after Vorbis", {&vorbisA, &opusA}, "link 2: another rate or channel count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        std::vector<int16_t> expected;
        for (const Part* p : c.links) {
            ASSERT_FALSE(p->samples.empty());
            bytes += p->bytes;
            expected.insert(expected.end(), p->samples.begin(), p->samples.end());
        }
        testsupport::writeFile(dir.file("chain.ogg"), bytes);
        // 100 frames into the second link.
        const int64_t seekTo = int64_t(c.links[0]->samples.size() / 2) + 100;
        const BothRoutes read = readBothWays(dir.file("chain.ogg"), seekTo);
        if (c.refusal) {
            EXPECT_FALSE(read.whole);
            EXPECT_NE(read.error.find(c.refusal), std::string::npos) << read.error;
            EXPECT_NE(read.streamError.find(c.refusal), std::string::npos) << read.streamError;
            continue;
        }
        ASSERT_TRUE(read.whole) << read.error;
        EXPECT_EQ(samples16(*read.whole), expected);
        EXPECT_EQ(read.whole->data.capacity(), read.whole->data.size());
        EXPECT_EQ(read.streamed, expected);
        EXPECT_EQ(read.fromSeek, std::vector<int16_t>(expected.begin() + seekTo * 2, expected.end()));
    }
}

// An effect is held whole: at most 32 MiB decoded, as a WAV effect's file. What FLAC, Opus and
// Vorbis files decode to is counted from their frame headers and packets before anything is decoded
// (a FLAC frame says "silence" for 65,535 samples in 19 bytes, an Opus packet for 120 ms in 2),
// whatever the header claims, and what fits is held in one allocation.
TEST(SoundFileReader, AnEffectPastItsCapIsRefusedFromItsCount) {
    testsupport::TempDir dir;
    constexpr uint64_t kCap = platform::kMaxDecodedEffectBytes;
    // 128 frames of 65,535 stereo samples are 33,553,920 bytes, 512 short of the cap; 1,456 Opus
    // packets of 5,760 less the 312 skipped, 33,545,472.
    struct Case {
        const char* name;
        std::string bytes;
        bool reads;
    };
    const Case cases[] = {
        {"FLAC at the cap", hostilesounds::flacSilence(128, 65535), true},
        {"FLAC a frame past it", hostilesounds::flacSilence(129, 65535), false},
        {"FLAC without a count, a frame past it", hostilesounds::flacSilence(129, 65535, false), false},
        {"Opus at the cap", hostilesounds::opusConcealment(1456), true},
        {"Opus a packet past it", hostilesounds::opusConcealment(1457), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.bytes.compare(0, 4, "fLaC") == 0 ? "s.flac" : "s.opus");
        testsupport::writeFile(path, c.bytes);
        std::string error;
        testsupport::AllocationProbe probe;
        auto sound = platform::decodeSoundFile16(path, &error);
        EXPECT_EQ(bool(sound), c.reads) << error;
        if (sound) {
            EXPECT_LE(sound->data.size(), kCap);
            EXPECT_GT(sound->data.size(), kCap - 16384);
            EXPECT_EQ(sound->data.capacity(), sound->data.size());
        } else {
            EXPECT_NE(error.find("too long (over 32 MiB decoded)"), std::string::npos) << error;
            if (testsupport::AllocationProbe::available()) {
                EXPECT_LT(probe.peak(), size_t(2) << 20);
            }
        }
        std::remove(path.c_str());
    }
    // The cap holds for every format libsndfile reads.
    const std::string aiff = dir.file("long.aiff");
    ASSERT_FALSE(writtenSound(aiff, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, double(kCap / 4 + 1) / 44100, 0.01).empty());
    std::string error;
    EXPECT_FALSE(platform::decodeSoundFile16(aiff, &error));
    EXPECT_NE(error.find("too long (over 32 MiB decoded)"), std::string::npos) << error;
}

// Shapes no encoder writes, whose cost the library multiplies: refused with the reason before it
// reads them. libFLAC allocates a metadata block's length before reading it and takes each of
// millions of empty ones; every stream of an Opus packet is decoded whatever reaches the
// channels; each link is opened on its own.
TEST(SoundFileReader, CompressedFilesOfShapesNoEncoderWritesAreRefused) {
    namespace hs = hostilesounds;
    const auto paddings = [](size_t count) {
        std::string blocks;
        for (size_t i = 0; i < count; ++i) blocks += hs::flacBlock(1, "", i + 1 == count);
        return blocks;
    };
    std::string links, grouped = hs::opusConcealment(4);
    for (int i = 0; i < 257; ++i) links += hs::opusConcealment(1);
    // A second stream's first page right after the first's.
    std::vector<hs::OggPage> pages = hs::readPages(grouped);
    pages[0].serial = 2;
    grouped = hs::pageBytes(pages[0]) + grouped;
    std::string junk;
    while (junk.size() < 100000) junk += hs::pageBytes({2, 0, 1, 0, std::vector<uint8_t>(255, 255), ""}).substr(0, 27 + 255);
    for (size_t at = 22; at < junk.size(); at += 27 + 255) junk[at] ^= 1;
    // The same as pages of the stream behind its headers, where music is not checksummed page by page.
    std::string dataJunk;
    while (dataJunk.size() < 100000) dataJunk += hs::pageBytes({0, 0, 1, 0, std::vector<uint8_t>(255, 255), ""}).substr(0, 27 + 255);
    for (size_t at = 22; at < dataJunk.size(); at += 27 + 255) dataJunk[at] ^= 1;
    const std::vector<hs::OggPage> opusPages = hs::readPages(hs::opusConcealment(4));
    std::string junkAfterHeaders = hs::pageBytes(opusPages[0]) + hs::pageBytes(opusPages[1]) + dataJunk;
    for (size_t i = 2; i < opusPages.size(); ++i) junkAfterHeaders += hs::pageBytes(opusPages[i]);
    uint32_t sequence = 0;
    const std::string otherCodec = hs::packPages({std::string("\x7F" "FLAC\x01\x00", 7) + std::string(40, '\0')}, 1, sequence,
                                                 true, true, [](size_t) { return 0; });
    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal;  // nullptr: reads
    };
    const Case cases[] = {
        {"FLAC, 1,024 metadata blocks", hs::flacSilence(4, 4096, true, paddings(1023)), nullptr},
        {"FLAC, 1,025 metadata blocks", hs::flacSilence(4, 4096, true, paddings(1024)), "more than 1024 metadata blocks"},
        {"FLAC, a block longer than the file", hs::flacSilence(4, 4096, true, hs::flacBlock(2, "", true).substr(0, 1) + "\xFF\xFF\xFF"),
         "a FLAC metadata block of 16777215 bytes past the end of the file"},
        {"Opus, two channels mapped to one stream", hs::opusConcealment(4, 2, 255, 1), nullptr},
        {"Opus, three streams for two channels", hs::opusConcealment(4, 2, 255, 3), "3 streams for 2 channels"},
        {"Opus, three channels", hs::opusConcealment(4, 3, 255, 2), "not 1 or 2 channels"},
        {"Ogg, two streams at once", grouped, "more than one Ogg stream at once"},
        {"Ogg, 257 links", links, "more than 256 chained Ogg streams"},
        {"Ogg, another codec", otherCodec, "another codec than Vorbis or Opus"},
        {"Ogg, 100 kB of damaged pages", junk, "too many damaged Ogg pages"},
        {"Ogg, 100 kB of damaged pages after the headers", junkAfterHeaders, "too many damaged Ogg pages"},
    };
    testsupport::TempDir dir;
    StderrCapture err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(dir.file("shape.snd"), c.bytes);
        const BothRoutes read = readBothWays(dir.file("shape.snd"));
        EXPECT_EQ(bool(read.whole), c.refusal == nullptr) << read.error;
        if (c.refusal) {
            EXPECT_NE(read.error.find(c.refusal), std::string::npos) << read.error;
            EXPECT_NE(read.streamError.find(c.refusal), std::string::npos) << read.streamError;
        }
    }
    EXPECT_EQ(err.text(), "");
}

// An Ogg stream cut short (a download that stopped) has no last granule position: libsndfile calls
// its length unknown, and its seek far past the end never returns. Its length is what its packets
// hold, and seeks stay within it.
TEST(SoundFileReader, ACutOggStreamSeeksWithinWhatItHolds) {
    namespace hs = hostilesounds;
    std::string bytes;
    for (hs::OggPage& page : hs::readPages(hs::opusConcealment(300, 2, 1))) {
        page.flags &= ~4;
        bytes += hs::pageBytes(page);
    }
    bytes.resize(bytes.size() - 10);
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("cut.opus"), bytes);
    platform::SoundFileStream stream;
    ASSERT_TRUE(stream.open(dir.file("cut.opus")));
    EXPECT_GT(stream.frames(), 299 * 5760 - 312);
    EXPECT_LE(stream.frames(), 300 * 5760);
    std::vector<int16_t> piece(256 * 2);
    EXPECT_EQ(stream.readFrames(piece.data(), 256), 256);
    EXPECT_TRUE(stream.seek(stream.frames() / 2));
    EXPECT_EQ(stream.readFrames(piece.data(), 256), 256);
    EXPECT_FALSE(stream.seek(stream.frames() + 1000000000));
}

namespace {

// What `read` answers, run in a child process: "hung" when it had not answered within a limit far
// above what any sound here takes to read, which only stops a walk that never ends.
std::string answerInChild(const std::function<std::string()>& read) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no child";
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(30);
        const std::string answer = read();
        std::fflush(stdout);
        const bool told = ::write(fds[1], answer.data(), answer.size()) == ssize_t(answer.size());
        ::_exit(told ? 0 : 3);
    }
    ::close(fds[1]);
    std::string answer;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? "hung" : "killed by signal " + std::to_string(WTERMSIG(status));
    return answer;
}

std::string samplesText(const std::vector<int16_t>& samples) {
    std::string out;
    for (int16_t s : samples) out += (out.empty() ? "" : " ") + std::to_string(s);
    return out;
}

}  // namespace

// libsndfile's walk of a WAV file's chunks steps back on these and reads them for ever, on the
// caller's thread. Every file of the RIFF family is read by its content, whatever its name, walking
// forward only: as an effect (decoded whole, under a name other than ".wav") and as music (a stream),
// each reads its data chunk.
TEST(SoundFileReader, WavChunksThatSteppedBackAreReadOnBothRoutes) {
    testsupport::TempDir dir;
    for (const hostilesounds::WavShape& shape : hostilesounds::loopingWavShapes()) {
        SCOPED_TRACE(shape.name);
        for (const char* name : {"shape.snd", "shape.wav"}) {
            testsupport::writeFile(dir.file(name), shape.bytes);
            const std::string path = dir.file(name);
            const std::string effect = answerInChild([&] {
                std::string error;
                auto sound = platform::decodeSoundFile16(path, &error);
                return sound ? samplesText(samples16(*sound)) : "refused: " + error;
            });
            const std::string music = answerInChild([&] {
                std::string error;
                std::vector<int16_t> samples = streamedSamples(path, &error);
                return error.empty() ? samplesText(samples) : "refused: " + error;
            });
            EXPECT_EQ(effect, "1 2 3 4") << name;
            EXPECT_EQ(music, "1 2 3 4") << name;
        }
    }
}

namespace {

// libsndfile's float samples, made 16-bit as sndfile-convert -pcm16 makes them.
std::vector<int16_t> floatsAs16(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<double> all(size_t(info.frames) * size_t(info.channels));
    all.resize(size_t(sf_readf_double(f, all.data(), info.frames)) * size_t(info.channels));
    sf_close(f);
    double peak = 0;
    for (double v : all) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> out;
    for (double v : all) out.push_back(platform::floatSampleToPcm16(v, platform::floatToPcm16Scale(peak)));
    return out;
}

}  // namespace

// Every encoding of the RIFF family libsndfile writes and our reader takes reads as libsndfile reads
// it back, as an effect and as music (from the start, and from a seek into the middle of an ADPCM
// block); BW64, which it does not read, as the same file in RF64.
TEST(SoundFileReader, EveryWavEncodingReadsAsLibsndfileReadsIt) {
    constexpr int kWav = SF_FORMAT_WAV, kBig = SF_ENDIAN_BIG;
    struct Case {
        const char* name;
        int format;
        int channels;
    };
    const Case cases[] = {
        {"8-bit", kWav | SF_FORMAT_PCM_U8, 1},
        {"16-bit", kWav | SF_FORMAT_PCM_16, 2},
        {"24-bit", kWav | SF_FORMAT_PCM_24, 2},
        {"32-bit", kWav | SF_FORMAT_PCM_32, 1},
        {"float", kWav | SF_FORMAT_FLOAT, 2},
        {"double", kWav | SF_FORMAT_DOUBLE, 1},
        {"A-law", kWav | SF_FORMAT_ALAW, 2},
        {"mu-law", kWav | SF_FORMAT_ULAW, 1},
        {"IMA ADPCM, mono", kWav | SF_FORMAT_IMA_ADPCM, 1},
        {"IMA ADPCM, stereo", kWav | SF_FORMAT_IMA_ADPCM, 2},
        {"MS ADPCM, mono", kWav | SF_FORMAT_MS_ADPCM, 1},
        {"MS ADPCM, stereo", kWav | SF_FORMAT_MS_ADPCM, 2},
        {"extensible, 24-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2},
        {"extensible, float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 1},
        {"RIFX, 16-bit", kWav | kBig | SF_FORMAT_PCM_16, 2},
        {"RIFX, 24-bit", kWav | kBig | SF_FORMAT_PCM_24, 1},
        {"RIFX, float", kWav | kBig | SF_FORMAT_FLOAT, 2},
        {"W64, 16-bit", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2},
        {"W64, double", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 1},
        {"W64, IMA ADPCM", SF_FORMAT_W64 | SF_FORMAT_IMA_ADPCM, 2},
        {"W64, MS ADPCM", SF_FORMAT_W64 | SF_FORMAT_MS_ADPCM, 1},
        {"RF64, 24-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 2},
        {"RF64, mu-law", SF_FORMAT_RF64 | SF_FORMAT_ULAW, 1},
    };
    testsupport::TempDir dir;
    constexpr int64_t kSeekTo = 1234;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("sound.snd");
        std::string bytes = writtenSound(path, c.format, 11025, c.channels, 0.4, 0.03);
        ASSERT_FALSE(bytes.empty()) << sf_strerror(nullptr);
        // Float samples as sndfile-convert -pcm16 makes them (these are written in the range of
        // 16-bit integers: scaled to their peak).
        const int sub = c.format & SF_FORMAT_SUBMASK;
        const std::vector<int16_t> theirs = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE ? floatsAs16(path) : libsndfileSamples(path);
        ASSERT_GT(theirs.size(), size_t(kSeekTo * c.channels));
        const std::vector<int16_t> tail(theirs.begin() + kSeekTo * c.channels, theirs.end());
        for (const bool bw64 : {false, true}) {
            if (bw64 && (c.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RF64) continue;
            SCOPED_TRACE(bw64 ? "as BW64" : "");
            if (bw64) testsupport::writeFile(path, bytes.replace(0, 4, "BW64"));
            const BothRoutes read = readBothWays(path, kSeekTo);
            ASSERT_TRUE(read.whole) << read.error;
            EXPECT_EQ(read.whole->channels, c.channels);
            EXPECT_EQ(read.whole->sampleRate, 11025);
            EXPECT_EQ(samples16(*read.whole), theirs);
            EXPECT_EQ(read.whole->data.capacity(), read.whole->data.size());
            EXPECT_EQ(read.streamed, theirs) << read.streamError;
            EXPECT_EQ(read.fromSeek, tail);
        }
    }
}

namespace {

// A W64 file: GUID-named chunks with 64-bit sizes counting their 24-byte header, at 8-byte
// boundaries; each chunk given as its name, its body and the size to write (-1: its own).
std::string w64File(const std::vector<std::tuple<std::string, std::string, int64_t>>& chunks) {
    const std::string tail("\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 12);
    const auto le64 = [](uint64_t v) {
        std::string out;
        for (int i = 0; i < 8; ++i) out += char(v >> (8 * i));
        return out;
    };
    std::string body = "wave" + tail;
    for (const auto& [name, bytes, size] : chunks) {
        body += name + tail + le64(size < 0 ? bytes.size() + 24 : uint64_t(size)) + bytes;
        body.resize((body.size() + 7) / 8 * 8, '\0');
    }
    return std::string("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16) + le64(body.size() + 24) + body;
}

}  // namespace

// A file of the RIFF family is read by what it holds, whatever its name or the tags before it, its
// chunks walked forward only; a size past the end (a writer to a pipe, a cut file) reads to the
// end, as libsndfile read it. What it cannot read is refused with the reason, on both routes, and
// so is every container libsndfile is no longer handed.
TEST(SoundFileReader, AWavFileIsReadByItsContentWhateverItsShape) {
    using hostilesounds::riffChunk, hostilesounds::riffWave;
    const auto fmt = [](uint16_t tag, int channels, int bits, int align, uint32_t rate = 8000) {
        std::string f;
        for (auto [v, n] : std::vector<std::pair<uint32_t, int>>{{tag, 2}, {uint32_t(channels), 2}, {rate, 4}, {rate * uint32_t(align), 4},
                                                               {uint32_t(align), 2}, {uint32_t(bits), 2}})
            for (int i = 0; i < n; ++i) f += char(v >> (8 * i));
        return f;
    };
    const std::string mono16 = fmt(1, 1, 16, 2);
    // The extensible form: its sub-format GUID starts with the plain format tag.
    const std::string extensible = fmt(0xFFFE, 1, 16, 2) + std::string("\x16\x00\x10\x00\x04\x00\x00\x00\x01\x00", 10) +
                                   std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    const std::string samples("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
    const std::string plain = riffWave(riffChunk("fmt ", mono16) + riffChunk("data", samples));
    // sox and arecord writing to a pipe leave sizes they cannot go back to fill in.
    const std::string piped = "RIFF" + std::string(4, '\xFF') + "WAVE" + riffChunk("fmt ", mono16) + "data" + std::string(4, '\xFF') + samples;
    const std::string id3 = std::string("ID3\x03\0\0\0\0\0\x05", 10) + std::string(5, '\0');
    std::string empties;
    for (int i = 0; i < 16382; ++i) empties += riffChunk("junk", "");
    std::string rf64Piped = "RF64" + std::string(4, '\xFF') + "WAVE" + riffChunk("ds64", std::string(28, '\0')) +
                            riffChunk("fmt ", mono16) + "data" + std::string(4, '\xFF') + samples;
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        const char* read;  // the samples read, or nullptr
        const char* refusal;
    };
    const Case cases[] = {
        {"a WAV file", "sound.snd", plain, "1 2 3 4", nullptr},
        {"named as an MP3", "sound.mp3", plain, "1 2 3 4", nullptr},
        {"behind two ID3 tags", "sound.snd", id3 + id3 + plain, "1 2 3 4", nullptr},
        {"its format after its data", "sound.snd", riffWave(riffChunk("data", samples) + riffChunk("fmt ", mono16)), "1 2 3 4", nullptr},
        {"an odd chunk before its format, padded", "sound.wav", riffWave(riffChunk("LIST", "abc") + riffChunk("fmt ", mono16) + riffChunk("data", samples)),
         "1 2 3 4", nullptr},
        {"the extensible format, a stray byte after its frames", "sound.wav",
         riffWave(riffChunk("fmt ", extensible) + riffChunk("data", samples + "\x09")), "1 2 3 4", nullptr},
        {"sizes of all ones, written to a pipe", "sound.wav", piped, "1 2 3 4", nullptr},
        {"cut within its data", "sound.wav", riffWave(riffChunk("fmt ", mono16) + riffChunk("data", samples, false, 12)), "1 2 3 4", nullptr},
        {"a data size past the end", "sound.snd", riffWave(riffChunk("fmt ", mono16) + riffChunk("data", samples, false, 0x7FFFF000)) + "\x05",
         "1 2 3 4", nullptr},
        {"RF64 written to a pipe", "sound.snd", rf64Piped, "1 2 3 4", nullptr},
        {"W64", "sound.snd", w64File({{"fmt ", mono16, -1}, {"data", samples, -1}}), "1 2 3 4", nullptr},
        {"W64 with no data size", "sound.snd", w64File({{"fmt ", mono16, -1}, {"data", samples, 0}}), "1 2 3 4", nullptr},
        {"16,382 chunks before the sound", "sound.snd", riffWave(empties + riffChunk("fmt ", mono16) + riffChunk("data", samples)),
         "1 2 3 4", nullptr},
        {"16,383 chunks before the sound", "sound.snd",
         riffWave(riffChunk("junk", "") + empties + riffChunk("fmt ", mono16) + riffChunk("data", samples)), nullptr,
         "more than 16384 chunks before the sound"},
        {"a W64 chunk shorter than its header", "sound.snd", w64File({{"junk", "", 8}, {"fmt ", mono16, -1}, {"data", samples, -1}}),
         nullptr, "a chunk shorter than its header"},
        {"an encoding libsndfile does not decode either", "sound.snd",
         riffWave(riffChunk("fmt ", fmt(0x1234, 1, 0, 65)) + riffChunk("data", std::string(65, '\0'))), nullptr,
         "an encoding that is not read (format 0x1234)"},
        {"three channels", "sound.snd", riffWave(riffChunk("fmt ", fmt(1, 3, 16, 6)) + riffChunk("data", samples)), nullptr,
         "not 1 or 2 channels"},
        {"MPEG audio in RIFX", "sound.snd", riffWave(riffChunk("fmt ", fmt(0x5500, 1, 0, 1), true) + riffChunk("data", samples, true), true), nullptr,
         "MPEG audio in a container that is not read"},
        {"RIFF of another form", "sound.snd", "RIFF" + std::string(4, '\x10') + "AVI " + riffChunk("data", samples), nullptr,
         "not a WAVE file"},
        {"no format", "sound.snd", riffWave(riffChunk("data", samples)), nullptr, "no format chunk"},
        {"no data", "sound.wav", riffWave(riffChunk("fmt ", mono16)), nullptr, "no data chunk"},
        {"a rate of 0", "sound.wav", riffWave(riffChunk("fmt ", fmt(1, 1, 16, 2, 0)) + riffChunk("data", samples)), nullptr, "bad sample rate"},
        {"16-bit float", "sound.wav", riffWave(riffChunk("fmt ", fmt(3, 1, 16, 2)) + riffChunk("data", samples)), nullptr,
         "not 32- or 64-bit float"},
        {"a container libsndfile is not handed", "sound.smp", "SOUND SAMPLE DATA 2.1 " + std::string(100, '\0'), nullptr,
         "not a sound file in a format that can be read"},
    };
    testsupport::TempDir dir;
    StderrCapture err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(dir.file(c.file), c.bytes);
        const BothRoutes read = readBothWays(dir.file(c.file));
        if (c.read) {
            ASSERT_TRUE(read.whole) << read.error;
            EXPECT_EQ(samplesText(samples16(*read.whole)), c.read);
            EXPECT_EQ(samplesText(read.streamed), c.read) << read.streamError;
        } else {
            EXPECT_FALSE(read.whole);
            EXPECT_EQ(read.error, c.refusal);
            EXPECT_EQ(read.streamError, c.refusal);
        }
    }
    EXPECT_EQ(err.text(), "");
}

// Every cut of a file (a download that stopped anywhere) is refused or read within its bytes, in
// whole frames and blocks, on both routes.
TEST(SoundFileReader, EveryCutOfAWavFileStaysWithinIt) {
    struct Case {
        const char* name;
        int format;
        int channels;
    };
    const Case cases[] = {
        {"8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
        {"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2},
        {"IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2},
        {"MS ADPCM", SF_FORMAT_W64 | SF_FORMAT_MS_ADPCM, 2},
        {"float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 1},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = writtenSound(dir.file("whole.snd"), c.format, 8000, c.channels, 0.03, 0.1);
        ASSERT_FALSE(whole.empty());
        const size_t samples = libsndfileSamples(dir.file("whole.snd")).size();
        // Cut shorter and shorter.
        for (size_t n = whole.size(); n-- > 0;) {
            ASSERT_EQ(::truncate(dir.file("whole.snd").c_str(), off_t(n)), 0);
            const BothRoutes read = readBothWays(dir.file("whole.snd"), 7);
            if (read.whole) {
                EXPECT_LE(read.whole->data.size(), samples * 2) << n;
                EXPECT_EQ(read.whole->data.size() % size_t(2 * c.channels), 0u) << n;
            }
            EXPECT_LE(read.streamed.size(), samples) << n;
        }
    }
}

namespace {

// As ffmpeg -rf64 always writes it: the 32-bit sizes of the file and its data all ones, the real ones
// in a "ds64" chunk first (file, data and sample counts, an empty table), a LIST chunk between.
std::string rf64(uint64_t riffSize, uint64_t dataSize, const std::string& samples, const char* magic = "RF64",
                 uint32_t dataSize32 = 0xFFFFFFFF) {
    using hostilesounds::putLE, hostilesounds::riffChunk;
    std::string ds64, fmt;
    putLE(ds64, riffSize, 8), putLE(ds64, dataSize, 8), putLE(ds64, dataSize / 2, 8), putLE(ds64, 0, 4);
    putLE(fmt, 1, 2), putLE(fmt, 1, 2), putLE(fmt, 8000, 4), putLE(fmt, 16000, 4), putLE(fmt, 2, 2), putLE(fmt, 16, 2);
    std::string out = std::string(magic) + std::string(4, '\xFF') + "WAVE" + riffChunk("ds64", ds64) + riffChunk("fmt ", fmt) +
                      riffChunk("LIST", std::string("INFOISFT\x05\0\0\0Lavf\0", 17)) + "data";
    putLE(out, dataSize32, 4);
    return out + samples;
}

}  // namespace

// RF64 (and BW64, the same layout) carries its sizes in its ds64 chunk, held to the bytes present as
// a RIFF file's are: a size past the end reads to the end. A writer that cannot seek back (ffmpeg to
// a pipe) leaves the ds64 sizes zero: the data runs to the end, as in a RIFF file written to a pipe.
TEST(SoundFileReader, Rf64ReadsWithTheSizesOfItsDs64Chunk) {
    const std::string samples = std::string(8, '\x03') + "\x04";  // four frames and a stray byte
    const uint64_t riff = 4 + 36 + 24 + 26 + 8 + 9;
    struct Case {
        const char* what;
        std::string file;
        const char* read;
    } cases[] = {
        {"as ffmpeg writes it", rf64(riff, 8, samples), "771 771 771 771"},
        {"an odd data size", rf64(riff, 9, samples), "771 771 771 771"},
        {"BW64", rf64(riff, 8, samples, "BW64"), "771 771 771 771"},
        {"its data size given in 32 bits", rf64(riff, 8, samples, "RF64", 6), "771 771 771"},
        {"written to a pipe", rf64(0, 0, samples), "771 771 771 771"},
        {"a data size past the end", rf64(riff, 11, samples), "771 771 771 771"},
        {"a data size of 2^63", rf64(riff, uint64_t(1) << 63, samples), "771 771 771 771"},
        {"a data size of all ones", rf64(riff, ~uint64_t(0), samples), "771 771 771 771"},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(dir.file("sound.wav"), c.file);
        const BothRoutes read = readBothWays(dir.file("sound.wav"));
        ASSERT_TRUE(read.whole) << read.error;
        EXPECT_EQ(read.whole->channels, 1);
        EXPECT_EQ(read.whole->sampleRate, 8000);
        EXPECT_EQ(samplesText(samples16(*read.whole)), c.read);
        EXPECT_EQ(samplesText(read.streamed), c.read) << read.streamError;
    }
}

// A file cut while it is read (a failing disk, another program writing it) ends the stream where its
// bytes end and says so: an effect decoded whole is refused rather than kept cut. A sound as short as
// the game's clicks was read whole as it opened.
TEST(SoundFileReader, AWavFileCutWhileReadSaysSo) {
    struct Case {
        const char* name;
        int format;
        double seconds;
        bool cut;
    } cases[] = {
        {"16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4, true},
        {"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 4, true},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4, true},
        {"IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 4, true},
        {"short, read whole at opening", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.2, false},
    };
    testsupport::TempDir dir;
    const std::string path = dir.file("sound.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = writtenSound(path, c.format, 44100, 2, c.seconds, 0.05);
        ASSERT_FALSE(whole.empty());
        platform::SoundFileStream stream;
        ASSERT_TRUE(stream.open(path));
        const int64_t frames = stream.frames();
        std::vector<int16_t> piece(size_t(frames) * 2);
        ASSERT_EQ(stream.readFrames(piece.data(), 100), 100);
        ASSERT_EQ(::truncate(path.c_str(), off_t(whole.size() / 2)), 0);
        const int64_t rest = stream.readFrames(piece.data(), frames);
        EXPECT_EQ(stream.readCutShort(), c.cut);
        if (c.cut) {
            EXPECT_GT(rest, 0);
            EXPECT_LT(100 + rest, frames / 2 + 1);
        } else {
            EXPECT_EQ(100 + rest, frames);
        }
        // Whole, as it was: nothing cut.
        testsupport::writeFile(path, whole);
        std::string error;
        EXPECT_TRUE(platform::decodeSoundFile16(path, &error)) << error;
        ASSERT_TRUE(stream.open(path));
        stream.readFrames(piece.data(), frames);
        EXPECT_FALSE(stream.readCutShort());
    }
}

namespace {

// A mono MS ADPCM file of one 32-byte block from the fifth predictor (460, -208) and the samples 0
// and -1: with codes of 0 each prediction is below zero (the first -460 / 256, which libsndfile
// takes down to -2, not toward 0); with `growing` codes the step grows past 32 bits.
std::string msAdpcmBlock(bool growing) {
    using hostilesounds::putLE;
    std::string fmt;
    putLE(fmt, 2, 2), putLE(fmt, 1, 2), putLE(fmt, 8000, 4), putLE(fmt, 8000 * 32 / 52, 4), putLE(fmt, 32, 2), putLE(fmt, 4, 2);
    putLE(fmt, 32, 2), putLE(fmt, 52, 2), putLE(fmt, 7, 2);
    for (int c : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}) putLE(fmt, uint64_t(int64_t(c)), 2);
    std::string fact;
    putLE(fact, 52, 4);
    std::string block = {char(5)};
    putLE(block, 16, 2), putLE(block, 0xFFFF, 2), putLE(block, 0, 2);
    for (int i = 0; i < 25; ++i) block += char(growing ? (i * 37 + 11) & 0xFF : 0);
    return hostilesounds::riffWave(hostilesounds::riffChunk("fmt ", fmt) + hostilesounds::riffChunk("fact", fact) +
                                   hostilesounds::riffChunk("data", block));
}

// `path` reads as `theirs` (libsndfile's samples) as an effect and as music, and from frame 40 on
// after a seek where libsndfile seeks (in what it calls seekable: not GSM 6.10, say).
void expectReadAsLibsndfileReadsIt(const std::string& path, const std::vector<int16_t>& theirs, int channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_TRUE(f);
    sf_close(f);
    const std::vector<int16_t> tail =
        info.seekable ? std::vector<int16_t>(theirs.begin() + 40 * channels, theirs.end()) : std::vector<int16_t>{};
    const BothRoutes read = readBothWays(path, 40);
    EXPECT_TRUE(read.whole) << read.error;
    if (read.whole) {
        EXPECT_EQ(samples16(*read.whole), theirs);
    }
    EXPECT_EQ(read.streamed, theirs) << read.streamError;
    EXPECT_EQ(read.fromSeek, tail);
}

// `wav` with `chunks` put before its first chunk (a RIFF or RIFX file).
std::string withChunksFirst(std::string wav, const std::string& chunks) {
    wav.insert(12, chunks);
    const bool big = wav.compare(0, 4, "RIFX") == 0;
    const uint32_t size = uint32_t(wav.size() - 8);
    for (int i = 0; i < 4; ++i) wav[4 + i] = char(size >> (big ? 24 - 8 * i : 8 * i));
    return wav;
}

}  // namespace

// Encodings libsndfile decodes in a WAV file beyond those our reader takes (GSM 6.10, G.721, NMS
// ADPCM) read as libsndfile reads the file, on both routes and from a seek; libsndfile is handed a
// file of our own making (the format, fact and data chunks our walk found), so chunks it would walk
// for ever before them never reach it. An MS ADPCM prediction below zero rounds as libsndfile's.
TEST(SoundFileReader, WavEncodingsLibsndfileDecodesReadAsItReadsThemWhateverTheChunks) {
    struct Case {
        const char* name;
        int format;         // written by libsndfile in this format, or
        std::string bytes;  // these
    };
    const Case cases[] = {
        {"GSM 6.10", SF_FORMAT_WAV | SF_FORMAT_GSM610, ""},
        {"GSM 6.10 in W64", SF_FORMAT_W64 | SF_FORMAT_GSM610, ""},
        {"G.721", SF_FORMAT_WAV | SF_FORMAT_G721_32, ""},
        {"NMS ADPCM, 16 kbit/s", SF_FORMAT_WAV | SF_FORMAT_NMS_ADPCM_16, ""},
        {"NMS ADPCM, 32 kbit/s", SF_FORMAT_WAV | SF_FORMAT_NMS_ADPCM_32, ""},
        {"MS ADPCM predicting below zero", 0, msAdpcmBlock(false)},
        {"MS ADPCM, a step past 32 bits", 0, msAdpcmBlock(true)},
    };
    // A top-level "INFO" chunk that libsndfile's walk reads as a list stepping back onto itself.
    const std::string looping = hostilesounds::riffChunk("INFO", "INFO" + hostilesounds::riffChunk("LIST", "", false, 0xFFFFFFF8));
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = dir.file("original.snd");
        std::string bytes = c.bytes;
        if (c.format) {
            bytes = writtenSound(original, c.format, 8000, 1, 0.3, 0.05);
        } else {
            testsupport::writeFile(original, bytes);
        }
        ASSERT_FALSE(bytes.empty()) << sf_strerror(nullptr);
        const std::vector<int16_t> theirs = libsndfileSamples(original);
        ASSERT_GT(theirs.size(), 40u);
        expectReadAsLibsndfileReadsIt(original, theirs, 1);
        if (bytes.compare(0, 4, "RIFF") != 0) continue;
        const std::string shaped = dir.file("shaped.snd");
        testsupport::writeFile(shaped, withChunksFirst(bytes, looping));
        EXPECT_EQ(answerInChild([&] {
                      std::string error;
                      auto sound = platform::decodeSoundFile16(shaped, &error);
                      return sound ? samplesText(samples16(*sound)) : "refused: " + error;
                  }),
                  samplesText(theirs));
        EXPECT_EQ(answerInChild([&] {
                      std::string error;
                      const std::vector<int16_t> samples = streamedSamples(shaped, &error);
                      return error.empty() ? samplesText(samples) : "refused: " + error;
                  }),
                  samplesText(theirs));
    }
}

namespace {

// An 8SVX (or 16SV) file of 8 samples whose `chunk` of `size` bytes comes before its sound.
std::string svxWithChunk(const char* form, const char* chunk, uint32_t size) {
    const auto be = [](uint64_t v, int n) {
        std::string out;
        for (int i = n - 1; i >= 0; --i) out += char(v >> (8 * i));
        return out;
    };
    // 8 samples played once, 8000 a second, one octave, uncompressed, full volume.
    const std::string vhdr = "VHDR" + be(20, 4) + be(8, 4) + be(0, 4) + be(0, 4) + be(8000, 2) + be(1, 1) + be(0, 1) + be(0x10000, 4);
    const std::string body = vhdr + chunk + be(size, 4) + "BODY" + be(8, 4) + "\x01\x02\x03\x04\x05\x06\x07\x08";
    return "FORM" + be(body.size() + 4, 4) + form + body;
}

}  // namespace

// Containers libsndfile reads, other than the RIFF family, AIFF, CAF, FLAC and Ogg, read as it reads
// them on both routes: by a header of fixed shape (AU, IRCAM, NIST, PAF...), or through a walk that
// went forward under every shape tried (VOC blocks, MAT5 elements). libsndfile's walk of 8SVX
// chunks steps back on one of 2 GiB or more (an ANNO chunk of -8 bytes is read for ever), and after
// resyncing byte by byte: ours goes first, forward only, and libsndfile is handed a file of our own
// making around the sound.
TEST(SoundFileReader, OtherContainersLibsndfileReadsReadAsItReadsThem) {
    struct Case {
        const char* name;
        int format;
        int channels;
    };
    const Case cases[] = {
        {"AU, 16-bit", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2},
        {"AU, mu-law", SF_FORMAT_AU | SF_FORMAT_ULAW, 1},
        {"AU, float", SF_FORMAT_AU | SF_FORMAT_FLOAT, 1},
        {"AU, G.721", SF_FORMAT_AU | SF_FORMAT_G721_32, 1},
        {"VOC, 8-bit", SF_FORMAT_VOC | SF_FORMAT_PCM_U8, 1},
        {"VOC, 16-bit", SF_FORMAT_VOC | SF_FORMAT_PCM_16, 2},
        {"VOC, mu-law", SF_FORMAT_VOC | SF_FORMAT_ULAW, 1},
        {"IRCAM", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16, 2},
        {"NIST", SF_FORMAT_NIST | SF_FORMAT_PCM_16, 1},
        {"PAF, 24-bit", SF_FORMAT_PAF | SF_FORMAT_PCM_24, 2},
        {"8SVX", SF_FORMAT_SVX | SF_FORMAT_PCM_S8, 1},
        {"16SV", SF_FORMAT_SVX | SF_FORMAT_PCM_16, 1},
        {"MAT4", SF_FORMAT_MAT4 | SF_FORMAT_PCM_16, 2},
        {"MAT5", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, 1},
        {"PVF", SF_FORMAT_PVF | SF_FORMAT_PCM_16, 1},
        {"XI", SF_FORMAT_XI | SF_FORMAT_DPCM_16, 1},
        {"WVE", SF_FORMAT_WVE | SF_FORMAT_ALAW, 1},
        {"SDS", SF_FORMAT_SDS | SF_FORMAT_PCM_16, 1},
        {"MPC 2000", SF_FORMAT_MPC2K | SF_FORMAT_PCM_16, 2},
        {"HTK", SF_FORMAT_HTK | SF_FORMAT_PCM_16, 1},
        {"AVR", SF_FORMAT_AVR | SF_FORMAT_PCM_16, 2},
    };
    testsupport::TempDir dir;
    const std::string path = dir.file("sound.snd");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(writtenSound(path, c.format, 8000, c.channels, 0.2, 0.05).empty()) << sf_strerror(nullptr);
        const bool floats = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
        const std::vector<int16_t> theirs = floats ? floatsAs16(path) : libsndfileSamples(path);
        ASSERT_GT(theirs.size(), size_t(40 * c.channels));
        expectReadAsLibsndfileReadsIt(path, theirs, c.channels);
    }
    struct Shape {
        const char* name;
        std::string bytes;
        const char* answer;
    };
    // A chunk of one byte: libsndfile takes no pad byte after it, finds no name it knows there and
    // steps a byte at a time to one that steps back.
    const std::string resynced = svxWithChunk("8SVX", "SEQN", 1).substr(0, 48) + std::string("\x04\x06\xFF\xFF", 4) + "ATAK" +
                                 std::string("\xFF\xFF\xFF\xF0", 4) + "(c) " + std::string("\xFF\xFF\xFF\xF8\x05\x06\x06\x04\xFF", 9);
    const Shape shapes[] = {
        {"8SVX, a name", svxWithChunk("8SVX", "NAME", 0), "1 2 3 4 5 6 7 8"},
        {"8SVX, an ANNO chunk of -8 bytes", svxWithChunk("8SVX", "ANNO", 0xFFFFFFF8), "refused: no BODY chunk"},
        {"16SV, an ANNO chunk of -8 bytes", svxWithChunk("16SV", "ANNO", 0xFFFFFFF8), "refused: no BODY chunk"},
        {"8SVX, a chunk of 2 GiB", svxWithChunk("8SVX", "AUTH", 0x80000000), "refused: no BODY chunk"},
        {"8SVX, a chunk resynced from", resynced, "refused: no BODY chunk"},
    };
    // libsndfile prints two lines to the standard output for each SDS data packet its header counts
    // that is not there (a header alone counts 60), and repeats the last one it read for those cut off.
    const std::string sds = writtenSound(path, SF_FORMAT_SDS | SF_FORMAT_PCM_16, 8000, 1, 0.3, 0.05);
    ASSERT_EQ(sds.size(), 21u + 60 * 127);
    std::string unframed = sds;
    unframed[21 + 127 * 30 + 126] = 0;
    StderrCapture err, out(1);
    const std::vector<Shape> more = {
        {"SDS, a header alone", sds.substr(0, 21), "refused: an SDS data packet missing or damaged"},
        {"SDS, cut after its first data packet", sds.substr(0, 21 + 127), "refused: an SDS data packet missing or damaged"},
        {"SDS, a packet not ended", unframed, "refused: an SDS data packet missing or damaged"},
    };
    std::vector<Shape> all(std::begin(shapes), std::end(shapes));
    all.insert(all.end(), more.begin(), more.end());
    for (const Shape& shape : all) {
        SCOPED_TRACE(shape.name);
        testsupport::writeFile(path, shape.bytes);
        // libsndfile reads 8-bit samples as the top of 16 bits.
        const auto text = [](const std::vector<int16_t>& samples) {
            std::vector<int16_t> top;
            for (int16_t v : samples) top.push_back(int16_t(v / 256));
            return samplesText(top);
        };
        EXPECT_EQ(answerInChild([&] {
                      std::string error;
                      auto sound = platform::decodeSoundFile16(path, &error);
                      return sound ? text(samples16(*sound)) : "refused: " + error;
                  }),
                  shape.answer);
        EXPECT_EQ(answerInChild([&] {
                      std::string error;
                      const std::vector<int16_t> samples = streamedSamples(path, &error);
                      return error.empty() ? text(samples) : "refused: " + error;
                  }),
                  shape.answer);
    }
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(out.text(), "");
}
