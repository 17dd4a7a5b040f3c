// A tour of the text-window kit for a person to look at: the six border styles, titles
// and shadows, an entry form with a check and the error pop-up, an in-place choice, a
// pick list, the file picker, and windows over the 640 x 480 graphics screen.
// In the window it waits for keys; headless it follows a key script (STATION_KEYS,
// tools/kitdemo.keys) whose shot lines take the screenshots.
#include <string>
#include <vector>

#include "kit/kit.h"
#include "pc/pc.h"
#include "tool_options.h"

namespace {

// Blanks all 80 columns first, so that a short text leaves nothing of a longer one behind.
void footer(const char* text) {
    kit::print_abs(24, 0, 0x70, std::string(80, ' '));
    kit::print_abs(24, 1, 0x70, text);
}

// Shows the six border styles side by side and one large window below them, then waits for a key.
void borders_page() {
    const char* names[6] = {"single", "double", "sgl/dbl", "dbl/sgl", "half", "blank"};
    const int positions[6] = {kit::TitleLeft, kit::TitleCentre, kit::TitleRight,
                              kit::TitleLeft, kit::TitleCentre, kit::TitleRight};
    // The loop index is itself the border style passed to open_window, and the title shows the
    // same number. Windows 12 columns wide start every 13 columns, so the last one covers columns
    // 66 to 77 and still fits the screen.
    for (int s = 0; s < 6; ++s) {
        const int left = 1 + s * 13;
        kit::open_window(1, left, 5, left + 11, s, 0x1E, 0x70);
        kit::set_title(std::to_string(s), positions[s], 0x4F);
        kit::add_shadow(0x08);
        kit::print_at(1, 1, 0x70, names[s]);
    }
    kit::open_window(8, 10, 18, 69, kit::BorderDouble, 0x3F, 0x3F);
    kit::set_title("[[  K I T   D E M O  ]]", kit::TitleCentre, 0x3F);
    kit::add_shadow(0x08);
    kit::print_at(1, 3, 0x3F, "Windows open over one another and close again,");
    kit::print_at(2, 3, 0x3F, "giving back what they covered, shadows included.");
    kit::set_window_cursor(4, 3);
    kit::put_printf("Screen rows: %d, colour: %s.", kit::screen_rows(),
                    kit::colour_screen() ? "yes" : "no");
    kit::print_at(6, 3, 0x3E, "Press a key for the entry form.");
    footer("kitdemo - any key goes on");
    kit::read_key();
    // Closes the large window alone. The six small ones stay open under the later pages until
    // close_all in program_main.
    kit::close_window();
}

// Field check for the capture filename: 1 refuses the entry, 0 accepts it. An empty text has no
// character other than a blank either, so it is refused as well.
int check_name(std::string& text) {
    if (text.find_first_not_of(' ') == std::string::npos) {
        kit::error_popup("FILENAME NOT FOUND");
        return 1;
    }
    return 0;
}

// Carries the answers from form_page and list_page to summary_page. Each buffer has one byte more
// than its field has positions, for the closing NUL: lines has 5 bytes for the four of "%%%%". A
// longer field needs a larger buffer.
struct Answers {
    char file[26] = "SAT.DAT";
    char lines[5] = "1400";
    char real_time[2] = "N";
    char pass[2] = "D";
    int form = -1, sync = -1, format = -1;
    std::string picked;
};

// The form edits the buffers of `a` in place, so their starting values are the defaults shown, and
// whatever they hold after form_run is what the summary prints.
void form_page(Answers& a) {
    kit::open_window(7, 0, 15, 68, kit::BorderHalfBlocks, 0x03, 0x30);
    kit::set_title("[ C A P T U R E ]", kit::TitleLeft, 0x03);
    kit::add_shadow(0x08);
    kit::print_at(1, 1, 0x3F, "Capture Filename              - ");
    kit::print_at(2, 1, 0x3F, "Max Lines                     - ");
    kit::print_at(3, 1, 0x3F, "Real Time (Y/N)               - ");
    kit::print_at(4, 1, 0x3F, "Pass Type (A/D)               - ");
    kit::print_at(5, 1, 0x3F, "Sync Type                     - ");
    const std::vector<std::string> sync = {"OTHER ", "NOAA ", "METEOR"};
    // The sync type is not a form field, so its starting value is painted by hand. It has to be
    // the same entry, index 1, that choose_in_place starts from below.
    kit::print_at(5, 33, 0x3F, sync[1]);
    footer("Enter next field  Ctrl-Enter accept  Esc abandon  a blank name is refused");
    kit::form_begin(0x3F, 0x03);
    kit::form_field(1, 33, a.file, "FFFFFFFFFFFFFFFFFFFFFFFFF", kit::ConvertUpper,
                    kit::StartReplace, check_name);
    kit::form_field(2, 33, a.lines, "%%%%", kit::ConvertNone, kit::StartKeep);
    kit::form_field(3, 33, a.real_time, "Y", kit::ConvertUpper, kit::StartKeep);
    kit::form_field(4, 33, a.pass, "<ADad>", kit::ConvertUpper, kit::StartKeep);
    a.form = kit::form_run();
    footer("Up/Down choose the sync type  Enter take it  Esc keep");
    // Runs after the form has ended, whatever the form's result, but while its window is still
    // open, since the choice is drawn inside that window.
    a.sync = kit::choose_in_place(5, 33, sync, 1, 0x3F);
    kit::close_window();
}

// Stores an index into the format list and the path from the file picker; an empty path means that
// no file was taken.
void list_page(Answers& a) {
    const std::vector<std::string> formats = {".GIF  Compuserve", ".PCX  ZSoft", ".TIF  Aldus",
                                              ".BIN  Raw Data"};
    kit::ListLook look;
    look.border_attr = look.text_attr = 0x3F;
    look.bar_attr = 0x0E;
    footer("Up/Down/PgUp/PgDn/Home/End move  a letter jumps  Enter choose  Esc none");
    a.format = kit::pick_list(4, 45, 9, -1, formats, 0, look);

    kit::ListLook files;
    files.border_attr = files.text_attr = 0x6F;
    files.bar_attr = 0x7F;
    files.title_position = kit::TitleLeft;
    files.title_attr = 0x6E;
    footer("Enter opens a directory or takes a file  Esc none");
    a.picked = kit::pick_file(12, 20, 22, 60, "*.*", files, true);
}

// Must come after form_page and list_page, which fill in the answers it prints.
void summary_page(const Answers& a) {
    kit::open_window(3, 5, 12, 74, kit::BorderDoubleTop, 0x2F, 0x2F);
    kit::set_title("[ What came back ]", kit::TitleCentre, 0x2E);
    kit::add_shadow(0x08);
    kit::printf_at(0, 1, 0x2F, "form result %d: \"%s\" \"%s\" \"%s\" \"%s\"", a.form, a.file,
                   a.lines, a.real_time, a.pass);
    kit::printf_at(1, 1, 0x2F, "sync type index %d, export format index %d", a.sync, a.format);
    kit::print_at(2, 1, 0x2F, "file: " + (a.picked.empty() ? std::string("(none)") : a.picked));
    kit::set_window_cursor(4, 1);
    kit::put_text("Name: ");
    footer("type a line, Enter");
    std::string line;
    // The result is not looked at, so Escape goes on to the same closing line as Enter.
    kit::read_line(line, 40);
    kit::printf_at(6, 1, 0x2E, "You typed \"%s\". A key shows the graphics screen.", line.c_str());
    kit::read_key();
    kit::close_window();
}

// Sixteen colour bands in mode 0x12, each written through the map mask.
void draw_bands() {
    // Each band is 30 rows high, so 16 of them fill 480 rows, and a row is 80 bytes of eight
    // pixels. The mask picks the planes that take the 0xFF: band 5, binary 0101, sets planes 0 and
    // 2 and so gives colour 5. Band 0 opens no plane and keeps what the mode set left there. The
    // last offset, 479 * 80 + 79 = 38399, fits in 16 bits.
    for (int band = 0; band < 16; ++band) {
        outp(0x3C4, 0x02);
        outp(0x3C5, static_cast<uint8_t>(band));
        for (int y = band * 30; y < band * 30 + 30; ++y)
            for (int x = 0; x < 80; ++x) window_write(static_cast<uint16_t>(y * 80 + x), 0xFF);
    }
    // Opens all four planes again; the last band happens to leave the mask at 15 already, but
    // later drawing should not depend on that.
    outp(0x3C4, 0x02);
    outp(0x3C5, 0x0F);
}

// Switches to graphics, draws the bands and the windows over them, then goes back to text mode.
// The output path changes together with the video mode, in both directions.
void graphics_page() {
    bios_set_mode(0x12);
    draw_bands();
    // Mode 0x12 has no character cells in memory, so text has to be drawn through the BIOS from
    // here on.
    kit::set_output(kit::Output::Bios);
    kit::print_abs(25, 0, 0x3F, "F1-EDIT CURVE    F2-DISPLAY IMAGE");
    kit::open_window(13, 0, 24, 15, kit::BorderSingle, 0x3F, 0x3F);
    kit::set_title("[ CURVES ]", kit::TitleCentre, 0x3F);
    // Rows 13 to 24 less the two border rows leave exactly ten lines, one for each entry. Entry 2
    // gets another attribute to look selected.
    for (int i = 0; i < 10; ++i) kit::printf_at(i, 0, i == 2 ? 0x0F : 0x37, "CURVE %-6d", i);
    kit::open_window(15, 17, 19, 37, kit::BorderSingle, 0x3F, 0x3F);
    kit::print_at(0, 0, 0x3F, "Enter Curve Name");
    // Twelve positions in the field and the closing NUL.
    char name[13] = "";
    kit::form_begin(0x3F, 0x3F);
    kit::form_field(1, 2, name, "AAAAAAAAAAAA", kit::ConvertMixed, kit::StartBlank);
    kit::form_run();
    kit::close_window();
    kit::printf_abs(27, 0, 0x0F, "name: \"%s\" - a key ends the demo", name);
    kit::read_key();
    // The list window closes while the graphics mode and its output path are still in force,
    // before the screen it covers is gone.
    kit::close_window();
    kit::set_output(kit::Output::Direct);
    bios_set_mode(3);
}

// Runs the pages in order between two saved screens: one from before the demo and one from before
// the graphics page.
int program_main(int, char**) {
    kit::init();
    const kit::ScreenCopy start = kit::save_screen();
    for (int r = 0; r < 25; ++r) kit::print_abs(r, 0, 0x1F, std::string(80, '\xB1'));
    borders_page();
    Answers a;
    form_page(a);
    list_page(a);
    summary_page(a);
    const kit::ScreenCopy before_graphics = kit::save_screen();
    graphics_page();
    // Setting a video mode clears the text screen, so the picture with the small windows is put
    // back before close_all takes those windows down.
    kit::restore_screen(before_graphics);
    kit::close_all();
    kit::restore_screen(start);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    static const char kUsage[] =
        "usage: kitdemo   (a tour of the text-window kit; headless, STATION_KEYS drives it)\n";
    // Options are dealt with before pc::run, so --help answers without starting the demo.
    if (int status = tool_options(argc, argv, "kitdemo", kUsage); status >= 0) return status;
    if (optind != argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return pc::run(argc, argv, program_main);
}
