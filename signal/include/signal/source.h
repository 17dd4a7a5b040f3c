// Where the adaptor cards' samples come from, chosen by the STATION_SIGNAL setting:
//   synth[:noaa|:meteor][,options]  a synthetic pass (see synth.h for the options)
//   PATH                            an audio file, anything libsndfile reads, >= 8 kHz
//   raw:PATH                        unsigned 8-bit samples at 4800 per second, as stored
//   pipe:RATE                       signed 16-bit little-endian mono PCM on standard input
//   audio, audio:DEVICE             a sound card's capture (real time only: the caller
//                                   refuses it in virtual time before opening it)
//   none                            a silent card
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace apt {

enum class Pull { Sample, NotYet, End };

// A stream of adaptor samples (unsigned 8-bit, 4800 per second of the adaptor's clock).
class SampleSource {
  public:
    virtual ~SampleSource() = default;
    // The next sample. `line_locked`: the adaptor's clock follows the signal's line rate
    // (a phase-locked card), so a source's clock drift is taken out. `wait`: a live source
    // that has nothing yet blocks until it has (virtual time) instead of answering NotYet.
    virtual Pull next(bool line_locked, bool wait, uint8_t& out) = 0;
    // Up to `n` samples at once, exactly as that many calls of next() would give them:
    // returns how many came and sets `stop` to what ended the run short (Sample when all
    // n came). The card takes a tick's worth at a time, so a source should not pay a
    // call per sample.
    virtual size_t read(bool line_locked, bool wait, uint8_t* out, size_t n, Pull& stop);
    // True for sources that run on their own clock (pipe, sound card).
    virtual bool live() const { return false; }
};

// Opens the source a STATION_SIGNAL value names; nullptr for "none" as well as for an
// error, told apart by `error` (empty for "none"). Whole files are demodulated here.
// `virtual_time`: the machine's clock moves only as programs idle, so a pipe is read no
// faster than it is used (in real time a reader that falls behind drops the oldest audio).
std::unique_ptr<SampleSource> open_source(std::string_view setting, std::string& error,
                                          bool virtual_time = false);

// A finished stream of samples at 4800 per second. `line_periods[k]` is the length in
// these samples of line k as a phase-locked clock follows it (none: 2400, the stream already
// follows the line rate); a line-locked read steps through line k at line_periods[k] / 2400
// per sample, an unlocked read one sample at a time.
std::unique_ptr<SampleSource> make_buffer_source(std::vector<uint8_t> samples,
                                                 std::vector<float> line_periods = {});

struct SynthOptions;
std::unique_ptr<SampleSource> make_synth_source(const SynthOptions& options);

}  // namespace apt
