#include "pc/settings.h"

#include <cstdlib>
#include <cstring>

#include "machine_internal.h"

namespace pc {

namespace {

Settings g_settings;

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// A plain decimal: digits with at most one point, nothing else. strtod alone would also
// take " 1", "0x10", "1e-9", "inf" and "nan", which read as some other speed or none.
bool parse_plain_decimal(const char* s, double& out) {
    bool digits = false, point = false;
    for (const char* c = s; *c; ++c) {
        if (*c >= '0' && *c <= '9') {
            digits = true;
        } else if (*c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!digits) return false;
    out = std::strtod(s, nullptr);
    return true;
}

// The card's base port: plain hexadecimal (no "0x", sign or blanks), in the I/O space
// the card's jumpers reach, on a multiple of 4, and clear of the AM card's 34C..34D.
bool parse_wavelock_base(const char* s, unsigned& base) {
    const size_t n = std::strlen(s);
    if (n == 0 || n > 4) return false;
    unsigned v = 0;
    for (const char* c = s; *c; ++c) {
        int d = *c >= '0' && *c <= '9'   ? *c - '0'
                : *c >= 'a' && *c <= 'f' ? *c - 'a' + 10
                : *c >= 'A' && *c <= 'F' ? *c - 'A' + 10
                                         : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    if (v < 0x100 || v > 0x3FC || (v & 3) || (v + 3 >= 0x34C && v <= 0x34D)) return false;
    base = v;
    return true;
}

bool parse_clock(const char* s, int& seconds) {
    // Exactly HH:MM:SS, two digits each, so a typo is not read as some other time.
    if (std::strlen(s) != 8 || s[2] != ':' || s[5] != ':') return false;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        char a = s[i * 3], b = s[i * 3 + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return false;
        parts[i] = (a - '0') * 10 + (b - '0');
    }
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
    seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    return true;
}

}  // namespace

bool read_settings(Settings& out, std::string& error) {
    Settings s;
    if (const char* v = env("STATION_SPEED")) {
        if (std::strcmp(v, "max") == 0) {
            s.virtual_time = true;
            s.speed = 0;
        } else {
            // Below 0.1 a tick takes minutes and time all but stops; above 1000 nothing
            // real keeps up and the run is "max" in all but reproducibility.
            double f = 0;
            if (!parse_plain_decimal(v, f) || f < 0.1 || f > 1000) {
                error = std::string(
                            "STATION_SPEED: expected max or a plain factor from 0.1 to "
                            "1000 (1 is real time), not '") +
                        v + "'";
                return false;
            }
            s.speed = f;
        }
    }
    if (const char* v = env("STATION_DISPLAY")) {
        if (std::strcmp(v, "window") == 0) {
            s.window = true;
        } else if (std::strcmp(v, "none") == 0) {
            s.window = false;
        } else {
            error = std::string("STATION_DISPLAY: expected window or none, not '") + v + "'";
            return false;
        }
    } else {
        s.window = env("DISPLAY") != nullptr || env("WAYLAND_DISPLAY") != nullptr;
    }
    if (const char* v = env("STATION_KEYS")) s.keys_path = v;
    s.mouse = s.window;
    if (const char* v = env("STATION_MOUSE")) {
        if (std::strcmp(v, "yes") == 0) {
            s.mouse = true;
        } else if (std::strcmp(v, "no") == 0) {
            s.mouse = false;
        } else {
            error = std::string("STATION_MOUSE: expected yes or no, not '") + v + "'";
            return false;
        }
    }
    if (const char* v = env("STATION_VGA")) {
        if (std::strcmp(v, "svga") != 0 && std::strcmp(v, "svga256k") != 0 &&
            std::strcmp(v, "none") != 0) {
            error = std::string("STATION_VGA: expected svga, svga256k or none, not '") + v + "'";
            return false;
        }
        s.vga = v;
    }
    if (const char* v = env("STATION_CLOCK")) {
        if (!parse_clock(v, s.clock_seconds)) {
            error = std::string("STATION_CLOCK: expected HH:MM:SS, not '") + v + "'";
            return false;
        }
    }
    if (const char* v = env("STATION_WAVELOCK_BASE")) {
        unsigned base = 0;
        if (!parse_wavelock_base(v, base)) {
            error = std::string(
                        "STATION_WAVELOCK_BASE: expected a port base in plain hexadecimal, "
                        "100 to 3FC, a multiple of 4, clear of 34C..34D, not '") +
                    v + "'";
            return false;
        }
    }
    out = s;
    return true;
}

const Settings& settings() {
    return g_settings;
}

// machine.cpp installs the settings it booted with.
void install_settings(const Settings& s) {
    g_settings = s;
}

void settings_headless_fallback() {
    if (!g_settings.window) return;
    g_settings.window = false;
    if (!env("STATION_MOUSE")) g_settings.mouse = false;
    mouse_init(g_settings.mouse);
    keyboard_set_headless(true);
}

}  // namespace pc
