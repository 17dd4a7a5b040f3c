// Seams between the parts of the machine; not for programs.
#pragma once

#include <cstdint>
#include <string>

#include "pc/settings.h"

namespace pc {

void install_settings(const Settings& s);

// Clock: init fixes the start instant and the time of day; start runs the tick thread
// (real time only); stop ends it. Safe to call stop more than once.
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

// A mouse read takes the script's mouse event that is on the driver, if any.
void script_mouse_read();

// The program did something that input is not needed for: it read an adaptor port or a
// clock. Headless, a used-up script ends a run that polls for input without doing so.
void note_program_activity();

// Stops the machine's parts in reverse order of boot; safe to call twice.
void machine_shutdown();

}  // namespace pc
