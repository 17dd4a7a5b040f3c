#include "tintset/tintset.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "display/curve_library.h"
#include "kit/kit.h"
#include "pc/pc.h"
#include "tintset/palette_text.h"

std::string set_name;

namespace {

// A typed set name (F2) is cut to the 64 characters of the name buffer. A path picked
// for F1, or given on the command line, is shown relative to the current directory when
// it lies in it, and otherwise whole, as long as the filename line (the inside of its
// window) can show it.
constexpr size_t kSetNameLength = 64;
constexpr size_t kShownNameLength = 78;
constexpr int kExportNameLength = 83;
constexpr int kImportNameLength = 99;

int filename_window = -1;
int curve_set_window = -1;

kit::ListLook picker_look() {
    kit::ListLook look;
    look.border_style = kit::BorderSingle;
    look.border_attr = 0x07;
    look.text_attr = 0x07;
    look.bar_attr = 0x37;
    return look;
}

// The slot lists of F3 and F4: the ten names from row 5, column 32, as wide as the longest.
int pick_slot() {
    std::vector<std::string> names;
    size_t longest = 1;  // an all-empty library still gets a usable bar
    for (int k = 0; k < kCurveCount; ++k) {
        names.push_back(curve_name(k));
        longest = std::max(longest, names.back().size());
    }
    kit::ListLook look;
    look.border_style = kit::BorderSingle;
    look.border_attr = 0x17;
    look.text_attr = 0x17;
    look.bar_attr = 0x27;
    return kit::pick_list(5, 32, 17, 32 + static_cast<int>(longest) + 1, names, 0, look);
}

// A one-line entry window at rows 7..9 (6..8 for the set name) with a left title.
// Escape gives false and leaves `line` empty.
bool ask_line(int top, int left, const char* title, int max_length, std::string& line) {
    kit::open_window(top, left, top + 2, left + 30, kit::BorderDouble, 0x30, 0x30);
    kit::set_title(title, kit::TitleLeft, 0x30);
    kit::set_window_cursor(0, 0);
    line.clear();
    const bool entered = kit::read_line(line, max_length) == 0;
    kit::close_window();
    return entered;
}

// The help screen ships beside the program; a copy in the current directory wins.
std::string help_screen_name() {
    if (dos_find_first("tintset.scr").found) return "tintset.scr";
    return pc::program_directory() + "/tintset.scr";
}

void load_set() {
    std::string path = kit::pick_file(0, 0, 10, 30, "*.*", picker_look(), true);
    if (path.empty()) return;
    path = name_in_current_directory(path, current_directory());
    if (path.size() > kShownNameLength) {
        kit::error_popup("Path too long for the filename line");
        return;
    }
    set_name = path;
    if (load_curve_set(set_name) != 0) {
        kit::error_popup("Invalid curve set");
        return;
    }
    show_set_name();
    show_curve_names();
}

void save_set() {
    std::string line;
    if (!ask_line(6, 43, "[ ENTER SET FILENAME ]", kSetNameLength, line)) return;
    set_name = line;
    if (save_curve_set(set_name) != 0) kit::error_popup("Cannot create curve set file");
    show_set_name();
}

void import_palette() {
    const int slot = pick_slot();
    if (slot < 0) return;
    std::string path = kit::pick_file(0, 0, 10, 30, "*.PAL", picker_look(), true);
    if (path.empty()) return;
    if (read_palette_text(path, slot) != 0) {
        kit::error_popup("Invalid palette file");
        return;
    }
    show_curve_names();
}

}  // namespace

std::string current_directory() {
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    return ec ? std::string() : here;
}

std::string name_in_current_directory(const std::string& name, const std::string& here) {
    if (here.empty()) return name;
    // As the DOS layer names it ("C:\dir\"), and as Linux does ("/dir/").
    std::string dos = "C:" + here;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    for (std::string prefix : {dos, here}) {
        if (prefix.back() != '/' && prefix.back() != '\\') prefix += prefix[0] == 'C' ? '\\' : '/';
        const bool blind = prefix[0] == 'C';  // DOS names are matched case-blind
        if (name.size() > prefix.size() &&
            (blind ? strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0
                   : name.compare(0, prefix.size(), prefix) == 0))
            return name.substr(prefix.size());
    }
    return name;
}

void show_set_name() {
    kit::activate(filename_window);
    kit::print_at(0, 0, 0x3F, std::string(40, ' '));
    // A name can be longer than those 40 blanks; the rest of the line goes back to the
    // window's own blanks, so a shorter name leaves nothing of a longer one behind.
    kit::print_at(0, 40, 0x30, std::string(kShownNameLength - 40, ' '));
    kit::print_at(0, 0, 0x3F, set_name);
}

void show_curve_names() {
    kit::activate(curve_set_window);
    for (int k = 0; k < kCurveCount; ++k) {
        // Padded so that a shorter new name leaves nothing of the old one behind.
        std::string name = curve_name(k);
        name.resize(kCurveNameBytes - 1, ' ');
        kit::print_at(k, 1, 0x70, name);
    }
}

int read_palette_text(const std::string& path, int slot) {
    FILE* in = dos_fopen(path, "rb");
    if (in == nullptr) {
        kit::error_popup("Invalid curve filename");
        return -1;
    }
    parse_palette_text(in, curve_library.curves[slot].rgb);
    std::string line;
    // Escape at the name keeps the slot's old name; the colours are already in.
    if (ask_line(7, 44, "[ CURVE FILENAME ]", kImportNameLength, line)) set_curve_name(slot, line);
    fclose(in);
    return 0;
}

namespace {

// Removes a file this program created and could not write whole. Only a plain file goes:
// a device or a link named as the output was not made here.
void remove_unfinished(const std::string& dos_name) {
    const std::string path = dos_resolve(dos_name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

}  // namespace

void write_palette_text(int slot) {
    std::string file_name;
    if (!ask_line(7, 44, "[ CURVE FILENAME ]", kExportNameLength, file_name)) return;
    FILE* out = dos_fopen(file_name, "w");
    if (out == nullptr) {
        kit::error_popup("Error opening curve file");
        return;
    }
    kit::open_window(7, 44, 9, 74, kit::BorderDouble, 0x4E, 0x4E);
    kit::put_text("Creating Export File");
    bool ok = write_palette_body(out, curve_name(slot).c_str(), curve_library.curves[slot].rgb);
    kit::close_window();
    ok = (fclose(out) == 0) && ok;
    // A disk that fills up must not pass for a finished export: the cut-off file goes.
    if (!ok) {
        remove_unfinished(file_name);
        kit::error_popup("Error writing curve file");
    }
}

int tintset_main(int argc, char** argv) {
    if (argc > 1) {
        // A set that does not load leaves the library as it starts: all bytes zero. The
        // set is loaded by the name as given, however long; the filename line shows it
        // as a picked one.
        set_name = name_in_current_directory(argv[1], current_directory()).substr(0, kShownNameLength);
        load_curve_set(argv[1]);
    } else {
        clear_curve_library();
        set_name = "N/A";
    }

    kit::init();
    const kit::ScreenCopy screen_at_start = kit::save_screen();

    kit::open_window(0, 0, 19, 79, kit::BorderSingle, 0x17, 0x17);
    kit::set_title("[ P A L E T T E   M A I N T E N A N C E ]", kit::TitleCentre, 0x1F);
    kit::open_window(2, 3, 16, 30, kit::BorderHalfBlocks, 0x30, 0x1F);
    kit::add_shadow(0x04);
    kit::load_screen_file(help_screen_name());
    filename_window = kit::open_window(20, 0, 23, 79, kit::BorderDouble, 0x30, 0x30);
    kit::set_title("[ PALETTE SET FILENAME ]", kit::TitleLeft, 0x30);
    curve_set_window = kit::open_window(2, 38, 15, 59, kit::BorderHalfBlocks, 0x70, 0x70);
    kit::set_title("CURVE SET", kit::TitleCentre, 0x70);

    show_set_name();
    show_curve_names();

    for (;;) {
        kit::hide_cursor();  // the screen has no field to type into between commands
        const uint16_t k = kit::read_key();
        if (k == key::F1) {
            load_set();
        } else if (k == key::F2) {
            save_set();
        } else if (k == key::F3) {
            import_palette();
        } else if (k == key::F4) {
            const int slot = pick_slot();
            if (slot >= 0) write_palette_text(slot);
        } else if (k == key::F5) {
            break;
        }
    }

    kit::close_all();
    kit::restore_screen(screen_at_start);
    return 0;
}
