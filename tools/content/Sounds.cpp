// Sound effects synthesised from fixed seeds: 16-bit PCM mono WAV at 22050 Hz, and a short
// loopable tune encoded as MP3 through libsndfile.
#include "tools/content/Content.h"

#include <sndfile.h>

#include <cmath>
#include <stdexcept>

namespace content {
namespace {

constexpr int kRate = 22050;

using Buffer = std::vector<double>;

Buffer silence(double seconds, int rate = kRate) { return Buffer((size_t)(seconds * rate), 0.0); }

// One-pole filters over a buffer.
void lowpass(Buffer& b, double cutoff, int rate = kRate) {
    // The smoothing factor is a = 1 − e^(−2π·cutoff/rate). For 3000 Hz at 22050 Hz this is about 1
    // − e^(−0.855) ≈ 0.57. The state y starts at 0, so output rises from silence.
    double a = 1 - std::exp(-2 * M_PI * cutoff / rate), y = 0;
    // Each sample is replaced by the running smoothed value y.
    for (double& v : b) v = y += a * (v - y);
}
void highpass(Buffer& b, double cutoff, int rate = kRate) {
    // Same smoothing as lowpass, but the smoothed part is subtracted from each input sample,
    // leaving only what the smoother rejects.
    double a = 1 - std::exp(-2 * M_PI * cutoff / rate), y = 0;
    for (double& v : b) {
        y += a * (v - y);
        v -= y;
    }
}

// Scales so that the largest absolute sample equals peak. An all-zero buffer is left alone, which
// avoids dividing by zero.
void normalise(Buffer& b, double peak) {
    double m = 0;
    for (double v : b) m = std::max(m, std::fabs(v));
    if (m > 0)
        for (double& v : b) v *= peak / m;
}

void fadeEdges(Buffer& b, double inSec, double outSec, int rate = kRate) {
    // Ramp lengths are converted to samples. The size checks stop ramps that are longer than the
    // buffer.
    size_t ni = (size_t)(inSec * rate), no = (size_t)(outSec * rate);
    // Gain climbs linearly from 0 at the first sample. When ni is 0 the loop does not run, so
    // there is no division by zero.
    for (size_t i = 0; i < ni && i < b.size(); ++i) b[i] *= (double)i / ni;
    // Mirrors the fade-in from the end backwards, so the very last sample becomes 0.
    for (size_t i = 0; i < no && i < b.size(); ++i) b[b.size() - 1 - i] *= (double)i / no;
}

void writeWav(Output& out, const std::string& name, const Buffer& b) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(out.path(name).c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + out.path(name) + ": " + sf_strerror(nullptr));
    std::vector<short> pcm(b.size());
    // Clamping before scaling makes out-of-range values saturate rather than wrap in the cast. For
    // example, 0.5 gives lround(16383.5) = 16384.
    for (size_t i = 0; i < b.size(); ++i) pcm[i] = (short)std::lround(std::clamp(b[i], -1.0, 1.0) * 32767);
    sf_count_t n = sf_write_short(f, pcm.data(), (sf_count_t)pcm.size());
    // The file is closed before the count check, so it is released on the failure path too.
    sf_close(f);
    if (n != (sf_count_t)pcm.size()) throw std::runtime_error("short write " + name);
    // A name is recorded only after a complete write. Every failure throws before reaching this
    // line.
    out.add(name);
}

// Rises linearly from 0 to 1 over attack seconds, then decays exponentially with time constant
// decay. At t = attack + decay it is about 0.37.
double env(double t, double attack, double decay) {
    return t < attack ? t / attack : std::exp(-(t - attack) / decay);
}

Buffer click() {
    Buffer b = silence(0.04);
    Lcg r(1);
    for (size_t i = 0; i < b.size(); ++i) {
        double t = (double)i / kRate;
        b[i] = (std::sin(2 * M_PI * 1900 * t) * 0.8 + r.signedUniform() * 0.3) * env(t, 0.001, 0.006);
    }
    normalise(b, 0.7);
    return b;
}

Buffer kick() {
    Buffer b = silence(0.16);
    Lcg r(2);
    double phase = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = (double)i / kRate;
        // Pitch starts at 200 Hz and falls toward 60 Hz with a 30 ms time constant.
        double f = 60 + 140 * std::exp(-t / 0.03);
        // Phase is accumulated rather than taken as f·t, so the waveform stays continuous while f
        // changes.
        phase += 2 * M_PI * f / kRate;
        b[i] = std::sin(phase) * env(t, 0.002, 0.05) + r.signedUniform() * 0.6 * env(t, 0.0005, 0.008);
    }
    lowpass(b, 3000);
    normalise(b, 0.9);
    return b;
}

// Each partial k gets amplitude 1/(1+k) and a shorter decay. With decay 0.18, the fourth partial
// (k=3) has amplitude 0.25 and decays over 0.18/2.8 ≈ 0.064 s. A brief noise strike is added on
// top.
Buffer metal(double seconds, std::initializer_list<double> partials, uint32_t seed, double decay) {
    Buffer b = silence(seconds);
    Lcg r(seed);
    int k = 0;
    for (double p : partials) {
        double amp = 1.0 / (1 + k), d = decay / (1 + 0.6 * k);
        for (size_t i = 0; i < b.size(); ++i) {
            double t = (double)i / kRate;
            b[i] += amp * std::sin(2 * M_PI * p * t) * env(t, 0.001, d);
        }
        ++k;
    }
    for (size_t i = 0; i < b.size(); ++i) b[i] += r.signedUniform() * 0.5 * env((double)i / kRate, 0.0005, 0.01);
    normalise(b, 0.85);
    return b;
}

Buffer fence() {
    Buffer b = silence(0.7);
    Lcg r(4);
    for (size_t i = 0; i < b.size(); ++i) {
        double t = (double)i / kRate;
        // rattle swings between 0 and 1 at 23 Hz, with its phase wobbled at 7 Hz. It gates both
        // the noise and the 740 Hz tone.
        double rattle = 0.5 + 0.5 * std::sin(2 * M_PI * 23 * t + 3 * std::sin(2 * M_PI * 7 * t));
        b[i] = r.signedUniform() * rattle * env(t, 0.002, 0.18);
        b[i] += 0.3 * std::sin(2 * M_PI * 740 * t) * env(t, 0.001, 0.1) * rattle;
    }
    // The two filters together keep roughly the 600–5000 Hz band.
    highpass(b, 600);
    lowpass(b, 5000);
    normalise(b, 0.8);
    return b;
}

Buffer stopBall() {
    Buffer b = silence(0.1);
    Lcg r(5);
    for (size_t i = 0; i < b.size(); ++i) {
        double t = (double)i / kRate;
        b[i] = (r.signedUniform() * 0.7 + std::sin(2 * M_PI * 110 * t)) * env(t, 0.001, 0.02);
    }
    lowpass(b, 900);
    normalise(b, 0.7);
    return b;
}

// A pea whistle: a high tone with a fast warble.
void whistleTone(Buffer& b, double start, double length, uint32_t seed) {
    Lcg r(seed);
    double phase = 0;
    // Start and length are in samples. The loop bound drops any part of the tone past the buffer
    // end.
    size_t i0 = (size_t)(start * kRate), n = (size_t)(length * kRate);
    for (size_t i = 0; i < n && i0 + i < b.size(); ++i) {
        double t = (double)i / kRate;
        double warble = std::sin(2 * M_PI * 32 * t);
        // Frequency warbles 32 times a second between 2630 and 2870 Hz.
        double f = 2750 + 120 * warble;
        phase += 2 * M_PI * f / kRate;
        // Gain reaches 1 after 15 ms and falls toward 0 over the final 30 ms, so each tone begins
        // and ends smoothly.
        double a = std::min(1.0, t / 0.015) * std::min(1.0, (length - t) / 0.03);
        // Adds rather than assigns, so tones placed in the same buffer mix. Loudness follows the
        // warble.
        b[i0 + i] += a * (0.75 + 0.25 * warble) * (std::sin(phase) + 0.2 * std::sin(2 * phase)) +
                     a * r.signedUniform() * 0.08;
    }
}

Buffer whistle() {
    Buffer b = silence(0.7);
    whistleTone(b, 0.0, 0.65, 6);
    normalise(b, 0.75);
    return b;
}

Buffer whistleEnd() {
    Buffer b = silence(2.2);
    // The three blasts span 0–0.3 s, 0.45–0.75 s and 0.9–2.1 s, all inside the 2.2 s buffer.
    whistleTone(b, 0.0, 0.3, 7);
    whistleTone(b, 0.45, 0.3, 8);
    whistleTone(b, 0.9, 1.2, 9);
    normalise(b, 0.75);
    return b;
}

// A crowd: many voices (a buzzy tone with vowel filtering and drifting pitch) over broadband murmur.
struct CrowdParams {
    // voiceLevel is divided by this count, so the total level does not grow with more voices.
    int voices;
    double seconds;
    // Each voice scales this by 0.75 + 0.5 times a random draw.
    double basePitch;
    double glide;       // pitch change over the sound (factor - 1)
    double murmur;      // noise level
    double voiceLevel;
    // One generator seeded here drives every random choice in crowd, including the murmur noise.
    uint32_t seed;
};

// loudness maps time in seconds to a gain. It is applied to the finished mix of voices and murmur.
Buffer crowd(const CrowdParams& p, const std::function<double(double)>& loudness) {
    Buffer b = silence(p.seconds);
    Lcg r(p.seed);
    for (int v = 0; v < p.voices; ++v) {
        double pitch = p.basePitch * (0.75 + 0.5 * r.uniform());
        double vib = 3 + 4 * r.uniform(), vibPh = r.uniform() * 6.28;
        double phase = r.uniform();
        // Voices begin at random times within the first quarter of the sound, or within the first
        // 5% when glide is non-zero. For a 2 s sound that means up to 0.1 s.
        double startT = r.uniform() * 0.25 * p.seconds * (p.glide != 0 ? 0.2 : 1.0);
        for (size_t i = 0; i < b.size(); ++i) {
            double t = (double)i / kRate;
            if (t < startT) continue;
            double u = t / p.seconds;
            // Pitch moves linearly from 1 to 1+glide times its start value, with ±1% vibrato. For
            // example, glide −0.35 ends at 65% of the starting pitch.
            double f = pitch * (1 + p.glide * u) * (1 + 0.01 * std::sin(2 * M_PI * vib * t + vibPh));
            phase += f / kRate;
            // Phase is counted in cycles and wrapped into [0,1), so 2·phase − 1 is a sawtooth from
            // −1 to 1.
            phase -= std::floor(phase);
            double saw = 2 * phase - 1;
            // Each voice fades in over 100 ms after its start time.
            b[i] += saw * p.voiceLevel / p.voices * std::min(1.0, (t - startT) / 0.1);
        }
    }
    lowpass(b, 1200);
    Buffer noise = silence(p.seconds);
    // Murmur is drawn after the voices from the same generator, so changing the voice count also
    // changes the noise.
    for (double& v : noise) v = r.signedUniform();
    lowpass(noise, 2500);
    highpass(noise, 250);
    for (size_t i = 0; i < b.size(); ++i) {
        double t = (double)i / kRate;
        b[i] = (b[i] + noise[i] * p.murmur) * loudness(t);
    }
    return b;
}

Buffer crowdLoop() {
    // Made longer than needed; the tail is cross-faded into the head so the loop has no seam.
    const double len = 8.0, overlap = 1.0;
    Buffer b = crowd({60, len + overlap, 180, 0, 1.0, 0.35, 10}, [](double t) {
        return 0.8 + 0.2 * std::sin(2 * M_PI * t / 4.5);
    });
    // At 22050 Hz, n is 176400 samples and o is 22050.
    size_t n = (size_t)(len * kRate), o = (size_t)(overlap * kRate);
    Buffer loop(b.begin(), b.begin() + n);
    for (size_t i = 0; i < o; ++i) {
        double w = (double)i / o;
        // At i=0 the head takes b[n], the sample that originally followed the loop's last sample
        // b[n−1]. Playback therefore continues seamlessly on wrap, then blends back to the head's
        // own signal by i=o.
        loop[i] = loop[i] * w + b[n + i] * (1 - w);
    }
    normalise(loop, 0.5);
    return loop;
}

Buffer drums() {
    // A quiet crowd bed at constant gain 0.35 sits under the hits.
    Buffer b = crowd({30, 4.0, 190, 0, 0.8, 0.2, 11}, [](double) { return 0.35; });
    Lcg r(12);
    const double beat = 0.5;
    // There are eight slots of 0.5 s each, filling the 4 s buffer.
    int pattern[8] = {1, 0, 1, 1, 1, 0, 1, 0};
    for (int k = 0; k < 8; ++k) {
        if (!pattern[k]) continue;
        size_t i0 = (size_t)(k * beat * kRate);
        double phase = 0;
        // Each hit lasts 0.35 s, sweeping from 125 Hz down toward 55 Hz. For example, slot 3
        // starts at sample 33075.
        for (size_t i = 0; i < (size_t)(0.35 * kRate) && i0 + i < b.size(); ++i) {
            double t = (double)i / kRate;
            double f = 55 + 70 * std::exp(-t / 0.04);
            phase += 2 * M_PI * f / kRate;
            b[i0 + i] += 1.2 * std::sin(phase) * env(t, 0.002, 0.12) + 0.3 * r.signedUniform() * env(t, 0.001, 0.01);
        }
    }
    normalise(b, 0.85);
    return b;
}

Buffer chant() {
    // Voices on a simple four-bar tune.
    Buffer b = silence(4.0);
    Lcg r(13);
    const double notes[] = {392, 392, 440, 392, 523, 494, 392, 392, 440, 392, 587, 523};
    const double dur = 4.0 / 12;
    for (int v = 0; v < 24; ++v) {
        // Each voice gets a small random detune and sings either at the written pitch or an octave
        // lower.
        double detune = 1 + 0.015 * r.signedUniform(), octave = r.uniform() < 0.6 ? 0.5 : 1.0;
        double phase = 0, delay = 0.03 * r.uniform();
        for (size_t i = 0; i < b.size(); ++i) {
            double t = (double)i / kRate - delay;
            if (t < 0) continue;
            // The index is capped at 11 so the last moments of the buffer cannot read past the
            // note table.
            int k = std::min(11, (int)(t / dur));
            double local = t - k * dur;
            double f = notes[k] * detune * octave;
            phase += f / kRate;
            phase -= std::floor(phase);
            // The attack is 40 ms. The release term never falls below 0.2, so notes stay joined
            // instead of stopping at 0.
            double a = std::min(1.0, local / 0.04) * std::min(1.0, (dur - local) / 0.05 + 0.2);
            b[i] += (2 * phase - 1) * a / 24;
        }
    }
    lowpass(b, 1400);
    // Broadband noise is added and then softened by the second low-pass filter.
    for (size_t i = 0; i < b.size(); ++i) b[i] += 0.12 * r.signedUniform();
    lowpass(b, 3000);
    fadeEdges(b, 0.05, 0.3);
    normalise(b, 0.8);
    return b;
}

void soundtrack(Output& out) {
    // 16 s at 120 bpm: bass, chords and drums, loopable (bars line up with the file end).
    const int rate = 44100;
    const double len = 16.0, beat = 0.5;
    // 16 s at 44100 Hz gives 705600 samples.
    std::vector<double> b((size_t)(len * rate), 0.0);
    const double roots[4] = {130.81, 110.0, 87.31, 98.0};  // C, A, F, G
    const int chordSteps[4][3] = {{0, 4, 7}, {0, 3, 7}, {0, 4, 7}, {0, 4, 7}};
    for (size_t i = 0; i < b.size(); ++i) {
        double t = (double)i / rate;
        // Each bar is 2 s (four 0.5 s beats). The 16 s cycle through the four chords twice, so the
        // file ends on a bar boundary.
        int bar = (int)(t / 2.0) % 4;
        double inBeat = std::fmod(t, beat);
        double root = roots[bar];
        // The bass sounds an octave below the root and retriggers on every beat.
        double bass = std::sin(2 * M_PI * root / 2 * t) * env(inBeat, 0.005, 0.25) * 0.5;
        double chord = 0;
        // Chord tones sit an octave above the root, using semitone steps: 0,4,7 for major, and
        // 0,3,7 for the A bar.
        for (int s : chordSteps[bar]) chord += std::sin(2 * M_PI * root * 2 * std::pow(2.0, s / 12.0) * t);
        chord *= 0.12 * (0.6 + 0.4 * std::sin(2 * M_PI * t / 2.0));
        int beatIndex = (int)(t / beat);
        double kickEnv = env(inBeat, 0.001, 0.06);
        // The kick falls on even beats only, once per second. Its pitch sweep restarts at each
        // beat.
        double kickV = (beatIndex % 2 == 0) ? std::sin(2 * M_PI * (50 + 90 * std::exp(-inBeat / 0.02)) * inBeat) * kickEnv : 0;
        double hat = hashNoise((int)i, 0, 99) * 2 - 1;
        // The hat envelope retriggers every quarter second.
        double hatV = hat * env(std::fmod(t, beat / 2), 0.0005, 0.015) * 0.15;
        double melodyNotes[8] = {523.25, 587.33, 659.25, 783.99, 659.25, 587.33, 523.25, 493.88};
        // The melody changes note every second and repeats its eight notes twice in 16 s.
        int mi = (int)(t / 1.0) % 8;
        double mel = std::sin(2 * M_PI * melodyNotes[mi] * t) * env(std::fmod(t, 1.0), 0.01, 0.35) * 0.18;
        b[i] = bass + chord + kickV * 0.6 + hatV + mel;
    }
    normalise(b, 0.8);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    std::string name = "soundtrack.mp3";
    // Checking the format first gives a clear error when the library build lacks MP3 support.
    if (!sf_format_check(&info)) throw std::runtime_error("libsndfile cannot write MP3 here");
    SNDFILE* f = sf_open(out.path(name).c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + out.path(name) + ": " + sf_strerror(nullptr));
    // Constant bit rate keeps the encoder's output the same from run to run.
    int mode = SF_BITRATE_MODE_CONSTANT;
    sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    double level = 0.5;
    sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    std::vector<short> pcm(b.size());
    // No clamping is needed here because normalise already limited the peak to 0.8.
    for (size_t i = 0; i < b.size(); ++i) pcm[i] = (short)std::lround(b[i] * 32767);
    sf_count_t n = sf_write_short(f, pcm.data(), (sf_count_t)pcm.size());
    sf_close(f);
    if (n != (sf_count_t)pcm.size()) throw std::runtime_error("short write " + name);
    out.add(name);
}

}  // namespace

// Writes each sound in turn. A throw from any write stops the remaining ones.
void generateSounds(Output& out) {
    writeWav(out, "Click.wav", click());
    writeWav(out, "Kick.wav", kick());
    writeWav(out, "Bounce.wav", metal(0.5, {520, 1310, 2240, 3400}, 3, 0.18));
    writeWav(out, "Pole.wav", metal(0.6, {330, 870, 1650, 2710}, 14, 0.25));
    writeWav(out, "Fence.wav", fence());
    writeWav(out, "Stop.wav", stopBall());
    writeWav(out, "Whistle.wav", whistle());
    writeWav(out, "WhistleEnd.wav", whistleEnd());
    {
        // Falling pitch (glide −0.35) with half-level murmur, swelling over 0.25 s.
        Buffer b = crowd({50, 2.0, 230, -0.35, 0.5, 1.0, 15}, [](double t) { return env(t, 0.25, 0.8); });
        fadeEdges(b, 0.01, 0.2);
        normalise(b, 0.8);
        writeWav(out, "CrowdAuuu.wav", b);
    }
    {
        Buffer b = crowd({50, 2.5, 200, 0.25, 1.0, 0.6, 16}, [](double t) { return 0.2 + 0.8 * std::min(1.0, t / 2.0); });
        fadeEdges(b, 0.05, 0.25);
        normalise(b, 0.8);
        writeWav(out, "CrowdExcite.wav", b);
    }
    {
        Buffer b = crowd({80, 4.0, 260, 0.1, 1.6, 1.0, 17}, [](double t) { return env(t, 0.3, 1.6); });
        fadeEdges(b, 0.01, 0.4);
        normalise(b, 0.9);
        writeWav(out, "CrowdGoal.wav", b);
    }
    writeWav(out, "CrowdSing.wav", chant());
    writeWav(out, "CrowdDrums.wav", drums());
    {
        Buffer b = crowd({12, 3.0, 300, 0.15, 0.4, 0.8, 18}, [](double t) { return env(t, 0.2, 1.2); });
        fadeEdges(b, 0.01, 0.3);
        normalise(b, 0.7);
        writeWav(out, "CrowdStreet.wav", b);
    }
    writeWav(out, "Crowd.wav", crowdLoop());
    // The soundtrack writes its own file and registers it with out itself.
    soundtrack(out);
}

}  // namespace content
