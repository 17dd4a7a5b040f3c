/*
 * Runs the three configuration sections one after another on the record that station_config()
 * returns. File names are edited directly in that record, while flags, numbers and the address
 * pass through local text buffers that are converted back only after the last form and pick list.
 * The helpers open a section, turn flags into letters and back, and print or pick a table name at
 * the shared field column. begin_config_edit() has to come first, as its FILE handle goes to
 * end_config_edit() once the record is complete.
 */
#include "shell/config_forms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/config_file.h"
#include "core/field_checks.h"
#include "core/station_config.h"
#include "core/video_layer.h"
#include "kit/kit.h"
#include "pc/pc.h"

namespace {

void pad_to(std::string& text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
}

const std::string kFileTemplate(37, 'F');
constexpr uint8_t kBorderAttr = 0x03, kTitleAttr = 0x03, kShadowAttr = 0x08;
constexpr uint8_t kFieldAttr = 0x3F, kSelectedAttr = 0x03, kLabelAttr = 0x3F;
// Each label is 19 characters long, so from column 1 it ends at column 19 and the field follows at
// 20. A longer label would run into its field.
constexpr int kLabelCol = 1, kFieldCol = 20;

// A section window with its title and shadow, labels printed; returns its handle.
int open_section(int top, int left, int bottom, int right, uint8_t text_attr, const char* title,
                 const std::vector<const char*>& labels) {
    int handle =
        kit::open_window(top, left, bottom, right, kit::BorderHalfBlocks, kBorderAttr, text_attr);
    kit::set_title(title, kit::TitleLeft, kTitleAttr);
    kit::add_shadow(kShadowAttr);
    for (size_t i = 0; i < labels.size(); ++i) {
        kit::print_at(static_cast<int>(i) + 1, kLabelCol, kLabelAttr, labels[i]);
    }
    return handle;
}

// Only 1 shows as Y; a flag of 2 shows as N, and letter_flag() would turn that N into 0.
void set_letter(char (&letter)[2], int16_t flag) {
    letter[0] = flag == 1 ? 'Y' : 'N';
    letter[1] = 0;
}
int16_t letter_flag(const char (&letter)[2]) {
    return letter[0] == 'Y' || letter[0] == 'y';
}

// Names of a table shown at one place are padded to the longest, so a short name hides
// the long one shown before it.
void show_name(int row, const char* const* table, int count, int index) {
    size_t width = 0;
    for (int i = 0; i < count; ++i) width = std::max(width, std::strlen(table[i]));
    // An index outside the table gives an empty name, which the padding turns into blanks that
    // wipe the previous one.
    std::string name = index >= 0 && index < count ? table[index] : "";
    pad_to(name, width);
    kit::print_at(row, kFieldCol, kFieldAttr, name);
}

// One-row pick list over a name shown in the active window; Escape gives entry 0.
int pick_over(int row, const char* const* table, int count, int current) {
    int origin_row = 0, origin_col = 0;
    kit::active_origin(origin_row, origin_col);
    std::vector<std::string> items(table, table + count);
    kit::ListLook look;
    look.border_style = kit::BorderBlank;
    look.border_attr = look.text_attr = look.bar_attr = look.title_attr = 0x0F;
    // The list's frame starts one cell up and left of the name, so its single item covers the name
    // itself. With the origin at 12, 7 and row 3, top is 14 and left is 26, which puts the item on
    // row 15 from column 27.
    int top = origin_row + row - 1, left = origin_col + kFieldCol - 1;
    int start = current >= 0 && current < count ? current : 0;
    int chosen = kit::pick_list(top, left, top + 2, -1, items, start, look);
    return chosen < 0 ? 0 : chosen;
}

}  // namespace

void run_configuration_forms() {
    FILE* file = begin_config_edit();
    StationConfig& c = station_config();

    // DISPLAY: names are edited in place in the record; the kit leaves them untouched
    // when the form is abandoned.
    int display = open_section(1, 1, 11, 69, 0x3F, "[ D I S P L A Y ]",
                               {"Image Filename   - ", "Curve Filename   - ", "Save Image Flag  - ",
                                "Quick filename   - "});
    char save_letter[2];
    set_letter(save_letter, c.save_image);
    kit::form_begin(kFieldAttr, kSelectedAttr);
    kit::form_field(1, kFieldCol, c.image_file, kFileTemplate, kit::ConvertUpper, kit::StartReplace,
                    choose_export_format);
    kit::form_field(2, kFieldCol, c.curve_file, kFileTemplate, kit::ConvertUpper, kit::StartReplace,
                    check_file_field);
    kit::form_field(3, kFieldCol, save_letter, "Y", kit::ConvertNone, kit::StartKeep);
    kit::form_field(4, kFieldCol, c.quick_file, kFileTemplate, kit::ConvertUpper,
                    kit::StartReplace);
    // A result of 0 means the form was accepted; the conversions further down depend on it.
    bool display_kept = kit::form_run() == 0;
    normalise_image_name();

    int capture = open_section(7, 4, 15, 73, 0x3F, "[ C A P T U R E ]",
                               {"Max Lines        - ", "Real Time Mode   - "});
    char lines_text[8], real_letter[2];
    std::snprintf(lines_text, sizeof lines_text, "%d", c.max_lines);
    set_letter(real_letter, c.real_time);
    kit::form_begin(kFieldAttr, kSelectedAttr);
    kit::form_field(1, kFieldCol, lines_text, "%%%%", kit::ConvertNone, kit::StartKeep);
    kit::form_field(2, kFieldCol, real_letter, "Y", kit::ConvertNone, kit::StartKeep);
    bool capture_kept = kit::form_run() == 0;

    int hardware = open_section(12, 7, 18, 41, 0x30, "[ H A R D W A R E ]",
                                {"Interface Addr   - ", "Data Rate        - ",
                                 "Video Type       - ", "Interface Type   - "});
    show_name(3, VideoTypeTable, kVideoTypeCount, c.vga_type);
    show_name(4, InterfaceTypeTable, kInterfaceTypeCount, c.interface_type);
    char addr_text[8], rate_text[8];
    // The cast stops sign extension: an address of 0x8300 held as a negative int16_t prints as
    // 8300, not FFFF8300. Three digits is only the minimum width, so 0x20 prints as 020.
    std::snprintf(addr_text, sizeof addr_text, "%03X", static_cast<uint16_t>(c.interface_addr));
    std::snprintf(rate_text, sizeof rate_text, "%d", c.data_rate);
    kit::form_begin(kFieldAttr, kSelectedAttr);
    kit::form_field(1, kFieldCol, addr_text, "XXXX", kit::ConvertNone, kit::StartKeep);
    kit::form_field(2, kFieldCol, rate_text, "%%%%", kit::ConvertNone, kit::StartKeep);
    bool hardware_kept = kit::form_run() == 0;

    // Stored at once and regardless of hardware_kept, so leaving the form with Escape does not
    // undo a pick.
    c.vga_type = static_cast<int16_t>(pick_over(3, VideoTypeTable, kVideoTypeCount, c.vga_type));
    show_name(3, VideoTypeTable, kVideoTypeCount, c.vga_type);
    c.interface_type = static_cast<int16_t>(
        pick_over(4, InterfaceTypeTable, kInterfaceTypeCount, c.interface_type));
    show_name(4, InterfaceTypeTable, kInterfaceTypeCount, c.interface_type);

    // A section left with Escape keeps its previous values, also ones no form could
    // have produced (a flag of 2 in a hand-written file), so only taken texts convert.
    if (display_kept) c.save_image = letter_flag(save_letter);
    if (capture_kept) {
        c.max_lines = static_cast<int16_t>(std::atoi(lines_text));
        c.real_time = letter_flag(real_letter);
    }
    if (hardware_kept) {
        unsigned addr = 0;
        // Text without a hex digit leaves the address as it was, whereas atoi() below turns an
        // empty rate into 0.
        if (std::sscanf(addr_text, "%x", &addr) == 1) c.interface_addr = static_cast<int16_t>(addr);
        c.data_rate = static_cast<int16_t>(std::atoi(rate_text));
    }

    // Runs even when every form was abandoned, because the pick lists have already written to the
    // record.
    end_config_edit(file, true);
    derive_video_setup();
    // The windows close in the reverse of the order they were opened, topmost first.
    kit::close_window(hardware);
    kit::close_window(capture);
    kit::close_window(display);
}
