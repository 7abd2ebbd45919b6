#pragma once
// A sound file turned into what an OpenAL buffer takes.
#include <AL/al.h>

#include <cstdint>
#include <string>
#include <vector>

struct WBDecodedSound {
    std::vector<uint8_t> data;
    ALenum format = 0;
    ALsizei frequency = 0;
};

// Every file is read by what it holds, whatever its name (a ".wav" file as any other), into 16-bit
// PCM of 1 or 2 channels: the samples the same file gives as music. NO when there is no data;
// `error` (optional) then says why.
bool WBGetOpenALAudioData(const std::string& path, WBDecodedSound& out, std::string* error = nullptr);

// Logs "<who>: cannot read the sound <path>: <error>" the first time a path fails in this process, so
// a sound that is asked for again and again is reported once.
void WBReportUnreadableSound(const char* who, const std::string& path, const std::string& error);
