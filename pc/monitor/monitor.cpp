// The monitor: headless runs, the window when there is a display, and screenshots.
#include "pc/monitor.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../vga_state.h"
#include "monitor_internal.h"
#include "pc/settings.h"

namespace pc {
namespace {

int beeps = 0;  // the program's thread's: it beeps and it counts
// True only between a successful window start and monitor_stop(). Since a window part must exist
// for that, the code that tests this flag calls window_part() without a null check.
bool window_open = false;

}  // namespace

// `rgb` holds height rows of width * 3 bytes with no padding: at 640 pixels wide, row 1 begins at
// byte 1920.
bool write_png(const std::string& path, const uint8_t* rgb, int width, int height,
               std::string& error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(f);
        error = path + ": out of memory";
        return false;
    }
    // libpng reports a failure in any call below by jumping back here, where setjmp then returns
    // nonzero. png, info and f are not changed after this point, so they still hold their values
    // for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        error = path + ": cannot write the PNG";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * width * 3));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only now, so a full disk can show up here after libpng has
    // finished without an error.
    if (std::fclose(f) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool write_screenshot(const std::string& png_path) {
    if (!screen_state()) {
        std::fprintf(stderr, "%s: no screen to take\n", png_path.c_str());
        return false;
    }
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    // Rendered in the lit blink phase, so blinking text and a visible cursor appear in the
    // picture.
    render_rgb(vga_view(), rgb, w, h, true);
    std::string error;
    if (!write_png(png_path, rgb.data(), w, h, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

namespace {
// A program started from this one draws into the same screen, which this window already
// shows; it must not open a second window.
void window_opened() {
    window_open = true;
    // Replaces any earlier value, "window" included; child processes inherit it, and their
    // monitor_start() returns at its "none" check.
    setenv("STATION_DISPLAY", "none", 1);
}
}  // namespace

bool monitor_start(std::string& error) {
    const char* setting = std::getenv("STATION_DISPLAY");
    std::string want = setting ? setting : "";
    // A display variable that is set but empty counts as no display.
    bool have_display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                        (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    if (want == "none") return true;
    const WindowPart* window = window_part();
    if (!window) {
        // A program built without the window (an exporter, depix) works on the screen
        // state its parent shows, or on files; it has nothing to show a person itself.
        if (want != "window" && !want.empty()) {
            error = "STATION_DISPLAY: expected window or none, not \"" + want + "\"";
            return false;
        }
        if (settings().window) settings_headless_fallback();
        return true;
    }
    // An explicit "window" makes a missing display or a failed start an error; with the setting
    // unset or empty, the same troubles only print a message and the run goes on headless.
    if (want == "window") {
        if (!have_display) {
            error = "STATION_DISPLAY=window: no display to open a window on (DISPLAY is not set)";
            return false;
        }
        if (!window->start(error)) return false;
        window_opened();
        return true;
    }
    if (!want.empty()) {
        error = "STATION_DISPLAY: expected window or none, not \"" + want + "\"";
        return false;
    }
    if (!have_display) {
        std::fprintf(stderr, "station: no display found, running headless\n");
        return true;
    }
    std::string why;
    // The reason goes to `why`, not `error`, because this failure still returns true.
    if (window->start(why)) {
        window_opened();
    } else {
        std::fprintf(stderr, "station: %s; running headless\n", why.c_str());
        settings_headless_fallback();
    }
    return true;
}

void monitor_stop(uint64_t deadline_ns) {
    if (window_open) window_part()->stop(deadline_ns);
    window_open = false;
}

void monitor_beep() {
    ++beeps;
    if (window_open) window_part()->beep();
}

int monitor_beep_count() {
    return beeps;
}

}  // namespace pc
