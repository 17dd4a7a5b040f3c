#include "capture/sampling.h"

#include "capture/histogram_file.h"
#include "pc/cpu.h"
#include "pc/ports.h"

SamplingSetup sampling_setup;
SampleRing sample_ring;

int16_t check_armed = -1;
uint8_t check_votes = 0;
uint8_t phase_votes = 8;
std::atomic<int16_t> phase_voted{0};
int16_t phase_nudge_enabled = 0;

namespace {

pc::InterruptHandler saved_tick_vector = nullptr;
bool saved_tick_vector_valid = false;

// Set when a store filled the ring; every store while it stays set overwrites a sample
// the foreground has not taken. Cleared when the foreground takes a line.
std::atomic<bool> ring_full{false};
std::atomic<uint32_t> ring_lost{0};

// A&M pairs: the wait for the second byte is bounded so a card that stops mid-pair
// cannot hold the machine inside the interrupt; the half pair is dropped.
constexpr int kAmPairPolls = 100000;

enum class Store { stored, discarded, ring_full };

// Applies the in-handler correction, counts and stores one sample.
Store store_sample(uint8_t sample) {
    uint16_t wp = sample_ring.write_pos.load(std::memory_order_relaxed);
    switch (sampling_setup.correction) {
        case PhaseCorrection::one_shot_check:
            if (check_armed == 0) {
                if (wp == 2192) {
                    if (sample >= 128) {
                        check_armed = -1;
                        check_votes = 8;
                        ++wp;
                    }
                } else if (wp == 2200) {
                    check_armed = -1;
                    if (sample < 128) {
                        if (--check_votes == 0) check_votes = 8;
                        return Store::discarded;
                    }
                    if (++check_votes != 16) return Store::discarded;
                    check_votes = 8;
                    ++wp;
                }
            }
            break;
        case PhaseCorrection::phase_nudge:
            if (phase_nudge_enabled && wp == 16 && phase_voted.load() == 0) {
                phase_voted.store(1);
                if (sample > 128) {
                    if (++phase_votes == 16) {
                        phase_votes = 8;
                        --wp;
                    }
                } else {
                    if (--phase_votes == 0) {
                        phase_votes = 8;
                        ++wp;
                    }
                }
            }
            break;
        case PhaseCorrection::none:
            break;
    }
    ++histogram.counts[sample];
    if (ring_full.load(std::memory_order_relaxed)) ring_lost.fetch_add(1);
    sample_ring.bytes[wp] = sample;
    if (++wp >= sample_ring.ring_size) wp = 0;
    sample_ring.write_pos.store(wp, std::memory_order_release);
    if (wp == sample_ring.read_pos.load(std::memory_order_acquire)) {
        ring_full.store(true);
        return Store::ring_full;
    }
    return Store::stored;
}

}  // namespace

AdaptorPorts adaptor_ports(uint16_t base_addr) {
    return {base_addr, uint16_t(base_addr + 1), uint16_t(base_addr + 2), uint16_t(base_addr + 3)};
}

uint32_t ring_lost_samples() {
    return ring_lost.load();
}
void reset_ring_loss() {
    ring_lost.store(0);
    ring_full.store(false);
}

void setup_adaptor(const AdaptorPorts& ports) {
    outp(ports.control_word, kControlWord);
    outp(ports.control, control_reset);
}

void save_tick_vector() {
    saved_tick_vector = get_vector(kTimerTickVector);
    saved_tick_vector_valid = true;
}

void install_sampling_handler() {
    static const pc::InterruptHandler handlers[2] = {sampling_handler_wavelock,
                                                     sampling_handler_am_designs};
    int16_t type = sampling_setup.interface_type == kAmDesigns ? kAmDesigns : kWavelock;
    set_vector(kTimerTickVector, handlers[type]);
}

void remove_sampling_handler() {
    if (saved_tick_vector_valid) set_vector(kTimerTickVector, saved_tick_vector);
}

void sampling_handler_wavelock() {
    const AdaptorPorts& p = sampling_setup.ports;
    uint16_t taken = 0;
    while (taken < sampling_setup.max_per_tick) {
        outp(p.control, sampling_setup.control_idle);
        if ((inp(p.status) & kWavelockReady) == 0) return;
        outp(p.control, sampling_setup.control_strobe);
        uint8_t sample = inp(p.data);
        outp(p.control, sampling_setup.control_idle);
        Store result = store_sample(sample);
        if (result == Store::discarded) continue;  // not counted against max_per_tick
        ++taken;
        if (result == Store::ring_full) return;
    }
}

void sampling_handler_am_designs() {
    uint16_t taken = 0;
    while (taken < sampling_setup.max_per_tick) {
        if ((inp(kAmStatus) & kAmReady) == 0) return;
        (void)inp(kAmData);
        int polls = 0;
        while ((inp(kAmStatus) & kAmReady) == 0) {
            if (++polls == kAmPairPolls) return;
        }
        uint8_t sample = inp(kAmData);
        Store result = store_sample(sample);
        if (result == Store::discarded) continue;
        ++taken;
        if (result == Store::ring_full) return;
    }
}

bool scan_line_ready() {
    uint16_t wp = sample_ring.write_pos.load(std::memory_order_acquire);
    uint16_t rp = sample_ring.read_pos.load(std::memory_order_relaxed);
    return uint32_t(rp) + kLineLength < wp || wp < rp;
}

const uint8_t* scan_line_at_read_pos() {
    return sample_ring.bytes + sample_ring.read_pos.load(std::memory_order_relaxed);
}

void release_scan_line() {
    InterruptsMasked guard;
    uint32_t rp = uint32_t(sample_ring.read_pos.load()) + kLineLength;
    if (rp >= sample_ring.ring_size) rp = 0;
    sample_ring.read_pos.store(uint16_t(rp), std::memory_order_release);
    ring_full.store(false);
}

void manual_phase_shift() {
    InterruptsMasked guard;
    uint32_t wp = uint32_t(sample_ring.write_pos.load()) + 120;
    if (wp >= sample_ring.ring_size) wp -= sample_ring.ring_size;
    sample_ring.write_pos.store(uint16_t(wp));
}
