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
            char* end = nullptr;
            double f = std::strtod(v, &end);
            if (end == v || *end != '\0' || !(f > 0) || f > 1e6) {
                error = std::string("STATION_SPEED: expected 1, a factor above 0 or max, not '") +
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
