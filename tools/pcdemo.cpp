// Boots the emulated PC, writes a few lines of text, draws in the 640 x 480 16-colour
// mode, and saves a screenshot; prints the screenshot's path. Shows a fresh build works.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/monitor.h"
#include "pc/pc.h"
#include "tool_options.h"

namespace {

// One pixel in mode 0x12 through the card's registers, as a DOS program draws it:
// bit mask to the pixel, set/reset to the colour, then a read to load the latches.
void put_pixel(int x, int y, uint8_t colour) {
    uint16_t offset = static_cast<uint16_t>(y * 80 + x / 8);
    outp(0x3CE, 0x08);
    outp(0x3CF, static_cast<uint8_t>(0x80 >> (x % 8)));
    outp(0x3CE, 0x00);
    outp(0x3CF, colour);
    outp(0x3CE, 0x01);
    outp(0x3CF, 0x0F);
    (void)window_read(offset);
    window_write(offset, 0xFF);
}

int program_main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : "pcdemo.png";
    bios_set_mode(0x12);
    for (int band = 0; band < 16; ++band)
        for (int y = 100 + band * 20; y < 120 + band * 20 && y < 480; ++y)
            for (int x = 40; x < 600; ++x) put_pixel(x, y, static_cast<uint8_t>(band));
    bios_set_cursor(1, 2);
    dos_puts("The emulated PC: mode 0x12, sixteen colours\r\n");
    uint8_t h, m, s, c;
    dos_get_time(h, m, s, c);
    dos_printf("  time of day %02d:%02d:%02d, tick %u\r\n", h, m, s, bios_tick_count());
    if (!pc::write_screenshot(path)) return 1;
    char full[PATH_MAX];
    std::printf("screenshot: %s\n", realpath(path.c_str(), full) ? full : path.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    static const char kUsage[] =
        "usage: pcdemo [SHOT.png]   (draws on the emulated PC and saves a screenshot,\n"
        "                            pcdemo.png by default)\n";
    if (int status = tool_options(argc, argv, "pcdemo", kUsage); status >= 0) return status;
    if (argc - optind > 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    argv[optind - 1] = argv[0];
    return pc::run(argc - optind + 1, argv + optind - 1, program_main);
}
