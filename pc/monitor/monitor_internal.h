// Pieces of the monitor shared by its own files and the screenshot tool.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// Writes 8-bit RGB rows as a PNG. False with `error` set on failure.
bool write_png(const std::string& path, const uint8_t* rgb, int width, int height,
               std::string& error);

// The SDL2 window: opened by monitor_start, redrawn on its own thread.
bool window_start(std::string& error);
void window_stop();
void window_beep();

}  // namespace pc
