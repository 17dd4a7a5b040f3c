// The text-window kit: windows, entry forms, pick lists, a file picker, the error pop-up,
// keys and cursor, on the 80-column text screen of the emulated PC.
//
// Coordinates are 0-based. Windows are opened in screen rows and columns; printing,
// the window cursor, form fields and in-place choices use rows and columns of the
// active window's inside (row 0, column 0 is the cell just inside the top-left corner).
// Every window has a one-cell border (style 5 is a border of blanks).
//
// Output goes either straight into text memory (the default) or through the video BIOS
// (INT 10h AH=02/09), which is how windows appear over the 640 x 480 graphics screen
// with its 30 text rows. The screen height is text_rows() at the moment of each call.
//
// Choices the kit makes where its callers leave them open:
// - A window must lie wholly on the screen and be at least 2 x 2 cells; otherwise
//   open_window refuses it (-1) and nothing is drawn. A shadow is cut at the screen edge.
// - A title is put one cell in from a corner (left, right) or centred between the
//   corners; a title longer than the top border's inside is cut to it, so the corners
//   always stay.
// - Beeps (BEL in window text, refused keys, the error pop-up) sound through the BIOS
//   bell, so they do not add bytes to the program's standard output.
// - The active window is always the front one: activating a covered window brings it
//   forward. Closing or activating a window that others cover keeps the covering windows
//   intact: they are lifted off, the change is made, and they are put back.
// - Over a graphics screen a window keeps the pixels it covers (its shadow's too) and
//   gives them back when it closes, so a pop-up over a picture leaves the picture as it
//   was. The pixels are read and written through the card's A000 window: in the planar
//   modes plane by plane, with the graphics controller and map mask registers put back
//   as the program had them (the latches then hold what the kit read last, as after any
//   read: drawing code loads them before it relies on them); in the 256-colour modes
//   through the bank switch the program gives (set_bank_switch). Without one there, only
//   the kit's own cells come back (blank in attribute 0 where it wrote none).
// - Over the 256-colour screen the text colours 0..15 are DAC entries of the picture's
//   palette, which would make a window unreadable. While any window opened over that
//   screen is open, DAC entries 0..15 hold the standard text colours; the picture's own
//   values come back when the last of them closes (unless the mode changed meanwhile).
//   Picture pixels of values 0..15 show in those colours for that time.
// - Lists never wrap: the bar stops at the first and last entry and the view scrolls one
//   line when the bar passes an edge (PgUp/PgDn move a page, Home/End to the ends, a
//   letter jumps to the next entry starting with it). The in-place choice, which shows
//   one entry at a time, does wrap around.
// - The error pop-up is moved left when its message would run past the right edge.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// ---- video state ---------------------------------------------------------------------

// Forgets all windows, pending forms, pushed keys and the bank switch and goes back to
// direct output.
// Programs call it once at start-up; it also learns whether the screen is colour.
void init();
// True unless the BIOS reports the monochrome text mode 7.
bool colour_screen();

enum class Output { Direct, Bios };
// Direct writes go to text_memory(); Bios writes go through INT 10h AH=02/09 and work in
// graphics modes. Switching to Bios starts the kit's record of the screen from text
// memory when the card is in a text mode, else from a blank screen.
void set_output(Output output);
Output output();

// Rows of the screen the kit writes to (25 in text mode, 30 over mode 0x12).
int screen_rows();

// How the kit reaches all of a 256-colour screen wider than one 64 KB window: the
// program, which knows its card, selects 64 KB window `n` (0, 1, ...) of the linear
// screen for reading and writing alike, and keeps its own record of the bank in step.
// The kit calls it before each copy it makes there and leaves the bank where its last
// call put it. An empty function takes the switch away.
using BankSwitch = std::function<void(int n)>;
void set_bank_switch(BankSwitch select);

// ---- windows -------------------------------------------------------------------------

// Border styles, in code page 437 characters.
constexpr int BorderSingle = 0;      // single lines
constexpr int BorderDouble = 1;      // double lines
constexpr int BorderSingleTop = 2;   // single horizontal, double vertical lines
constexpr int BorderDoubleTop = 3;   // double horizontal, single vertical lines
constexpr int BorderHalfBlocks = 4;  // half blocks top and bottom, full blocks at the sides
constexpr int BorderBlank = 5;       // blanks

// Title positions.
constexpr int TitleRight = 0, TitleLeft = 1, TitleCentre = 2;

// Opens a window (screen rows and columns, inclusive), draws its border in border_attr
// and clears its inside in text_attr; it becomes the active window with its cursor at
// 0,0. Returns a handle (1, 2, ... never reused) or -1 when the rectangle is not on the
// screen, is smaller than 2 x 2 or the style is not 0..5.
int open_window(int top, int left, int bottom, int right, int border_style, uint8_t border_attr,
                uint8_t text_attr);
// Puts a title on the active window's top border. An empty text removes the title.
// 0 done, -1 no active window or a bad position.
int set_title(std::string_view text, int position, uint8_t attr);
// Gives the active window a shadow: the cells two columns right of it and one row below
// it keep their characters and take `attr`. Closing the window restores them.
int add_shadow(uint8_t attr);
// Makes a window the active one and brings it in front of the others. 0 or -1.
int activate(int handle);
// Clears the active window's inside with blanks in `attr` (which becomes its text
// attribute) and puts its cursor at 0,0. 0 or -1.
int clear_window(uint8_t attr);
// Closing restores what was under the window (shadow included); when the active window
// closes, the one opened before it that is still open becomes active. 0 or -1.
int close_window();            // the active window
int close_window(int handle);  // any open window
void close_all();
// The active window's handle, 0 when none is open.
int active_window();
// Screen row and column of the active window's inside row 0, column 0 (for opening a
// list over a place in it). -1 when no window is open.
int active_origin(int& row, int& col);
// Rows and columns of the active window's inside. -1 when no window is open.
int active_size(int& rows, int& cols);

// ---- text ----------------------------------------------------------------------------

// Prints at an inside row and column of the active window, cut at its border. Every byte
// is shown as its code page 437 glyph (control codes too). Nothing when no window is open.
void print_at(int row, int col, uint8_t attr, std::string_view text);
void printf_at(int row, int col, uint8_t attr, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// Prints at an absolute screen position, cut at the right edge of the screen.
void print_abs(int row, int col, uint8_t attr, std::string_view text);
void printf_abs(int row, int col, uint8_t attr, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// The active window's cursor. Setting it also places the screen cursor there.
int set_window_cursor(int row, int col);
int window_cursor(int& row, int& col);
// Writes at the window cursor in the window's text attribute and moves it on. BEL (7)
// beeps, backspace (8) steps back one cell without erasing, CR goes to column 0, LF to
// the next row; text wraps at the right border and the inside scrolls up at the bottom.
void put_text(std::string_view text);
int put_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Reads a line at the window cursor: printable keys append, Backspace removes the last
// character, Enter ends (0, `line` holds the text), Escape gives up (-1, `line`
// unchanged). At most `max_length` characters are taken (further keys beep); a line
// longer than the room left in the window scrolls sideways.
int read_line(std::string& line, int max_length);

// ---- entry forms ---------------------------------------------------------------------

// Conversions of typed letters.
constexpr char ConvertNone = 0;
constexpr char ConvertUpper = 'U';  // 0x55
// Upper case at the start of the field and after a blank , - . / or _, lower case
// elsewhere; applied over the whole field after every change.
constexpr char ConvertMixed = 'M';

// Start modes.
constexpr int StartBlank = 0;    // the field starts blank
constexpr int StartKeep = 1;     // it starts with the buffer's text
constexpr int StartReplace = 2;  // buffer's text; the first printable key typed clears it

// Called when the cursor leaves a field (Enter, Ctrl-Enter, Tab, Up, Down) and its text
// has passed the template. `text` is the field text blank-padded to the field width; the
// check may rewrite it (a longer text is cut to the width). Non-zero keeps the cursor in
// the field.
using FieldCheck = std::function<int(std::string& text)>;

// Starts a new form in the active window. Fields are shown in field_attr, the field
// being edited in selected_attr.
void form_begin(uint8_t field_attr, uint8_t selected_attr);
// Adds a field at an inside row and column of the active window. The template gives one
// position per character: F a file-name character (anything but * ? ; , = + < > | / [ ]
// and the double quote), % a digit or blank, # a digit, X a letter, digit or blank,
// A a letter or blank, Y one of Y N y n, and <...> exactly one of the listed characters.
// The number of positions is the field width. `buffer` must hold width + 1 bytes; its
// text (up to the NUL, cut to the width) is the start text for StartKeep/StartReplace.
// With `blank_allowed` the caller gives a wholly blank field a meaning of its own, so it
// passes even a template that admits no blank.
// 0 done, -1 bad template, bad mode or no form begun.
int form_field(int row, int col, char* buffer, std::string_view templ, char conversion,
               int start_mode, FieldCheck check = nullptr, bool blank_allowed = false);
// Runs the form begun last. Keys: printable characters (refused with a beep when the
// template does not allow them at the cursor), Left, Right, Home, End, Backspace, Del,
// Ins (insert/overwrite, overwrite first); Enter to the next field and on the last field
// accepts; Ctrl-Enter accepts at once; Tab or Down to the next field, Up to the previous
// (wrapping); Escape abandons. Leaving a field tests its text against the template
// (blanks included: an emptied field passes only where every position admits a blank,
// or where the field was defined with blank_allowed)
// and then calls its check; a template failure beeps, and either failure keeps the
// cursor in the field. 0 accepted: every buffer receives its field text blank-padded to the width and
// NUL. 1 abandoned: the buffers are unchanged and the fields show their start texts
// again. -1 no form or no field.
int form_run();

// ---- lists ---------------------------------------------------------------------------

// Chooses among texts shown one at a time at an inside row and column of the active
// window, in `attr`: Up/Left the previous, Down/Right/space the next (wrapping), Home,
// End, Enter takes it, Escape gives up. The shown text is padded to the longest entry.
// Returns the index, or -1 on Escape (the start entry is then shown again).
int choose_in_place(int row, int col, const std::vector<std::string>& items, int start,
                    uint8_t attr);

struct ListLook {
    int border_style = BorderSingle;
    uint8_t border_attr = 0x07;
    uint8_t text_attr = 0x07;
    uint8_t bar_attr = 0x70;
    std::string title;  // none when empty
    int title_position = TitleCentre;
    uint8_t title_attr = 0x07;
};

// A list in its own window (screen coordinates). right = -1 makes the window as wide as
// the longest entry; bottom = -1 as tall as the entries (cut at the screen). Entries are
// shown from the inside's column 0, the bar across the whole inside. The window is
// closed again before the call returns. Returns the chosen index or -1 (Escape, no
// entries, or a window that does not fit).
int pick_list(int top, int left, int bottom, int right, const std::vector<std::string>& items,
              int start, const ListLook& look);

// A file picker in its own window over a DOS pattern ("*.*", "*.PAL", "C:\\DATA\\*.DAT").
// It lists "..\" (except at the root) and the sub-directories (shown with a trailing
// backslash) and then the files matching the pattern, each group sorted by name
// (case-blind). Enter on a directory enters it; Enter on a file returns its full DOS
// path ("C:\\HOME\\SAT\\N12.DAT", names as on disk). Escape returns "". With
// `path_title` the top border shows the directory and pattern being listed.
std::string pick_file(int top, int left, int bottom, int right, std::string_view pattern,
                      const ListLook& look, bool path_title);

// ---- error pop-up --------------------------------------------------------------------

// A three-row window in 0x4F titled "[ Error ]", starting at the screen cursor's column
// two rows below it (four rows above it when the cursor is on row 21 or lower), with the
// message in 0x4E; it beeps, waits for a key and closes.
void error_popup(std::string_view message);

// ---- keys ----------------------------------------------------------------------------

// Key words (scan code << 8 | character). Pushed words are read before the BIOS queue,
// in the order they were pushed.
uint16_t read_key();  // waits
bool key_waiting();   // does not take the key
void push_key(uint16_t key_word);

// ---- cursor and whole screen ---------------------------------------------------------

void place_cursor(int row, int col);  // screen position
void cursor_position(int& row, int& col);
void hide_cursor();
void show_cursor();
bool cursor_shown();

// A copy of every cell of the screen.
// The cursor goes with the cells, so that a screen given back after a mode change has it
// where it was rather than at the top-left corner the mode set leaves it in.
struct ScreenCopy {
    int rows = 0;
    std::vector<uint16_t> cells;  // character | attribute << 8, 80 per row
    int cursor_row = 0, cursor_col = 0;
    bool cursor_shown = true;
};
ScreenCopy save_screen();
void restore_screen(const ScreenCopy& copy);

// Loads a screen file: top, left, bottom, right (one byte each), then character and
// attribute bytes for each cell of that rectangle row by row, copied to those absolute
// positions. 0 loaded whole; 1 the file ended early (the cells read are shown); -1 the
// file is missing or its rectangle is not on the screen (nothing drawn).
int load_screen_file(const std::string& dos_name);

}  // namespace kit
