#include "framework/audio/WBSoundDecoder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/audio/SoundFileReader.h"
#include "platform/audio/WavReader.h"
#include "platform/foundation/Log.h"

bool WBGetOpenALAudioData(const std::string& path, WBDecodedSound& out, std::string* error) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    bool direct = ext.empty() || ext == ".wav";
    auto sound = direct ? platform::readWavFile(path, error) : platform::decodeSoundFile16(path, error);
    if (!sound) return false;
    if (sound->data.empty()) {
        if (error) *error = "no sound data";
        return false;
    }
    out.format = AL_FORMAT_MONO8 + (sound->bitsPerSample == 16 ? 1 : 0) + (sound->channels == 2 ? 2 : 0);
    out.frequency = sound->sampleRate;
    out.data = std::move(sound->data);
    return true;
}

void WBReportUnreadableSound(const char* who, const std::string& path, const std::string& error) {
    static std::mutex lock;
    static std::set<std::string> reported;
    {
        std::lock_guard guard(lock);
        if (!reported.insert(path).second) return;
    }
    QNLog("%s: cannot read the sound %s: %s", who, path.c_str(), error.c_str());
}
