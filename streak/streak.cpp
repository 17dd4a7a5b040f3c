// streak: records a pass from its command line alone, or, without arguments, shows the
// input level so the receiver can be set up.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/capture_pass.h"
#include "capture/histogram_file.h"
#include "capture/level_monitor.h"
#include "capture/sync.h"
#include "pc/pc.h"

namespace {

constexpr int kFailed = 255;
constexpr size_t kMaxFileName = 65;

struct Settings {
    std::string file_name = "STRK.DAT";
    PassDirection direction = kDescending;
    uint16_t base_addr = kDefaultAdaptorBase;
    int16_t lines = 1400;
    SyncType sync = kSyncOther;
    bool pll = false;
    bool start_time_set = false;
    uint32_t start_time = 0;  // BIOS ticks since midnight
    int16_t sub = 4;
    bool sub_given = false;
    int16_t draw_interval = 3;
    bool phase_nudge = false;  // /m turns it on, /p off again (a later /n leaves it)
};

// ---- level monitor on the plain text screen --------------------------------------

// Written through the video BIOS at the cursor, in the cell's attribute; the level
// meter redraws for every sample, so it stays off the console's standard output.
void plain_write(int row, int col, const char* text) {
    bios_set_cursor(uint8_t(row), uint8_t(col));
    for (const char* p = text; *p; ++p) bios_teletype(uint8_t(*p));
}
// The monitor runs without arguments, so always on the card at the default base.
int plain_read() {
    return read_level_sample_wavelock(kDefaultAdaptorBase);
}
void plain_setup() {
    AdaptorPorts p = adaptor_ports(kDefaultAdaptorBase);
    outp(p.control_word, kControlWord);
    outp(p.control, control_reset);
}
void plain_discard() {
    outp(adaptor_ports(kDefaultAdaptorBase).control, control_reset);
}
void plain_hide_cursor() {
    bios_set_cursor_shape(0x20, 0x00);
}
void plain_show_cursor() {
    bios_set_cursor_shape(0x06, 0x07);
}

const LevelMonitorView kPlainLevelView = {
    .write = plain_write,
    .read_sample = plain_read,
    .setup_adaptor = plain_setup,
    .discard_queue = plain_discard,
    .hide_cursor = plain_hide_cursor,
    .show_cursor = plain_show_cursor,
    .min_label_row = 10,
    .min_label_col = 18,
    .max_label_row = 12,
    .max_label_col = 18,
    .min_bar_row = 10,
    .bar_col = 0,
    .level_bar_row = 11,
    .max_bar_row = 12,
    .number_col = 28,
};

int monitor_mode() {
    bios_set_mode(3);
    dos_puts("USAGE     STREAK  [filename  /a /b0x### /l# /m /n /p /tHH:MM /s# ] [/h]\n");
    dos_puts("16-may-1991\n");
    dos_puts("\t\t/h switch will call up help screens\n\n");
    dos_puts(
        "STREAK    now in monitor mode. Use this mode for adjusting/testing input levels.\n\n");
    dos_puts("          SPACE BAR will reset fifo and min/max pointers\n");
    dos_puts("          ESC key to exit.\n");
    run_level_monitor(kPlainLevelView);
    dos_puts("\n\n");
    return 0;
}

// ---- help ----------------------------------------------------------------------------

void wait_key() {
    (void)bios_read_key();
}

int help_screens() {
    bios_set_mode(3);
    dos_puts(
        "STREAK is used to capture NOAA/METEOR APT images in realtime from the\n"
        "Wavelock/Dunmere interface adaptor.  This program will capture APT images\n"
        "at 4800 samples per second ( 2400 samples per NOAA line ) for 12 minutes\n"
        "The data will be displayed to a VGA monitor and written to the hard disk\n"
        "in realtime.  To provide an acceptable aspect ratio every third line\n"
        "captured will be displayed.\n\n"
        "                       Press any key to continue\n");
    wait_key();
    dos_puts(
        "STREAK  USAGE\n\n"
        "STREAK [filename] [/a] [/b0x###] [/h] [/l#] [/m] [/n] [/p] [/tHH:MM] [/s#]\n"
        "                                                       [ ] denotes optional\n"
        "Monitor mode (STREAK with no arguments) -------- allows adjustment of input\n"
        "                                                 audio levels for optimum\n"
        "                                                 contrast/brightness.\n\n"
        "Capture mode (STREAK with filename and/or any / ) -- allows realtime capture.\n\n"
        "        OPTIONAL SWITCHES ---------------------------------------------\n"
        "        filename         - any valid DOS path/filename (eg. STRK.DAT)\n"
        "        /a               - display image in ascending mode\n"
        "        /b0x###          - set base address of interface (eg. /b0x300)\n"
        "        /h               - this help file\n"
        "        /l####           - lines to capture (eg. /l1400)\n"
        "        /m               - auto sync to METEOR format\n"
        "        /n               - auto sync to NOAA format\n"
        "        /p               - use phase lock loop to keep image locked\n"
        "        /tHH:MM          - set delayed starting time (eg. /t10:23)\n"
        "        /s#              - sub sample (eg. /s4)\n\n\n"
        "                       Press any key to continue\n");
    wait_key();
    dos_puts(
        "\n\n\n\n\n"
        " The defaults ( no / options specified ) are as follows:\n\n\n"
        "                 Mode  = Descending\n"
        "          Base address = 0x300\n"
        "      Lines to capture = 1400\n"
        "             Auto sync = off\n"
        "            Phase Lock = off\n"
        "        Wait for start = off\n"
        "            Sub sample = 4 (NOAA) or 6 (METEOR)\n\n\n"
        "                               N O T E S\n"
        "The default capture disk file will occupy over 3MB of disk space.\n"
        "No checking for available space is made.\n"
        "Two additional features are provided.  1) During CAPTURE the PLUS SIGN (+) key\n"
        "may be pressed to adjust the displayed image horizontal position. The R key\n"
        "may then be used to reset (rewind) the disk file.  This allows manual syncing\n"
        "and alignment when the auto modes do not work. 2) Upon completion of the\n"
        "capture, a histogram file will be created using the original filename\n"
        "with .HST as an extension (see documentation for layout of this file).\n"
        "                  Press any key to exit help\n");
    wait_key();
    return 0;
}

// ---- arguments -----------------------------------------------------------------------

// Hexadecimal with an optional 0x; false when no digit comes. A value beyond 16 bits
// stays above 0xFFFF (it does not wrap), so the caller can refuse it.
bool parse_hex(const char* text, uint32_t& value) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && isxdigit((unsigned char)(text[2])))
        text += 2;
    if (!isxdigit((unsigned char)(*text))) return false;
    value = 0;
    for (; isxdigit((unsigned char)(*text)); ++text)
        value = std::min<uint32_t>(
            value * 16 + uint32_t(isdigit((unsigned char)(*text))
                                      ? *text - '0'
                                      : toupper((unsigned char)(*text)) - 'A' + 10),
            0x10000);
    return true;
}

// A decimal number as the C library's atoi reads it (blanks, a sign, digits up to the
// first other character; none gives 0), refused when it does not fit 16 bits signed:
// the program keeps its counts in 16 bits, and a wrapped value would mean another one.
bool parse_int16(const char* text, int16_t& value) {
    errno = 0;
    char* end;
    long v = strtol(text, &end, 10);
    if (errno == ERANGE || v < INT16_MIN || v > INT16_MAX) return false;
    value = int16_t(v);
    return true;
}

// HH:MM as a time of the day: two digits of hours up to 23, then one or two digits of
// minutes up to 59. Anything else would be waited for until a time that never comes.
// The decimal value of at most `len` characters, as atoi reads it: blanks, a sign, then
// digits up to the first that is not one (no digits: 0). Held far from overflow.
int64_t decimal_value(const char* text, size_t len) {
    size_t i = 0;
    while (i < len && text[i] == ' ') ++i;
    bool negative = false;
    if (i < len && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < len && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (text[i] - '0'), int64_t{1} << 40);
    return negative ? -v : v;
}

// The BIOS tick count runs from 0 to just below this each day.
constexpr int64_t kTicksPerDay = 0x1800B0;

// "/tHH:MM": hours from the third and fourth characters, minutes from the sixth on, as
// plain numbers (07:60 is 08:00, 24:00 the day's last 31 seconds). Only a time the tick
// count never reaches is refused, since the wait for it could never end.
bool parse_time(const char* arg, uint32_t& ticks) {
    const int64_t hours = decimal_value(arg + 2, 2);
    const int64_t minutes = decimal_value(arg + 5, strlen(arg + 5));
    const int64_t t = hours * 65520 + minutes * 1092;
    if (t < 0 || t >= kTicksPerDay) return false;
    ticks = uint32_t(t);
    return true;
}

enum class Parsed { capture, help, failed };

Parsed parse_arguments(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '/') {
            // The name would not fit the program's 65-character buffer; it is refused
            // rather than cut, since a cut name would record the pass under another name.
            if (strlen(arg) > kMaxFileName) {
                dos_printf("File name too long ( %s )\n", arg);
                return Parsed::failed;
            }
            s.file_name = arg;
            continue;
        }
        const char* rest = arg[1] ? arg + 2 : arg + 1;
        switch (arg[1]) {
            case 'A':
            case 'a':
                s.direction = kAscending;
                break;
            case 'B':
            case 'b': {
                uint32_t value;
                // A value beyond 16 bits would wrap to another address.
                if (!parse_hex(rest, value) || value > 0xFFFF ||
                    int16_t(uint16_t(value)) < int16_t(kDefaultAdaptorBase)) {
                    dos_puts("Invalid fifo base address\n");
                    return Parsed::failed;
                }
                s.base_addr = uint16_t(value);
                break;
            }
            case 'H':
            case 'h':
                return Parsed::help;
            case 'L':
            case 'l':
                if (!parse_int16(rest, s.lines) || s.lines == 0) {
                    dos_printf("Invalid # lines ( %s ) specified\n", rest);
                    return Parsed::failed;
                }
                break;
            case 'M':
            case 'm':
                s.sync = kSyncMeteor;
                s.phase_nudge = true;
                break;
            case 'N':
            case 'n':
                s.sync = kSyncNoaa;
                break;
            case 'P':
            case 'p':
                s.pll = true;
                break;
            case 'S':
            case 's': {
                int16_t sub = 0;
                bool fits = parse_int16(rest, sub);
                if (sub == 0) sub = 4;
                // Outside 1..300 the row count (2400 / sub) / 8 is 0 or below and no row of
                // the picture could be drawn.
                if (!fits || sub < 1 || sub > 300) {
                    dos_printf("Invalid sub sample ( %s ) specified\n", rest);
                    return Parsed::failed;
                }
                s.sub = sub;
                s.draw_interval = int16_t(sub / 2 + 1);
                s.sub_given = true;
                break;
            }
            case 'T':
            case 't': {
                if (strlen(arg) < 5 || arg[4] != ':' || !parse_time(arg, s.start_time)) {
                    dos_printf("Invalid time %s  (example /tHH:MM)\n", arg);
                    return Parsed::failed;
                }
                s.start_time_set = true;
                break;
            }
            default:
                dos_printf("Unknown argument %s", arg);
                return Parsed::failed;
        }
    }
    return Parsed::capture;
}

// ---- delayed start -------------------------------------------------------------------

// True when the start time came, false when a key ended the wait.
bool wait_for_start(uint32_t start_time) {
    uint32_t hours = start_time / 65520;
    uint32_t minutes = (start_time - hours * 65520) / 1092;
    bios_set_mode(3);
    dos_puts("Delayed Sync Capture Mode\nESC key to exit\n\n\n\n");
    int last_second = 0;
    while (bios_tick_count() < start_time) {
        uint8_t hour, minute, second, hundredths;
        dos_get_time(hour, minute, second, hundredths);
        if (second != last_second) {
            dos_printf("Start time - %02d:%02d  Current Time - %02d:%02d:%02d\r", int(hours),
                       int(minutes), hour, minute, second);
            last_second = second;
            if (bios_key_waiting()) {
                (void)bios_read_key();
                return false;
            }
        }
        // Nothing changes between two ticks: the wait of up to a day halts until the next
        // instead of spinning a core.
        wait_for_interrupt();
    }
    return true;
}

// ---- capture -------------------------------------------------------------------------

void load_grey_palette() {
    for (uint16_t i = 0; i < 16; ++i) {
        pc::Regs r;
        r.ax = 0x1010;
        r.bx = i;
        r.set_dh(uint8_t(4 * i));
        r.set_ch(uint8_t(4 * i));
        r.set_cl(uint8_t(4 * i));
        int10(r);
    }
    static const uint8_t table[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
    pc::Regs r;
    r.ax = 0x1002;
    r.es_dx = table;
    int10(r);
}

// An error that is not part of the run's normal output: on the screen and on the real
// standard error, as DOS's standard error reaches the console and cannot be redirected,
// so the summary on standard output stays as scripts read it.
void error_line(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') bios_teletype('\r');
        bios_teletype(uint8_t(*p));
    }
    fputs(text, stderr);
    fflush(stderr);
}

int capture(const Settings& s) {
    FILE* file = dos_fopen(s.file_name, "wb");
    if (!file) {
        dos_printf("Error opening output file %s\n", s.file_name.c_str());
        return kFailed;
    }
    static char file_buffer[4608];
    setvbuf(file, file_buffer, _IOFBF, sizeof file_buffer);

    bios_set_mode(0x12);
    load_grey_palette();

    CapturePassSetup pass;
    pass.file = file;
    pass.sampling.interface_type = kWavelock;
    pass.sampling.ports = adaptor_ports(s.base_addr);
    pass.sampling.control_idle = uint8_t(kControlIdle | (s.pll ? pll_bit : 0));
    pass.sampling.control_strobe = uint8_t(kControlStrobe | (s.pll ? pll_bit : 0));
    pass.sampling.max_per_tick = 500;
    pass.sampling.correction = PhaseCorrection::phase_nudge;
    pass.sampling.phase_nudge_enabled = s.phase_nudge ? 1 : 0;
    pass.ring_size = kStreakRingSize;
    switch (s.sync) {
        case kSyncOther:
            pass.search = no_search;
            break;
        case kSyncNoaa:
            pass.search = noaa_search_wavelock;
            break;
        case kSyncMeteor:
            pass.search = meteor_search_streak;
            break;
    }
    pass.before_search = [] { dos_puts("SYNCING................\r"); };
    pass.after_search = [] { dos_puts("CAPTURE IN PROGRESS...."); };
    pass.loop.lines_to_capture = s.lines;
    set_pass_direction(pass.loop, s.direction);
    pass.loop.draw_interval = s.draw_interval;
    pass.loop.draw = true;
    pass.loop.count = uint16_t(std::min((kLineLength / s.sub) / 8, 79));
    pass.loop.step = uint16_t(s.sub);
    pass.loop.clear_phase_voted = true;
    const std::string histogram_name = histogram_file_name(s.file_name, ".hst");
    pass.histogram_path = histogram_name;
    pass.histogram_rule = HistogramRule::streak;
    const CapturePassResult result = run_capture_pass(pass);
    if (result.aborted) {
        bios_set_mode(3);
        return kFailed;
    }

    bios_set_mode(3);
    // A pass cut short is told first; the summary then counts the lines really in the
    // file, and the status is not that of a whole capture.
    int status = 0;
    if (!result.file_ok) {
        char text[160];
        if (result.disk_full())
            snprintf(text, sizeof text, "Disk full: output file %s ends after %d lines\n",
                     s.file_name.c_str(), result.loop.lines_written);
        else
            snprintf(text, sizeof text, "Error writing output file %s after %d lines\n",
                     s.file_name.c_str(), result.loop.lines_written);
        error_line(text);
        status = kFailed;
    }
    dos_printf("[ %s ] file created at 2400 samples/line with %d lines\n", s.file_name.c_str(),
               result.loop.lines_written);
    if (result.histogram_result == 0) {
        dos_printf("History file [ %s ] created\n", histogram_name.c_str());
    } else {
        dos_printf("Error creating history file %s\n", histogram_name.c_str());
        status = kFailed;
    }
    if (result.lost_samples > 0)
        dos_printf("%llu samples lost\n", static_cast<unsigned long long>(result.lost_samples));
    return status;
}

int program_main(int argc, char** argv) {
    if (argc < 2) return monitor_mode();

    Settings s;
    switch (parse_arguments(argc, argv, s)) {
        case Parsed::help:
            return help_screens();
        case Parsed::failed:
            return kFailed;
        case Parsed::capture:
            break;
    }
    if (s.sync == kSyncMeteor && !s.sub_given) s.sub = 6;
    if (s.pll) s.phase_nudge = false;

    if (s.start_time_set && !wait_for_start(s.start_time)) return kFailed;
    return capture(s);
}

}  // namespace

int main(int argc, char** argv) {
    return pc::run(argc, argv, program_main);
}
