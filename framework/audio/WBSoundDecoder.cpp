#include "framework/audio/WBSoundDecoder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/audio/SoundFileReader.h"
#include "platform/audio/WavReader.h"

bool WBGetOpenALAudioData(const std::string& path, WBDecodedSound& out) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    bool direct = ext.empty() || ext == ".wav";
    auto sound = direct ? platform::readWavFile(path) : platform::decodeSoundFile16(path);
    if (!sound || sound->data.empty()) return false;
    out.format = AL_FORMAT_MONO8 + (sound->bitsPerSample == 16 ? 1 : 0) + (sound->channels == 2 ? 2 : 0);
    out.frequency = sound->sampleRate;
    out.data = std::move(sound->data);
    return true;
}
