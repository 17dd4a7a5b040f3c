/*
 * Fills the session's histogram, either from the stored record or by scanning the display file,
 * after asking the user in a small window. load_or_build_histogram holds the dialogue and passes a
 * rebuild on to rebuild_histogram, which tallies through count and draws the bar block by block.
 * The running kilobyte figure is overwritten in place with backspaces, so it depends on the window
 * cursor staying where the last print left it. A rebuild rewinds the capture stream before it
 * returns.
 */
#include "display/histogram_step.h"

#include <cstring>
#include <memory>
#include <new>

#include "capture/histogram_file.h"
#include "core/station_config.h"
#include "display/curve_library.h"
#include "kit/kit.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t kAttr = 0x4F;
constexpr uint8_t kBarAttr = 0x74;
constexpr int kBlock = 4096;
constexpr char kShade = static_cast<char>(178);

// Raises the peak together with the count, so the peak needs no later pass; both must start from
// zero. Skipped values cannot affect the peak.
void count(Histogram& histogram, uint8_t v) {
    if (v < 2 || v == 255) return;
    uint32_t c = ++histogram.counts[v];
    if (c > histogram.peak) histogram.peak = c;
}

}  // namespace

void draw_progress_bar(int row, int col, int32_t done, int32_t total) {
    int cursor_row = 0, cursor_col = 0;
    kit::window_cursor(cursor_row, cursor_col);
    // An empty total shows as finished instead of dividing by zero; 300 of 1000 gives k = 3, three
    // blanks and then seven shade cells.
    int32_t k = total > 0 ? (done * 10) / total : 10;
    // Both limits matter to the string calls below: a negative k or 10 - k would turn into a huge
    // length.
    if (k < 0) k = 0;
    if (k > 10) k = 10;
    std::string bar(10, kShade);
    bar = std::string(k, ' ') + bar.substr(0, 10 - k);
    kit::print_at(row, col, kBarAttr, bar);
    kit::set_window_cursor(cursor_row, cursor_col);
}

int rebuild_histogram(Histogram& histogram, FILE* capture, const std::string& hst_name,
                      RebuildObserver observer) {
    kit::clear_window(kAttr);
    kit::print_at(0, 6, kAttr, "0%            100%");
    kit::print_at(1, 6, kAttr, "percent complete");
    kit::print_at(2, 3, kAttr, "Calculating Histogram");
    kit::set_window_cursor(3, 1);

    fseek(capture, 0, SEEK_END);
    // The total is in units of 1000 bytes while the loop counts 4 per 4096-byte block, so the two
    // end apart: a file of 1,024,000 bytes has total 1024 but reaches 1000.
    const int32_t total_kb = static_cast<int32_t>(ftell(capture) / 1000);
    fseek(capture, 0, SEEK_SET);
    std::memset(&histogram, 0, sizeof histogram);

    // Twelve backspaces, the length of "0000 kb read", put the cursor back on the first digit for
    // the prints below.
    kit::put_text("Reading file - 0000 kb read\b\b\b\b\b\b\b\b\b\b\b\b");
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kBlock]);
    int32_t kb = 0;
    size_t got = 0;
    if (block) {
        // The short read that ends the loop leaves its length in got; those tail bytes are counted
        // after the loop.
        while ((got = fread(block.get(), 1, kBlock, capture)) == kBlock) {
            kb += 4;
            kit::put_printf("%4d\b\b\b\b", static_cast<int>(kb));
            draw_progress_bar(0, 9, kb, total_kb);
            for (int i = 0; i < kBlock; i += 16) count(histogram, block[i]);
            if (observer) observer(static_cast<int>(kb));
        }
    }
    // The loop can end below ten tenths, so the bar and the figure are set to their final state
    // here.
    draw_progress_bar(0, 9, 1, 1);
    kit::put_printf("%4d", static_cast<int>(total_kb));
    for (size_t i = 0; i < got; ++i) count(histogram, block[i]);
    kit::print_at(2, 3, kAttr, "Histogram Complete   ");
    fseek(capture, 0, SEEK_SET);

    FILE* out = dos_fopen(hst_name, "wb");
    int written = out ? write_histogram_record(out, histogram) : -1;
    // Buffered data may reach the disk only at the close, so a failing close counts as a failed
    // write.
    if (out && fclose(out) != 0) written = -1;
    if (written != 0) kit::error_popup("Histogram File Not Written");
    return written == 0 ? 0 : -1;
}

int load_or_build_histogram(Histogram& histogram, FILE* capture) {
    const std::string hst_name = histogram_file_name(config_name(station_config().display_file));
    int window = kit::open_window(9, 23, 14, 53, kit::BorderSingle, kAttr, kAttr);
    kit::add_shadow(0x08);

    FILE* stored = dos_fopen(hst_name, "rb");
    if (stored) {
        kit::print_at(1, 3, kAttr, "Histogram Exists");
        kit::print_at(2, 3, kAttr, "Rebuild (Y/N) : ");
    } else {
        kit::print_at(1, 3, kAttr, "Histogram Missing");
        kit::print_at(2, 3, kAttr, " Create (Y/N) : ");
    }
    char answer[2] = "N";
    kit::form_begin(kAttr, kAttr);
    // A blank typed over the preset is an answer here: it asks for a rebuild.
    kit::form_field(2, 20, answer, "Y", kit::ConvertUpper, kit::StartReplace, nullptr, true);
    kit::form_run();  // Escape leaves the preset "N"

    if (answer[0] == 'N') {
        if (stored) {
            read_histogram_record(stored, histogram);
            fclose(stored);
            kit::close_window(window);
            return 1;
        }
        kit::close_window(window);
        // With no histogram, the curve library decides: 0 lets run_display go on to the curve
        // editor, -1 makes it give up the display.
        return load_curve_library(config_name(station_config().curve_file)) == 0 ? 0 : -1;
    }
    // Closed before the rebuild opens the same name for writing.
    if (stored) fclose(stored);
    // The result is not needed: a failed write has already been reported, and the counts in memory
    // serve the curve editor.
    rebuild_histogram(histogram, capture, hst_name);
    kit::close_window(window);
    return 1;
}
