// The capture engine's state: everything the sampling handler, the line searches and the
// level monitor keep between calls, in one record.
//
// The sampling handler runs inside the timer tick (vector 0x1C) with interrupts masked;
// the foreground takes whole lines out of the ring. Both run on the program's one thread
// (a tick is taken at its platform calls), so nothing here is shared with another thread.
// Who writes what:
//   setup                    the capture pass, before the search; the handler reads it
//   ring.bytes, write_pos    the handler (the foreground only for the manual phase shift,
//                            under masked interrupts) and the searches (positions to 0)
//   ring.read_pos            the foreground; the handler reads it
//   ring_full, ring_lost     set by the handler, cleared by the foreground
//   histogram.counts         the handler; read only after the handler is removed
//   check_armed, check_votes skyvue's one-shot check: armed 0, disarmed -1; the votes
//                            live across runs
//   phase_votes, phase_voted streak's phase nudge: votes rest at 8 and act at 0 or 16;
//                            voted is set once a line has voted and cleared per line
//   sync_aborted             the searches: 0, or -1 when Esc ended one
//   sync_control_port        the control port the WAVELOCK searches use (base + 2)
//   saved_tick_vector        vector 0x1C as it was before the run
//   level                    the level monitor's lowest, highest and bars
#pragma once

#include <cstdint>

#include "capture/histogram_file.h"
#include "dsp/apt.h"
#include "core/station_config.h"
#include "pc/cpu.h"

constexpr uint16_t kLineLength = apt::kLineSamples;  // a CaptureFile line
constexpr uint16_t kSkyvueRingSize = 28800;  // 12 lines: six seconds of slack
constexpr uint16_t kStreakRingSize = 9600;   // 4 lines: two seconds

// WAVELOCK card: an 8255 in front of the FIFO, four ports from its base address.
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
    AdaptorPorts ports = adaptor_ports(kDefaultAdaptorBase);
    uint8_t control_idle = kControlIdle;
    uint8_t control_strobe = kControlStrobe;
    uint16_t max_per_tick = 1000;
    PhaseCorrection correction = PhaseCorrection::one_shot_check;
    int16_t phase_nudge_enabled = 0;  // the nudge acts only when this is non-zero
};

struct SampleRing {
    uint8_t bytes[kSkyvueRingSize];
    uint16_t ring_size = kSkyvueRingSize;
    uint16_t write_pos = 0;
    uint16_t read_pos = 0;
};

// The level monitor's memory, which lives for the program run.
struct LevelMonitorState {
    int16_t lowest = 255;
    int16_t highest = 0;
    int16_t previous_band = 0;
    char min_bar[17];
    char level_bar[17];
    char max_bar[17];
};
LevelMonitorState initial_level_monitor_state();

struct CaptureEngine {
    SamplingSetup setup;
    SampleRing ring;
    // Set when a store filled the ring; every store while it stays set overwrites a
    // sample the foreground has not taken. Cleared when the foreground takes a line.
    bool ring_full = false;
    uint32_t ring_lost = 0;
    Histogram histogram{};
    int16_t check_armed = -1;
    uint8_t check_votes = 0;
    uint8_t phase_votes = 8;
    int16_t phase_voted = 0;
    int16_t sync_aborted = 0;
    uint16_t sync_control_port = uint16_t(kDefaultAdaptorBase + 2);
    pc::InterruptHandler saved_tick_vector = nullptr;
    bool saved_tick_vector_valid = false;
    LevelMonitorState level = initial_level_monitor_state();
};

// The program's one engine. The tick handler is a plain function without arguments, so
// the engine is reached through this accessor rather than passed.
CaptureEngine& capture_engine();
