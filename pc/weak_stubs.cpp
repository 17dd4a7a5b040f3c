// Stand-ins for the video card's boot and the monitor while those parts are being
// written; the real definitions replace them at link time. (Named to sort after them
// in the library, so the linker finds the real ones first.)
#include <cstdio>
#include <string>

#include "pc/boot.h"
#include "pc/monitor.h"
#include "pc/video.h"

namespace pc {
__attribute__((weak)) bool vga_boot(std::string&) { return true; }
__attribute__((weak)) void vga_shutdown() {}
__attribute__((weak)) bool monitor_start(std::string&) { return true; }
__attribute__((weak)) void monitor_stop() {}
__attribute__((weak)) void monitor_beep() {}
__attribute__((weak)) bool write_screenshot(const std::string& png_path) {
    std::fprintf(stderr, "screenshot %s: no renderer in this build\n", png_path.c_str());
    return false;
}
}  // namespace pc

__attribute__((weak)) void bios_teletype(uint8_t) {}
__attribute__((weak)) uint8_t bios_get_mode() { return 3; }
