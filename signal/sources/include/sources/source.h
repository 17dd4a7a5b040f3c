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

// Where a source stands. Squelch: Unknown for sources that have none (synth, raw replay).
enum class Squelch { Unknown, Open, Closed };
struct SourceStatus {
    uint64_t position = 0;  // samples played (4800 a second) since the start or a rewind
    uint64_t length = 0;    // samples in the whole pass; 0 when not known (a stream)
    Squelch squelch = Squelch::Unknown;
    uint64_t dropped = 0;   // samples the source itself dropped (a backlog nobody read)
};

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
    // A live source that blocks in a `wait` asks `stop` a few times a second and gives up,
    // answering NotYet, once it says true: a program told to stop is not held by a pipe
    // that stalls. Other sources never block.
    virtual void give_up_waits_when(bool (*stop)()) { (void)stop; }
    // Back to the start of the pass, for a recording or a stored capture: the card is set
    // up for a run, and a run gets the whole pass. False (nothing changes) for a source
    // that has no start to go back to (synth, pipe, sound card).
    virtual bool rewind() { return false; }
    // What the source has to say about itself, for the window's title.
    virtual SourceStatus status() const { return {}; }
};

// Opens the source a STATION_SIGNAL value names; nullptr for "none" as well as for an
// error, told apart by `error` (empty for "none"). Whole files are demodulated here.
// `virtual_time`: the machine's clock moves only as programs idle, so a pipe is read no
// faster than it is used (in real time a reader that falls behind drops the oldest audio).
std::unique_ptr<SampleSource> open_source(std::string_view setting, std::string& error,
                                          bool virtual_time = false);

// A finished stream of samples at 4800 per second. An unlocked read takes one sample at a
// time. With `lock_period` (the stream's line length in its samples, as first guessed) a
// line-locked read steps through the stream as a phase-locked card's clock does (LineLock,
// demod.h); without it (0) the stream already follows the line rate and every read is one
// sample.
std::unique_ptr<SampleSource> make_buffer_source(std::vector<uint8_t> samples,
                                                 double lock_period = 0,
                                                 Squelch squelch = Squelch::Unknown);

struct SynthOptions;
std::unique_ptr<SampleSource> make_synth_source(const SynthOptions& options);

}  // namespace apt
