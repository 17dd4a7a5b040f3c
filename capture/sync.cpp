#include "capture/sync.h"

#include "capture/sampling.h"
#include "core/keys.h"
#include "core/station_config.h"
#include "pc/dos.h"
#include "pc/ports.h"

namespace {

// Looks at the keyboard without waiting; true when Esc was read.
bool escape_pressed() {
    int c = dos_direct_input();
    if (c < 0) return false;
    if (c == 0) c = dos_direct_input();  // an extended key counts as its second code
    return c == key::EscChar;
}

void set_positions_to_zero() {
    capture_engine().ring.write_pos = 0;
    capture_engine().ring.read_pos = 0;
}

// Each search is written as a function that returns false when Esc ended it; the
// start routine then returns at once.
using Reader = int (*)();

// A read that also counts n.
struct Counter {
    // Calling read directly leaves n alone, so a search can wait for its pattern without limit and
    // start counting at a known edge.
    Reader read;
    uint16_t n = 0;
    bool next(int& s) {
        s = read();
        if (s < 0) return false;
        ++n;
        return true;
    }
};

// Shared by both NOAA searches: the first rising edge, then edges until n reaches
// `limit`. Gives the edge count, or -1 on Esc.
int count_burst_edges(Counter& c, uint16_t limit) {
    int s;
    // Below 64 is low and above 192 is high; values between change nothing, so noise around
    // mid-level makes no edges. Waiting for low first ensures that the high found next is a real
    // rise.
    do {
        if ((s = c.read()) < 0) return -1;
    } while (s >= 64);
    do {
        if ((s = c.read()) < 0) return -1;
    } while (s <= 192);
    // The sample that made the first edge is number 1; reading stops at n = limit even in the
    // middle of a pulse.
    c.n = 1;
    int m = 1;
    while (c.n < limit) {
        bool low = false;
        while (c.n < limit) {
            if (!c.next(s)) return -1;
            if (s < 64) {
                low = true;
                break;
            }
        }
        if (!low) break;
        bool high = false;
        while (c.n < limit) {
            if (!c.next(s)) return -1;
            if (s > 192) {
                high = true;
                break;
            }
        }
        if (high) ++m;
    }
    return m;
}

}  // namespace

int read_sync_sample_wavelock() {
    outp(capture_engine().sync_control_port, kControlIdle);
    const uint16_t status = capture_engine().sync_control_port - 1;
    const uint16_t data = capture_engine().sync_control_port - 2;
    while ((inp(status) & kWavelockReady) == 0) {
        // The wait has no time limit; Esc is the way out when the card delivers nothing.
        if (escape_pressed()) {
            capture_engine().sync_aborted = -1;
            return -1;
        }
        outp(capture_engine().sync_control_port, kControlIdle);
    }
    outp(capture_engine().sync_control_port, kControlStrobe);
    uint8_t sample = inp(data);
    outp(capture_engine().sync_control_port, kControlIdle);
    return sample;
}

int read_sync_sample_am_designs() {
    while ((inp(kAmStatus) & kAmReady) == 0) {
        if (escape_pressed()) {
            capture_engine().sync_aborted = -1;
            return -1;
        }
    }
    return inp(kAmData);
}

void no_search() {
    capture_engine().sync_aborted = 0;
    set_positions_to_zero();
}

void noaa_search_wavelock() {
    capture_engine().sync_aborted = 0;
    Counter c{read_sync_sample_wavelock};
    for (;;) {
        c.n = 0;
        int m = count_burst_edges(c, 30);
        if (m < 0) return;
        // At 4800 samples a second a 1040 Hz burst rises about every 4.6 samples, so its seventh
        // edge comes near n = 29, within the limit of 30. At 832 Hz the seventh would need about n
        // = 36.
        if (m != 7) continue;
        // Just behind the burst the line is dark or saturated, never mid-grey.
        bool flat = true;
        int s;
        for (int i = 0; i < 10; ++i) {
            if (!c.next(s)) return;
            if (s >= 128 && s < 224) {
                flat = false;
                break;
            }
        }
        if (!flat) continue;
        // n went from 30 to 40 in the test and reaches 60 here, so position 0 is the 61st sample
        // counted from the first edge.
        for (int i = 0; i < 20; ++i)
            if (!c.next(s)) return;
        set_positions_to_zero();
        return;
    }
}

void noaa_search_am_designs() {
    capture_engine().sync_aborted = 0;
    Counter c{read_sync_sample_am_designs};
    int s;
    for (;;) {
        c.n = 0;
        // The sampling handler for this card takes two bytes for each stored sample, so counts are
        // about double here: 58 instead of 30, and a line of 2400 samples is 4800 reads.
        int m = count_burst_edges(c, 58);
        if (m < 0) return;
        if (m != 7) continue;
        while (c.n < 4700)
            if (!c.next(s)) return;
        uint16_t sum = 0;
        for (int i = 0; i < 32; ++i) {
            if (!c.next(s)) return;
            sum = uint16_t(sum + s);
        }
        // 32 bytes add up to at most 8160, which fits 16 bits; the shift by 5 divides by 32.
        uint8_t a = uint8_t(sum >> 5);
        // The stretch before the next burst must be flat around its own average.
        bool flat = true;
        for (int i = 0; i < 32; ++i) {
            if (!c.next(s)) return;
            uint8_t b = uint8_t(s);
            // The band reaches one further below the average: with a = 100 it accepts 84 to 115.
            if (b >= a ? b - a > 15 : a - b - 1 > 15) {
                flat = false;
                break;
            }
        }
        if (!flat) continue;
        // The next line's burst: a low byte, then a high one, before n reaches 4805.
        bool found = false;
        // The first edge was n = 1, so the same edge of the next line is due at n = 4801; the
        // reading stands at 4764 here.
        while (c.n < 4805) {
            if (!c.next(s)) return;
            if (s < 64) {
                found = true;
                break;
            }
        }
        if (!found) continue;
        found = false;
        while (c.n < 4805) {
            if (!c.next(s)) return;
            if (s > 192) {
                found = true;
                break;
            }
        }
        if (!found) continue;
        c.n = 0;
        set_positions_to_zero();
        return;
    }
}

void meteor_search_am_designs() {
    capture_engine().sync_aborted = 0;
    Counter c{read_sync_sample_am_designs};
    int s;
restart:
    c.n = 0;
    // A dark stretch of 32 bytes.
    do {
        if ((s = c.read()) < 0) return;
    } while (s >= 48);
    for (int i = 0; i < 31; ++i) {
        if ((s = c.read()) < 0) return;
        if (s > 48) goto restart;
    }
    {
        bool rise = false;
        for (int i = 0; i < 128; ++i) {
            if ((s = c.read()) < 0) return;
            if (s >= 64) {
                rise = true;
                break;
            }
        }
        if (!rise) goto restart;
    }
    // From here every read counts.
    {
        bool bright = false;
        for (int i = 0; i < 10; ++i) {
            if (!c.next(s)) return;
            if (s >= 176) {
                bright = true;
                break;
            }
        }
        if (!bright) goto restart;
    }
    // Ten rounds in a row must pass: ten reads at 176 or more, a fall below 64 within 24 reads,
    // then a rise to 176 within 24.
    for (int m = 0; m < 10; ++m) {
        for (int i = 0; i < 10; ++i) {
            if (!c.next(s)) return;
            if (s < 176) goto restart;
        }
        bool dark = false;
        for (int i = 0; i < 24; ++i) {
            if (!c.next(s)) return;
            if (s < 64) {
                dark = true;
                break;
            }
        }
        if (!dark) goto restart;
        // Leaving this loop early is no failure; it lets up to ten reads go by before the next
        // rise is looked for.
        for (int i = 0; i < 10; ++i) {
            if (!c.next(s)) return;
            if (s > 64) break;
        }
        bool bright = false;
        for (int i = 0; i < 24; ++i) {
            if (!c.next(s)) return;
            if (s >= 176) {
                bright = true;
                break;
            }
        }
        if (!bright) goto restart;
    }
    // The reads up to n = 4768 pass unchecked; the 28 from there to 4796 must be dark, and a rise
    // above 176 must follow by 4804, about one line of 4800 reads after the first.
    while (c.n < 4768)
        if (!c.next(s)) return;
    while (c.n < 4796) {
        if (!c.next(s)) return;
        if (s > 48) goto restart;
    }
    {
        bool bright = false;
        while (c.n < 4804) {
            if (!c.next(s)) return;
            if (s > 176) {
                bright = true;
                break;
            }
        }
        if (!bright) goto restart;
    }
    // Position 0 is put a fixed 405 reads behind that rise.
    for (int i = 0; i < 405; ++i)
        if (!c.next(s)) return;
    set_positions_to_zero();
}

void meteor_search_streak() {
    capture_engine().sync_aborted = 0;
    Counter c{read_sync_sample_wavelock};
    int s;
    int m = 0;  // kept across failed attempts: ten edges anywhere end the search
    while (m < 10) {
        do {
            if ((s = c.read()) < 0) return;
        } while (s <= 192);
        c.n = 0;
        for (;;) {
            if (!c.next(s)) return;
            if (c.n >= 20) break;  // gave up; that sample is not looked at
            if (s < 64) {
                ++m;
                break;
            }
        }
    }
    set_positions_to_zero();
}

// Gives null for a type outside the table, so the result must not be called unchecked where the
// types may be out of range. kWavelock with kSyncMeteor starts at once, as with kSyncOther.
StartRoutine start_routine_for(int16_t interface_type, int16_t sync_type) {
    // Rows kWavelock, kAmDesigns; columns kSyncOther, kSyncNoaa, kSyncMeteor.
    static const StartRoutine table[kInterfaceTypeCount][kSyncTypeCount] = {
        {no_search, noaa_search_wavelock, no_search},
        {no_search, noaa_search_am_designs, meteor_search_am_designs},
    };
    if (interface_type < 0 || interface_type >= kInterfaceTypeCount || sync_type < 0 ||
        sync_type >= kSyncTypeCount)
        return nullptr;
    return table[interface_type][sync_type];
}
