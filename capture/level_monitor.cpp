/*
 * Shows the live input level by polling the card for single samples as long as no key waits, and
 * turning each one into one of 16 cells on a text bar. The loop reaches screen and card just
 * through the LevelMonitorView it is given, so all of the view's functions must be set except the
 * two for the cursor. The marks and bars sit in the engine's level record and carry over from one
 * call to the next.
 */
#include "capture/level_monitor.h"

#include <cstdio>
#include <cstring>

#include "capture/sampling.h"
#include "core/keys.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/ports.h"

namespace {
constexpr char kBlank = ' ';
constexpr char kDownArrow = char(0x19);
constexpr char kUpArrow = char(0x18);
constexpr char kShade = char(0xB0);
constexpr char kBlock = char(0xDB);

}  // namespace

// Each bar has 16 cells and a NUL behind them, so it can go to the view's write as plain text.
LevelMonitorState initial_level_monitor_state() {
    LevelMonitorState s;
    memset(s.min_bar, kBlank, 16);
    memset(s.level_bar, kShade, 16);
    memset(s.max_bar, kBlank, 16);
    s.min_bar[16] = s.level_bar[16] = s.max_bar[16] = '\0';
    return s;
}

namespace {

int read_key_code() {
    int c;
    // Called only when a key is waiting; an extended key gives its second code.
    do {
        c = dos_direct_input();
    } while (c < 0);
    if (c == 0) {
        do {
            c = dos_direct_input();
        } while (c < 0);
    }
    return c;
}
}  // namespace

int read_level_sample_wavelock(uint16_t base_addr) {
    AdaptorPorts p = adaptor_ports(base_addr);
    outp(p.control, kControlIdle);
    if ((inp(p.status) & kWavelockReady) == 0) {
        outp(p.control, kControlIdle);
        return -1;
    }
    outp(p.control, kControlStrobe);
    uint8_t sample = inp(p.data);
    outp(p.control, kControlIdle);
    return sample;
}

int read_level_sample_am_designs() {
    if ((inp(kAmStatus) & kAmReady) == 0) return -1;
    return inp(kAmData);
}

void run_level_monitor(const LevelMonitorView& v) {
    LevelMonitorState& s = capture_engine().level;
    v.setup_adaptor();
    if (v.hide_cursor) v.hide_cursor();
    v.write(v.min_label_row, v.min_label_col, "Min Value");
    v.write(v.max_label_row, v.max_label_col, "Max Value");
    char number[8];
    for (;;) {
        while (!bios_key_waiting()) {
            int sample = v.read_sample();
            if (sample < 0) continue;
            int16_t band = int16_t(sample / 16);
            if (sample < s.lowest) {
                // The old mark is blanked while lowest still tells where it is. A sample of 40
                // then marks cell 40 / 16 = 2.
                s.min_bar[s.lowest / 16 & 15] = kBlank;
                s.lowest = int16_t(sample);
                s.min_bar[band] = kDownArrow;
                v.write(v.min_bar_row, v.bar_col, s.min_bar);
                // The fixed width of three lets a 7 fully overwrite a 100.
                snprintf(number, sizeof number, "%3d", s.lowest);
                v.write(v.min_bar_row, v.number_col, number);
            } else {
                if (sample > s.highest) {
                    s.max_bar[s.highest / 16 & 15] = kBlank;
                    s.highest = int16_t(sample);
                    s.max_bar[band] = kUpArrow;
                    v.write(v.max_bar_row, v.bar_col, s.max_bar);
                    snprintf(number, sizeof number, "%3d", s.highest);
                    v.write(v.max_bar_row, v.number_col, number);
                }
                // Show the live signal, not the backlog in the FIFO.
                v.discard_queue();
            }
            // Shade first, then block: when the band has not changed, the block must win.
            s.level_bar[s.previous_band] = kShade;
            s.level_bar[band] = kBlock;
            v.write(v.level_bar_row, v.bar_col, s.level_bar);
            s.previous_band = band;
        }
        int key = read_key_code();
        // The marks are blanked before the reset, as their cells come from the old values. Esc
        // passes through here too, so the next run starts at 255 and 0.
        s.min_bar[s.lowest / 16 & 15] = kBlank;
        s.max_bar[s.highest / 16 & 15] = kBlank;
        s.lowest = 255;
        s.highest = 0;
        v.discard_queue();
        if (key == key::EscChar) break;
    }
    if (v.show_cursor) v.show_cursor();
}
