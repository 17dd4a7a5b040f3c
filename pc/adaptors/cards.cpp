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
    : source_(std::move(source)), clock_(clock), taken_(clock.now()) {}

uint8_t AdaptorCards::port_c() const {
    uint8_t v = latch_c_;
    if (control_word_ & kUpperCInput) v |= 0xF0;
    if (control_word_ & kLowerCInput) v |= 0x0F;
    return v;
}

void AdaptorCards::set_port_c(uint8_t latch) {
    uint8_t before = port_c();
    latch_c_ = latch;
    uint8_t after = port_c();
    if (!(after & kRun)) {
        wl_fifo_.clear();
    } else if ((before & kStrobe) && !(after & kStrobe) && !wl_fifo_.empty()) {
        port_a_ = wl_fifo_.front();
        wl_fifo_.pop_front();
    }
}

void AdaptorCards::deliver(uint8_t sample) {
    if (port_c() & kRun) {
        if (wl_fifo_.size() >= kFifoSamples)
            ++wl_lost_;
        else
            wl_fifo_.push_back(sample);
    }
    if (am_fifo_.size() + 2 > 2 * kFifoSamples) {
        ++am_lost_;
    } else {
        am_fifo_.push_back(static_cast<uint8_t>((previous_sample_ + sample + 1) / 2));
        am_fifo_.push_back(sample);
    }
    previous_sample_ = sample;
}

void AdaptorCards::catch_up() {
    uint64_t now = clock_.now();
    if (!source_ || ended_) {
        taken_ = std::max(taken_, now);
        return;
    }
    // A live source in real time is read as far as it has come; everything else is
    // read sample by sample up to the clock.
    bool wait = clock_.virtual_time() || !source_->live();
    bool locked = !(control_word_ & kLowerCInput) && (latch_c_ & kPhaseLock);
    while (taken_ < now) {
        uint8_t v = 0;
        apt::Pull p = source_->next(locked, wait, v);
        if (p == apt::Pull::NotYet) break;
        if (p == apt::Pull::End) {
            ended_ = true;
            taken_ = now;
            break;
        }
        ++taken_;
        deliver(v);
    }
}

void AdaptorCards::poll_empty(std::unique_lock<std::mutex>& lock) {
    bool tell = ended_ && !esc_sent_;
    if (tell) esc_sent_ = true;
    uint64_t next = std::max(taken_, clock_.now()) + 1;
    lock.unlock();
    if (tell) clock_.end_of_signal();
    clock_.idle_until(next);
    if (!clock_.virtual_time() || clock_.now() >= next) return;
    // Virtual time cannot move for a program that waits inside its interrupt handler (the
    // A&M handler waiting for the second byte of a pair). The card then runs one sample
    // ahead of the clock, so that the wait ends and nothing is lost; the clock catches up.
    lock.lock();
    if (!source_ || ended_ || taken_ >= next) return;
    uint8_t v = 0;
    bool locked = !(control_word_ & kLowerCInput) && (latch_c_ & kPhaseLock);
    apt::Pull p = source_->next(locked, true, v);
    if (p == apt::Pull::End) {
        ended_ = true;
        return;
    }
    if (p == apt::Pull::Sample) {
        ++taken_;
        deliver(v);
    }
}

uint8_t AdaptorCards::wavelock_in(int offset) {
    std::unique_lock lock(mutex_);
    catch_up();
    switch (offset) {
        case 0:
            reader_ = Reader::Wavelock;
            return port_a_;
        case 1: {
            bool ready = !wl_fifo_.empty();
            if (!ready) poll_empty(lock);
            return ready ? kWavelockReady : 0;
        }
        case 2:
            return port_c();
        default:
            return 0xFF;  // the control word cannot be read back
    }
}

void AdaptorCards::wavelock_out(int offset, uint8_t value) {
    std::lock_guard lock(mutex_);
    catch_up();
    if (offset == 2) {
        set_port_c(value);
    } else if (offset == 3) {
        if (value & kModeSet) {
            control_word_ = value;
            set_port_c(0);
        } else {
            int bit = (value >> 1) & 7;
            uint8_t mask = static_cast<uint8_t>(1u << bit);
            set_port_c((value & 1) ? (latch_c_ | mask) : (latch_c_ & ~mask));
        }
    }
}

uint8_t AdaptorCards::am_in(uint16_t port) {
    std::unique_lock lock(mutex_);
    catch_up();
    if (port == kAmData) {
        reader_ = Reader::Am;
        if (!am_fifo_.empty()) {
            am_last_ = am_fifo_.front();
            am_fifo_.pop_front();
        }
        return am_last_;
    }
    bool ready = !am_fifo_.empty();
    if (!ready) poll_empty(lock);
    return ready ? kAmReady : 0;
}

void AdaptorCards::am_out(uint16_t port, uint8_t value) {
    std::lock_guard lock(mutex_);
    catch_up();
    if (port == kAmStatus && value == 0) am_fifo_.clear();
}

uint64_t AdaptorCards::wavelock_lost() const {
    std::lock_guard lock(mutex_);
    return wl_lost_;
}

uint64_t AdaptorCards::am_lost() const {
    std::lock_guard lock(mutex_);
    return am_lost_;
}

uint64_t AdaptorCards::lost_samples() const {
    std::lock_guard lock(mutex_);
    switch (reader_) {
        case Reader::Wavelock:
            return wl_lost_;
        case Reader::Am:
            return am_lost_;
        default:
            return 0;
    }
}

}  // namespace pc
