// The picture display's two drawing passes on the emulated card: the 16-grey overview of a
// 1400-line pass and one enlarged view on the 1024 x 768 screen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/station_config.h"
#include "core/video_layer.h"
#include "display/enlarged_view.h"
#include "display/picture_display.h"
#include "display/screen_draw.h"
#include "pc/pc.h"

namespace {
// The record skyvue passes to the display's screens.
DisplaySession session;
}  // namespace

namespace {

constexpr int16_t kLine = 2400, kLines = 1400;

// A pass-sized CaptureFile with some structure, opened as the display opens it.
struct Capture {
    std::filesystem::path path;
    std::vector<uint8_t> line, row;
    Capture() {
        pc::boot_for_tests();
        path = std::filesystem::temp_directory_path() /
               ("display_bench_" + std::to_string(getpid()) + ".dat");
        FILE* f = std::fopen(path.c_str(), "wb");
        std::vector<uint8_t> l(kLine);
        for (int y = 0; y < kLines; ++y) {
            for (int x = 0; x < kLine; ++x) l[x] = static_cast<uint8_t>((x / 9 + y / 5) * 7);
            std::fwrite(l.data(), 1, l.size(), f);
        }
        std::fclose(f);
        line.resize(kLine + 2);
        row.resize(2048);
        DisplayRun& d = session.run;
        d.file = dos_fopen(path.string(), "rb");
        d.line_buffer = line.data();
        d.row_buffer = row.data();
        d.line_bytes = kLine;
        d.line_span = kLines;
        d.scale = compute_overview_scale(kLine, kLines, 1, 1);
    }
    ~Capture() {
        std::fclose(session.run.file);
        std::filesystem::remove(path);
    }
};

Capture& capture() {
    static Capture c;
    return c;
}

void BM_Overview1400Lines(benchmark::State& state) {
    capture();
    bios_set_mode(0x12);
    int lines = 0;
    for (auto _ : state) {
        std::fseek(session.run.file, 0, SEEK_SET);
        lines = draw_overview(session.run, 0);
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_Overview1400Lines)->Unit(benchmark::kMillisecond);

void BM_EnlargedView1024x768(benchmark::State& state) {
    capture();
    station_config().vga_type = 6;
    derive_video_setup();
    set_video_mode(video_setup().svga_mode);
    const OverviewScale& z = session.run.scale;
    // A rectangle of 128 overview pixels: one sample per column, one line per row, so all
    // 768 rows are built from 768 file lines.
    EnlargeInput in{z.step_x, z.step_y, z.overview_width,          kLine, 0, 20, 128, 96, 0,
                    1,        1,        video_setup().screen_width};
    const EnlargedGeometry g = enlarged_geometry(in);
    for (auto _ : state) {
        current_bank() = -1;
        draw_enlarged(session.run, g, 0);
    }
}
BENCHMARK(BM_EnlargedView1024x768)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
