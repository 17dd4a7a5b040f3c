// The interface adaptors, the sample ring and the timer-tick sampling handler.
//
// The adaptor's own clock paces the samples (4800 a second); the handler on vector 0x1C
// empties the card's FIFO at every tick into the ring and counts every stored value in
// `histogram`. The foreground takes whole 2400-sample lines out of the ring.
//
// Shared between handler (inside the tick, interrupts masked) and foreground:
//   ring bytes, write_pos  written by the handler (the foreground only for the manual
//                          phase shift, under masked interrupts)
//   read_pos               written by the foreground, read by the handler
//   histogram.counts       handler; read only after the handler is removed
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint16_t kLineLength = 2400;
constexpr uint16_t kSkyvueRingSize = 28800;  // 12 lines: six seconds of slack
constexpr uint16_t kStreakRingSize = 9600;   // 4 lines: two seconds

enum InterfaceType : int16_t { kWavelock = 0, kAmDesigns = 1 };

// WAVELOCK card: an 8255 in front of the FIFO, four ports from base_addr.
struct AdaptorPorts {
    uint16_t data;          // port A: FIFO byte presented by the strobe
    uint16_t status;        // port B: bit 6 set while the FIFO holds a sample
    uint16_t control;       // port C
    uint16_t control_word;  // 8255 mode register
};
AdaptorPorts adaptor_ports(uint16_t base_addr);

constexpr uint8_t kControlWord = 0x92;  // mode 0, A and B in, C out
constexpr uint8_t control_reset = 0xA0;
constexpr uint8_t kControlIdle = 0xE0;
constexpr uint8_t kControlStrobe = 0x60;
constexpr uint8_t pll_bit = 0x01;
constexpr uint8_t kWavelockReady = 0x40;

// A&M DESIGNS card: fixed ports, two data bytes per stored sample.
constexpr uint16_t kAmData = 0x34C;
constexpr uint16_t kAmStatus = 0x34D;
constexpr uint8_t kAmReady = 0x80;

// In-handler phase correction: skyvue's one-shot check or streak's nudge.
enum class PhaseCorrection { none, one_shot_check, phase_nudge };

// What differs between the programs' handlers.
struct SamplingSetup {
    int16_t interface_type = kWavelock;
    AdaptorPorts ports = adaptor_ports(0x300);
    uint8_t control_idle = kControlIdle;
    uint8_t control_strobe = kControlStrobe;
    uint16_t max_per_tick = 1000;
    PhaseCorrection correction = PhaseCorrection::one_shot_check;
};
extern SamplingSetup sampling_setup;

struct SampleRing {
    uint8_t bytes[kSkyvueRingSize];
    uint16_t ring_size = kSkyvueRingSize;
    std::atomic<uint16_t> write_pos{0};
    std::atomic<uint16_t> read_pos{0};
};
extern SampleRing sample_ring;

// One-shot check state (skyvue): armed = 0, disarmed = -1. check_votes lives across runs.
extern int16_t check_armed;
extern uint8_t check_votes;
// Phase nudge state (streak): votes rest at 8 and act at 0 or 16.
extern uint8_t phase_votes;
extern std::atomic<int16_t> phase_voted;
extern int16_t phase_nudge_enabled;

// Samples the handler stored over unread ones since the last reset_ring_loss().
uint32_t ring_lost_samples();
void reset_ring_loss();

// 0x92 to the 8255 control word port, then control_reset.
void setup_adaptor(const AdaptorPorts& ports);

// Vector 0x1C: kept before the sync search, set to the handler for
// sampling_setup.interface_type after it, and put back at the end of the run.
void save_tick_vector();
void install_sampling_handler();
void remove_sampling_handler();

// The handlers themselves (a table indexed by interface type picks one).
void sampling_handler_wavelock();
void sampling_handler_am_designs();

// The line at read_pos is complete: write_pos is more than a line beyond it, or has
// wrapped below it.
bool scan_line_ready();
const uint8_t* scan_line_at_read_pos();
// Moves read_pos on by one line (to 0 at the ring's end).
void release_scan_line();

// The operator's '+': every later sample lands 120 positions further on.
void manual_phase_shift();
