// The STATION_* settings of the emulated PC, read and checked once at boot.
#pragma once

#include <string>

namespace pc {

struct Settings {
    bool virtual_time = false;  // STATION_SPEED=max
    double speed = 1.0;         // real-time factor when not virtual
    bool window = false;        // STATION_DISPLAY resolved: true for a window
    std::string keys_path;      // STATION_KEYS, empty for none
    bool mouse = false;         // STATION_MOUSE resolved
    std::string vga = "svga";   // svga, svga256k, none
    int clock_seconds = -1;     // STATION_CLOCK as seconds since midnight, -1 for the real time
};

// Reads the environment into `out`. False with `error` set to one line naming the
// setting when a value is not understood.
bool read_settings(Settings& out, std::string& error);

// The settings the machine booted with (defaults before boot).
const Settings& settings();

// For the monitor: a window was expected but none could be opened, so the run goes on
// headless. What follows from the display follows it: no person can type once the key
// script is used up, and the mouse driver is absent unless STATION_MOUSE asked for it.
void settings_headless_fallback();

}  // namespace pc
