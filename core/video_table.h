// The 256-colour screen of each video type: its mode, geometry and bank unit. One table
// for the station and the exporters, which derive the same setup from the type on
// their command line. It needs the video BIOS only (the Paradise memory query).
#pragma once

#include <cstdint>

#include "pc/video.h"

struct VideoSetup {
    int16_t bank_unit = 1;        // a 64 KB bank number is multiplied by this for the card
    int16_t svga_mode = 0x10;     // BIOS mode of the 256-colour screen
    int16_t screen_width = 640;   // pixels (and bytes) per row in that mode
    int16_t screen_height = 350;  // rows in that mode
    int16_t dac_bits = 6;         // significant bits of a DAC component: 6
};

// The table row for a video type (type 0 asks the Paradise card for its memory; any
// type outside 0..6 gets 640 x 350 in mode 0x10).
inline VideoSetup video_setup_for_type(int vga_type) {
    switch (vga_type) {
        case 0: {
            // The card reports its memory in 64 KB units; 640 x 480 needs 320 KB of it.
            pc::Regs r;
            r.ax = 0x007F;
            r.bx = 0x0200;
            int10(r);
            if (r.ch() >= 5) return {16, 0x5F, 640, 480, 6};
            return {16, 0x5E, 640, 400, 6};
        }
        case 1:
            return {1, 0x67, 640, 480, 6};
        case 2:
        case 4:
            return {1, 0x2E, 640, 480, 6};
        case 3:
        case 5:
            return {1, 0x30, 800, 600, 6};
        case 6:
            return {1, 0x38, 1024, 768, 6};
        default:
            return {1, 0x10, 640, 350, 6};
    }
}
