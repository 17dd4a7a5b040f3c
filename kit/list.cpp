// Lists: the in-place choice, the pick list, the file picker; and the error pop-up.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "kit/internal.h"
#include "kit/kit.h"
#include "pc/pc.h"

namespace kit {

namespace {

using detail::make_cell;

// Lets the user choose a string from a list or a file from the directory tree, and shows one-line
// errors. The pick list and the file picker open a window, hide the cursor and hand the keyboard
// to run_bar, which redraws and reads keys until Enter gives an index or Escape gives -1; the file
// picker repeats this for each directory entered. The in-place choice opens nothing: it cycles one
// field of the window that is already active. Case-blind comparison serves both the sorting of
// file names and the jump to an entry by its first character.
char fold(char c) {
    // toupper accepts only unsigned char values and EOF, so a char above 0x7F must not reach it as
    // a negative number.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// A strict order for std::sort: a name comes before any longer name it begins, and names that
// differ only in case fall back to the plain comparison, so only identical strings tie. "AB" sorts
// before "abc", and "A" before "a".
bool less_blind(const std::string& a, const std::string& b) {
    const auto n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]);
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// The cursor is hidden while a bar is the only thing that moves.
struct CursorHidden {
    // Initialised before the constructor body runs, so it holds the state from before the hiding.
    // A cursor the caller had already hidden stays hidden.
    bool was_shown = cursor_shown();
    CursorHidden() { hide_cursor(); }
    ~CursorHidden() {
        if (was_shown) show_cursor();
    }
};

// The next entry after `selected` (wrapping) whose first non-blank character is `ch`, in
// either case; `selected` when there is none.
int next_with_initial(int count, int selected, char ch,
                      const std::function<std::string(int)>& label) {
    // The search starts one past `selected` and ends on it, so repeating a letter cycles through
    // its entries. With count 4 and selected 2 the order is 3, 0, 1, 2.
    for (int step = 1; step <= count; ++step) {
        const int i = (selected + step) % count;
        const std::string text = label(i);
        const size_t at = text.find_first_not_of(' ');
        if (at != std::string::npos && fold(text[at]) == fold(ch)) return i;
    }
    return selected;
}

}  // namespace

namespace detail {

// Draws through print_at, so the list's window must be the active one. Returns the index, or -1 on
// Escape or when there is nothing to show; `selected` and `first` are the caller's and keep the
// last position even after Escape.
int run_bar(int count, int& selected, int& first, int rows, int cols, ListColours colours,
            const std::function<std::string(int)>& label) {
    if (count <= 0 || rows <= 0) return -1;
    selected = std::clamp(selected, 0, count - 1);
    for (;;) {
        // Scrolls just far enough to show the bar: with 5 rows, first 0 and selected 7, first
        // becomes 3 and the bar sits on the last row. The clamp then keeps the last page full, and
        // gives 0 when all entries fit.
        if (selected < first) first = selected;
        if (selected >= first + rows) first = selected - rows + 1;
        first = std::clamp(first, 0, std::max(count - rows, 0));
        for (int r = 0; r < rows; ++r) {
            const int i = first + r;
            // Rows past the last entry get an empty string, which fit pads to a full row of
            // blanks.
            const std::string text = i < count ? label(i) : std::string();
            print_at(r, 0, i == selected ? colours.bar : colours.text, fit(text, cols));
        }
        const uint16_t k = read_key();
        const uint8_t ch = k & 0xFF;
        if (k == key::Escape) return -1;
        if (k == key::Enter || ch == '\r') return selected;
        if (k == key::Up)
            selected = std::max(selected - 1, 0);
        else if (k == key::Down)
            selected = std::min(selected + 1, count - 1);
        else if (k == key::PgUp)
            selected = std::max(selected - rows, 0);
        else if (k == key::PgDn)
            selected = std::min(selected + rows, count - 1);
        else if (k == key::Home)
            selected = 0;
        else if (k == key::End)
            selected = count - 1;
        else if (ch > 0x20 && ch < 0x7F)
            selected = next_with_initial(count, selected, static_cast<char>(ch), label);
    }
}

}  // namespace detail

// Needs an active window, since `row` and `col` count from its inside. Returns the index, or -1
// for Escape, no items or no window; unlike the bar in run_bar, the arrows wrap round at both
// ends.
int choose_in_place(int row, int col, const std::vector<std::string>& items, int start,
                    uint8_t attr) {
    if (items.empty() || active_window() == 0) return -1;
    size_t width = 0;
    // The field is as wide as the longest item, so a short item wipes out a longer one shown
    // before it.
    for (const std::string& s : items) width = std::max(width, s.size());
    const int n = static_cast<int>(items.size());
    start = std::clamp(start, 0, n - 1);
    int at = start;
    int origin_row, origin_col;
    active_origin(origin_row, origin_col);
    // As a form does, the cursor goes back where it was found.
    int was_row, was_col;
    cursor_position(was_row, was_col);
    for (;;) {
        print_at(row, col, attr, detail::fit(items[at], width));
        // place_cursor counts from the corner of the screen and print_at from the inside of the
        // window, hence the added origin.
        place_cursor(origin_row + row, origin_col + col);
        const uint16_t k = read_key();
        const uint8_t ch = k & 0xFF;
        if (k == key::Escape) {
            // Escape puts the starting item back on the screen, so that the field agrees with the
            // unchanged choice.
            print_at(row, col, attr, detail::fit(items[start], width));
            place_cursor(was_row, was_col);
            return -1;
        }
        if (k == key::Enter || ch == '\r') {
            place_cursor(was_row, was_col);
            return at;
        }
        if (k == key::Up || k == key::Left)
            at = (at + n - 1) % n;
        else if (k == key::Down || k == key::Right || ch == ' ')
            at = (at + 1) % n;
        else if (k == key::Home)
            at = 0;
        else if (k == key::End)
            at = n - 1;
        else if (ch > 0x20 && ch < 0x7F)  // a label such as "(Other/Noaa/Meteor)" invites it
            at = next_with_initial(n, at, static_cast<char>(ch), [&](int i) { return items[i]; });
    }
}

// A negative `right` or `bottom` asks for a window sized to the items. The result is -1 for an
// empty list, a window that can't be opened, and Escape alike.
int pick_list(int top, int left, int bottom, int right, const std::vector<std::string>& items,
              int start, const ListLook& look) {
    if (items.empty()) return -1;
    int width = 1;
    for (const std::string& s : items) width = std::max<int>(width, s.size());
    // The border takes one column on each side: left 10 and width 12 give right 23, and so 12
    // columns inside. At the screen's edge the window is cut short and the list scrolls or is
    // clipped.
    if (right < 0) right = std::min(left + width + 1, detail::Columns - 1);
    if (bottom < 0) bottom = std::min<int>(top + items.size() + 1, screen_rows() - 1);
    const int handle =
        open_window(top, left, bottom, right, look.border_style, look.border_attr, look.text_attr);
    if (handle < 0) return -1;
    if (!look.title.empty()) set_title(look.title, look.title_position, look.title_attr);
    CursorHidden hidden;
    int rows, cols;
    active_size(rows, cols);
    int selected = start, first = 0;
    const int chosen =
        detail::run_bar(static_cast<int>(items.size()), selected, first, rows, cols,
                        {look.text_attr, look.bar_attr}, [&](int i) { return items[i]; });
    close_window(handle);
    return chosen;
}

namespace {

struct Entry {
    std::string name;  // as on disk
    bool directory;
};

// "C:" with backslashes for an absolute Linux directory.
std::string dos_directory(const std::filesystem::path& dir) {
    std::string s = dir.generic_string();
    std::replace(s.begin(), s.end(), '/', '\\');
    if (s.empty() || s.back() != '\\') s.push_back('\\');
    return "C:" + s;
}

std::vector<Entry> list_directory(const std::string& dos_dir, const std::string& pattern,
                                  bool at_root) {
    std::vector<Entry> dirs, files;
    // Directories are searched with "*.*" and not with the pattern, which would hide the way to
    // files further down.
    for (const DosFindResult& r : dos_find_all(dos_dir + "*.*"))
        if (r.directory && r.name != "." && r.name != "..") dirs.push_back({r.name, true});
    for (const DosFindResult& r : dos_find_all(dos_dir + pattern))
        if (!r.directory) files.push_back({r.name, false});
    auto by_name = [](const Entry& a, const Entry& b) { return less_blind(a.name, b.name); };
    std::sort(dirs.begin(), dirs.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    std::vector<Entry> all;
    // Added after the sorting so that it stays first, and left out at the root, which has no
    // parent.
    if (!at_root) all.push_back({"..", true});
    all.insert(all.end(), dirs.begin(), dirs.end());
    all.insert(all.end(), files.begin(), files.end());
    return all;
}

}  // namespace

std::string pick_file(int top, int left, int bottom, int right, std::string_view pattern,
                      const ListLook& look, bool path_title) {
    // Split "dir\name-pattern"; the directory part is a DOS name relative to the current
    // directory unless it carries a drive or starts at the root.
    const std::string pat(pattern);
    // "sub\*.txt" splits into "sub\" and "*.txt", and "C:*.txt" into "C:" and "*.txt".
    const size_t cut = pat.find_last_of("\\:");
    const std::string dir_part = cut == std::string::npos ? "" : pat.substr(0, cut + 1);
    std::string name_pattern = cut == std::string::npos ? pat : pat.substr(cut + 1);
    if (name_pattern.empty()) name_pattern = "*.*";

    std::string dir_name = dir_part;
    // Drops the separator of "sub\" but keeps it in "\" and "C:\", where it means the root.
    if (dir_name.size() > 1 && dir_name.back() == '\\' && dir_name[dir_name.size() - 2] != ':')
        dir_name.pop_back();
    std::error_code ec;
    std::filesystem::path dir = dir_name.empty() ? std::filesystem::current_path(ec)
                                                 : std::filesystem::path(dos_resolve(dir_name));
    // An absolute path without dot parts lets the comparison with root_path work and makes
    // parent_path a true step up.
    dir = std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec);
    if (ec) return {};

    const int handle =
        open_window(top, left, bottom, right, look.border_style, look.border_attr, look.text_attr);
    if (handle < 0) return {};
    CursorHidden hidden;
    int rows, cols;
    active_size(rows, cols);

    std::string result;
    for (;;) {
        const bool at_root = dir == dir.root_path();
        const std::string dos_dir = dos_directory(dir);
        const std::vector<Entry> entries = list_directory(dos_dir, name_pattern, at_root);
        if (path_title) {
            std::string t = dos_dir + name_pattern;
            // Keeps the tail of a long path, since set_title would keep its beginning and lose the
            // pattern.
            if (static_cast<int>(t.size()) > cols) t = t.substr(t.size() - cols);
            set_title(t, look.title_position, look.title_attr);
        }
        clear_window(look.text_attr);
        if (entries.empty()) {
            // Nothing to choose here; only Escape leaves.
            while (read_key() != key::Escape) {
            }
            break;
        }
        int selected = 0, first = 0;
        const int chosen = detail::run_bar(
            static_cast<int>(entries.size()), selected, first, rows, cols,
            {look.text_attr, look.bar_attr},
            [&](int i) { return entries[i].directory ? entries[i].name + "\\" : entries[i].name; });
        if (chosen < 0) break;
        const Entry& e = entries[chosen];
        if (!e.directory) {
            result = dos_dir + e.name;
            break;
        }
        // Going up or down only changes `dir`; the next round lists it afresh in the same window
        // with the bar on the first entry.
        dir = e.name == ".." ? dir.parent_path() : dir / e.name;
    }
    close_window(handle);
    return result;
}

namespace detail {

int open_error_window(std::string_view message) {
    constexpr std::string_view title = "[ Error ]";
    const int rows = screen_rows();
    // With the blanks and borders added below, the box is then at most Columns wide, which keeps
    // the upper bound of the clamp for `left` from going negative.
    message = message.substr(0, Columns - 4);
    const int inner = std::max<int>(message.size() + 2, title.size() + 2);
    const int width = inner + 2;
    int row, col;
    cursor_position(row, col);
    // The box keeps clear of the cursor's row: row 10 gives rows 12 to 14, row 22 gives rows 18 to
    // 20.
    int top = row >= 21 ? row - 4 : row + 2;
    top = std::clamp(top, 0, rows - 3);
    const int left = std::clamp(col, 0, Columns - width);
    const int handle = open_window(top, left, top + 2, left + width - 1, BorderSingle, 0x4F, 0x4F);
    if (handle < 0) return -1;
    set_title(title, TitleCentre, 0x4F);
    print_at(0, 1, 0x4E, message);
    return handle;
}

}  // namespace detail

void error_popup(std::string_view message) {
    int row, col;
    cursor_position(row, col);
    const int handle = detail::open_error_window(message);
    if (handle < 0) return;
    detail::beep();
    // Waits for one key and drops it; a key queued with push_key counts and closes the box at
    // once.
    read_key();
    close_window(handle);
    place_cursor(row, col);
}

}  // namespace kit
