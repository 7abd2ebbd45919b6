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

// "wav" files (any case) and files without an extension are read directly: 8/16-bit PCM, 1 or 2
// channels, else nothing. Every other file is converted to 16-bit PCM. NO when there is no data.
bool WBGetOpenALAudioData(const std::string& path, WBDecodedSound& out);
