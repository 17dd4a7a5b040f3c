#include "capture/capture_loop.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

namespace {

// The end of a run on its CaptureFile: flushes it and, after a failed write or a rewind,
// cuts it to whole lines of this attempt. `lines` is the count handed to the stream;
// returns the count in the file and records a failure in `r`.
int16_t finish_capture_file(FILE* f, int16_t lines, bool rewound, CaptureLoopResult& r) {
    if (!r.write_failed && fflush(f) != 0) {
        r.write_failed = true;
        r.write_error = errno;
    }
    const int fd = fileno(f);
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    int16_t on_disk = lines;
    if (r.write_failed) {
        // What stdio still holds would be written at the close, behind the bytes that were
        // lost. The kernel's offset is what reached the disk since the start or the last
        // rewind (every write is sequential from there); a stream that cannot tell (a
        // pipe) is taken to hold nothing.
        __fpurge(f);
        const off_t reached = lseek(fd, 0, SEEK_CUR);
        on_disk =
            reached < 0
                ? 0
                : int16_t(std::min<off_t>(std::max<int16_t>(lines, 0), reached / kLineLength));
    }
    // Whole lines only, and after a rewind none of the earlier attempt behind them.
    if (regular && (r.write_failed || rewound) &&
        ftruncate(fd, off_t(std::max<int16_t>(on_disk, 0)) * kLineLength) != 0 && !r.write_failed) {
        r.write_failed = true;
        r.write_error = errno;
    }
    return on_disk;
}

}  // namespace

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
            const bool written = fwrite(line, 1, kLineLength, s.file) == kLineLength;
            if (s.clear_phase_voted) capture_engine().phase_voted = 0;
            release_scan_line();
            // Lines after a lost one would land in the wrong place: the run ends here.
            if (!written) {
                r.write_failed = true;
                r.write_error = errno;
                break;
            }
            wrote = true;
        }
        bool rewound = false;
        if (bios_key_waiting()) {
            int key = read_capture_key();
            if (key == '+') {
                manual_phase_shift();
            } else if (key == 'R' || key == 'r') {
                // The seek first writes out what stdio holds; when that fails the disk is
                // full and the run ends as on a failed line.
                if (fseek(s.file, 0, SEEK_SET) != 0) {
                    r.write_failed = true;
                    r.write_error = errno;
                    break;
                }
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
    r.lines_written = finish_capture_file(s.file, lines, r.rewound, r);
    return r;
}
