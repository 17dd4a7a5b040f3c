#include "capture/run_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "capture/capture_pass.h"
#include "capture/histogram_file.h"
#include "capture/level_monitor.h"
#include "capture/sampling.h"
#include "capture/sync.h"
#include "core/config_file.h"
#include "core/station_config.h"
#include "core/video_layer.h"
#include "kit/kit.h"
#include "pc/adaptors.h"
#include "pc/dos.h"
#include "pc/ports.h"

namespace {

constexpr uint8_t kLevelAttr = 0x30;

void level_write(int row, int col, const char* text) {
    kit::print_at(row, col, kLevelAttr, text);
}

// Either read returns at once, with -1 when no sample is ready, which the monitor loop needs to
// keep looking at the keyboard.
int level_read() {
    return station_config().interface_type == kWavelock
               ? read_level_sample_wavelock(kDefaultAdaptorBase)
               : read_level_sample_am_designs();
}

// Both cards are told, whichever is fitted.
void level_setup() {
    const AdaptorPorts ports = adaptor_ports(kDefaultAdaptorBase);
    outp(ports.control_word, kControlWord);
    outp(ports.control, control_reset);
    outp(kAmStatus, 0);
}

void level_discard() {
    outp(adaptor_ports(kDefaultAdaptorBase).control, control_reset);
    outp(kAmStatus, 0);
}

const LevelMonitorView kSkyvueLevelView = {
    .write = level_write,
    .read_sample = level_read,
    .setup_adaptor = level_setup,
    .discard_queue = level_discard,
    .hide_cursor = kit::hide_cursor,
    .show_cursor = kit::show_cursor,
    .min_label_row = 1,
    .min_label_col = 28,
    .max_label_row = 3,
    .max_label_col = 28,
    .min_bar_row = 1,
    .bar_col = 10,
    .level_bar_row = 2,
    .max_bar_row = 3,
    .number_col = 38,
};

// A value the run cannot use, named for the operator; empty when the record is usable.
std::string unusable_field() {
    char text[80];
    const StationConfig& c = station_config();
    if (c.interface_type < 0 || c.interface_type >= kInterfaceTypeCount) {
        snprintf(text, sizeof text, "interface_type %d in %s is not a known interface",
                 c.interface_type, kConfigFileName);
    } else if (c.sync_type < 0 || c.sync_type >= kSyncTypeCount) {
        snprintf(text, sizeof text, "sync_type %d in %s is not a known sync type", c.sync_type,
                 kConfigFileName);
    } else if (c.capture_pass < 0 || c.capture_pass >= kPassTypeCount) {
        snprintf(text, sizeof text, "capture_pass %d in %s is not a known pass type",
                 c.capture_pass, kConfigFileName);
    } else if (c.real_time != 1 && c.lines_per_minute < 60) {
        // Only the status window's clock divides by it; a real-time run shows the picture.
        snprintf(text, sizeof text, "lines_per_minute %d in %s is below 60", c.lines_per_minute,
                 kConfigFileName);
    } else {
        return {};
    }
    return text;
}

// Whether a file could be created, without creating it: a run stopped during the sync
// search must leave no HistogramFile behind.
bool creatable(const std::string& dos_name) {
    std::string path = dos_resolve(dos_name);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) == 0;
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    return access(dir.c_str(), W_OK | X_OK) == 0;
}

std::vector<std::string> names(const char* const* table, int n) {
    return std::vector<std::string>(table, table + n);
}

// The time remaining in the status window.
struct StatusClock {
    // The start values are kept so that a rewind can set the clock back; interval is the number of
    // whole lines in one second.
    int16_t start_minutes, start_seconds, interval;
    int16_t minutes, seconds;
};

void show_status(StatusClock& clock, int16_t lines, bool rewound) {
    if (rewound) {
        clock.minutes = clock.start_minutes;
        clock.seconds = clock.start_seconds;
    }
    if (lines % clock.interval != 0) return;
    kit::printf_at(3, 17, 0x4F, "%-4d", lines);
    // 02:00 goes to second -1, which becomes 59 with a minute borrowed: 01:59.
    if (--clock.seconds < 0) {
        clock.seconds = int16_t(clock.seconds + 60);
        --clock.minutes;
    }
    kit::printf_at(4, 17, 0x4F, "%02d:%02d", clock.minutes, clock.seconds);
}

}  // namespace

void run_level_monitor() {
    run_level_monitor(kSkyvueLevelView);
}

int pre_capture_form() {
    // A record the run cannot use is told at once, before the operator spends time on
    // the level meter.
    FILE* cfg = begin_config_edit();
    std::string bad = unusable_field();
    if (!bad.empty()) {
        kit::error_popup(bad);
        end_config_edit(cfg, false);
        return -1;
    }
    kit::open_window(5, 30, 11, 75, kit::BorderDouble, 0x03, 0x30);
    kit::set_title("[ LEVEL SET ]", kit::TitleLeft, 0x03);
    kit::add_shadow(0x08);
    run_level_monitor();
    kit::close_window();

    int form = kit::open_window(7, 0, 15, 68, kit::BorderHalfBlocks, 0x03, 0x30);
    kit::set_title("[ C A P T U R E ]", kit::TitleLeft, 0x03);
    kit::add_shadow(0x08);
    int result = -1;
    {
        StationConfig& c = station_config();
        kit::form_begin(0x3F, 0x03);
        kit::print_at(1, 1, 0x3F, "Capture Filename              - ");
        kit::print_at(2, 1, 0x3F, "Sync Type (Other/Noaa/Meteor) - ");
        kit::print_at(3, 1, 0x3F, "Pass Type (A/D)               - ");
        kit::print_at(2, 33, 0x3F, SyncTypeTable[c.sync_type]);
        kit::print_at(3, 33, 0x3F, PassTypeTable[c.capture_pass]);
        // The kit pads the field to its 25 characters and a NUL.
        char name[26];
        snprintf(name, sizeof name, "%s", config_name(c.capture_file).c_str());
        kit::form_field(1, 33, name, "FFFFFFFFFFFFFFFFFFFFFFFFF", kit::ConvertUpper,
                        kit::StartReplace);
        if (kit::form_run() == 0) {
            int sync = kit::choose_in_place(2, 33, names(SyncTypeTable, kSyncTypeCount),
                                            c.sync_type, 0x3F);
            int pass = sync < 0 ? -1
                                : kit::choose_in_place(3, 33, names(PassTypeTable, kPassTypeCount),
                                                       c.capture_pass, 0x3F);
            if (sync >= 0 && pass >= 0) {
                set_config_name(c.capture_file, name);
                c.sync_type = int16_t(sync);
                c.capture_pass = int16_t(pass);
                kit::print_at(2, 33, 0x3F, SyncTypeTable[c.sync_type]);
                kit::print_at(3, 33, 0x3F, PassTypeTable[c.capture_pass]);
                result = 0;
            }
        }
    }
    end_config_edit(cfg, result == 0);
    kit::close_window(form);
    return result;
}

void run_capture() {
    if (pre_capture_form() != 0) return;
    StationConfig& c = station_config();
    kit::ScreenCopy screen = kit::save_screen();
    const std::string capture_name = config_name(c.capture_file);
    const std::string histogram_name = histogram_file_name(capture_name);

    // Both files are checked before the card is touched, so a bad name costs no pass;
    // the capture file first, since that is the name the operator typed.
    if (!creatable(capture_name)) {
        kit::error_popup("Cannot create capture file " + capture_name);
        return;
    }
    if (!creatable(histogram_name)) {
        kit::error_popup("Cannot create histogram file " + histogram_name);
        return;
    }
    FILE* file = dos_fopen(capture_name, "wb");
    if (!file) {
        kit::error_popup("Cannot create capture file " + capture_name);
        return;
    }
    static char file_buffer[4608];
    setvbuf(file, file_buffer, _IOFBF, sizeof file_buffer);

    const bool real_time = c.real_time == 1;
    StatusClock clock{};
    int status_window = 0;
    if (real_time) {
        set_video_mode(0x12);
        load_palette_registers(kIdentityPaletteRegisters);
    } else {
        int16_t lpm = c.lines_per_minute;
        clock.start_minutes = int16_t(c.max_lines / lpm);
        clock.start_seconds =
            int16_t(int16_t(int16_t(c.max_lines - clock.start_minutes * lpm) * 60) / lpm);
        clock.interval = int16_t(lpm / 60);
        clock.minutes = clock.start_minutes;
        clock.seconds = clock.start_seconds;
        status_window = kit::open_window(5, 25, 13, 55, kit::BorderDouble, 0x4F, 0x4F);
        kit::set_title("[ CAPTURE ]", kit::TitleCentre, 0x4F);
        kit::add_shadow(0x08);
        kit::print_at(1, 0, 0x4F, "STATUS - ");
        kit::print_at(3, 0, 0x4F, "LINES CAPTURED - ");
        kit::print_at(4, 0, 0x4F, "TIME REMAINING - ");
        kit::print_at(1, 9, 0xCE, "SYNCING");
        kit::hide_cursor();  // nothing is typed during a capture; the screen copy brings it back
    }

    CapturePassSetup pass;
    pass.file = file;
    pass.sampling.interface_type = c.interface_type;
    pass.sampling.ports = adaptor_ports(kDefaultAdaptorBase);
    pass.sampling.max_per_tick = 1000;
    pass.sampling.correction = PhaseCorrection::one_shot_check;
    pass.ring_size = kSkyvueRingSize;
    // The one-shot check looks for the NOAA line's edge; a METEOR line has none there.
    pass.set_check_armed = true;
    pass.check_armed = c.sync_type == kSyncMeteor ? -1 : 0;
    pass.search = start_routine_for(c.interface_type, c.sync_type);
    pass.loop.lines_to_capture = c.max_lines;
    set_pass_direction(pass.loop, c.capture_pass == kAscending ? kAscending : kDescending);
    pass.loop.draw_interval = 3;
    pass.loop.draw = real_time;
    pass.loop.count = 72;
    pass.loop.step = 4;
    if (!real_time) {
        pass.loop.after_line = [&clock](int16_t lines, bool rewound) {
            show_status(clock, lines, rewound);
        };
        pass.recording = [] { kit::print_at(1, 9, 0x4E, "IN PROGRESS"); };
    }
    pass.histogram_path = histogram_name;
    pass.histogram_rule = HistogramRule::skyvue;
    const CapturePassResult result = run_capture_pass(pass);

    if (!real_time) kit::close_window(status_window);
    set_video_mode(3);
    kit::restore_screen(screen);
    if (result.aborted) return;

    // Whatever went wrong is told once the screen is back.
    if (!result.file_ok) {
        // The count is of the whole lines the file really holds: the pass stopped at the
        // failed write and cut the file back to them.
        char text[120];
        snprintf(text, sizeof text, "%s: capture file %s holds only %d lines",
                 result.disk_full() ? "Disk full" : "Write error", capture_name.c_str(),
                 result.loop.lines_written);
        kit::error_popup(text);
    }
    if (result.histogram_result != 0)
        kit::error_popup("Cannot write histogram file " + histogram_name);
    if (result.lost_samples > 0) {
        char text[80];
        snprintf(text, sizeof text, "%llu samples were lost during the capture",
                 static_cast<unsigned long long>(result.lost_samples));
        kit::error_popup(text);
    }
}
