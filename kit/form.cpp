// Entry forms: templates, conversions, start modes, field editing and checks.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "kit/internal.h"
#include "kit/kit.h"
#include "pc/pc.h"

namespace kit {

namespace {

using detail::make_cell;

// One position of a template: a class letter, or the set of an angle-bracket group.
struct Slot {
    char kind;        // F % # X A Y, or '<' for a set
    std::string set;  // for '<'
};

struct Field {
    int row = 0, col = 0;  // screen position
    char* buffer = nullptr;
    std::vector<Slot> slots;
    char conversion = ConvertNone;
    int start_mode = StartBlank;
    FieldCheck check;
    bool blank_allowed = false;
    std::string text;   // being edited, always slots.size() long
    std::string start;  // as the run found it
};

struct Form {
    uint8_t field_attr = 0, selected_attr = 0;
    std::vector<Field> fields;
};

std::vector<Form> pending;  // begun and not yet run; a check may begin a form of its own

bool parse_template(std::string_view t, std::vector<Slot>& slots) {
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '<') {
            const size_t end = t.find('>', i + 1);
            if (end == std::string_view::npos || end == i + 1) return false;
            slots.push_back({'<', std::string(t.substr(i + 1, end - i - 1))});
            i = end;
        } else if (std::strchr("F%#XAY", c) && c != '\0') {
            slots.push_back({c, {}});
        } else {
            return false;
        }
    }
    return !slots.empty();
}

bool allows(const Slot& s, char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool digit = u >= '0' && u <= '9';
    const bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    switch (s.kind) {
        case 'F':
            return u >= 0x20 && u != 0x7F && !std::strchr("*?;,=+<>|/[]\"", c);
        case '%':
            return digit || c == ' ';
        case '#':
            return digit;
        case 'X':
            return letter || digit || c == ' ';
        case 'A':
            return letter || c == ' ';
        case 'Y':
            return c == 'Y' || c == 'N' || c == 'y' || c == 'n';
        case '<':
            return c != '\0' && s.set.find(c) != std::string::npos;
    }
    return false;
}

bool after_word_break(char c) {
    return std::strchr(" ,-./_", c) && c != '\0';
}

char convert_one(char conversion, char c, char previous, bool at_start) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (conversion == ConvertUpper) return static_cast<char>(std::toupper(u));
    if (conversion == ConvertMixed) {
        if (!std::isalpha(u)) return c;
        return static_cast<char>(at_start || after_word_break(previous) ? std::toupper(u)
                                                                        : std::tolower(u));
    }
    return c;
}

void apply_mixed(Field& f) {
    if (f.conversion != ConvertMixed) return;
    for (size_t i = 0; i < f.text.size(); ++i)
        f.text[i] = convert_one(ConvertMixed, f.text[i], i ? f.text[i - 1] : ' ', i == 0);
}

// The first position the template refuses, or -1. A blank is judged like any other
// character, also in a wholly blank field: only a template whose positions admit blanks
// (F % X A, or a set that lists the blank) lets an emptied field pass, so an emptied "Y"
// or "<ADad>" field is refused rather than taken as an answer nobody gave; unless the
// caller said a blank field means something.
int first_bad(const Field& f) {
    if (f.blank_allowed && f.text.find_first_not_of(' ') == std::string::npos) return -1;
    for (size_t i = 0; i < f.slots.size(); ++i)
        if (!allows(f.slots[i], f.text[i])) return static_cast<int>(i);
    return -1;
}

void show(const Field& f, uint8_t attr) {
    detail::write_text(f.row, f.col, attr, f.text, f.text.size());
}

// Removes the character at `pos`, pulling the rest left when they still fit their new
// places, else only blanking it.
void delete_at(Field& f, int pos) {
    std::string t = f.text;
    t.erase(pos, 1);
    t.push_back(' ');
    bool fits = true;
    for (size_t i = pos; i < t.size(); ++i)
        if (t[i] != ' ' && !allows(f.slots[i], t[i])) fits = false;
    if (fits)
        f.text = t;
    else
        f.text[pos] = ' ';
}

bool insert_at(Field& f, int pos, char c) {
    if (f.text.back() != ' ') return false;
    std::string t = f.text;
    t.pop_back();
    t.insert(t.begin() + pos, c);
    for (size_t i = pos + 1; i < t.size(); ++i)
        if (t[i] != ' ' && !allows(f.slots[i], t[i])) return false;
    f.text = t;
    return true;
}

enum class Leave { Enter, Next, Previous, Accept, Abandon };

// Edits one field, shown in `attr`, until a key leaves it.
// Entering a field anew arms the clearing of StartReplace; coming back to it after a
// refusal does not, so the refused text can be corrected.
Leave edit(Field& f, uint8_t attr, int pos, bool entered, bool& insert) {
    const int width = static_cast<int>(f.text.size());
    bool clear_armed = entered && f.start_mode == StartReplace;
    for (;;) {
        apply_mixed(f);
        show(f, attr);
        place_cursor(f.row, f.col + pos);
        const uint16_t k = read_key();
        const uint8_t ch = k & 0xFF;
        if (k == key::Escape) return Leave::Abandon;
        if (k == key::CtrlEnter) return Leave::Accept;
        if (k == key::Enter || ch == '\r') return Leave::Enter;
        if (k == key::Tab || k == key::Down) return Leave::Next;
        if (k == key::Up || k == 0x0F00) return Leave::Previous;  // 0x0F00: Shift-Tab
        bool editing_key = true;
        switch (k) {
            case key::Left:
                pos = std::max(pos - 1, 0);
                break;
            case key::Right:
                pos = std::min(pos + 1, width - 1);
                break;
            case key::Home:
                pos = 0;
                break;
            case key::End: {
                const size_t last = f.text.find_last_not_of(' ');
                pos = last == std::string::npos ? 0 : std::min<int>(last + 1, width - 1);
                break;
            }
            case key::Ins:
                insert = !insert;
                if (insert)
                    bios_set_cursor_shape(0x00, 0x07);
                else
                    bios_set_cursor_shape(0x06, 0x07);
                break;
            case key::Del:
                delete_at(f, pos);
                break;
            case key::Backspace:
                if (pos > 0) delete_at(f, --pos);
                break;
            default:
                editing_key = false;
        }
        if (editing_key) {
            clear_armed = false;
            continue;
        }
        if (ch < 0x20 || ch == 0x7F || ch == 0xE0) continue;  // other extended keys
        // The first key the template accepts replaces the start text; a refused key
        // only beeps, so a stray key cannot wipe out a preset answer.
        const int at = clear_armed ? 0 : pos;
        const char before = clear_armed || at == 0 ? ' ' : f.text[at - 1];
        const char c = convert_one(f.conversion, static_cast<char>(ch), before, at == 0);
        // Where the caller gives a blank field a meaning, a typed blank is that answer.
        if (!allows(f.slots[at], c) && !(f.blank_allowed && c == ' ')) {
            detail::beep();
            continue;
        }
        if (clear_armed) {
            f.text.assign(width, ' ');
            pos = 0;
            clear_armed = false;
        }
        if (insert) {
            if (insert_at(f, pos, c))
                pos = std::min(pos + 1, width - 1);
            else
                detail::beep();
        } else {
            f.text[pos] = c;
            pos = std::min(pos + 1, width - 1);
        }
    }
}

}  // namespace

void reset_forms() {
    pending.clear();
}

void form_begin(uint8_t field_attr, uint8_t selected_attr) {
    pending.push_back(Form{field_attr, selected_attr, {}});
}

int form_field(int row, int col, char* buffer, std::string_view templ, char conversion,
               int start_mode, FieldCheck check, bool blank_allowed) {
    if (pending.empty() || !buffer) return -1;
    if (start_mode < StartBlank || start_mode > StartReplace) return -1;
    if (conversion != ConvertNone && conversion != ConvertUpper && conversion != ConvertMixed)
        return -1;
    Field f;
    if (!parse_template(templ, f.slots)) return -1;
    int origin_row, origin_col, rows, cols;
    if (active_origin(origin_row, origin_col) < 0 || active_size(rows, cols) < 0) return -1;
    const int width = static_cast<int>(f.slots.size());
    if (row < 0 || row >= rows || col < 0 || col + width > cols) return -1;
    f.row = origin_row + row;
    f.col = origin_col + col;
    f.buffer = buffer;
    f.conversion = conversion;
    f.start_mode = start_mode;
    f.check = std::move(check);
    f.blank_allowed = blank_allowed;
    pending.back().fields.push_back(std::move(f));
    return 0;
}

int form_run() {
    if (pending.empty()) return -1;
    Form form = std::move(pending.back());
    pending.pop_back();
    if (form.fields.empty()) return -1;

    for (Field& f : form.fields) {
        const int width = static_cast<int>(f.slots.size());
        f.text.assign(width, ' ');
        if (f.start_mode != StartBlank) {
            const size_t n = strnlen(f.buffer, width);
            f.text.replace(0, n, f.buffer, n);
        }
        f.start = f.text;
        show(f, form.field_attr);
    }

    // The cursor goes back where the form found it, so that it is not left in a field
    // of a window that closes after the form.
    const bool was_shown = cursor_shown();
    int was_row, was_col;
    cursor_position(was_row, was_col);
    show_cursor();
    bool insert = false;
    size_t at = 0;
    int result = 1;
    int pos = 0;
    bool entered = true;
    for (;;) {
        Field& f = form.fields[at];
        const Leave leave = edit(f, form.selected_attr, pos, entered, insert);
        if (leave == Leave::Abandon) break;
        const int bad = first_bad(f);
        bool stay = bad >= 0;
        if (stay) {
            detail::beep();
        } else if (f.check) {
            std::string text = f.text;
            place_cursor(f.row, f.col);
            stay = f.check(text) != 0;
            f.text = detail::fit(text, f.text.size());
        }
        show(f, stay ? form.selected_attr : form.field_attr);
        entered = !stay;
        pos = bad > 0 ? bad : 0;
        if (stay) continue;
        // Enter on the last field accepts; Tab and Down wrap to the first instead.
        if (leave == Leave::Accept || (leave == Leave::Enter && at + 1 == form.fields.size())) {
            result = 0;
            break;
        }
        if (leave == Leave::Previous)
            at = at == 0 ? form.fields.size() - 1 : at - 1;
        else
            at = (at + 1) % form.fields.size();
    }

    for (Field& f : form.fields) {
        if (result == 0) {
            std::memcpy(f.buffer, f.text.data(), f.text.size());
            f.buffer[f.text.size()] = '\0';
        } else {
            f.text = f.start;
        }
        show(f, form.field_attr);
    }
    bios_set_cursor_shape(0x06, 0x07);
    place_cursor(was_row, was_col);
    if (!was_shown) hide_cursor();
    return result;
}

}  // namespace kit
