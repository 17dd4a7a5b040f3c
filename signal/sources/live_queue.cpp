#include "live_queue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace apt {

namespace {

class SteadyClock final : public LiveClock {
  public:
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace

LiveClock& steady_live_clock() {
    // Never destroyed: a pipe's reader is left to end with the process, and may still be
    // feeding its queue while the program's statics go.
    static SteadyClock* const clock = new SteadyClock;
    return *clock;
}

void LivePacing::delivered(uint64_t count, double now) {
    if (count == 0) return;
    delivered_ += count;
    const double from = std::max(now, release_end_);
    releasing_.push_back({from, count});
    release_end_ = from + static_cast<double>(count) / kSampleRate;
}

void LivePacing::removed(size_t n) {
    removed_ += n;
}

void LivePacing::dropped(size_t n, double now) {
    removed_ += n;
    if (removed_ <= due_by(now)) return;
    // All that stays is not yet due. It was due back to back after the dropped samples
    // (only a delivery that came after the one before was through starts a gap, and that
    // one is due already), so it comes out from now as one stretch.
    const uint64_t left = delivered_ - removed_;
    releasing_.clear();
    released_ = removed_;
    releasing_.push_back({now, left});
    release_end_ = now + static_cast<double>(left) / kSampleRate;
}

uint64_t LivePacing::due_by(double now) {
    auto end_of = [](const Delivery& d) { return d.from + static_cast<double>(d.count) / kSampleRate; };
    while (!releasing_.empty() && now >= end_of(releasing_.front())) {
        released_ += releasing_.front().count;
        releasing_.pop_front();
    }
    uint64_t upto = released_;
    // Only the first delivery still coming can be partly due: the next starts after it.
    if (!releasing_.empty() && now > releasing_.front().from)
        upto += std::min<uint64_t>(
            releasing_.front().count,
            static_cast<uint64_t>((now - releasing_.front().from) * kSampleRate));
    return upto;
}

size_t LivePacing::due(size_t queued, double now) {
    const uint64_t upto = due_by(now);
    return static_cast<size_t>(std::min<uint64_t>(queued, upto - std::min(upto, removed_)));
}

LiveQueue::LiveQueue(double rate, bool hold_back, std::string name, LiveClock& clock)
    : clock_(clock),
      hold_back_(hold_back),
      name_(name),
      demod_(rate),
      squelch_(std::move(name), hold_back ? kLookBack : 0),
      pass_levels_(DemodMode::Auto, hold_back ? PassLevels::kLevelSpan : 2) {}

void LiveQueue::removed_front(size_t n) {
    pacing_.removed(n);
    due_known_ -= std::min(due_known_, n);
}

void LiveQueue::feed(const float* audio, size_t n) {
    envelope_.clear();
    quadrature_.clear();
    levels_.clear();
    demod_.process(audio, n, envelope_, quadrature_);
    pass_levels_.push(envelope_.data(), quadrature_.data(), envelope_.size(), graded_);
    squelch_.process(envelope_, quadrature_);
    take_decisions();
    gate();
    tracker_.push(levels_.data(), levels_.size());
    std::unique_lock lock(mutex_);
    heard_ = squelch_.open();
    period_ = tracker_.period();
    // A source that outruns the adaptor's clock for a minute has nobody reading it.
    constexpr size_t kMaxBacklog = 60 * kSampleRate;
    if (hold_back_) room_.wait(lock, [&] { return samples_.size() < kMaxBacklog; });
    put();
    if (!hold_back_ && samples_.size() > kMaxBacklog) {
        size_t drop = samples_.size() - kMaxBacklog;
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<long>(drop));
        pacing_.dropped(drop, clock_.now());
        due_known_ -= std::min(due_known_, drop);
        // Counted with the card's losses; the person is told once why.
        if (dropped_ == 0)
            std::fprintf(stderr,
                         "station: %s: the audio comes faster than it plays; what is more than "
                         "a minute ahead is dropped (a recording piped at full speed needs "
                         "STATION_SPEED=max)\n",
                         name_.c_str());
        dropped_ += drop;
    }
    ready_.notify_all();
}

void LiveQueue::take_decisions() {
    for (const auto& d : squelch_.segments()) decisions_.push_back(d);
}

// The levels as far as the squelch has decided on them: what it lets through, and the
// quiet level for the rest.
void LiveQueue::gate() {
    size_t at = 0;
    while (!decisions_.empty() && at < graded_.size()) {
        auto& [n, heard] = decisions_.front();
        const size_t k = std::min(n, graded_.size() - at);
        if (heard)
            levels_.insert(levels_.end(), graded_.begin() + static_cast<long>(at),
                           graded_.begin() + static_cast<long>(at + k));
        else
            levels_.insert(levels_.end(), k, 0);
        at += k;
        n -= k;
        if (n == 0) decisions_.pop_front();
    }
    graded_.erase(graded_.begin(), graded_.begin() + static_cast<long>(at));
}

// Adds the levels to the queue (under mutex).
void LiveQueue::put() {
    samples_.insert(samples_.end(), levels_.begin(), levels_.end());
    if (!hold_back_) pacing_.delivered(levels_.size(), clock_.now());
}

void LiveQueue::finish() {
    envelope_.clear();
    quadrature_.clear();
    levels_.clear();
    demod_.flush(envelope_, quadrature_);
    pass_levels_.push(envelope_.data(), quadrature_.data(), envelope_.size(), graded_);
    pass_levels_.finish(graded_);
    squelch_.process(envelope_, quadrature_);
    take_decisions();
    squelch_.finish(envelope_, quadrature_);
    take_decisions();
    gate();
    std::lock_guard lock(mutex_);
    put();
    ended_ = true;
    ready_.notify_all();
}

Pull LiveQueue::take(bool locked, bool wait, uint8_t& out) {
    std::unique_lock lock(mutex_);
    // Between two samples a locked reader needs the second as well.
    size_t need = locked && card_clock_.between() ? 2 : 1;
    if (wait) {
        for (;;) {
            if (samples_.size() >= need || ended_) break;
            if (give_up_ && give_up_()) return Pull::NotYet;
            ready_.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    if (samples_.size() < need && !(ended_ && !samples_.empty()))
        return ended_ ? Pull::End : Pull::NotYet;
    // A reader that waits takes what is there; one on the real clock, what is due.
    if (!wait) {
        const size_t want = std::min(need, samples_.size());
        if (due_known_ < want)
            due_known_ = hold_back_ ? samples_.size() : pacing_.due(samples_.size(), clock_.now());
        if (due_known_ < want) return Pull::NotYet;
    }
    if (!locked) was_locked_ = false;
    ++taken_;
    if (!locked || samples_.size() < 2) {
        out = samples_.front();
        samples_.pop_front();
        removed_front(1);
        card_clock_.reset();
        room_.notify_all();
        return Pull::Sample;
    }
    out = card_clock_.sample(samples_[0], samples_[1], true);
    // The card's loop starts anew whenever its lock is switched on, from the period the
    // audio side has measured so far.
    if (!was_locked_) card_clock_.restart(period_);
    was_locked_ = true;
    card_clock_.lock().guess_period(period_);
    const size_t whole = std::min(card_clock_.clock(out), samples_.size());
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<long>(whole));
    removed_front(whole);
    room_.notify_all();
    return Pull::Sample;
}

SourceStatus LiveQueue::status() {
    std::lock_guard lock(mutex_);
    return {taken_, 0, heard_ ? Squelch::Open : Squelch::Closed, dropped_};
}

}  // namespace apt
