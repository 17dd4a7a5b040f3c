/*
 * Runs an interactive editor for the curves held in the shared curve_library, with bar charts that
 * show what a curve does to the session's histogram. edit_curves opens the windows, loads the
 * library and then alternates between pick_curve, which yields a slot, and a key that redraws,
 * edits or leaves. draw_curve collects points in a 256-entry table where 255 means "no point", has
 * interpolate_points fill the gaps and writes the result into the slot. The panels are then
 * redrawn from the library, which goes back to its file when the loop ends.
 */
#include "display/curve_editor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/histogram_file.h"
#include "core/station_config.h"
#include "display/curve_library.h"
#include "display/pointer.h"
#include "display/screen_draw.h"
#include "kit/kit.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t kPanelBorder = 0x3F, kPanelText = 0x30, kPanelTitle = 0x0F;
constexpr uint8_t kListAttr = 0x3F, kNameAttr = 0x37, kHighlight = 0x0F;
constexpr int kBarColour = 7;
// 605 - 350 = 255, so every column of the drawing area stands for one input level. The 81 rows
// from 47 to 127 are what curve_level scales.
constexpr int kCurveLeft = 350, kCurveRight = 605, kCurveTop = 47, kCurveBottom = 127;

struct Panel {
    int top, left, bottom, right;
};
constexpr Panel kInputPanel{1, 3, 8, 37};
constexpr Panel kCurvePanel{1, 42, 8, 76};
constexpr Panel kOutputPanel{15, 42, 22, 76};

// Clears a panel's inside in its text attribute. Done by absolute writes rather than by
// activating the panel: over the graphics screen a window the kit brings to the front is
// laid again from its record of text cells, so the drawing in the panels is better left
// where it is.
void clear_panel(const Panel& p) {
    const std::string blanks(p.right - p.left - 1, ' ');
    for (int row = p.top + 1; row < p.bottom; ++row)
        kit::print_abs(row, p.left + 1, kPanelText, blanks);
}

int open_panel(const Panel& p, const char* title) {
    const int top = p.top, left = p.left, bottom = p.bottom, right = p.right;
    int w = kit::open_window(top, left, bottom, right, kit::BorderSingle, kPanelBorder, kPanelText);
    kit::set_title(title, kit::TitleCentre, kPanelTitle);
    // The screen's 16 colours, each twice, on the row below the panel.
    for (int j = 0; j < 32; ++j)
        kit::print_abs(bottom + 1, left + 1 + j, static_cast<uint8_t>(j / 2), "\xDB");
    return w;
}

void bar(int x, int base, int height) {
    draw_line(static_cast<int16_t>(x), static_cast<int16_t>(base), static_cast<int16_t>(x),
              static_cast<int16_t>(base - height), kBarColour, kDrawOr);
}

// Levels 0 and 255 get no bar; level 1 lands on column 37 and level 254 on column 290.
void draw_input_histogram(const Histogram& histogram) {
    for (int i = 1; i <= 254; ++i)
        bar(36 + i, 128, bar_height(histogram.counts[i], histogram.peak));
}

// The cast loses nothing, as curve_level stays within 0..254, and so a drawn point can't be
// mistaken for the 255 marker.
uint8_t level_at(int y) {
    return static_cast<uint8_t>(curve_level(y));
}

// Column 350 is entry 0 and column 605 entry 255; columns outside are clamped so that the result
// can index the point table.
int table_index(int x) {
    int i = x - kCurveLeft;
    return i < 0 ? 0 : (i > 255 ? 255 : i);
}

// Drawing the same line twice restores what was under it, which draw_curve uses to move its rubber
// band.
void xor_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    draw_line(x1, y1, x2, y2, 15, kDrawXor);
}

void print_name(int slot, uint8_t attr) {
    // Padded so a shorter new name covers a longer old one.
    std::string name = curve_name(slot);
    name.resize(12, ' ');
    kit::print_at(slot, 0, attr, name);
}

}  // namespace

// Row 87, for example, gives 40 * 254 / 80 = 127. The clamp covers rows outside the drawing area.
int curve_level(int y) {
    int v = (127 - y) * 254 / 80;
    return v < 0 ? 0 : (v > 254 ? 254 : v);
}

int bar_height(uint32_t count, uint32_t peak) {
    if (peak == 0) return 0;
    // Widened to 64 bits because count * 80 passes 32 bits from about 53.7 million counts on. A
    // count of 50 with a peak of 200 gives 20 pixels.
    uint64_t h = static_cast<uint64_t>(count) * 80 / peak;
    return h > 80 ? 80 : static_cast<int>(h);
}

// Entry 0 must hold a level, since it starts the first segment. With 0 at entry 0 and 10 at entry
// 4, gap reaches 4 and step is 1000 / 4 = 250, so entries 0 to 3 become 0, 2, 5, 7. Entry 4 keeps
// its exact 10 and starts the next segment, so rounding does not carry over.
void interpolate_points(uint8_t (&point_table)[256]) {
    int32_t prev = point_table[0];
    int32_t gap = 1;
    int w = 0;
    for (int i = 1; i <= 255; ++i) {
        if (point_table[i] == 255) {
            ++gap;
            continue;
        }
        int32_t cur = point_table[i];
        int32_t step = ((cur - prev) * 100) / gap;
        int32_t v = prev, acc = prev * 100;
        for (int32_t n = 0; n < gap; ++n) {
            // w stays behind i, so filling in place touches only entries that the outer loop has
            // already read.
            point_table[w] = static_cast<uint8_t>(v);
            acc += step;
            ++w;
            v = (acc / 100) & 0xFF;
        }
        prev = cur;
        gap = 1;
    }
}

// Slope is in hundredths, 319 being near 100 * 255 / 80 (levels per row). Anchor (350, 127) and
// pointer (430, 87) give -40 * 319 / -80 = 159, shown as 1.59, with x=080 and y=050. The largest
// product within the drawing area, 80 * 319 = 25520, fits 16 bits.
std::string curve_readout(int16_t ax, int16_t ay, int16_t px, int16_t py) {
    const int16_t x = static_cast<int16_t>(px - kCurveLeft);
    const int16_t h = static_cast<int16_t>(kCurveBottom - py);
    const int16_t ah = static_cast<int16_t>(kCurveBottom - ay);
    const int16_t run = static_cast<int16_t>((ax - kCurveLeft) - x);
    int16_t s = 0;
    // A vertical line has run 0 and shows slope 0 instead of dividing by it.
    if (ah != h && run != 0) s = static_cast<int16_t>(static_cast<int16_t>((ah - h) * 319) / run);
    char text[48];
    std::snprintf(text, sizeof text, "x=%03d  y=%03d slope=%3d.%02d ", x, h * 5 / 4, s / 100,
                  std::abs(s % 100));
    return text;
}

void output_histogram(const Histogram& histogram, int slot, uint32_t (&output_counts)[256],
                      uint32_t& output_peak) {
    std::memset(output_counts, 0, sizeof output_counts);
    output_peak = 1;
    const EnhancementCurve& c = curve_library.curves[slot];
    for (int i = 0; i < 256; ++i) {
        int d = c.red(i);
        // Several input levels may share an output level: counts of 5 and 7 both sent to level 40
        // add up to 12 there.
        output_counts[d] += histogram.counts[i];
        // Only levels 1..254 set the peak, matching the bars drawn. Counts only grow, so the
        // running maximum is also the final one.
        if (d >= 1 && d <= 254 && output_counts[d] > output_peak) output_peak = output_counts[d];
    }
}

void draw_curve_panel(int slot) {
    clear_panel(kCurvePanel);
    const EnhancementCurve& c = curve_library.curves[slot];
    for (int i = 1; i <= 254; ++i) bar(348 + i, 128, c.red(i) * 80 / 256);
}

void draw_output_histogram(const Histogram& histogram, int slot) {
    clear_panel(kOutputPanel);
    uint32_t counts[256];
    uint32_t peak = 1;
    output_histogram(histogram, slot, counts, peak);
    for (int i = 1; i <= 254; ++i) bar(348 + i, 352, bar_height(counts[i], peak));
}

int pick_curve(DisplaySession& ds, uint16_t first_key) {
    for (int k = 0; k < kCurveCount; ++k) print_name(k, kNameAttr);
    print_name(ds.list_position, kHighlight);
    // The first key is acted on before any is read, so an arrow moves the highlight at once and
    // Enter returns the current row without waiting.
    uint16_t k = first_key;
    while (k != key::Enter) {
        if (k == key::Up && ds.list_position > 0) {
            print_name(ds.list_position, kNameAttr);
            --ds.list_position;
        } else if (k == key::Down && ds.list_position < kCurveCount - 1) {
            print_name(ds.list_position, kNameAttr);
            ++ds.list_position;
        }
        print_name(ds.list_position, kHighlight);
        k = kit::read_key();
        if (k == key::Escape) return -1;
    }
    return ds.list_position;
}

void draw_curve(PointerState& pointer, int slot) {
    uint8_t point_table[256];
    auto restart = [&](int16_t& px, int16_t& py, int16_t& ax, int16_t& ay) {
        std::memset(point_table, 255, sizeof point_table);
        set_pointer_range(pointer, kCurveLeft, kCurveTop, kCurveRight, kCurveBottom);
        px = ax = kCurveLeft;
        py = ay = kCurveBottom;
        set_pointer_position(pointer, px, py);
    };
    // The pointer's end is written last, so it wins when both ends fall in the same column.
    auto fix = [&](int16_t ax, int16_t ay, int16_t px, int16_t py) {
        point_table[table_index(ax)] = level_at(ay);
        point_table[table_index(px)] = level_at(py);
    };

    clear_panel(kCurvePanel);
    init_pointer(pointer);
    int16_t px, py, ax, ay;
    restart(px, py, ax, ay);
    for (;;) {
        const int16_t last_x = px, last_y = py;
        uint16_t buttons = 0;
        uint16_t k = read_pointer(pointer, buttons, px, py);
        const int state = buttons & 3;
        // Button bits: 1 fixes a point, 2 finishes, both together start over.
        if (state == 2) break;
        if (state == 3) {
            clear_panel(kCurvePanel);
            restart(px, py, ax, ay);
        } else if (state == 1) {
            xor_line(ax, ay, px, py);
            fix(ax, ay, px, py);
            ax = px;
            ay = py;
            // Moving the left limit to the new anchor keeps the points running from left to right.
            set_pointer_range(pointer, ax, kCurveTop, kCurveRight, kCurveBottom);
        }
        // The band is on the screen while the readout prints, and the second XOR takes it off
        // before the next pass.
        xor_line(ax, ay, px, py);
        kit::print_abs(2, 47, 0x0F, curve_readout(ax, ay, px, py));
        if (px != ax || py != ay) xor_line(ax, ay, px, py);
        if (k == 0 && px == last_x && py == last_y) pointer_idle();
    }
    // The finishing button leaves the loop before anything is fixed, so the last segment is added
    // here. It also sets entry 0 when no point was fixed before.
    fix(ax, ay, px, py);
    interpolate_points(point_table);
    EnhancementCurve& c = curve_library.curves[slot];
    for (int i = 0; i < 256; ++i) {
        // Equal red, green and blue make the curve grey.
        c.rgb[3 * i] = c.rgb[3 * i + 1] = c.rgb[3 * i + 2] = point_table[i];
    }

    int window = kit::open_window(15, 17, 19, 37, kit::BorderSingle, kListAttr, kListAttr);
    kit::print_at(0, 0, kListAttr, "Enter Curve Name");
    char name[kCurveNameBytes];
    std::memset(name, ' ', 12);
    name[12] = '\0';
    kit::form_begin(kListAttr, kListAttr);
    kit::form_field(1, 2, name, "AAAAAAAAAAAA", kit::ConvertMixed, kit::StartBlank);
    kit::form_run();  // Escape keeps the twelve blanks
    // The curve itself is already in the library at this point, so leaving the form with Escape
    // still replaces the slot, under a blank name.
    std::memcpy(curve_library.names[slot], name, 12);
    curve_library.names[slot][12] = '\0';
    kit::close_window(window);
}

int edit_curves(DisplaySession& ds, int has_histogram) {
    kit::print_abs(25, 0, 0x3F, "F1-EDIT CURVE    F2-DISPLAY IMAGE");
    int input = 0;
    // input stays 0 without an INPUT panel, which is how close_all knows there is none to close.
    if (has_histogram == 1) {
        input = open_panel(kInputPanel, " INPUT ");
        draw_input_histogram(ds.histogram);
    } else {
        ds.histogram = Histogram{};
    }
    const int enhancement = open_panel(kCurvePanel, " ENHANCEMENT CURVE ");
    const int output = open_panel(kOutputPanel, " OUTPUT ");
    const int list = kit::open_window(13, 0, 24, 15, kit::BorderSingle, kListAttr, kListAttr);
    kit::set_title("[ CURVES ]", kit::TitleCentre, kListAttr);

    auto close_all = [&] {
        kit::close_window(list);
        kit::close_window(output);
        kit::close_window(enhancement);
        if (input > 0) kit::close_window(input);
    };
    const std::string curve_file = config_name(station_config().curve_file);
    // A failed load returns before the save below, so the library in memory is not written over
    // the file.
    if (load_curve_library(curve_file) != 0) {
        close_all();
        return -1;
    }
    auto draw_panels = [&] {
        draw_curve_panel(ds.current_curve);
        draw_output_histogram(ds.histogram, ds.current_curve);
    };

    uint16_t pending = 0;
    bool chosen = false;
    for (;;) {
        // pick_curve prints into the active window, and draw_curve opens another one in between.
        kit::activate(list);
        ds.current_curve = static_cast<int16_t>(pick_curve(ds, pending));
        if (ds.current_curve == -1) break;
        draw_panels();
        uint16_t k = kit::read_key();
        if (k == key::Escape) break;
        if (k == key::F2) {
            chosen = true;
            break;
        }
        if (k == key::F1) {
            draw_curve(ds.pointer, ds.current_curve);
            draw_panels();
            pending = 0;
        } else {
            // Any other key is handed to the list: Down pressed while a curve is shown moves the
            // highlight straight away.
            pending = k;
        }
    }
    // Each break leads here, so a curve drawn with F1 is saved even when the editor is left with
    // Escape.
    save_curve_library(curve_file);
    close_all();
    return chosen ? ds.current_curve : -1;
}
