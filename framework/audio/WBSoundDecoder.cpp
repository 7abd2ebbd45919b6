/*
 * Decodes sound files to 16-bit sample data for OpenAL and logs each unreadable path only once.
 */
#include "framework/audio/WBSoundDecoder.h"

#include <mutex>
#include <set>

#include "platform/audio/SoundFileReader.h"
#include "platform/foundation/Log.h"

bool WBGetOpenALAudioData(const std::string& path, WBDecodedSound& out, std::string* error) {
    auto sound = platform::decodeSoundFile16(path, error);
    if (!sound) return false;
    if (sound->data.empty()) {
        if (error) *error = "no sound data";
        return false;
    }
    // Two channels map to stereo. Any other channel count, including more than two, is labelled
    // mono.
    out.format = sound->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    out.frequency = sound->sampleRate;
    out.data = std::move(sound->data);
    return true;
}

void WBReportUnreadableSound(const char* who, const std::string& path, const std::string& error) {
    static std::mutex lock;
    static std::set<std::string> reported;
    {
        std::lock_guard guard(lock);
        // The insert fails for a path already reported, so repeats return before logging. The log
        // call itself runs outside the lock.
        if (!reported.insert(path).second) return;
    }
    QNLog("%s: cannot read the sound %s: %s", who, path.c_str(), error.c_str());
}
