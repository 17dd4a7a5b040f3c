// The queue between a live source's audio side (a pipe's reader, a sound card's callback)
// and the adaptor that reads it, with the pacing of what it hands out.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/apt.h"
#include "dsp/demod.h"
#include "dsp/pass_levels.h"
#include "dsp/line_lock.h"
#include "dsp/line_rate.h"
#include "dsp/squelch.h"
#include "sources/source.h"

namespace apt {

// The clock a live queue paces by, in seconds from any start; tests give one of their own.
class LiveClock {
  public:
    virtual ~LiveClock() = default;
    virtual double now() = 0;
};
// The machine's steady clock.
LiveClock& steady_live_clock();

// In real time the samples are handed out no faster than the adaptor's rate, each
// delivery from when it came or when the one before it is through: a burst (the level
// control's first line, a feed letting out what piled up in a stall) would overflow the
// card's FIFO all at once, and a line the sync was found in would lose its end.
class LivePacing {
  public:
    // `count` samples came at `now`.
    void delivered(uint64_t count, double now);
    // `n` samples were taken out of the queue's front.
    void removed(size_t n);
    // `n` samples were dropped from the queue's front at `now`: those of them not yet due
    // leave the schedule, and what stays comes out from `now` on.
    void dropped(size_t n, double now);
    // How many of the `queued` samples at the front are due by `now`. At the end of the
    // source too: what it left is handed out at the same pace.
    size_t due(size_t queued, double now);

  private:
    // Samples ever due by `now`, the deliveries wholly due let go.
    uint64_t due_by(double now);

    struct Delivery {
        double from;  // when its first sample is due
        uint64_t count;
    };
    std::deque<Delivery> releasing_;  // deliveries not yet wholly due, in order
    double release_end_ = 0;          // when the last sample put in is due
    uint64_t released_ = 0;           // samples of deliveries wholly due
    uint64_t removed_ = 0;            // samples ever taken out or dropped
    uint64_t delivered_ = 0;          // samples ever put in
};

// Samples handed from the audio side to the adaptor: the audio is demodulated, levelled as
// a recording's is (with its weak-pass filter) and squelched as it comes (feed(), on the
// audio side's thread), and taken by the card (take(), on the program's thread). The
// levels wait for two lines after each (in virtual time four, as a recording's), the
// squelch for four: side by side, so the card hears the signal those four lines (two
// seconds) late. The mutex and the two condition variables are what
// those two threads share.
class LiveQueue {
  public:
    // `hold_back` (virtual time): the audio side waits while the backlog is full instead
    // of dropping it, and every sample is due as soon as it is there. `name`: the source,
    // for the squelch's message.
    LiveQueue(double rate, bool hold_back, std::string name, LiveClock& clock = steady_live_clock());

    // The audio side: n more samples of audio, and its end.
    void feed(const float* audio, size_t n);
    void finish();

    // The card's side, as SampleSource::next().
    Pull take(bool locked, bool wait, uint8_t& out);
    SourceStatus status();
    // A take() that waits asks `stop` a few times a second and answers NotYet once it
    // says true (SampleSource::give_up_waits_when).
    void give_up_waits_when(bool (*stop)()) { give_up_ = stop; }

  private:
    void take_decisions();
    void gate();
    void put();
    void removed_front(size_t n);

    LiveClock& clock_;
    const bool hold_back_;
    const std::string name_;
    bool (*give_up_)() = nullptr;  // the card's side

    // A reader that waits (virtual time) takes a burst: the squelch may then let through
    // the lines of a pass from before it opened, up to half a minute of them.
    static constexpr size_t kLookBack = 60;

    // The audio side's own.
    Demodulator demod_;
    StreamSquelch squelch_;
    PassLevels pass_levels_;
    LineRateTracker tracker_;
    std::vector<float> envelope_, quadrature_;
    std::vector<uint8_t> graded_;  // levels not yet squelched
    std::deque<std::pair<size_t, bool>> decisions_;  // the squelch's, not yet applied
    std::vector<uint8_t> levels_;

    // Shared by the two sides, under mutex_.
    std::mutex mutex_;
    std::condition_variable ready_;  // the card waits for samples (virtual time)
    std::condition_variable room_;   // the audio side waits for room (virtual time)
    std::deque<uint8_t> samples_;
    bool ended_ = false;
    bool heard_ = false;            // the squelch is open
    double period_ = kLineSamples;  // the tracker's latest estimate
    uint64_t taken_ = 0;            // samples handed to the reader
    uint64_t dropped_ = 0;          // samples dropped from a backlog over a minute
    LivePacing pacing_;

    // The card's side: its clock while it is locked, and what it knows is due.
    LockedReader card_clock_;
    bool was_locked_ = false;
    // Samples known to be due at the last look, less those taken since: still due, so the
    // clock is read again only when they run out, not for every sample.
    size_t due_known_ = 0;
};

}  // namespace apt
