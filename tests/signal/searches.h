// The A&M byte-counting searches over a buffer, for the card tests that do not link the
// capture engine. Tests that can should run the engine's own searches instead, as
// tests/capture/signal_lock_test.cpp does: this copy can drift from them.
// Each returns the index of the byte after the last one the search reads, or -1 when
// the buffer ends first.
#pragma once

#include <cstdint>
#include <vector>

namespace searches {

struct Reader {
    const std::vector<uint8_t>& data;
    size_t pos = 0;
    long n = 0;  // the search's running count
    bool read(uint8_t& b) {
        if (pos >= data.size()) return false;
        b = data[pos++];
        ++n;
        return true;
    }
};

// Seven rising edges (below 64, then above 192) within 58 A&M bytes, then the telemetry
// stretch near the line's end must be flat, and the next line's burst must start on time.
inline long noaa_am(const std::vector<uint8_t>& bytes) {
    Reader r{bytes};
    uint8_t b;
    for (;;) {
        do {
            if (!r.read(b)) return -1;
        } while (b >= 64);
        do {
            if (!r.read(b)) return -1;
        } while (b <= 192);
        r.n = 1;
        int m = 1;
        while (r.n < 58) {
            bool low = false, high = false;
            while (r.n < 58) {
                if (!r.read(b)) return -1;
                if (b < 64) {
                    low = true;
                    break;
                }
            }
            while (low && r.n < 58) {
                if (!r.read(b)) return -1;
                if (b > 192) {
                    high = true;
                    break;
                }
            }
            if (high) ++m;
        }
        if (m != 7) continue;
        while (r.n < 4700)
            if (!r.read(b)) return -1;
        unsigned sum = 0;
        for (int i = 0; i < 32; ++i) {
            if (!r.read(b)) return -1;
            sum += b;
        }
        auto a = static_cast<uint8_t>(sum >> 5);
        bool flat = true;
        for (int i = 0; i < 32 && flat; ++i) {
            if (!r.read(b)) return -1;
            flat = b >= a ? b - a <= 15 : a - b - 1 <= 15;
        }
        if (!flat) continue;
        bool low = false, high = false;
        while (r.n < 4805 && !high) {
            if (!r.read(b)) return -1;
            if (!low)
                low = b < 64;
            else
                high = b > 192;
        }
        if (!high) continue;
        return static_cast<long>(r.pos);
    }
}

// A dark stretch, ten bright pulses, the next line's dark stretch and its first pulse.
inline long meteor_am(const std::vector<uint8_t>& bytes) {
    Reader r{bytes};
    uint8_t b;
    auto within = [&](int reads, auto pred) {
        for (int i = 0; i < reads; ++i) {
            if (!r.read(b)) return -1;
            if (pred(b)) return 1;
        }
        return 0;
    };
    for (;;) {
        do {
            if (!r.read(b)) return -1;
        } while (b >= 48);
        bool dark = true;
        for (int i = 0; i < 31 && dark; ++i) {
            if (!r.read(b)) return -1;
            dark = b <= 48;
        }
        if (!dark) continue;
        int w = within(128, [](uint8_t x) { return x >= 64; });
        if (w < 0) return -1;
        if (w == 0) continue;
        r.n = 0;
        w = within(10, [](uint8_t x) { return x >= 176; });
        if (w < 0) return -1;
        if (w == 0) continue;
        bool ok = true;
        for (int m = 0; m < 10 && ok; ++m) {
            for (int i = 0; i < 10 && ok; ++i) {
                if (!r.read(b)) return -1;
                ok = b >= 176;
            }
            if (!ok) break;
            w = within(24, [](uint8_t x) { return x < 64; });
            if (w < 0) return -1;
            if (w == 0) {
                ok = false;
                break;
            }
            for (int i = 0; i < 10; ++i) {
                if (!r.read(b)) return -1;
                if (b > 64) break;
            }
            w = within(24, [](uint8_t x) { return x >= 176; });
            if (w < 0) return -1;
            ok = w == 1;
        }
        if (!ok) continue;
        while (r.n < 4768)
            if (!r.read(b)) return -1;
        while (r.n < 4796 && ok) {
            if (!r.read(b)) return -1;
            ok = b <= 48;
        }
        if (!ok) continue;
        bool bright = false;
        while (r.n < 4804 && !bright) {
            if (!r.read(b)) return -1;
            bright = b > 176;
        }
        if (!bright) continue;
        for (int i = 0; i < 405; ++i)
            if (!r.read(b)) return -1;
        return static_cast<long>(r.pos);
    }
}

}  // namespace searches
