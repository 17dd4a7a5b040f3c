// What a person sees and touches: the window (SDL2) or a headless run, and screenshots.
// Window and headless render through one renderer from the shared screen state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/video.h"

namespace pc {

// The screen as RGB (3 bytes a pixel, row-major). Text mode renders 640 x 400 with the
// 8 x 16 font; graphics modes at their own size. `blink_on` chooses the blink phase.
void render_rgb(const VgaView& view, std::vector<uint8_t>& rgb, int& width, int& height,
                bool blink_on = true);

// Writes the current screen as a PNG. False (with a line on stderr) on failure.
bool write_screenshot(const std::string& png_path);

// STATION_DISPLAY: starts the window, or a headless run. False with `error` set when a
// window was asked for and cannot be opened.
bool monitor_start(std::string& error);
// Closes the window, waiting for it until `deadline_ns` (monotonic_ns()) at the latest.
void monitor_stop(uint64_t deadline_ns);
void monitor_beep();
// Beeps sounded since the process started (the bell is silent headless; tests count it).
int monitor_beep_count();

}  // namespace pc
