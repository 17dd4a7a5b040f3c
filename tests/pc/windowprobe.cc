// A small DOS program for the window tests: draws a known screen in the mode given as
// its first argument (hex), writes 500 lines to the file named by the second if given
// (leaving them unflushed), says "ready", then reports every key with the mouse state
// until Esc. The key p first puts the mouse at 200, 100 as a program does (INT 33h AX=4);
// the key r reads the WAVELOCK's status, which it set up (held empty, so nothing is lost)
// before "ready": the signal has played from then on.
#include <cstdio>
#include <cstdlib>

#include "pc/pc.h"

namespace {

void text_screen() {
    bios_set_mode(0x03);
    bios_set_cursor_shape(0x20, 0x00);  // no cursor: the picture must not blink
    uint16_t* t = text_memory();
    for (int i = 0; i < 80 * 25; ++i)
        t[i] = static_cast<uint16_t>(((i % 7) + 1) << 12 | 0x0F00 | (0x41 + i % 26));
    t[0] = 0x4EC9;
    t[79] = 0x1FBB;
    t[24 * 80] = 0x2FDB;
}

void planar_screen() {
    bios_set_mode(0x12);
    // Sixteen vertical bands through set/reset, then a text row on top.
    outp(0x3CE, 1);
    outp(0x3CF, 0x0F);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 80; ++x) {
            outp(0x3CE, 0);
            outp(0x3CF, static_cast<uint8_t>((x / 5 + y / 30) & 15));
            window_write(static_cast<uint16_t>(y * 80 + x), 0xFF);
        }
    }
    outp(0x3CE, 1);
    outp(0x3CF, 0);
    bios_set_cursor(2, 10);
    for (const char* s = "WINDOW PROBE"; *s; ++s) {
        bios_write_char_attr(static_cast<uint8_t>(*s), 0x1E, 1);
        uint8_t r, c;
        bios_get_cursor(r, c);
        bios_set_cursor(r, static_cast<uint8_t>(c + 1));
    }
}

void svga_screen() {
    pc::vga_assume_card(4);
    bios_set_mode(0x2E);
    uint8_t dac[768];
    for (int i = 0; i < 256; ++i) {
        dac[i * 3] = static_cast<uint8_t>(i / 4);
        dac[i * 3 + 1] = static_cast<uint8_t>((255 - i) / 4);
        dac[i * 3 + 2] = static_cast<uint8_t>((i * 5) % 64);
    }
    pc::Regs r;
    r.ax = 0x1012;
    r.bx = 0;
    r.cx = 256;
    r.es_dx = dac;
    int10(r);
    for (uint32_t at = 0; at < 640u * 480u; ++at) {
        if ((at & 0xFFFF) == 0) outp(0x3CD, static_cast<uint8_t>(at >> 16));
        window_write(static_cast<uint16_t>(at),
                     static_cast<uint8_t>((at % 640) / 3 + at / 640 / 8));
    }
}

int program_main(int argc, char** argv) {
    int mode = argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 16)) : 3;
    if (mode == 0x12) {
        planar_screen();
    } else if (mode == 0x2E) {
        svga_screen();
    } else {
        text_screen();
    }
    if (argc > 2) {
        // Lines left in the stream's buffer, for the closing-the-window test.
        FILE* f = dos_fopen(argv[2], "wb");
        if (!f) return 1;
        for (int i = 0; i < 500; ++i) std::fprintf(f, "line %d\n", i);
    }
    outp(0x303, 0x92);
    std::printf("mouse %d\n", mouse_reset() ? 1 : 0);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        uint16_t key = bios_read_key();
        if ((key & 0xFF) == 'p') mouse_set_position(200, 100);
        if ((key & 0xFF) == 'r') inp(0x301);
        uint16_t b;
        int16_t x, y;
        mouse_read(b, x, y);
        std::printf("key %04X mouse %d %d %u\n", key, x, y, b);
        std::fflush(stdout);
        if (key == 0x011B) return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    return pc::run(argc, argv, program_main);
}
