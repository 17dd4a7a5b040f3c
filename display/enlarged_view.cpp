/*
 * Turns a rectangle picked on the overview into a view on the 256-colour screen, by arithmetic on
 * 16-bit steps and plain reads of the open display file. In run_enlarged_views the rectangle
 * limits lead to a selection, the selection to an EnlargedGeometry, and draw_enlarged follows that
 * geometry line by line through build_enlarged_row. The caller must already have filled ds.run
 * with the file, both buffers and the overview scale. Keys pressed over a finished view change the
 * palette or start an export and leave the pixels alone; Enter or Escape ends the view.
 */
#include "display/enlarged_view.h"

#include <cstring>
#include <vector>

#include "core/keys.h"
#include "core/station_config.h"
#include "core/video_layer.h"
#include "display/curve_library.h"
#include "display/export_launcher.h"
#include "display/picture_display.h"
#include "display/pointer.h"
#include "display/screen_draw.h"
#include "kit/kit.h"
#include "pc/pc.h"

namespace {

// Applied after each operation so that intermediate results wrap at 16 bits too: 40000 becomes
// -25536.
int16_t i16(int v) {
    return static_cast<int16_t>(v);
}
int16_t nonzero(int16_t v) {
    return v == 0 ? 1 : v;
}

void discard_pending_keys() {
    while (bios_key_waiting()) (void)bios_read_key();
}

// Uses the curve and brightness now in the session, so callers change those first; the picture
// itself needs no redraw.
void reload_palette(const DisplaySession& ds) {
    load_curve_palette(curve_library.curves[ds.curve].rgb, ds.brightness_offset);
}

}  // namespace

RectangleUnit rectangle_unit(int16_t step_x, int16_t step_y, int16_t overview_width,
                             int16_t line_span, int16_t display_pass, int16_t ratio_x,
                             int16_t ratio_y, int16_t screen_width, int16_t screen_height) {
    RectangleUnit u{};
    // Height of the overview in screen rows: 1024 lines at step_y 3 give 341 rows, so the pointer
    // runs from row 20 to 360 descending, or from 139 to 479 ascending.
    const int16_t rows = i16(line_span / step_y);
    // Only the part of the overview on the screen can be pointed at.
    u.max_x = i16(
        (overview_width < kOverviewScreenWidth ? overview_width : kOverviewScreenWidth) - 1);
    if (display_pass == kDescending) {
        u.min_y = 20;
        u.max_y = i16(rows + 19);
    } else {
        u.min_y = i16(480 - rows);
        u.max_y = 479;
    }
    // One screenful of samples measured in overview pixels: a 1024-pixel screen at step_x 4 gives
    // 256.
    u.bw = i16(screen_width / step_x);
    // Scaled by the ratio to agree with the line repeat chosen in enlarged_geometry. With 768
    // rows, step_y 2 and ratio 2:1 this is 384 / 2 = 192 overview rows, or 384 file lines, each
    // shown twice to fill 768.
    u.bh = i16(i16(i16(screen_height / step_y) * ratio_y) / nonzero(ratio_x));
    return u;
}

EnlargedGeometry enlarged_geometry(const EnlargeInput& in) {
    EnlargedGeometry g;
    const int16_t rx = nonzero(in.ratio_x), ry = nonzero(in.ratio_y);
    int16_t left = in.left > in.overview_width ? in.overview_width : in.left;
    if (in.display_pass == kDescending) {
        int16_t rows_down = i16(in.top - 20);
        g.s_y = i16((rows_down > 0 ? rows_down : 0) * in.step_y);
        g.s_x = i16(left * in.step_x);
    } else {
        // An ascending overview grows upwards from row 479, so the rectangle's bottom edge has the
        // lowest file line: top 300 and h 100 at step_y 3 give 79 * 3 = 237.
        g.s_y = i16(i16(479 - in.top - in.h) * in.step_y);
        if (g.s_y < 0) g.s_y = 0;
        // Ascending rows are mirrored, so the first sample lies at the rectangle's right edge:
        // width 640, left 400 and w 100 at step_x 2 give 140 * 2 = 280.
        g.s_x = i16(i16(in.overview_width - left - in.w) * in.step_x);
    }
    int16_t samples = i16(in.w * in.step_x);
    if (samples <= 0) samples = 1;  // a zero-width rectangle still shows one sample
    // Few samples are widened by a whole factor: 300 samples on 1024 columns are repeated 3 times
    // and fill 900.
    if (samples <= in.screen_width) {
        g.h_step = 1;
        g.repeat = i16(in.screen_width / samples);
        g.row_width = i16(samples * g.repeat);
    } else {
        // Rounded up so that the thinned row fits the screen: 2500 samples on 1024 columns need
        // step 3 and fill 833, where step 2 would need 1250.
        g.h_step = i16(samples / in.screen_width + (samples % in.screen_width ? 1 : 0));
        g.repeat = 1;
        g.row_width = i16(samples / g.h_step);
    }
    // A mirrored rectangle reaching beyond overview_width would start before the line; it starts
    // at sample 0 instead, with a width taken from the line length.
    if (in.display_pass != kDescending && g.s_x < 0) {
        g.s_x = 0;
        g.row_width = i16(in.line_bytes / g.h_step);
    }
    // A row never runs on into the next screen row.
    if (g.row_width > in.screen_width) g.row_width = in.screen_width;
    if (g.h_step == 1 && in.step_x == 1) {
        g.v_step = in.step_y;
    } else {
        // Lines are thinned along with samples, corrected by the ratio: h_step 3 at ratio 1:2
        // takes each sixth line.
        g.v_step = i16(i16(g.h_step * ry) / rx);
    }
    g.v_repeat = 1;
    // The division truncates to 0 when ratio_x exceeds h_step * ratio_y. A step of 0 would make
    // draw_enlarged seek back one line per row, so lines are repeated instead: h_step 1 at ratio
    // 2:1 gives v_repeat 2.
    if (g.v_step == 0) {
        g.v_step = 1;
        g.v_repeat = i16(rx / ry);
    }
    return g;
}

RowSpan build_enlarged_row(const uint8_t* line, int16_t line_bytes, const EnlargedGeometry& g,
                           int16_t display_pass, uint8_t* row) {
    const bool descending = display_pass == kDescending;
    int filled = 0;
    int index = g.s_x;
    // Stops at whichever ends first, the row or the file line, so the line buffer is not read past
    // line_bytes.
    while (filled < g.row_width && index < line_bytes) {
        uint8_t v = line[index];
        for (int k = 0; k < g.repeat && filled < g.row_width; ++k, ++filled) {
            // Ascending rows fill from the right: the first sample lands in column row_width - 1.
            int column = descending ? filled : g.row_width - 1 - filled;
            row[column] = v;
        }
        index += g.h_step;
    }
    RowSpan span;
    span.count = i16(filled);
    // A line that runs out early leaves the left columns of a mirrored row unfilled: 600 of 900
    // filled gives first 300. Cells outside the span still hold an earlier row and must not be
    // drawn.
    span.first = descending ? 0 : i16(g.row_width - filled);
    return span;
}

void draw_enlarged(const DisplayRun& d, const EnlargedGeometry& g, int16_t display_pass) {
    const int16_t height = video_setup().screen_height;
    // The read itself moves one line on, so v_step - 1 lines are skipped before it. Whenever
    // v_repeat is above 1, v_step is 1 and nothing is skipped on repeated rows.
    const long skip = static_cast<long>(g.v_step - 1) * d.line_bytes;
    fseek(d.file, static_cast<long>(g.s_y) * d.line_bytes, SEEK_SET);
    // Gives the buffer a line before the loop: an ascending view may begin on a row that is no
    // multiple of v_repeat, such as 767 with v_repeat 2, and that row reads nothing itself.
    if (fread(d.line_buffer, 1, d.line_bytes, d.file) != static_cast<size_t>(d.line_bytes)) return;
    for (int i = 0; i < height; ++i) {
        const int16_t r = display_pass == kDescending ? i16(i) : i16(height - 1 - i);
        if (skip) fseek(d.file, skip, SEEK_CUR);
        if (r % g.v_repeat == 0 &&
            fread(d.line_buffer, 1, d.line_bytes, d.file) != static_cast<size_t>(d.line_bytes))
            return;
        RowSpan span =
            build_enlarged_row(d.line_buffer, d.line_bytes, g, display_pass, d.row_buffer);
        if (span.count > 0)
            put_row_256(d.row_buffer + span.first, span.first, r, static_cast<size_t>(span.count));
        // The key is taken here so that enlarged_view_keys does not act on it as a command.
        if (bios_key_waiting()) {
            (void)bios_read_key();
            return;
        }
    }
}

uint16_t enlarged_view_keys(DisplaySession& ds) {
    for (;;) {
        const uint16_t k = bios_read_key();
        if (k == key::Enter || k == key::Escape) return k;
        if (k == key::F1) {
            launch_exporter();
        } else if (k == key::F2) {
            ds.brightness_offset = 0;
            reload_palette(ds);
        } else if (k == key::KeypadMinus) {
            if (ds.brightness_offset > -255) --ds.brightness_offset;
            reload_palette(ds);
        } else if (k == key::KeypadPlus) {
            if (ds.brightness_offset < 255) ++ds.brightness_offset;
            // The range compares whole key codes, scan code in the high byte; the low-byte test
            // keeps out codes in between that carry a character.
            reload_palette(ds);
        } else if (k >= key::AltF1 && k <= key::AltF10 && (k & 0xFF) == 0) {
            ds.curve = i16(key::alt_f_slot(k));
            // The view itself uses the DAC palette; the registers are rebuilt for the overview
            // that run_enlarged_views brings back afterwards.
            build_curve_registers(ds);
            reload_palette(ds);
        }
    }
}

void run_enlarged_views(DisplaySession& ds) {
    DisplayRun& d = ds.run;
    const StationConfig& c = station_config();
    for (;;) {
        const OverviewScale z = d.scale;
        const RectangleUnit u = rectangle_unit(
            z.step_x, z.step_y, z.overview_width, d.line_span, c.display_pass, c.ratio_x, c.ratio_y,
            video_setup().screen_width, video_setup().screen_height);
        set_pointer_range(ds.pointer, 0, u.min_y, u.max_x, u.max_y);
        int16_t left = 0, top = 0, right = 0, bottom = 0;
        if (select_rectangle(ds, left, top, right, bottom, u.bw, u.bh) == key::Escape) return;
        // A key left over from the selection would stop draw_enlarged after its first row.
        discard_pending_keys();

        EnlargeInput in{};
        in.step_x = z.step_x;
        in.step_y = z.step_y;
        in.overview_width = z.overview_width;
        in.line_bytes = d.line_bytes;
        in.left = left;
        in.top = top;
        in.w = i16(right - left);
        in.h = i16(bottom - top);
        in.display_pass = c.display_pass;
        in.ratio_x = c.ratio_x;
        in.ratio_y = c.ratio_y;
        in.screen_width = video_setup().screen_width;
        const EnlargedGeometry g = enlarged_geometry(in);

        set_video_mode(video_setup().svga_mode);
        reload_palette(ds);
        current_bank() = -1;
        // A pop-up over the picture (an export's message) keeps the pixels it covers.
        kit::set_bank_switch(select_window_bank);
        draw_enlarged(d, g, c.display_pass);
        const uint16_t k = enlarged_view_keys(ds);

        // Setting the mode clears the screen and resets the palette, so the curve's registers are
        // loaded again before the overview returns.
        set_video_mode(0x12);
        load_palette_registers(ds.curve_registers);
        // Another rectangle can be picked only if the overview can be restored from its snapshot;
        // otherwise control goes back to run_display and its curve step.
        if (k == key::Enter && c.save_image == 1) {
            restore_snapshot(config_name(c.quick_file), 38400, 0);
            fseek(d.file, 0, SEEK_SET);
            continue;
        }
        fseek(d.file, 0, SEEK_SET);
        return;
    }
}
