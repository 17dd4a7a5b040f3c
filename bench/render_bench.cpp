// Frame rendering, the work the window does at the display's rate.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/boot.h"
#include "pc/monitor.h"
#include "pc/ports.h"
#include "pc/video.h"

namespace {

// The library may call a benchmark several times while it settles the iteration count; the static
// makes the boot happen once, and a failure ends the program.
void boot() {
    static bool done = [] {
        std::string error;
        if (!pc::vga_boot(error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        return true;
    }();
    (void)done;
}

// Fills the 64 KiB window with a repeatable pseudo-random pattern. The bytes come from bits 16 to
// 23 because the low bits of such a generator repeat quickly.
void fill_window(uint32_t seed) {
    for (uint32_t at = 0; at < 0x10000; ++at) {
        seed = seed * 1103515245u + 12345u;
        window_write(static_cast<uint16_t>(at), static_cast<uint8_t>(seed >> 16));
    }
}

void render_loop(benchmark::State& state) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    for (auto _ : state) {
        pc::render_rgb(pc::vga_view(), rgb, w, h, true);
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
    // The size comes from the last render_rgb call, so items are pixels of the rendered frame.
    state.SetItemsProcessed(state.iterations() * w * h);
}

void BM_Render256Colour1024x768(benchmark::State& state) {
    boot();
    pc::vga_assume_card(6);
    bios_set_mode(0x38);
    // Twelve banks of 65536 bytes make 786432, one byte for each pixel of 1024 x 768.
    for (int bank = 0; bank < 12; ++bank) {
        outp(0x3CD, static_cast<uint8_t>(bank));
        fill_window(bank + 1);
    }
    render_loop(state);
}
BENCHMARK(BM_Render256Colour1024x768)->Unit(benchmark::kMillisecond);

void BM_RenderPlanar640x480(benchmark::State& state) {
    boot();
    bios_set_mode(0x12);
    for (int plane = 0; plane < 4; ++plane) {
        outp(0x3C4, 2);
        // Sequencer register 2 is the map mask: 1 << plane lets writes reach that plane alone, so
        // each gets its own pattern.
        outp(0x3C5, static_cast<uint8_t>(1 << plane));
        fill_window(plane + 7);
    }
    // Register 2 is still selected, so this reopens all four planes.
    outp(0x3C5, 0x0F);
    render_loop(state);
}
BENCHMARK(BM_RenderPlanar640x480)->Unit(benchmark::kMillisecond);

void BM_RenderText80x25(benchmark::State& state) {
    boot();
    bios_set_mode(0x03);
    uint16_t* text = text_memory();
    // A cell holds its character in the low byte and its attribute in the high one. The product
    // outgrows 16 bits from cell 1772, where 65564 wraps to 28.
    for (int i = 0; i < 80 * 25; ++i) text[i] = static_cast<uint16_t>((i * 37) & 0xFFFF);
    render_loop(state);
}
BENCHMARK(BM_RenderText80x25)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
