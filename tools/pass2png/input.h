// What pass2png reads: a recording (any file libsndfile reads), raw:PATH (an adaptor's
// unsigned 8-bit samples at 4800 a second), or a capture file (2400-sample lines), each
// brought to the 4800-a-second envelope the decoder works on.
#pragma once

#include <functional>
#include <string>

#include "pass2png/envelope.h"

namespace pass2png {

struct InputFacts {
    std::string path;  // the file itself (raw:PATH without raw:)
    std::string kind;  // "recording", "raw samples at 4800/s", "capture file"
    int rate = 0;      // a recording's sample rate
    double seconds = 0;
};

// Demodulates or copies `input` into `env`. `progress` is told the fraction done now and
// then. False, with `error` saying why, when nothing could be read.
bool read_input(const std::string& input, Envelope& env, InputFacts& facts,
                const std::function<void(double)>& progress, std::string& error);

// The detector's output of `n` samples of audio at `rate`, appended to `env` (finished).
// The audio is demodulated in pieces on several threads, as read_input() does; with
// `one_piece` by one detector from start to end (what the pieces are measured against).
bool envelope_of_audio(const float* audio, size_t n, int rate, Envelope& env, std::string& error,
                       bool one_piece = false);

}  // namespace pass2png
