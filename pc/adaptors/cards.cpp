#include <algorithm>

#include "pc/adaptor_cards.h"

namespace pc {
namespace {
constexpr uint8_t kStrobe = 0x80;     // port C bit 7, active low
constexpr uint8_t kRun = 0x40;        // port C bit 6
constexpr uint8_t kPhaseLock = 0x01;  // port C bit 0
constexpr uint8_t kModeSet = 0x80;    // control word bit 7 (else bit set/reset of port C)
constexpr uint8_t kUpperCInput = 0x08;
constexpr uint8_t kLowerCInput = 0x01;
constexpr uint8_t kWavelockReady = 0x40;
constexpr uint8_t kAmReady = 0x80;
}  // namespace

AdaptorCards::AdaptorCards(std::unique_ptr<apt::SampleSource> source, CardClock& clock)
    : source_(std::move(source)),
      clock_(clock),
      taken_(clock.now()),
      virtual_time_(clock.virtual_time()),
      stamp_(clock.time_stamp()) {}

// Inlined into the port C handler, the one write of the sampling loop.
[[gnu::always_inline]] inline void AdaptorCards::set_port_c(uint8_t latch) {
    uint8_t before = port_c();
    latch_c_ = latch;
    uint8_t after = port_c();
    if (!(after & kRun)) {
        if (before & kRun) metering_ = true;
        wl_fifo_.clear();
    } else if ((before & kStrobe) && !(after & kStrobe) && !wl_fifo_.empty()) {
        port_a_ = wl_fifo_.pop();
    }
}

void AdaptorCards::deliver(uint8_t sample) {
    if (used_ == Card::Wavelock) {
        if (!(port_c() & kRun)) return;
        if (wl_fifo_.room() == 0) {
            ++wl_lost_;
        } else {
            wl_fifo_.push(sample);
        }
    } else if (used_ == Card::Am) {
        if (am_fifo_.room() < 2) {
            ++am_lost_;
        } else {
            am_fifo_.push(sample);
            am_fifo_.push(sample);
        }
    }
}

void AdaptorCards::deliver(const uint8_t* samples, size_t n) {
    // As n single deliveries: the room only shrinks, so the first that fit are kept.
    if (used_ == Card::Wavelock) {
        if (!(port_c() & kRun)) return;
        const size_t k = std::min(n, wl_fifo_.room());
        wl_fifo_.push(samples, k);
        wl_lost_ += n - k;
    } else if (used_ == Card::Am) {
        const size_t k = std::min(n, am_fifo_.room() / 2);
        for (size_t i = 0; i < k; ++i) {
            am_fifo_.push(samples[i]);
            am_fifo_.push(samples[i]);
        }
        am_lost_ += n - k;
    }
}

void AdaptorCards::catch_up_slow() {
    if (stamp_) caught_up_at_ = *stamp_;
    uint64_t now = clock_.now();
    if (taken_ >= now) return;
    if (!source_ || ended_) {
        taken_ = std::max(taken_, now);
        return;
    }
    // A live source in real time is read as far as it has come; everything else is
    // read sample by sample up to the clock.
    bool wait = virtual_time_ || !source_->live();
    // A live source that had nothing more at this clock is asked again when the clock
    // moves: a handler's every port access would otherwise lock and read its clock.
    if (!wait && now == not_yet_at_) return;
    bool locked = !(control_word_ & kLowerCInput) && (latch_c_ & kPhaseLock);
    // A tick's worth at a time: nothing touches the FIFO's state while the card catches up.
    uint8_t block[512];
    while (taken_ < now) {
        apt::Pull p = apt::Pull::Sample;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(now - taken_, sizeof block));
        const size_t got = source_->read(locked, wait, block, want, p);
        taken_ += got;
        deliver(block, got);
        if (got) played_ = true;
        if (p == apt::Pull::NotYet) {
            not_yet_at_ = now;
            break;
        }
        if (p == apt::Pull::End && play_again()) continue;
        if (p == apt::Pull::End) {
            ended_ = true;
            taken_ = now;
            break;
        }
    }
}

void AdaptorCards::poll_empty() {
    bool tell = ended_ && !esc_sent_;
    if (tell) esc_sent_ = true;
    uint64_t next = std::max(taken_, clock_.now()) + 1;
    if (tell) clock_.end_of_signal();
    clock_.idle_until(next);
    if (!virtual_time_ || clock_.now() >= next) return;
    // Virtual time cannot move for a program that waits inside its interrupt handler (the
    // A&M handler waiting for the second byte of a pair). The card then runs one sample
    // ahead of the clock, so that the wait ends and nothing is lost; the clock catches up.
    if (!source_ || ended_ || taken_ >= next) return;
    uint8_t v = 0;
    bool locked = !(control_word_ & kLowerCInput) && (latch_c_ & kPhaseLock);
    apt::Pull p = source_->next(locked, true, v);
    if (p == apt::Pull::End && play_again()) p = source_->next(locked, true, v);
    if (p == apt::Pull::End) {
        ended_ = true;
        return;
    }
    if (p == apt::Pull::Sample) {
        played_ = true;
        ++taken_;
        deliver(v);
    }
}

// A level meter, which the operator ends with Esc, hears a recording over and over, as a
// receiver goes on sounding, rather than having the meter end by itself; a capture (its
// sync search and its sampling) gets the pass once. Only the meter throws the FIFO away
// (the run bit dropped) after the card was set up.
bool AdaptorCards::play_again() {
    if (!metering_ || !played_ || !clock_.operator_present() || !source_->rewind()) return false;
    played_ = false;
    return true;
}

void AdaptorCards::rewind() {
    // Whatever played before (a level meter, or nothing while the person looked around)
    // is behind us; the end of the signal may be met, and told, again.
    if (!source_ || !source_->rewind()) return;
    ended_ = false;
    esc_sent_ = false;
    taken_ = std::max(taken_, clock_.now());
    not_yet_at_ = ~uint64_t{0};
    wl_fifo_.clear();
    am_fifo_.clear();
}

// The general paths stay calls, out of the fast handlers' way.
[[gnu::noinline]] uint8_t AdaptorCards::wavelock_in(int offset) {
    use(Card::Wavelock);
    switch (offset) {
        case 0:
            return port_a_;
        case 1: {
            bool ready = !wl_fifo_.empty();
            if (!ready) poll_empty();
            return ready ? kWavelockReady : 0;
        }
        case 2:
            return port_c();
        default:
            return 0xFF;  // the control word cannot be read back
    }
}

[[gnu::noinline]] void AdaptorCards::wavelock_out(int offset, uint8_t value) {
    use(Card::Wavelock);
    if (offset == 2) {
        set_port_c(value);
    } else if (offset == 3) {
        if (value & kModeSet) {
            control_word_ = value;
            c_float_ = static_cast<uint8_t>(((value & kUpperCInput) ? 0xF0 : 0) |
                                            ((value & kLowerCInput) ? 0x0F : 0));
            set_port_c(0);
            metering_ = false;
            rewind();
            // What overflowed before, while nobody read the card, is not the run's
            // to answer for.
            wl_lost_ = am_lost_ = 0;
            dropped_before_ = source_dropped();
        } else {
            int bit = (value >> 1) & 7;
            uint8_t mask = static_cast<uint8_t>(1u << bit);
            set_port_c((value & 1) ? (latch_c_ | mask) : (latch_c_ & ~mask));
        }
    }
}

uint8_t AdaptorCards::am_in(uint16_t port) {
    use(Card::Am);
    if (port == kAmData) {
        if (!am_fifo_.empty()) am_last_ = am_fifo_.pop();
        return am_last_;
    }
    bool ready = !am_fifo_.empty();
    if (!ready) poll_empty();
    return ready ? kAmReady : 0;
}

void AdaptorCards::am_out(uint16_t port, uint8_t value) {
    use(Card::Am);
    if (port == kAmStatus && value == 0) am_fifo_.clear();
}

uint8_t AdaptorCards::port_read(void* cards, uint16_t port) {
    auto* c = static_cast<AdaptorCards*>(cards);
    if (port == kAmData || port == kAmStatus) return c->am_in(port);
    return c->wavelock_in(port - c->wavelock_base_);
}

void AdaptorCards::port_write(void* cards, uint16_t port, uint8_t value) {
    auto* c = static_cast<AdaptorCards*>(cards);
    if (port == kAmData || port == kAmStatus) {
        c->am_out(port, value);
    } else {
        c->wavelock_out(port - c->wavelock_base_, value);
    }
}

// The polled ports' own handlers; every other access goes through the dispatch. Between
// two moves of time (most accesses) each is a few instructions and a return; otherwise
// the general path brings the FIFO up to date first.
uint8_t AdaptorCards::wavelock_data(void* cards, uint16_t) {
    auto* c = static_cast<AdaptorCards*>(cards);
    if (c->stale()) return c->wavelock_in(0);
    c->used_ = Card::Wavelock;
    return c->port_a_;
}

uint8_t AdaptorCards::wavelock_status(void* cards, uint16_t) {
    auto* c = static_cast<AdaptorCards*>(cards);
    if (c->stale() || c->wl_fifo_.empty()) return c->wavelock_in(1);
    c->used_ = Card::Wavelock;
    return kWavelockReady;
}

void AdaptorCards::wavelock_c(void* cards, uint16_t, uint8_t value) {
    auto* c = static_cast<AdaptorCards*>(cards);
    if (c->stale()) return c->wavelock_out(2, value);
    c->used_ = Card::Wavelock;
    c->set_port_c(value);
}

uint8_t AdaptorCards::am_read(void* cards, uint16_t port) {
    return static_cast<AdaptorCards*>(cards)->am_in(port);
}

AdaptorCards::PortFns AdaptorCards::wavelock_port(int offset) {
    switch (offset) {
        case 0:
            return {wavelock_data, port_write};
        case 1:
            return {wavelock_status, port_write};
        case 2:
            return {port_read, wavelock_c};
        default:
            return {port_read, port_write};
    }
}

AdaptorCards::PortFns AdaptorCards::am_port(uint16_t) {
    return {am_read, port_write};
}

uint64_t AdaptorCards::wavelock_lost() const {
    return wl_lost_;
}

uint64_t AdaptorCards::am_lost() const {
    return am_lost_;
}

apt::SourceStatus AdaptorCards::source_status() const {
    return source_ ? source_->status() : apt::SourceStatus{};
}

uint64_t AdaptorCards::source_dropped() const {
    return source_ ? source_->status().dropped : 0;
}

uint64_t AdaptorCards::lost_samples() const {
    // What the source dropped before it came to the card is lost to the run as well.
    const uint64_t dropped = source_dropped() - dropped_before_;
    switch (used_) {
        case Card::Wavelock:
            return wl_lost_ + dropped;
        case Card::Am:
            return am_lost_ + dropped;
        default:
            return dropped;
    }
}

}  // namespace pc
