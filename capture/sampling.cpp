#include "capture/sampling.h"

#include "pc/cpu.h"
#include "pc/ports.h"

namespace {

CaptureEngine engine;

// A&M pairs: the wait for the second byte is bounded so a card that stops mid-pair
// cannot hold the machine inside the interrupt; the half pair is dropped.
constexpr int kAmPairPolls = 100000;

enum class Store { stored, discarded, ring_full };

// Applies the in-handler correction, counts and stores one sample. Inside each handler's
// loop: it runs for every sample.
[[gnu::always_inline]] inline Store store_sample(uint8_t sample) {
    uint16_t wp = engine.ring.write_pos;
    switch (engine.setup.correction) {
        case PhaseCorrection::one_shot_check:
            if (engine.check_armed == 0) {
                if (wp == 2192) {
                    if (sample >= 128) {
                        engine.check_armed = -1;
                        engine.check_votes = 8;
                        ++wp;
                    }
                } else if (wp == 2200) {
                    engine.check_armed = -1;
                    if (sample < 128) {
                        if (--engine.check_votes == 0) engine.check_votes = 8;
                        return Store::discarded;
                    }
                    if (++engine.check_votes != 16) return Store::discarded;
                    engine.check_votes = 8;
                    ++wp;
                }
            }
            break;
        case PhaseCorrection::phase_nudge:
            if (engine.setup.phase_nudge_enabled && wp == 16 && engine.phase_voted == 0) {
                engine.phase_voted = 1;
                if (sample > 128) {
                    if (++engine.phase_votes == 16) {
                        engine.phase_votes = 8;
                        --wp;
                    }
                } else {
                    if (--engine.phase_votes == 0) {
                        engine.phase_votes = 8;
                        ++wp;
                    }
                }
            }
            break;
        case PhaseCorrection::none:
            break;
    }
    ++engine.histogram.counts[sample];
    if (engine.ring_full) ++engine.ring_lost;
    engine.ring.bytes[wp] = sample;
    if (++wp >= engine.ring.ring_size) wp = 0;
    engine.ring.write_pos = wp;
    if (wp == engine.ring.read_pos) {
        engine.ring_full = true;
        return Store::ring_full;
    }
    return Store::stored;
}

}  // namespace

CaptureEngine& capture_engine() {
    return engine;
}

AdaptorPorts adaptor_ports(uint16_t base_addr) {
    return {base_addr, uint16_t(base_addr + 1), uint16_t(base_addr + 2), uint16_t(base_addr + 3)};
}

uint32_t ring_lost_samples() {
    return engine.ring_lost;
}
void reset_ring_loss() {
    engine.ring_lost = 0;
    engine.ring_full = false;
}

void setup_adaptor(const AdaptorPorts& ports) {
    outp(ports.control_word, kControlWord);
    outp(ports.control, control_reset);
}

void save_tick_vector() {
    engine.saved_tick_vector = get_vector(kTimerTickVector);
    engine.saved_tick_vector_valid = true;
}

void install_sampling_handler() {
    static const pc::InterruptHandler handlers[2] = {sampling_handler_wavelock,
                                                     sampling_handler_am_designs};
    // Any type but kAmDesigns falls back to kWavelock, which keeps the index inside the two
    // handlers.
    int16_t type = engine.setup.interface_type == kAmDesigns ? kAmDesigns : kWavelock;
    set_vector(kTimerTickVector, handlers[type]);
}

void remove_sampling_handler() {
    if (engine.saved_tick_vector_valid) set_vector(kTimerTickVector, engine.saved_tick_vector);
}

void sampling_handler_wavelock() {
    const AdaptorPorts& p = engine.setup.ports;
    uint16_t taken = 0;
    while (taken < engine.setup.max_per_tick) {
        outp(p.control, engine.setup.control_idle);
        if ((inp(p.status) & kWavelockReady) == 0) return;
        outp(p.control, engine.setup.control_strobe);
        uint8_t sample = inp(p.data);
        outp(p.control, engine.setup.control_idle);
        Store result = store_sample(sample);
        if (result == Store::discarded) continue;  // not counted against max_per_tick
        ++taken;
        if (result == Store::ring_full) return;
    }
}

// Bytes come in pairs: the first is read and dropped, the second is the sample.
void sampling_handler_am_designs() {
    uint16_t taken = 0;
    while (taken < engine.setup.max_per_tick) {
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
    uint16_t wp = engine.ring.write_pos;
    uint16_t rp = engine.ring.read_pos;
    return uint32_t(rp) + kLineLength < wp || wp < rp;
}

const uint8_t* scan_line_at_read_pos() {
    return engine.ring.bytes + engine.ring.read_pos;
}

void release_scan_line() {
    InterruptsMasked guard;
    uint32_t rp = uint32_t(engine.ring.read_pos) + kLineLength;
    const uint32_t size = engine.ring.ring_size;
    if (rp >= size) rp = 0;
    if (engine.ring_full) {
        // Since the ring filled, every place in it has held a sample not yet taken, and
        // the line took kLineLength of them. A handler that stored on past the line makes
        // the rest look taken: they are never read, as lost as those stored over.
        const uint32_t seen_unread = (engine.ring.write_pos + size - rp) % size;
        const uint32_t unread = size - kLineLength;
        if (seen_unread < unread) engine.ring_lost += unread - seen_unread;
    }
    engine.ring.read_pos = uint16_t(rp);
    engine.ring_full = false;
}

void manual_phase_shift() {
    InterruptsMasked guard;
    uint32_t wp = uint32_t(engine.ring.write_pos) + 120;
    if (wp >= engine.ring.ring_size) wp -= engine.ring.ring_size;
    engine.ring.write_pos = uint16_t(wp);
}
