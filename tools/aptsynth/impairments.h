// What a receiver adds to a pass: the synthetic pass's audio with a tone in the band,
// clipping, silence or noise around it, a rise out of the noise at the start, a fade that
// comes back.
#pragma once

#include <string>
#include <vector>

#include "dsp/synth.h"

namespace aptsynth {

struct Impairments {
    double tone_hz = 0;      // a steady tone at this frequency (0: none) ...
    double tone_db = 0;      // ... this many dB against the subcarrier at white
    double clip_db = 0;      // gain before the audio is clipped at full scale (0: none)
    double silence_s = 0;    // seconds of silence before the pass
    double pad_s = 0;        // seconds of noise (the pass's) before and after it
    double rise_s = 0;       // the pass rises from 40 dB down over its first seconds
    double dip_db = 0;       // a fade this deep that comes back (0: none) ...
    double dip_at_s = 60;    // ... from this many seconds into the pass ...
    double dip_s = 4;        // ... down (straight in dB) over half of this, back over the rest
    bool any() const {
        return tone_hz > 0 || clip_db != 0 || silence_s > 0 || pad_s > 0 || rise_s > 0 ||
               dip_db > 0;
    }
};

// Takes "tone=HZ", "tonedb=DB", "clip=DB", "silence=S", "pad=S", "rise=S", "dip=DB",
// "dipat=S" and "diplen=S" out of a comma-separated option text, leaving the synthesiser's own options in it. False (and
// `error`) for a value that is not a number in range.
bool take_impairments(std::string& text, Impairments& imp, std::string& error);

// The pass as a receiver would record it at `rate`. With any impairment the noise is
// added over the whole recording (padding included), after the rise, the dip and the tone, and the
// clipping comes last, as a sound card's converter would do it.
std::vector<float> impaired_audio(const apt::SynthOptions& options, const Impairments& imp,
                                  int rate);

}  // namespace aptsynth
