// Seams between the parts of the machine; not for programs.
#pragma once

#include <cstdint>
#include <string>

#include "pc/settings.h"

namespace pc {

void install_settings(const Settings& s);

// Clock: init fixes the start instant and the time of day; stop ends the ticks. Safe to
// call stop more than once.
void clock_init(const Settings& s);
void clock_start();
void clock_stop();

// Emulated timer ticks since the machine started (PIT clock / 65536).
uint64_t ticks_elapsed();
// Ticks since midnight as the BIOS keeps them, and the time of day and date derived
// from the same clock.
uint32_t ticks_since_midnight();
void time_of_day(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);
void date_today(uint16_t& year, uint8_t& month, uint8_t& day);

// Keyboard: loads the key script named by the settings (headless without one is an
// empty script). False with `error` set when the script cannot be read or parsed.
bool keyboard_init(const Settings& s, std::string& error);
void mouse_init(bool present);
// Headless, a used-up script ends the run at the next blocking key read.
void keyboard_set_headless(bool headless);
// Whether a key can still come: a person at the window, keys waiting, or a key script
// with events left.
bool keyboard_operator_present();

// A mouse read takes the script's mouse event that is on the driver, if any.
void script_mouse_read();

// The program did something that input is not needed for: it read an adaptor port or a
// clock. Headless, a used-up script ends a run that polls for input without doing so.
// Program's thread only, like the idle check that clears it.
extern bool program_activity;
inline void note_program_activity() {
    program_activity = true;
}

// The fast check of every platform call: runs a due tick (and hands a frame to the
// window when one is due). Program's thread only.
struct TickGate {
    bool virt = true;
    uint64_t pit_now = 0;                  // virtual time only
    uint64_t next_pit = ~uint64_t{0};      // virtual time: the next tick, if deliverable
    uint64_t next_wall_ns = ~uint64_t{0};  // real time: the next tick or frame (monotonic)
    // Both in one: next_pit while no wall time is set, else 0 (always look). Kept with
    // them, so the check of every platform call is a single compare.
    uint64_t check_pit = ~uint64_t{0};
};
extern TickGate g_tick_gate;
uint64_t coarse_ns();  // CLOCK_MONOTONIC to a few ms, cheaply: for checks, never deadlines
// CLOCK_MONOTONIC to the nanosecond. Every deadline a wait sleeps to is taken from it: one
// taken from the coarse clock, which lags by up to its resolution (4 ms here), would wake
// early, find nothing due and spin until it is.
uint64_t monotonic_ns();
void service_due();
// The compare alone: true when service_interrupts() may have something to run.
inline bool interrupts_may_be_due() {
    return g_tick_gate.pit_now >= g_tick_gate.check_pit;
}
inline void service_interrupts() {
    if (g_tick_gate.pit_now >= g_tick_gate.next_pit) {
        service_due();
    } else if (g_tick_gate.next_wall_ns != ~uint64_t{0} &&
               coarse_ns() >= g_tick_gate.next_wall_ns) {
        service_due();
    }
}
// Sleeps until `wake_ns` (monotonic) or the next due tick or frame, whichever is first,
// then runs what is due.
void idle_until_wall(uint64_t wake_ns);
// Called on the program's thread at most `per_second` times a second (null: never);
// `whole` when the screen may have changed behind the program's back (a child drew).
void set_frame_hook(void (*hook)(bool whole), double per_second);

// Input from the window (any thread): keys and the host mouse, in order. The program's
// thread takes them at its keyboard and mouse calls.
void input_push_key(uint16_t key_word);
void input_push_mouse(int16_t x, int16_t y, uint16_t buttons);
// The window's display went away: from here the program runs headless.
void input_push_window_gone();
// Moves what arrived into the BIOS queue and the mouse driver. Program's thread.
void input_take();
// Waits until input arrives or the monotonic time `until_ns`; true if input arrived.
bool input_wait(uint64_t until_ns);

// The parent's side of an exec: suspended (no tick, no program code) until the child
// ends, while the window goes on showing the screen the child draws. False on an error.
bool wait_for_child(int pid, int& status);

// Stops the machine's parts in reverse order of boot; safe to call twice.
void machine_shutdown();

// A SIGINT, SIGTERM or SIGHUP arrived and is not yet taken (any thread may ask);
// take_stop_signal() returns its number once, then 0. The keyboard turns it into an Esc.
bool stop_signal_pending();
int take_stop_signal();
// A stop signal has arrived, taken or not: nothing may block for long from here.
bool stop_signal_seen();

}  // namespace pc
