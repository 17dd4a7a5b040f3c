#include "display/picture_display.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "capture/scan_line.h"
#include "core/config_file.h"
#include "core/field_checks.h"
#include "core/station_config.h"
#include "core/video_layer.h"
#include "display/curve_editor.h"
#include "display/curve_library.h"
#include "display/enlarged_view.h"
#include "display/histogram_step.h"
#include "display/pointer.h"
#include "display/screen_draw.h"
#include "kit/kit.h"
#include "pc/pc.h"

namespace {

int16_t i16(int v) {
    return static_cast<int16_t>(v);
}

std::string trim_right(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The field buffers of the pre-display form (width + NUL each).
struct DisplayFormFields {
    // Each size is one more than the length of the field's picture string in pre_display_form,
    // here 37 F's; the two must change together.
    char file[38];
    char x_pixels[5];
    char y_pixels[5];
    char pass[2];
    char ratio_x[2];
    char ratio_y[2];
};

// Text that is too long is cut and the last byte stays NUL: "12345" in a 5-byte field becomes
// "1234". The size must be at least 1.
void copy_field(char* dst, size_t size, const std::string& text) {
    std::memset(dst, 0, size);
    std::memcpy(dst, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}

}  // namespace

// Finds the steps that bring the picture to at most 480 rows, widening the sample step along with
// the line step. For 1280 samples, 1024 lines and ratio 1:1, m starts at 2 and step_y at 1; step_y
// rises to 3 (341 rows) with n = 2, m becomes 2 + 4 / 2 = 4, and step_x 4 gives a width of 320.
OverviewScale compute_overview_scale(int16_t line_bytes, int16_t line_span, int16_t ratio_x,
                                     int16_t ratio_y) {
    const int16_t rx = ratio_x == 0 ? 1 : ratio_x, ry = ratio_y == 0 ? 1 : ratio_y;
    OverviewScale s;
    // Lines of up to 640 samples give m = 1, and 641 is the first length to give 2.
    int16_t m = i16(line_bytes / 641 + 1);
    s.step_y = i16(i16((m - 1) * ry) / rx);
    if (s.step_y == 0) s.step_y = 1;
    if (line_span / s.step_y > 480) {
        // Fixed before the loop changes step_y, because the growth of m is measured against the
        // starting step.
        const int16_t b = ry > rx ? i16(i16(s.step_y * ry) / rx) : s.step_y;
        int16_t n = 0;
        while (line_span / s.step_y > 480) {
            s.step_y = i16(s.step_y + 1);
            n = i16(n + 1);
        }
        m = i16(m + i16(n * m) / i16(b + 1));
    }
    if (m <= s.step_y) {
        s.step_x = s.step_y;
    } else {
        s.step_x = i16(i16(i16(m * ry) / rx) * i16(rx / ry));
    }
    // The factor rx / ry truncates to 0 when ratio_x is the smaller one: 1280 samples, 480 lines
    // and ratio 2:3 give 3 * 0. Without this the next line would divide by zero.
    if (s.step_x == 0) s.step_x = 1;
    s.overview_width = i16(line_bytes / s.step_x);
    return s;
}

std::string build_enlarge_factors(DisplaySession& ds, int16_t step_x, int16_t ratio_x,
                                  bool has_mouse) {
    // Slots the loop does not reach must read as not offered, whatever the previous display left
    // in them.
    ds.enlarge_factors[0] = 1;
    ds.enlarge_factors[1] = ds.enlarge_factors[2] = ds.enlarge_factors[3] = -1;
    std::string legend = "F1-Sub[1]   ";
    for (int i = 1; i <= 3; ++i) {
        int16_t v = i16(i * ratio_x);
        if (v > step_x) break;
        // At ratio 1 the plain multiples would repeat the 1 of F1, so they move up by one: step_x
        // 3 offers 1, 2, 3, 4. At ratio 2 and step_x 4 the offer is 1, 2, 4, and F4 stays -1.
        ds.enlarge_factors[i] = i16(v + (ratio_x == 1 ? 1 : 0));
        char item[32];
        std::snprintf(item, sizeof item, "F%1d-Sub[%1d]   ", i + 1, ds.enlarge_factors[i]);
        legend += item;
    }
    legend += "     and use ";
    legend += has_mouse ? "MOUSE" : "CURSOR KEYS";
    return legend;
}

// Samples the red part of the curve at levels 0, 16, up to 240 and reduces it to 0..15, so a red
// of 200 becomes register value 12. ds.curve must already hold a valid slot.
void build_curve_registers(DisplaySession& ds) {
    for (int i = 0; i < 16; ++i)
        ds.curve_registers[i] =
            static_cast<uint8_t>(curve_library.curves[ds.curve].red(16 * i) / 16);
    ds.curve_registers[16] = 0;
}

// Takes packed DOS stamps: year, month and day from the date, the hour from the top five bits of
// the time. On the same day the snapshot's hour must be greater, so 10:50 against 10:05 is not
// newer and the overview is drawn again; on a later day the hour does not matter.
int snapshot_newer(uint16_t snap_date, uint16_t snap_time, uint16_t pic_date, uint16_t pic_time) {
    const int sy = snap_date >> 9, sm = (snap_date >> 5) & 15, sd = snap_date & 31;
    const int py = pic_date >> 9, pm = (pic_date >> 5) & 15, pd = pic_date & 31;
    const int sh = snap_time >> 11, ph = pic_time >> 11;
    return (sy >= py && sm >= pm && sd >= pd && (sd != pd || sh > ph)) ? 1 : 0;
}

int snapshot_is_current(const DisplaySession& ds) {
    if (ds.snapshot_stale == 1) return 0;
    FILE* snap = dos_fopen(config_name(station_config().quick_file), "rb");
    FILE* pic = dos_fopen(config_name(station_config().display_file), "rb");
    uint16_t sd = 0, st = 0, pd = 0, pt = 0;
    // If either file is missing or its time cannot be read, the answer is 0 and the overview is
    // drawn from the display file.
    bool ok = snap && pic && dos_file_time(snap, sd, st) && dos_file_time(pic, pd, pt);
    if (snap) fclose(snap);
    if (pic) fclose(pic);
    return ok ? snapshot_newer(sd, st, pd, pt) : 0;
}

int pre_display_form(DisplaySession& ds) {
    StationConfig& c = station_config();
    int window = kit::open_window(7, 0, 15, 68, kit::BorderHalfBlocks, 0x03, 0x30);
    kit::set_title("[ D I S P L A Y ]", kit::TitleLeft, 0x03);
    kit::add_shadow(0x08);
    FILE* cfg = begin_config_edit();
    const std::string old_file = config_name(c.display_file);
    const int16_t old_rx = c.ratio_x, old_ry = c.ratio_y;

    DisplayFormFields f{};
    copy_field(f.file, sizeof f.file, config_name(c.display_file));
    copy_field(f.x_pixels, sizeof f.x_pixels, std::to_string(c.x_pixels));
    copy_field(f.y_pixels, sizeof f.y_pixels, std::to_string(c.y_pixels));
    copy_field(f.pass, sizeof f.pass, c.display_pass == kAscending ? "A" : "D");
    copy_field(f.ratio_x, sizeof f.ratio_x, std::to_string(c.ratio_x % 10));
    copy_field(f.ratio_y, sizeof f.ratio_y, std::to_string(c.ratio_y % 10));

    const uint8_t label = 0x3F;
    kit::print_at(1, 1, label, "Display Filename - ");
    kit::print_at(2, 1, label, "       X-PIXELS - ");
    kit::print_at(3, 1, label, "       Y-PIXELS - ");
    kit::print_at(4, 1, label, "PASS TYPE (A/D) - ");
    kit::print_at(5, 1, label, "X/Y RATIO       -   :");
    kit::form_begin(0x3F, 0x03);
    const char conv = kit::ConvertUpper;
    const int mode = kit::StartReplace;
    kit::form_field(1, 20, f.file, std::string(37, 'F'), conv, mode, check_file_field);
    // A line of no samples cannot be read or drawn: the field is refused here, before
    // the record is written, rather than the display stopping after it.
    kit::form_field(2, 20, f.x_pixels, "%%%%", conv, mode, [](std::string& text) {
        if (std::atoi(text.c_str()) >= 1) return 0;
        kit::error_popup("X-PIXELS must be greater than zero");
        return 1;
    });
    kit::form_field(3, 20, f.y_pixels, "%%%%", conv, mode);
    kit::form_field(4, 20, f.pass, "<ADad>", conv, mode);
    kit::form_field(5, 20, f.ratio_x, "#", conv, mode, check_ratio_field);
    kit::form_field(5, 22, f.ratio_y, "#", conv, mode, check_ratio_field);
    if (kit::form_run() != 0) {
        end_config_edit(cfg, false);
        kit::close_window(window);
        return 1;
    }
    set_config_name(c.display_file, trim_right(f.file));
    c.x_pixels = i16(std::atoi(f.x_pixels));
    c.y_pixels = i16(std::atoi(f.y_pixels));
    c.display_pass = (f.pass[0] == 'A' || f.pass[0] == 'a') ? kAscending : kDescending;
    c.ratio_x = i16(std::atoi(f.ratio_x));
    c.ratio_y = i16(std::atoi(f.ratio_y));
    end_config_edit(cfg, true);
    ds.snapshot_stale =
        (config_name(c.display_file) != old_file || c.ratio_x != old_rx || c.ratio_y != old_ry) ? 1
                                                                                                : 0;
    kit::close_window(window);
    return 0;
}

int draw_overview(const DisplayRun& d, int16_t display_pass) {
    const OverviewScale& s = d.scale;
    const long skip = static_cast<long>(s.step_y - 1) * d.line_bytes;
    // An overview wider than the screen (a high ratio_x) is cut at the screen's right
    // edge rather than run on into the next row. overview_width keeps its value, so
    // pixel x still stands for the same samples (the enlarged view counts on it); a
    // mirrored row therefore starts further into the line.
    const int bytes = s.overview_width / 8;
    const int shown = bytes < kOverviewScreenWidth / 8 ? bytes : kOverviewScreenWidth / 8;
    // For an overview of 1280 pixels on a 640-pixel screen at step_x 1, bytes is 160 and shown is
    // 80, so a mirrored row starts at sample 640.
    const long first = display_pass == kDescending ? 0 : static_cast<long>(bytes - shown) * 8 * s.step_x;
    int k = 0;
    // Of the 480 rows, 460 are drawn; rows 0 to 19 stay free for the key legend in both
    // directions.
    for (; k < 460; ++k) {
        if (skip) fseek(d.file, skip, SEEK_CUR);
        if (fread(d.line_buffer, 1, d.line_bytes, d.file) != static_cast<size_t>(d.line_bytes))
            break;
        int16_t row = display_pass == kDescending ? i16(20 + k) : i16(479 - k);
        draw_scan_line(d.line_buffer + first, row, 0, static_cast<uint16_t>(shown),
                       static_cast<uint16_t>(s.step_x), static_cast<uint16_t>(display_pass));
        if (kit::key_waiting()) {
            (void)kit::read_key();
            // The break passes over the loop's own increment, so the row just drawn is counted
            // here.
            ++k;
            break;
        }
    }
    return k;
}

void run_display(DisplaySession& ds) {
    if (pre_display_form(ds) != 0) return;
    const StationConfig& c = station_config();
    kit::ScreenCopy text_screen = kit::save_screen();
    DisplayRun& d = ds.run;
    d = DisplayRun{};
    d.line_bytes = c.x_pixels;
    d.line_span = c.y_pixels < 480 ? 480 : c.y_pixels;
    // The enlarged row can be wider than a file line (a narrow file on a wide screen).
    const size_t row_bytes = static_cast<size_t>(d.line_bytes > 1024 ? d.line_bytes : 1024) + 2;
    std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[d.line_bytes + 2]());
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[row_bytes]());
    if (!line || !row) return;
    d.line_buffer = line.get();
    d.row_buffer = row.get();

    d.file = dos_fopen(config_name(c.display_file), "rb");
    if (!d.file) {
        kit::error_popup("Display File Not Found");
        kit::restore_screen(text_screen);
        return;
    }
    const int has_histogram = load_or_build_histogram(ds.histogram, d.file);
    if (has_histogram == -1) {
        fclose(d.file);
        d = DisplayRun{};
        kit::restore_screen(text_screen);
        return;
    }
    for (;;) {
        fseek(d.file, 0, SEEK_SET);
        set_video_mode(0x12);
        load_palette_registers(kIdentityPaletteRegisters);
        kit::set_output(kit::Output::Bios);
        const int slot = edit_curves(ds, has_histogram);
        if (slot == -1) break;
        ds.curve = i16(slot);

        set_video_mode(0x12);
        build_curve_registers(ds);
        load_palette_registers(ds.curve_registers);
        d.scale = compute_overview_scale(d.line_bytes, d.line_span, c.ratio_x, c.ratio_y);
        const bool mouse = init_pointer(ds.pointer) != 0;
        kit::print_abs(0, 0, 0x3F, build_enlarge_factors(ds, d.scale.step_x, c.ratio_x, mouse));
        kit::set_output(kit::Output::Direct);

        if (snapshot_is_current(ds) && c.save_image == 1) {
            restore_snapshot(config_name(c.quick_file), 38400, 0);
        } else {
            draw_overview(d, c.display_pass);
            if (c.save_image == 1) {
                save_snapshot(config_name(c.quick_file), 38400, 0);
                ds.snapshot_stale = 0;
            }
        }
        run_enlarged_views(ds);
    }
    fclose(d.file);
    d = DisplayRun{};
    kit::set_output(kit::Output::Direct);
    set_video_mode(3);
    kit::restore_screen(text_screen);
}
