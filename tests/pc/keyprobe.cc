// A tiny DOS program for the key-script and clock tests. Each argument is a step:
//   t  key test          r  read key (blocks)     d  direct console input
//   m  mouse read        w  wait for interrupt    c  tick count and handler count
//   x  mask 300 times and report any tick handled inside a masked section
//   g  INT 33h: ranges x 10..100, y 50..20 (given the wrong way round), position
//      500,0, then read        b  the bell through DOS console output
//   a  2000 ticks polling keys and mouse while reading the WAVELOCK status each tick
//   k  2000 ticks polling keys and mouse while reading the tick count
//   p  poll keys and mouse for ever (as a drag or a curve drawing does)
//   q  the same without ever waiting for an interrupt (the clock moves only as it polls)
//   l  a level meter: read WAVELOCK samples and test for a key until one comes, then
//      read it (the mouse is never read)
// and prints one line per step, so a test compares the whole transcript.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "pc/pc.h"

namespace {

std::atomic<int> g_ticks{0};
std::atomic<bool> g_inside{false};
std::atomic<int> g_violations{0};

void on_tick() {
    if (g_inside) ++g_violations;
    ++g_ticks;
}

int program_main(int argc, char** argv) {
    set_vector(kTimerTickVector, on_tick);
    std::printf("mouse %d\n", mouse_reset() ? 1 : 0);
    for (int i = 1; i < argc; ++i) {
        for (const char* s = argv[i]; *s; ++s) {
            switch (*s) {
                case 't':
                    std::printf("test %d\n", bios_key_waiting() ? 1 : 0);
                    break;
                case 'r':
                    std::printf("read %04X\n", bios_read_key());
                    break;
                case 'd':
                    std::printf("direct %d\n", dos_direct_input());
                    break;
                case 'm': {
                    uint16_t b;
                    int16_t x, y;
                    mouse_read(b, x, y);
                    std::printf("mouse %d %d %u\n", x, y, b);
                    break;
                }
                case 'w':
                    wait_for_interrupt();
                    break;
                case 'c':
                    std::printf("ticks %u handled %d\n", bios_tick_count(), g_ticks.load());
                    break;
                case 'g': {
                    pc::Regs r;
                    r.ax = 7, r.cx = 10, r.dx = 100;
                    int33(r);
                    r.ax = 8, r.cx = 50, r.dx = 20;
                    int33(r);
                    r.ax = 4, r.cx = 500, r.dx = 0;
                    int33(r);
                    r.ax = 3;
                    int33(r);
                    std::printf("int33 %d %d %u\n", r.cx, r.dx, r.bx);
                    break;
                }
                case 'b':
                    dos_bell();
                    std::printf("\n");
                    break;
                case 'x': {
                    for (int n = 0; n < 300; ++n) {
                        InterruptsMasked guard;
                        g_inside = true;
                        std::atomic<int> spin{0};  // work the optimiser cannot drop
                        while (spin.load(std::memory_order_relaxed) < 20000)
                            spin.fetch_add(1, std::memory_order_relaxed);
                        g_inside = false;
                    }
                    int before = g_ticks;
                    wait_for_interrupt();
                    std::printf("violations %d ticked %d\n", g_violations.load(),
                                g_ticks > before ? 1 : 0);
                    break;
                }
                case 'q':
                    for (;;) {
                        uint16_t b;
                        int16_t x, y;
                        (void)bios_key_waiting();
                        mouse_read(b, x, y);
                    }
                case 'l':
                    outp(0x303, 0x92);  // the 8255 set up as the programs do
                    while (!bios_key_waiting()) {
                        outp(0x302, 0xE0);
                        if (!(inp(0x301) & 0x40)) continue;
                        outp(0x302, 0x60);  // strobe a sample out of the FIFO
                        (void)inp(0x300);
                    }
                    std::printf("meter %04X\n", bios_read_key());
                    break;
                case 'a':
                case 'k':
                case 'p': {
                    const uint32_t start = bios_tick_count();
                    for (int n = 0; *s == 'p' || n < 2000; ++n) {
                        uint16_t b;
                        int16_t x, y;
                        (void)bios_key_waiting();
                        mouse_read(b, x, y);
                        if (*s == 'a') (void)inp(0x301);
                        if (*s == 'k') {
                            if (bios_tick_count() - start >= 2000) break;
                        } else {
                            wait_for_interrupt();
                        }
                    }
                    std::printf("%s done\n", *s == 'a' ? "adaptor" : "clock");
                    break;
                }
                default:
                    std::printf("unknown step %c\n", *s);
                    return 1;
            }
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return pc::run(argc, argv, program_main);
}
