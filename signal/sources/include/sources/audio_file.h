// Audio files through libsndfile, and the whole-recording path to adaptor samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/demod.h"

namespace apt {

// Reads the first channel of any file libsndfile understands, as floats in -1..1.
// On failure returns false and sets `error` to why (missing, unreadable, empty).
bool read_audio_file(const std::string& path, std::vector<float>& audio, int& rate,
                     std::string& error);

// Writes mono 16-bit PCM WAV.
bool write_wav_file(const std::string& path, const std::vector<float>& audio, int rate,
                    std::string& error);

// A whole recording as the adaptor's 4800 Hz samples: demodulation, then levels that
// follow the pass (no squelch: the samples as they are).
std::vector<uint8_t> recording_to_samples(const std::vector<float>& audio, int rate,
                                          DemodMode mode = DemodMode::Auto);

}  // namespace apt
