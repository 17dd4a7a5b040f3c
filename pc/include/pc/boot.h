// Start-up pieces of the machine that pc::run() calls, in this order:
//   settings -> vga_boot -> monitor_start -> adaptors_boot -> program -> shutdowns.
#pragma once

#include <string>

namespace pc {

// Maps the screen state (STATION_SCREEN, or a private temporary file; a child program
// inherits its parent's) and applies STATION_VGA. False with `error` set on failure.
bool vga_boot(std::string& error);
void vga_shutdown();

}  // namespace pc
