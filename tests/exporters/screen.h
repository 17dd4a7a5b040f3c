// Putting a picture on the emulated 256-colour screen for the exporters to read back.
#pragma once

#include <cstdlib>

#include "pc/pc.h"
#include "picture.h"
#include "screen_reader.h"

inline void boot_headless() {
    setenv("STATION_DISPLAY", "none", 0);
    setenv("STATION_SPEED", "max", 0);
    pc::boot_for_tests();
}

// The card in the 256-colour mode of vga_type with `p` from the top-left and its DAC.
// Memory is filled through ET4000 write segments, a path independent of the family
// under test; the card then takes that family's personality again.
inline void paint(int vga_type, const exporters::VideoSetup& s, const MemoryPicture& p) {
    pc::Regs r;
    if (vga_type == 1) {
        r.ax = 0x6F05;
        r.bx = static_cast<uint16_t>(s.svga_mode);
        int10(r);
    } else {
        bios_set_mode(static_cast<uint8_t>(s.svga_mode));
    }
    pc::vga_assume_card(6);
    const size_t total = p.pixels.size();
    for (size_t base = 0, bank = 0; base < total; base += 0x10000, ++bank) {
        outp(0x3CD, static_cast<uint8_t>(bank));
        window_write_block(0, p.pixels.data() + base, std::min<size_t>(0x10000, total - base));
    }
    outp(0x3CD, 0);
    for (int i = 0; i < 256; ++i) {
        r = {};
        r.ax = 0x1010;
        r.bx = static_cast<uint16_t>(i);
        r.set_dh(p.dac[3 * i]);
        r.set_ch(p.dac[3 * i + 1]);
        r.set_cl(p.dac[3 * i + 2]);
        int10(r);
    }
    pc::vga_assume_card(vga_type);
}
