#include "capture/capture_loop.h"

#include <unistd.h>

#include "capture/sampling.h"
#include "capture/scan_line.h"
#include "core/keys.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/keyboard.h"

int read_capture_key() {
    int c = dos_direct_input();
    if (c == 0) {
        // The second code of an extended key follows at once.
        do {
            c = dos_direct_input();
        } while (c < 0);
    }
    return c;
}

void set_pass_direction(CaptureLoopSetup& loop, PassDirection direction) {
    const bool ascending = direction == kAscending;
    loop.start_row = ascending ? 480 : 0;
    loop.row_step = ascending ? -1 : 1;
    loop.mirror = ascending ? 1 : 0;
}

CaptureLoopResult run_capture_loop(const CaptureLoopSetup& s) {
    CaptureLoopResult r;
    int16_t row = s.start_row;
    int16_t lines = 0;
    while (lines < s.lines_to_capture) {
        while (!scan_line_ready() && !bios_key_waiting()) wait_for_interrupt();
        bool wrote = false;
        if (scan_line_ready()) {
            const uint8_t* line = scan_line_at_read_pos();
            if (lines % s.draw_interval == 0) {
                row = int16_t(row + s.row_step);
                if (s.draw) draw_scan_line(line, row, 0, s.count, s.step, s.mirror);
            }
            ++lines;
            if (fwrite(line, 1, kLineLength, s.file) != kLineLength) r.write_failed = true;
            if (s.clear_phase_voted) capture_engine().phase_voted.store(0);
            release_scan_line();
            wrote = true;
        }
        bool rewound = false;
        if (bios_key_waiting()) {
            int key = read_capture_key();
            if (key == '+') {
                manual_phase_shift();
            } else if (key == 'R' || key == 'r') {
                fseek(s.file, 0, SEEK_SET);
                lines = 0;
                row = s.start_row;
                rewound = r.rewound = true;
            } else if (key == key::EscChar) {
                r.escaped = true;
                break;
            }
        }
        if ((wrote || rewound) && s.after_line) s.after_line(lines, rewound);
    }
    r.lines_written = lines;
    if (r.rewound) {
        // Bytes of the attempt before the rewind would otherwise stay behind the new end.
        if (fflush(s.file) != 0 || ftruncate(fileno(s.file), off_t(lines) * kLineLength) != 0)
            r.write_failed = true;
    }
    return r;
}
