/*
 * Validates and rewrites the text of form fields in place. Blanks at the end are stripped before a
 * path is examined, and text the checks replace is padded back to the width it arrived with. The
 * file check can hand over to a picker first, and its choice then passes the same existence test
 * as typed text.
 */
#include "core/field_checks.h"

#include <cstdlib>
#include <vector>

#include "core/station_config.h"
#include "kit/kit.h"
#include "pc/pc.h"

namespace {

std::string without_trailing_blanks(const std::string& text) {
    size_t n = text.find_last_not_of(' ');
    return n == std::string::npos ? std::string() : text.substr(0, n + 1);
}

void pad_to(std::string& text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
}

}  // namespace

int check_file_field(std::string& text) {
    const size_t width = text.size();
    if (without_trailing_blanks(text).empty()) {
        kit::ListLook look;
        look.border_style = kit::BorderSingle;
        look.border_attr = look.text_attr = look.title_attr = 0x6F;
        look.bar_attr = 0x7F;
        std::string path = kit::pick_file(15, 20, 24, 60, "*.*", look, false);
        if (path.size() > width) {
            kit::error_popup("PATH TOO LONG FOR THIS FIELD");
            return 1;
        }
        text = path;
        pad_to(text, width);
    }
    std::string name = without_trailing_blanks(text);
    bool found = false;
    if (!name.empty()) {
        // Directories do not count, so a name that matches nothing but a directory is refused like
        // a missing one.
        for (const DosFindResult& r : dos_find_all(name)) found = found || !r.directory;
    }
    if (!found) {
        kit::error_popup("FILENAME NOT FOUND");
        return 1;
    }
    return 0;
}

int check_ratio_field(std::string& text) {
    // Text without a leading number, such as an all-blank field, also converts to 0 and is
    // refused.
    if (std::atoi(text.c_str()) == 0) {
        kit::error_popup("Ratio must be greater than zero");
        return 1;
    }
    return 0;
}

int choose_export_format(std::string& text) {
    const size_t width = text.size();
    DosPathParts p = split_dos_path(without_trailing_blanks(text));
    // A blank inside the name ends it, so "MY PIC" continues as "MY".
    p.name = p.name.substr(0, p.name.find(' '));
    static const std::vector<std::string> kFormats = {".GIF  Compuserve", ".PCX  ZSoft",
                                                      ".TIF  Aldus", ".BIN  Raw Data"};
    kit::ListLook look;
    look.border_style = kit::BorderSingle;
    look.border_attr = look.text_attr = look.title_attr = 0x3F;
    look.bar_attr = 0x0E;
    int current = station_config().export_format;
    // The stored format can be any 16-bit value, so one outside the list starts on the first row.
    if (current < 0 || current > 3) current = 0;
    int chosen = kit::pick_list(4, 45, 9, -1, kFormats, current, look);
    // The first four characters of an entry are the extension, dot included; a negative result
    // keeps the old one.
    if (chosen >= 0) p.extension = kFormats[chosen].substr(0, 4);
    text = p.drive + p.directory + p.name + p.extension;
    pad_to(text, width);
    return 0;
}
