#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio/SoundFileReader.h"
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

// What the process writes to its standard error meanwhile (the decoder's own chatter goes there).
class StderrCapture {
public:
    StderrCapture() : _file(std::tmpfile()) {
        std::fflush(stderr);
        _saved = ::dup(2);
        ::dup2(::fileno(_file), 2);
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
        std::fflush(stderr);
        ::dup2(_saved, 2);
        ::close(_saved);
        _saved = -1;
    }
    FILE* _file;
    int _saved = -1;
};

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
        {"junk.ogg", std::string(5000, 'x'), "Format not recognised"},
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

// The frame count in an MP3's encoder tag is a claim: a file announcing far more sound than it
// holds decodes to what it holds, without a buffer sized from the claim. Its stream is whole (no
// byte count says otherwise), so it plays rather than being refused.
TEST(SoundFileReader, AFrameCountThatLiesDoesNotSizeTheBuffer) {
    testsupport::TempDir dir;
    std::string bytes = mp3Bytes(dir.file("whole.mp3"));
    // MPEG-1 stereo: the tag sits 36 bytes into the first frame; flags, then the frame count.
    const size_t tag = bytes.find("Info") != std::string::npos ? bytes.find("Info") : bytes.find("Xing");
    ASSERT_NE(tag, std::string::npos);
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (24 - 8 * i));
    };
    put(tag + 4, 1);       // a frame count only
    put(tag + 8, 20000);   // 20000 frames of 1152 samples: 88 MiB of 16-bit stereo
    testsupport::writeFile(dir.file("liar.mp3"), bytes);
    StderrCapture err;
    std::string error;
    auto sound = platform::decodeSoundFile16(dir.file("liar.mp3"), &error);
    (void)err.text();
    ASSERT_TRUE(sound) << error;
    // The three seconds written, and at most the encoder's padding of the last frames besides
    // (the claimed length no longer says where the sound ends).
    constexpr size_t kThreeSeconds = 44100 * 3 * 2 * 2, kFrame = 1152 * 2 * 2;
    EXPECT_GE(sound->data.size(), kThreeSeconds);
    EXPECT_LE(sound->data.size(), kThreeSeconds + 2 * kFrame);
    EXPECT_LE(sound->data.capacity(), size_t(4) << 20);
}
