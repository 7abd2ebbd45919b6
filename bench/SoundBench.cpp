// Reading sounds as the game does: an effect decoded whole (a WAV through our reader, an MP3 with
// its Xing frame and one without, through the MPEG decoder), and music opened as a stream with its
// first buffer read.
#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio/AVAudioPlayer.h"
#include "platform/audio/SoundFileReader.h"
#include "platform/audio/WavReader.h"

namespace {

// Three seconds of 16-bit stereo at 44.1 kHz, written by libsndfile in `format`.
std::string writeSound(const char* name, int format, bool variable) {
    const std::string path = "/tmp/brondix_sound_bench_" + std::to_string(::getpid()) + "_" + name;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return "";
    if (variable) {
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    std::vector<short> pcm(44100 * 2 * 3);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = short(8000 * std::sin(double(i) * 0.01) * (1 + i % 7));
    sf_writef_short(f, pcm.data(), 44100 * 3);
    sf_close(f);
    return path;
}

// The same MP3 with its Xing frame's tag renamed: a frame like any other, no count.
std::string withoutXing(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string bytes;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    for (const char* tag : {"Xing", "Info"})
        if (size_t at = bytes.find(tag); at != std::string::npos && at < 256) bytes.replace(at, 4, "None");
    const std::string out = path + ".noxing.mp3";
    f = std::fopen(out.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return out;
}

struct Files {
    std::string wav = writeSound("effect.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false);
    std::string mp3 = writeSound("music.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true);
    std::string mp3NoXing = withoutXing(mp3);
    ~Files() {
        for (const std::string* p : {&wav, &mp3, &mp3NoXing}) std::remove(p->c_str());
    }
};

Files& files() {
    static Files f;
    return f;
}

void BM_DecodeWav(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::readWavFile(files().wav));
}
BENCHMARK(BM_DecodeWav)->Unit(benchmark::kMicrosecond);

void BM_DecodeMp3(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::decodeSoundFile16(files().mp3));
}
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);

void BM_DecodeMp3WithoutXing(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::decodeSoundFile16(files().mp3NoXing));
}
BENCHMARK(BM_DecodeMp3WithoutXing)->Unit(benchmark::kMillisecond);

void BM_OpenMusicStream(benchmark::State& state) {
    std::vector<int16_t> buffer(8192 * 2);
    for (auto _ : state) {
        platform::SoundFileStream stream;
        stream.open(files().mp3);
        benchmark::DoNotOptimize(stream.readFrames(buffer.data(), 8192));
    }
}
BENCHMARK(BM_OpenMusicStream)->Unit(benchmark::kMicrosecond);

void BM_OpenMusicStreamWithoutXing(benchmark::State& state) {
    std::vector<int16_t> buffer(8192 * 2);
    for (auto _ : state) {
        platform::SoundFileStream stream;
        stream.open(files().mp3NoXing);
        benchmark::DoNotOptimize(stream.readFrames(buffer.data(), 8192));
    }
}
BENCHMARK(BM_OpenMusicStreamWithoutXing)->Unit(benchmark::kMicrosecond);

// About 10 MB of MP3 without a Xing frame: the variable-rate file's frames (its renamed Xing frame
// first) over and over, as music the caller opens.
struct LongMusic {
    std::string path = "/tmp/brondix_sound_bench_" + std::to_string(::getpid()) + "_long.mp3";
    LongMusic() {
        FILE* in = std::fopen(files().mp3NoXing.c_str(), "rb");
        std::string bytes;
        char buf[4096];
        for (size_t n; in && (n = std::fread(buf, 1, sizeof buf, in)) > 0;) bytes.append(buf, n);
        if (in) std::fclose(in);
        size_t start = 0;  // past an ID3 tag
        if (bytes.size() > 10 && bytes.compare(0, 3, "ID3") == 0)
            start = 10 + ((size_t(bytes[6] & 0x7F) << 21) | (size_t(bytes[7] & 0x7F) << 14) |
                          (size_t(bytes[8] & 0x7F) << 7) | size_t(bytes[9] & 0x7F));
        const std::string frames = bytes.substr(std::min(start, bytes.size()));
        FILE* out = std::fopen(path.c_str(), "wb");
        for (size_t written = 0; out && !frames.empty() && written < 10'000'000; written += frames.size())
            std::fwrite(frames.data(), 1, frames.size(), out);
        if (out) std::fclose(out);
    }
    ~LongMusic() { std::remove(path.c_str()); }
};

LongMusic& longMusic() {
    static LongMusic music;
    return music;
}

void BM_OpenLongMusicWithoutXing(benchmark::State& state) {
    LongMusic& music = longMusic();
    AVAudioPlayer::setManualStreaming(true);  // the count is left to a streaming turn, not measured
    for (auto _ : state) {
        auto* player = new AVAudioPlayer();
        benchmark::DoNotOptimize(player->initWithContentsOfFile(music.path));
        player->release();
    }
    AVAudioPlayer::pumpAll();
}
BENCHMARK(BM_OpenLongMusicWithoutXing)->Unit(benchmark::kMillisecond);

// The count itself, as the streaming thread does it a turn at a time.
void BM_CountLongMusicWithoutXing(benchmark::State& state) {
    LongMusic& music = longMusic();
    platform::SoundFileStream stream;
    stream.open(music.path);
    for (auto _ : state) {
        auto counter = stream.lengthCounter();
        while (counter && !counter->step(8192)) {
        }
        benchmark::DoNotOptimize(counter);
    }
}
BENCHMARK(BM_CountLongMusicWithoutXing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
