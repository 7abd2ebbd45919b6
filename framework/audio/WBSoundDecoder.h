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

// "wav" files (any case) and files without an extension are read directly: 8/16-bit PCM or 32/64-bit
// float (made 16-bit), 1 or 2 channels, else nothing. Every other file is converted to 16-bit PCM. NO
// when there is no data; `error` (optional) then says why.
bool WBGetOpenALAudioData(const std::string& path, WBDecodedSound& out, std::string* error = nullptr);

// Logs "<who>: cannot read the sound <path>: <error>" the first time a path fails in this process, so
// a sound that is asked for again and again is reported once.
void WBReportUnreadableSound(const char* who, const std::string& path, const std::string& error);
