// Interrupt vectors, masking and the clocks.
//
// Two clocks behind one interface (set by STATION_SPEED). Either way the user timer tick
// (vector 0x1C) runs on the program's own thread, at its next platform call once a tick
// is due, with interrupts masked while the handler runs:
//  - real time (a factor scales it): a tick is due every 65536/1193182 s of wall time;
//  - virtual time ("max"): emulated time moves only where a DOS program idles
//    (wait_for_interrupt, polling an empty adaptor FIFO, reading the tick count or the
//    time of day, a blocking key read with nothing to take). Runs are reproducible.
#pragma once

#include <cstdint>

namespace pc {

using InterruptHandler = void (*)();

// Emulated time in units of the 1193182 Hz PIT input clock since the machine started.
uint64_t pit_clock();
// Emulated time in 4800 Hz adaptor samples since the machine started.
uint64_t sample_clock();
bool virtual_time();
double speed_factor();  // 1.0 real time; 0 in virtual time

// Moves emulated time forward to at least `pit` (virtual time); in real time it sleeps
// until then. Runs the tick handler for every tick boundary crossed.
void advance_to(uint64_t pit);

// Small step used when a program reads a clock (tick count, time of day).
void clock_read_step();

// True while the timer tick handler runs on this thread. advance_to does nothing
// there: a handler that waited for time to pass would never return.
bool in_interrupt();

}  // namespace pc

constexpr int kTimerTickVector = 0x1C;
constexpr double kTickHz = 1193182.0 / 65536.0;

// DOS INT 21h 0x35 / 0x25. The default 0x1C vector is an empty handler.
pc::InterruptHandler get_vector(int vector);
void set_vector(int vector, pc::InterruptHandler handler);

// cli / sti. Masking nests: a tick due meanwhile waits until the last guard goes.
void disable_interrupts();
void enable_interrupts();
struct InterruptsMasked {
    InterruptsMasked() { disable_interrupts(); }
    ~InterruptsMasked() { enable_interrupts(); }
    InterruptsMasked(const InterruptsMasked&) = delete;
    InterruptsMasked& operator=(const InterruptsMasked&) = delete;
};

// Where a DOS program would spin (HLT): returns after the next timer tick has been
// handled. Never spins a host core in real time.
void wait_for_interrupt();
