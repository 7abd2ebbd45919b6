// Reading sounds as the game does: an effect decoded whole (a WAV in 16-bit PCM and in IMA ADPCM
// through our RIFF reader, an MP3 with its Xing frame and one without, through the MPEG decoder), and
// music opened as a stream with its first buffer read; and the costliest file of each axis a sound
// file multiplies.
#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/audio/AVAudioPlayer.h"
#include "platform/audio/CompressedSoundInspector.h"
#include "platform/audio/SoundFileReader.h"
#include "tests/platform/audio/HostileSounds.h"

namespace {

std::string benchPath(const std::string& name) {
    return "/tmp/brondix_sound_bench_" + std::to_string(::getpid()) + "_" + name;
}

// Three seconds of 16-bit stereo at `rate` (44.1 kHz unless the format takes other rates), written
// by libsndfile in `format`; or `seconds` of `channels`.
std::string writeSound(const char* name, int format, bool variable, int rate = 44100, double seconds = 3, int channels = 2) {
    const std::string path = benchPath(name);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return "";
    if (variable) {
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    const sf_count_t frames = sf_count_t(rate * seconds);
    std::vector<short> pcm(size_t(frames) * size_t(channels));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = short(8000 * std::sin(double(i) * 0.01) * (1 + i % 7));
    sf_writef_short(f, pcm.data(), frames);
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
    // As short as the game's clicks and kicks: a fifth of a second of mono at 22,050 Hz.
    std::string shortWav = writeSound("short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false, 22050, 0.2, 1);
    std::string imaAdpcm = writeSound("ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, false);
    std::string mp3 = writeSound("music.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true);
    std::string mp3NoXing = withoutXing(mp3);
    ~Files() {
        for (const std::string* p : {&wav, &shortWav, &imaAdpcm, &mp3, &mp3NoXing}) std::remove(p->c_str());
    }
};

Files& files() {
    static Files f;
    return f;
}

void BM_DecodeWav(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::decodeSoundFile16(files().wav));
}
BENCHMARK(BM_DecodeWav)->Unit(benchmark::kMicrosecond);

void BM_DecodeShortWav(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::decodeSoundFile16(files().shortWav));
}
BENCHMARK(BM_DecodeShortWav)->Unit(benchmark::kMicrosecond);

void BM_DecodeImaAdpcm(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::decodeSoundFile16(files().imaAdpcm));
}
BENCHMARK(BM_DecodeImaAdpcm)->Unit(benchmark::kMicrosecond);

// Opens `path` as music and reads its first piece, over and over.
void openMusicAndReadAPiece(benchmark::State& state, const std::string& path) {
    std::vector<int16_t> buffer(8192 * 2);
    for (auto _ : state) {
        platform::SoundFileStream stream;
        stream.open(path);
        benchmark::DoNotOptimize(stream.readFrames(buffer.data(), 8192));
    }
}

void BM_OpenWavMusicStream(benchmark::State& state) { openMusicAndReadAPiece(state, files().wav); }
BENCHMARK(BM_OpenWavMusicStream)->Unit(benchmark::kMicrosecond);

void BM_DecodeMp3(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::decodeSoundFile16(files().mp3));
}
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);

void BM_DecodeMp3WithoutXing(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::decodeSoundFile16(files().mp3NoXing));
}
BENCHMARK(BM_DecodeMp3WithoutXing)->Unit(benchmark::kMillisecond);

void BM_OpenMusicStream(benchmark::State& state) { openMusicAndReadAPiece(state, files().mp3); }
BENCHMARK(BM_OpenMusicStream)->Unit(benchmark::kMicrosecond);

void BM_OpenMusicStreamWithoutXing(benchmark::State& state) { openMusicAndReadAPiece(state, files().mp3NoXing); }
BENCHMARK(BM_OpenMusicStreamWithoutXing)->Unit(benchmark::kMicrosecond);

// The costliest file of each axis a sound file multiplies, as the game reads it: an effect decoded
// whole under the effects' cap (32 MiB), music opened, or a turn of counting music's length.
std::string le(uint64_t v, int bytes, bool big = false) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char(v >> (8 * (big ? bytes - 1 - i : i)));
    return out;
}

// `count` MPEG frames of `size` bytes over zeros: `b1` is the header's second byte (version and
// layer), `b2` its third (bitrate and rate).
std::string mpegFrames(unsigned char b1, unsigned char b2, size_t size, size_t count) {
    std::string frame = std::string{'\xFF', char(b1), char(b2), '\0'} + std::string(size - 4, '\0'), out;
    for (size_t i = 0; i < count; ++i) out += frame;
    return out;
}

std::string riffWave(const std::string& fmt, const std::string& chunks, const std::string& data) {
    const std::string body = "WAVEfmt " + le(fmt.size(), 4) + fmt + chunks + "data" + le(data.size(), 4) + data;
    return "RIFF" + le(body.size(), 4) + body;
}

std::string pcmFormat() { return le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2); }

struct Hostile {
    const char* name;
    enum { Effect, Music, CountTurn } use;
    std::function<std::string()> bytes;
};

// Written when first measured.
std::vector<std::string>& hostilePaths() {
    static std::vector<std::string> paths(9);
    return paths;
}

std::vector<Hostile>& hostile() {
    static std::vector<Hostile> files = [] {
        const std::string silence(1600, '\0');
        const std::string list = [] {
            std::string out;
            for (int i = 0; i < 5456; ++i) out += "LIST" + le(4, 4) + "INFO";
            return out;
        }();
        std::vector<Hostile> all = {
            // MPEG-1 layer II free format, 5 bytes a frame (921.6 decoded bytes a byte): 2.33 MB, just
            // under the size that was counted first, refused once counted past the cap.
            {"Mp3OfSmallestFramesPastTheCap", Hostile::Effect, [] { return mpegFrames(0xFD, 0x04, 5, 466033); }},
            // MPEG-1 layer I free format, 5 bytes a frame: the slowest to decode up to the cap.
            {"Mp3OfSmallestLayerIFramesAtTheCap", Hostile::Effect, [] { return mpegFrames(0xFF, 0x04, 5, 21845); }},
            // 100 kB of those layer II frames in a WAV file (format 0x55).
            {"MpegInWavPastTheCap", Hostile::Effect,
             [] {
                 const std::string fmt = le(0x55, 2) + le(2, 2) + le(48000, 4) + le(16000, 4) + le(1, 2) + le(0, 2) +
                                         le(12, 2) + le(1, 2) + le(2, 4) + le(417, 2) + le(1, 2) + le(1393, 2);
                 return riffWave(fmt, "", mpegFrames(0xFD, 0x04, 5, 20000));
             }},
            // 96-byte layer III frames, each behind 1020 bytes of junk the decoder scans: a turn of counting.
            {"CountTurnOverJunkBetweenFrames", Hostile::CountTurn,
             [] {
                 const std::string frame = mpegFrames(0xFB, 0x14, 96, 1);
                 std::string out = frame + frame + frame;
                 while (out.size() < 10'000'000) out += frame + std::string(1020, '\xFF');
                 return out;
             }},
            // libsndfile gives up after about 5,400 LIST (and AIFF, CAF) or 8,190 empty chunks.
            {"WavOfMostListChunks", Hostile::Music, [=] { return riffWave(pcmFormat(), list, silence); }},
            {"WavOfMostChunks", Hostile::Music,
             [=] {
                 std::string junk;
                 for (int i = 0; i < 8189; ++i) junk += "junk" + le(0, 4);
                 return riffWave(pcmFormat(), junk, silence);
             }},
            // As many empty chunks before the sound as are walked.
            {"WavOfMostChunksWalked", Hostile::Music,
             [=] {
                 std::string junk;
                 for (int i = 0; i < 16382; ++i) junk += "junk" + le(0, 4);
                 return riffWave(pcmFormat(), junk, silence);
             }},
            {"AiffOfMostChunks", Hostile::Music,
             [=] {
                 std::string body = "AIFFCOMM" + le(18, 4, true) + le(1, 2, true) + le(800, 4, true) + le(16, 2, true) +
                                    std::string("\x40\x0B\xFA\0\0\0\0\0\0\0", 10);
                 for (int i = 0; i < 5456; ++i) body += "APPL" + le(4, 4, true) + "abcd";
                 body += "SSND" + le(8 + silence.size(), 4, true) + std::string(8, '\0') + silence;
                 return "FORM" + le(body.size(), 4, true) + body;
             }},
            // Three minutes of stereo float, read once at opening for its peak.
            {"FloatMusicOfThreeMinutes", Hostile::Music,
             [] {
                 std::string samples;
                 samples.reserve(size_t(44100) * 180 * 8);
                 for (size_t i = 0; i < size_t(44100) * 180 * 2; ++i) {
                     const float v = float(0.5 * std::sin(double(i / 2) * 0.0627));
                     uint32_t bits;
                     std::memcpy(&bits, &v, 4);
                     samples += le(bits, 4);
                 }
                 const std::string fmt = le(3, 2) + le(2, 2) + le(44100, 4) + le(44100 * 8, 4) + le(8, 2) + le(32, 2);
                 return riffWave(fmt, "", samples);
             }},
        };
        return all;
    }();
    return files;
}

void BM_HostileSound(benchmark::State& state) {
    const Hostile& h = hostile()[size_t(state.range(0))];
    std::string& path = hostilePaths()[size_t(state.range(0))];
    state.SetLabel(h.name);
    if (path.empty()) {
        path = "/tmp/brondix_sound_bench_" + std::to_string(::getpid()) + "_" + h.name;
        const std::string bytes = h.bytes();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) std::fwrite(bytes.data(), 1, bytes.size(), f), std::fclose(f);
    }
    constexpr uint64_t kEffectCap = 32u << 20;
    for (auto _ : state) {
        if (h.use == Hostile::Effect) {
            benchmark::DoNotOptimize(platform::decodeSoundFile16(path, nullptr, kEffectCap));
        } else if (h.use == Hostile::Music) {
            platform::SoundFileStream stream;
            benchmark::DoNotOptimize(stream.open(path));
        } else {
            state.PauseTiming();
            platform::SoundFileStream stream;
            stream.open(path);
            auto counter = stream.lengthCounter();
            state.ResumeTiming();
            // As the streaming thread takes a turn of it.
            benchmark::DoNotOptimize(counter && counter->step(8192, 256 * 1024));
        }
    }
}
BENCHMARK(BM_HostileSound)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// The chunk shapes libsndfile's WAV walk went round for ever on, opened as music.
void BM_OpenLoopingWavShapes(benchmark::State& state) {
    std::vector<std::string> paths;
    for (const hostilesounds::WavShape& shape : hostilesounds::loopingWavShapes()) {
        paths.push_back(benchPath("shape" + std::to_string(paths.size())));
        if (FILE* f = std::fopen(paths.back().c_str(), "wb")) std::fwrite(shape.bytes.data(), 1, shape.bytes.size(), f), std::fclose(f);
    }
    for (auto _ : state)
        for (const std::string& path : paths) {
            platform::SoundFileStream stream;
            benchmark::DoNotOptimize(stream.open(path));
        }
    for (const std::string& path : paths) std::remove(path.c_str());
}
BENCHMARK(BM_OpenLoopingWavShapes)->Unit(benchmark::kMicrosecond);

struct HostileFiles {
    ~HostileFiles() {
        for (const std::string& path : hostilePaths())
            if (!path.empty()) std::remove(path.c_str());
    }
} hostileFiles;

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

// Ogg and FLAC: real effects and music as libsndfile writes them (the path every such file takes:
// counted from its pages or frame headers, then decoded once), and the costliest file of each axis
// that multiplies what a file's bytes cost.
namespace hs = hostilesounds;

std::string readAll(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

std::string writeBytes(const std::string& name, const std::string& bytes) {
    const std::string path = benchPath(name);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

struct CompressedFiles {
    std::string vorbis = writeSound("effect.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false);
    std::string opus = writeSound("effect.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, false, 48000);  // Opus takes no 44.1 kHz
    std::string flac = writeSound("effect.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false);
    std::string vorbisBytes = readAll(vorbis);
    // One codebook of 2^20 - 1 entries: libvorbis overflowed the stack building it.
    std::string codebookBomb = writeBytes("bomb.ogg", hs::vorbisWithCodebooks(vorbisBytes, 1, [](hs::BitWriter& w, int) {
                                              hs::putCodebook(w, (1u << 20) - 1);
                                          }));
    // 15 codebooks of 65,536 entries beside the file's own: just under 2^20 entries in all.
    std::string mostEntries = writeBytes("entries.ogg", hs::vorbisWithCodebooks(vorbisBytes, 15, [](hs::BitWriter& w, int) {
                                             hs::putCodebook(w, 65536);
                                         }));
    // 65,536 entries of 15 dimensions: just under 2^20 values in all.
    std::string mostValues = writeBytes("values.ogg", hs::vorbisWithCodebooks(vorbisBytes, 1, [](hs::BitWriter& w, int) {
                                            hs::putCodebook(w, 65536, 15);
                                        }));
    // A comment header claiming 2^31 - 1 comments in 8 bytes.
    std::string commentCount = writeBytes("comments.ogg", hs::vorbisWithHeaders(vorbisBytes, [](std::vector<std::string>& h) {
                                              h[1] = std::string("\x03vorbis", 7);
                                              hs::putLE(h[1], 0, 4);
                                              hs::putLE(h[1], 0x7FFFFFFF, 4);
                                              h[1] += std::string(64, '\0') + '\x01';
                                          }));
    // 95 kB of FLAC frames of 65,535 samples of silence (1.42 GB decoded), and as many as fit the cap.
    std::string flacSilence = writeBytes("silence.flac", hs::flacSilence(5417, 65535));
    std::string flacAtTheCap = writeBytes("cap.flac", hs::flacSilence(128, 65535));
    // libFLAC reads a seek table whole: one of 16 MiB; and as many empty padding blocks as are read.
    std::string flacSeekTable = writeBytes("seektable.flac",
                                           hs::flacSilence(16, 4096, true, hs::flacBlock(3, std::string((16u << 20) - 10, '\0'), true)));
    std::string flacPadding = writeBytes("padding.flac", [] {
        std::string blocks;
        for (size_t i = 0; i + 2 < platform::kFlacMaxMetadataBlocks; ++i) blocks += hs::flacBlock(1, "", false);
        return hs::flacSilence(16, 4096, true, blocks + hs::flacBlock(1, "", true));
    }());
    // 1 MB of Opus packets of 120 ms of concealment each (5.6 GB decoded), and as many as fit the cap,
    // 255 to a page and one a page.
    std::string opusConcealment = writeBytes("concealed.opus", hs::opusConcealment(340000));
    std::string opusAtTheCap = writeBytes("cap.opus", hs::opusConcealment(1456));
    std::string opusPageAPacket = writeBytes("pages.opus", hs::opusConcealment(1456, 2, 1));
    // As many links as are read, of the smallest Opus file.
    std::string mostLinks = [] {
        const std::string link = hs::opusConcealment(1);
        std::string all;
        for (int i = 0; i < 256; ++i) all += link;
        return writeBytes("links.opus", all);
    }();
    // 1 MB of capture patterns each claiming a page of 65 kB, none with a good checksum.
    std::string oggJunk = writeBytes("junk.ogg", [] {
        std::string page = hs::pageBytes({2, 0, 1, 0, std::vector<uint8_t>(255, 255), ""}).substr(0, 27 + 255);
        page[22] ^= 1;
        std::string all;
        while (all.size() < 1000000) all += page;
        return all;
    }());
    ~CompressedFiles() {
        for (const std::string* p : {&vorbis, &opus, &flac, &codebookBomb, &mostEntries, &mostValues, &commentCount, &flacSilence,
                                     &flacAtTheCap, &flacSeekTable, &flacPadding, &opusConcealment, &opusAtTheCap,
                                     &opusPageAPacket, &mostLinks, &oggJunk})
            std::remove(p->c_str());
    }
};

CompressedFiles& compressed() {
    static CompressedFiles f;
    return f;
}

void decodeEffect(benchmark::State& state, std::string CompressedFiles::*file) {
    const std::string& path = compressed().*file;
    for (auto _ : state) benchmark::DoNotOptimize(platform::decodeSoundFile16(path));
}
BENCHMARK_CAPTURE(decodeEffect, Vorbis, &CompressedFiles::vorbis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, Opus, &CompressedFiles::opus)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, Flac, &CompressedFiles::flac)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, RefusedVorbisCodebookBomb, &CompressedFiles::codebookBomb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, VorbisMostEntries, &CompressedFiles::mostEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, VorbisMostValues, &CompressedFiles::mostValues)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, VorbisCommentCount, &CompressedFiles::commentCount)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, RefusedFlacSilence, &CompressedFiles::flacSilence)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, FlacSilenceAtTheCap, &CompressedFiles::flacAtTheCap)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, FlacSeekTable, &CompressedFiles::flacSeekTable)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, FlacPaddingBlocks, &CompressedFiles::flacPadding)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, RefusedOpusConcealment, &CompressedFiles::opusConcealment)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, OpusConcealmentAtTheCap, &CompressedFiles::opusAtTheCap)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, OpusPageAPacket, &CompressedFiles::opusPageAPacket)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, OpusMostLinks, &CompressedFiles::mostLinks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeEffect, RefusedOggJunk, &CompressedFiles::oggJunk)->Unit(benchmark::kMillisecond);

// Music: an Ogg file opened (its pages walked) and its first buffer read.
void BM_OpenOggMusicStream(benchmark::State& state) {
    const std::string& path = compressed().vorbis;
    std::vector<int16_t> buffer(8192 * 2);
    for (auto _ : state) {
        platform::SoundFileStream stream;
        stream.open(path);
        benchmark::DoNotOptimize(stream.readFrames(buffer.data(), 8192));
    }
}
BENCHMARK(BM_OpenOggMusicStream)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
