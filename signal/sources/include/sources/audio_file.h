// Audio files through libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace apt {

// Reads the first channel of any file libsndfile understands, as floats in -1..1.
// On failure returns false and sets `error` to why (missing, unreadable, empty).
bool read_audio_file(const std::string& path, std::vector<float>& audio, int& rate,
                     std::string& error);

// Writes mono 16-bit PCM WAV.
bool write_wav_file(const std::string& path, const std::vector<float>& audio, int rate,
                    std::string& error);

}  // namespace apt
