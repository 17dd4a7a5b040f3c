#include "shell/startup.h"

#include "core/config_file.h"
#include "core/video_layer.h"
#include "pc/pc.h"

int station_startup(StartupScreen& saved) {
    kit::init();
    kit::cursor_position(saved.cursor_row, saved.cursor_col);
    saved.cursor_shown = kit::cursor_shown();
    saved.screen = kit::save_screen();

    // The record still holds the defaults here, so this is the plain BIOS mode set.
    if (set_video_mode(0x12) != 0x12) {
        dos_puts("Must have VGA adaptor\n");
        return 1;
    }
    set_video_mode(3);
    uint16_t* cells = text_memory();
    for (int i = 0; i < 80 * 25; ++i) cells[i] = ' ' | 0x1F << 8;
    kit::place_cursor(0, 0);

    // Loading derives the video setup from the record it ends with.
    load_station_config();
    return 0;
}

void open_main_menu() {
    kit::open_window(7, 19, 16, 61, kit::BorderDouble, 0x3F, 0x3F);
    kit::set_title("[[  S K Y V U E  ]]", kit::TitleCentre, 0x3F);
    kit::add_shadow(0x08);
    kit::print_at(2, 5, 0x3F, "F1 - CONFIGURATION");
    kit::print_at(3, 5, 0x3F, "F2 - CAPTURE");
    kit::print_at(4, 5, 0x3F, "F3 - DISPLAY");
    kit::print_at(5, 5, 0x3F, "F4 - EXIT");
}

void restore_startup_screen(const StartupScreen& saved) {
    kit::close_all();
    kit::restore_screen(saved.screen);
    kit::place_cursor(saved.cursor_row, saved.cursor_col);
    if (saved.cursor_shown) {
        kit::show_cursor();
    } else {
        kit::hide_cursor();
    }
}
