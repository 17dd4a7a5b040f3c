// The SDL2 window: shows the shared screen state, feeds keys and the mouse to the BIOS.
//
// Everything SDL is done on the window's own thread, which never reads the machine: the
// program's thread checks the card at most 60 times a second and, when something changed,
// renders the frame (both blink phases where text blinks) and hands it over. The window
// sleeps until a frame, an event or a blink; a blink of the cursor alone redraws its cell.
// The title (what the cards hear) is made a few times a second and taken when the window
// next wakes.
//
// On X the program's thread wakes the window through an eventfd, never through the X
// server: so when the server goes away (a dropped ssh -X), only the window's thread meets
// it, and the program runs on headless with its capture.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "../machine_internal.h"
#include "../vga_state.h"
#include "monitor_internal.h"
#include "pc/adaptors.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/monitor.h"
#include "pc/mouse.h"

namespace pc {
namespace {

constexpr double kFramesPerSecond = 60;  // as often as a VGA refreshes
constexpr int kBlinkMs = 267;  // about 16 frames of a 60 Hz VGA
// Often enough to follow a recording's clock; the title bar is not an animation.
constexpr auto kTitlePeriod = std::chrono::milliseconds(250);

// A finished picture from the program's thread.
struct Frame {
    std::vector<uint8_t> on, off;  // blink phases; `off` empty when nothing blinks
    int w = 0, h = 0;
    uint8_t mode = 0x03;
    bool text_blinks = false;  // some cell's attribute blinks: the whole frame changes
    int cursor_x = -1, cursor_y = 0;  // the blinking cursor's cell in pixels, or -1
    MouseProgramMove move{};
};

struct Shared {
    std::thread thread;
    std::atomic<bool> stop{false};  // set by the program's thread, read by the window's
    std::mutex m;                   // the window's start-up, awaited by the program's thread
    std::condition_variable cv;
    int started = 0;  // 0 pending, 1 open, -1 failed
    std::string error;
    std::atomic<uint32_t> audio{0};  // opened by the window's thread, beeped on by the program's
    int first_w = 640, first_h = 400;  // the screen when the window opened
    uint32_t first_moves = 0;          // the program's pointer moves by then
    uint32_t frame_event = 0;          // SDL user event: a frame is waiting (not on X)
    int wake_fd = -1;                  // on X: an eventfd the program's thread writes
    std::atomic<bool> gone{false};     // the display went away; the thread is parked
    bool finished = false;             // under m: the thread has closed the window
    std::mutex frame_m;  // frames and the title, from the program's thread to the window's
    Frame frame;         // under frame_m
    bool fresh = false;
    std::string title;  // under frame_m
    bool title_fresh = false;
};
Shared* shared = nullptr;

// The picture area: 350- and 400-row modes sit in a 4:3 frame, as on a monitor.
void logical_size(int w, int h, int& lw, int& lh) {
    lw = w;
    lh = std::max(h, w * 3 / 4);
}

SDL_Rect place(int out_w, int out_h, int w, int h) {
    int lw, lh;
    logical_size(w, h, lw, lh);
    double fit = std::min(double(out_w) / lw, double(out_h) / lh);
    double scale = fit >= 1.0 ? std::floor(fit) : fit;  // whole factors when there is room
    SDL_Rect r;
    r.w = std::max(1, int(w * scale));
    r.h = std::max(1, int(h * scale));
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

// What the picture is made of, to tell whether a frame must be drawn again: the
// registers and the text cells, which programs write directly; other display memory is
// followed by the card's count of writes.
void snapshot(const VgaView& v, uint32_t generation, const MouseProgramMove& move,
              std::vector<uint8_t>& out) {
    out.clear();
    auto add = [&out](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    uint8_t head[8] = {v.mode,       uint8_t(v.width), uint8_t(v.width >> 8), uint8_t(v.height),
                       v.cursor_row, v.cursor_col,     v.cursor_start,        v.cursor_end};
    add(head, sizeof head);
    add(&generation, sizeof generation);
    add(&move.generation, sizeof move.generation);
    add(v.dac, 768);
    add(v.palette, 17);
    if (v.mode == 0x03) add(v.text, 80 * 25 * 2);
}

bool attributes_blink(const VgaView& v) {
    if (v.mode != 0x03) return false;
    for (int i = 0; i < 80 * 25; ++i) {
        if (v.text[i] & 0x8000) return true;
    }
    return false;
}

// Program's thread: the last state handed over.
std::vector<uint8_t> g_last, g_scratch;
std::string g_title;
std::chrono::steady_clock::time_point g_next_title;

void wake_window() {
    if (shared->wake_fd >= 0) {
        const uint64_t one = 1;
        // A full counter (never, in practice) already wakes it.
        [[maybe_unused]] ssize_t n = ::write(shared->wake_fd, &one, sizeof one);
        return;
    }
    SDL_Event ev{};
    ev.type = shared->frame_event;
    SDL_PushEvent(&ev);
}

// The cards are read here, on the program's thread, which owns them.
void hand_title() {
    const auto now = std::chrono::steady_clock::now();
    if (now < g_next_title) return;
    g_next_title = now + kTitlePeriod;
    CardStatus status;
    std::string title = window_title(adaptor_status(status) ? &status : nullptr);
    if (title == g_title) return;
    g_title = title;
    // No event of its own: the window looks in at least four times a second anyway, and
    // each event pushed from this thread costs SDL a message through the X server.
    std::lock_guard l(shared->frame_m);
    shared->title = std::move(title);
    shared->title_fresh = true;
}

void hand_frame(bool whole) {
    if (!shared || !shared->frame_event) return;
    if (shared->gone) {
        set_frame_hook(nullptr, 0);  // nobody to show frames to
        return;
    }
    hand_title();
    const VgaView v = vga_view();
    if (!v.dac) return;
    const MouseProgramMove move = mouse_program_move();
    snapshot(v, vga_generation, move, g_scratch);
    if (!whole && g_scratch == g_last) return;
    g_last.swap(g_scratch);
    Frame f;
    render_rgb(v, f.on, f.w, f.h, true);
    f.mode = v.mode;
    f.text_blinks = attributes_blink(v);
    if (v.mode == 0x03 && v.cursor_visible && v.cursor_row < 25 && v.cursor_col < 80) {
        f.cursor_x = v.cursor_col * 8;
        f.cursor_y = v.cursor_row * 16;
    }
    if (f.text_blinks || f.cursor_x >= 0) {
        int w, h;
        render_rgb(v, f.off, w, h, false);
    }
    f.move = move;
    {
        std::lock_guard l(shared->frame_m);
        shared->frame = std::move(f);
        shared->fresh = true;
    }
    wake_window();
}


// SDL wakes a window waiting for events by sending it an event over a second connection.
// When the window closes just as the program hands it a last frame, the server answers
// that send with BadWindow, and Xlib's default handler would end the whole program with
// status 1. The event was only a wake-up for a window that is gone: it is let pass, and
// every other error goes where it went before.
XErrorHandler g_x_errors_before = nullptr;

int on_x_error(Display* display, XErrorEvent* e) {
    if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
    return g_x_errors_before ? g_x_errors_before(display, e) : 0;
}

// The X server went away (killed, or the ssh connection that carried it dropped). Xlib
// ends the process when this handler returns, and the window's thread is inside SDL,
// which would go on with a dead connection: the thread stays here for good instead, and
// the program, which never calls X itself, goes on headless.
XIOErrorHandler g_x_io_errors_before = nullptr;
// The window's thread's own view of what it shares: the program's thread may let go of
// `shared` while this thread is still in X.
thread_local Shared* t_shared = nullptr;

int on_x_io_error(Display* display) {
    Shared* const s = t_shared;
    if (!s) return g_x_io_errors_before ? g_x_io_errors_before(display) : 0;
    std::fputs("station: the window's display has gone away; going on without a window\n",
               stderr);
    input_push_window_gone();
    {
        std::lock_guard l(s->m);
        s->gone = true;
        s->cv.notify_all();
    }
    for (;;) ::pause();
}

// Set before SDL opens its connections: SDL puts its own handler on top and hands it on
// to the one it found.
void pass_wakeups_to_gone_windows() {
    static bool installed = false;
    if (installed) return;
    g_x_errors_before = XSetErrorHandler(on_x_error);
    g_x_io_errors_before = XSetIOErrorHandler(on_x_io_error);
    installed = true;
}

int initial_scale(int lw, int lh) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    int s = std::min(usable.w * 9 / 10 / lw, usable.h * 9 / 10 / lh);
    return std::max(1, s);
}

class Window {
  public:
    bool open(std::string& error) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // The window surface as the display's own shared image, not a GL texture: a
        // cell put up costs a cell, and no rasteriser threads wake for it.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        pass_wakeups_to_gone_windows();
        if (!init_video()) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        int lw, lh;
        logical_size(t_shared->first_w, t_shared->first_h, lw, lh);
        int scale = initial_scale(lw, lh);
        window_ = SDL_CreateWindow("Station", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   lw * scale, lh * scale, SDL_WINDOW_RESIZABLE);
        if (!window_) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            SDL_Quit();
            return false;
        }
        SDL_SetWindowMinimumSize(window_, 320, 240);
        // The window's own surface: a blink puts up one cell, and nothing else wakes.
        if (!SDL_GetWindowSurface(window_)) {
            error = std::string("cannot draw in the window: ") + SDL_GetError();
            close();
            return false;
        }
        SDL_ShowCursor(SDL_DISABLE);  // the programs draw their own marks
        SDL_StartTextInput();
        open_audio();
        program_moves_ = t_shared->first_moves;
        t_shared->frame_event = SDL_RegisterEvents(1);
        if (t_shared->frame_event == uint32_t(-1)) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            close();
            return false;
        }
        SDL_SysWMinfo wm;
        SDL_VERSION(&wm.version);
        if (SDL_GetWindowWMInfo(window_, &wm) && wm.subsystem == SDL_SYSWM_X11) {
            x_fd_ = ConnectionNumber(wm.info.x11.display);
            t_shared->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        }
        return true;
    }

    void close() {
        release_surfaces();
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        uint32_t dev = t_shared->audio.exchange(0);
        if (dev) SDL_CloseAudioDevice(dev);
        SDL_Quit();  // the whole library, so what it set up (D-Bus and the like) goes too
    }

    void run() {
        auto next_blink = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBlinkMs);
        while (!t_shared->stop) {
            SDL_Event ev;
            const bool blinking = frame_.text_blinks || frame_.cursor_x >= 0;
            int wait = blinking ? int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          next_blink - std::chrono::steady_clock::now())
                                          .count())
                                : 250;  // for the title, and to notice stop elsewhere than X
            if (x_fd_ >= 0) {
                wait_on_x(std::max(wait, 1));
            } else if (SDL_WaitEventTimeout(&ev, std::max(wait, 1))) {
                handle(ev);
                while (SDL_PollEvent(&ev)) handle(ev);
            }
            take_frame();
            auto now = std::chrono::steady_clock::now();
            if (blinking && now >= next_blink) {
                blink_on_ = !blink_on_;
                next_blink = now + std::chrono::milliseconds(kBlinkMs);
                blink();
            }
            if (dirty_) draw();
        }
    }

  private:
    // Handles what has come, then sleeps until the X connection or the program's thread
    // has more, or `ms` pass. Xlib may have read events into its own queue while drawing,
    // where poll() cannot see them: they are taken first, and nothing draws between that
    // and the sleep.
    void wait_on_x(int ms) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) handle(ev);
        if (dirty_) return;
        pollfd fds[2] = {{x_fd_, POLLIN, 0}, {t_shared->wake_fd, POLLIN, 0}};
        if (::poll(fds, 2, ms) <= 0) return;
        uint64_t count;
        if (fds[1].revents & POLLIN) {
            [[maybe_unused]] ssize_t n = ::read(t_shared->wake_fd, &count, sizeof count);
        }
        while (SDL_PollEvent(&ev)) handle(ev);
    }

    // A desktop's display only: SDL would otherwise settle for an off-screen or console
    // driver that nobody sees. SDL_VIDEODRIVER still chooses when it is set.
    static bool init_video() {
        if (std::getenv("SDL_VIDEODRIVER")) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        for (const char* driver :
             {x11 && *x11 ? "x11" : nullptr, wayland && *wayland ? "wayland" : nullptr}) {
            if (!driver) continue;
            SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        }
        if (!(x11 && *x11) && !(wayland && *wayland)) SDL_SetError("no display");
        return false;
    }

    // Only where there is something to play on: without a sound server or card the audio
    // libraries fill the terminal with complaints.
    static bool audio_available() {
        if (access("/dev/snd", F_OK) == 0) return true;
        const char* run = std::getenv("XDG_RUNTIME_DIR");
        if (!run) return false;
        std::string dir = run;
        return access((dir + "/pulse/native").c_str(), F_OK) == 0 ||
               access((dir + "/pipewire-0").c_str(), F_OK) == 0;
    }

    void open_audio() {
        if (!audio_available() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
        SDL_AudioSpec want{}, have{};
        want.freq = 22050;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!dev) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return;
        }
        SDL_PauseAudioDevice(dev, 0);
        t_shared->audio = dev;
    }

    void take_frame() {
        std::string title;
        bool new_title = false;
        {
            std::lock_guard l(t_shared->frame_m);
            std::swap(new_title, t_shared->title_fresh);
            if (new_title) title.swap(t_shared->title);
        }
        if (new_title) SDL_SetWindowTitle(window_, title.c_str());
        {
            std::lock_guard l(t_shared->frame_m);
            if (!t_shared->fresh) return;
            frame_ = std::move(t_shared->frame);
            t_shared->fresh = false;
        }
        release_surfaces();
        dirty_ = true;
        follow_program_pointer();
    }

    void release_surfaces() {
        if (on_) SDL_FreeSurface(on_);
        if (off_) SDL_FreeSurface(off_);
        on_ = off_ = nullptr;
    }

    // The frame's phases in the window surface's own format, so that scaling is a plain
    // stretch; made once a frame.
    bool prepare(const SDL_Surface* out) {
        if (on_ && on_->format->format == out->format->format) return true;
        release_surfaces();
        auto convert = [&](std::vector<uint8_t>& rgb) -> SDL_Surface* {
            SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
                rgb.data(), frame_.w, frame_.h, 24, frame_.w * 3, SDL_PIXELFORMAT_RGB24);
            if (!src) return nullptr;
            SDL_Surface* c = SDL_ConvertSurface(src, out->format, 0);
            SDL_FreeSurface(src);
            return c;
        };
        on_ = convert(frame_.on);
        if (!frame_.off.empty()) off_ = convert(frame_.off);
        return on_ != nullptr;
    }

    SDL_Surface* phase() const {
        return blink_on_ || !off_ ? on_ : off_;
    }

    void blink() {
        if (frame_.text_blinks) {
            dirty_ = true;
            return;
        }
        if (dirty_ || frame_.cursor_x < 0 || !off_ || dest_.w <= 0) return;
        SDL_Surface* out = SDL_GetWindowSurface(window_);
        if (!out || !prepare(out)) return;
        // The cursor alone: its cell is put up again, and the rest stays on the screen.
        SDL_Rect cell{frame_.cursor_x, frame_.cursor_y, 8, 16};
        SDL_Rect to{dest_.x + cell.x * dest_.w / frame_.w, dest_.y + cell.y * dest_.h / frame_.h,
                    0, 0};
        to.w = dest_.x + (cell.x + 8) * dest_.w / frame_.w - to.x;
        to.h = dest_.y + (cell.y + 16) * dest_.h / frame_.h - to.y;
        SDL_Rect shown = to;
        SDL_BlitScaled(phase(), &cell, out, &to);
        SDL_UpdateWindowSurfaceRects(window_, &shown, 1);
    }

    void draw() {
        dirty_ = false;
        if (frame_.on.empty()) return;
        SDL_Surface* out = SDL_GetWindowSurface(window_);
        if (!out || !prepare(out)) return;
        dest_ = place(out->w, out->h, frame_.w, frame_.h);
        SDL_FillRect(out, nullptr, SDL_MapRGB(out->format, 0, 0, 0));
        SDL_Rect to = dest_;
        SDL_BlitScaled(phase(), nullptr, out, &to);
        SDL_UpdateWindowSurface(window_);
    }

    void handle(const SDL_Event& ev) {
        bool after_key = pushed_key_;
        pushed_key_ = false;
        switch (ev.type) {
            case SDL_QUIT:
                // Closing the window is switching the PC off: files keep what they got.
                vga_release_private_file();
                power_off(0);
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                    vga_release_private_file();
                    power_off(0);
                }
                dirty_ = true;  // resized, exposed, restored: draw again
                break;
            case SDL_KEYDOWN: {
                int word = key_word_for_key(ev.key.keysym.scancode, ev.key.keysym.mod);
                if (word == kFullScreenKey) {
                    bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                    dirty_ = true;
                    pushed_key_ = true;
                } else if (word > 0) {
                    bios_push_key(static_cast<uint16_t>(word));
                    pushed_key_ = true;  // its text, if any, must not arrive twice
                }
                break;
            }
            case SDL_TEXTINPUT:
                if (!after_key) type_text(ev.text.text);
                break;
            case SDL_MOUSEMOTION:
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                mouse(ev);
                break;
            default:
                break;
        }
    }

    void type_text(const char* utf8) {
        const auto* p = reinterpret_cast<const uint8_t*>(utf8);
        while (*p) {
            uint32_t cp = *p++;
            int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
            if (extra) cp &= 0x3F >> extra;
            for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i) cp = cp << 6 | (*p++ & 0x3F);
            int word = key_word_for_text(cp);
            if (word > 0) bios_push_key(static_cast<uint16_t>(word));
        }
    }

    void mouse(const SDL_Event& ev) {
        if (dest_.w <= 0 || frame_.w <= 0) return;
        int wx, wy;
        uint32_t state = SDL_GetMouseState(&wx, &wy);
        if (ev.type == SDL_MOUSEMOTION) {
            wx = ev.motion.x;
            wy = ev.motion.y;
        } else {
            wx = ev.button.x;
            wy = ev.button.y;
        }
        // Window points to the renderer's pixels (they differ on high-density screens).
        int win_w, win_h, out_w, out_h;
        SDL_GetWindowSize(window_, &win_w, &win_h);
        output_size(out_w, out_h);
        if (win_w > 0 && win_h > 0) {
            wx = wx * out_w / win_w;
            wy = wy * out_h / win_h;
        }
        int x = std::clamp((wx - dest_.x) * frame_.w / dest_.w, 0, frame_.w - 1);
        int y = std::clamp((wy - dest_.y) * frame_.h / dest_.h, 0, frame_.h - 1);
        if (frame_.mode == 0x03) y /= 2;  // the driver's text screen is 640 x 200
        uint16_t buttons = 0;
        if (state & SDL_BUTTON_LMASK) buttons |= 1;
        if (state & SDL_BUTTON_RMASK) buttons |= 2;
        if (state & SDL_BUTTON_MMASK) buttons |= 4;
        input_push_mouse(static_cast<int16_t>(x), static_cast<int16_t>(y), buttons);
    }

    // The program put the pointer somewhere itself: the host pointer goes there too, so
    // the next host movement goes on from that place. Only while the pointer is over the
    // window; elsewhere on the desktop it is not ours to move.
    void follow_program_pointer() {
        if (dest_.w <= 0 || frame_.w <= 0) return;  // nothing placed yet: try again later
        const MouseProgramMove move = frame_.move;
        if (move.generation == program_moves_) return;
        program_moves_ = move.generation;
        if (SDL_GetMouseFocus() != window_) return;
        // The inverse of mouse(): the middle of the texture pixels the position stands for.
        int x0 = move.x, x1 = move.x + 1, y0 = move.y, y1 = move.y + 1;
        if (frame_.mode == 0x03) {
            y0 = move.y * 2;
            y1 = y0 + 2;
        }
        int wx = dest_.x + (x0 + x1) * dest_.w / (2 * frame_.w);
        int wy = dest_.y + (y0 + y1) * dest_.h / (2 * frame_.h);
        int win_w, win_h, out_w, out_h;
        SDL_GetWindowSize(window_, &win_w, &win_h);
        output_size(out_w, out_h);
        if (out_w > 0 && out_h > 0) {
            wx = wx * win_w / out_w;
            wy = wy * win_h / out_h;
        }
        SDL_WarpMouseInWindow(window_, wx, wy);
    }

    void output_size(int& w, int& h) const {
        SDL_Surface* out = SDL_GetWindowSurface(window_);
        w = out ? out->w : 0;
        h = out ? out->h : 0;
    }

    SDL_Window* window_ = nullptr;
    int x_fd_ = -1;  // the X connection, when the window is on X
    SDL_Surface *on_ = nullptr, *off_ = nullptr;
    SDL_Rect dest_{0, 0, 0, 0};
    Frame frame_;
    bool dirty_ = true, blink_on_ = true, pushed_key_ = false;
    uint32_t program_moves_ = 0;
};

void thread_main() {
    pthread_setname_np(pthread_self(), "window");
    t_shared = shared;
    Window w;
    std::string error;
    bool ok = w.open(error);
    {
        std::lock_guard l(t_shared->m);
        t_shared->started = ok ? 1 : -1;
        t_shared->error = error;
        t_shared->cv.notify_all();
    }
    if (!ok) return;
    w.run();
    w.close();
    std::lock_guard l(t_shared->m);
    t_shared->finished = true;
    t_shared->cv.notify_all();
}

}  // namespace

bool window_start(std::string& error) {
    if (shared) return true;
    shared = new Shared;
    const VgaView v = vga_view();
    if (v.width && v.height) {
        shared->first_w = v.width;
        shared->first_h = v.height;
    }
    shared->first_moves = mouse_program_move().generation;
    g_last.clear();
    g_title = "Station";  // as the window opens
    g_next_title = {};
    shared->thread = std::thread(thread_main);
    std::unique_lock l(shared->m);
    shared->cv.wait(l, [] { return shared->started != 0; });
    if (shared->started < 0) {
        error = shared->error;
        l.unlock();
        shared->thread.join();
        delete shared;
        shared = nullptr;
        return false;
    }
    set_frame_hook(hand_frame, kFramesPerSecond);
    hand_frame(true);
    return true;
}

// Where the state shared with a window thread parked for good stays, so that the thread
// never sees it freed.
Shared* g_abandoned = nullptr;

void window_stop(uint64_t deadline_ns) {
    if (!shared) return;
    set_frame_hook(nullptr, 0);
    shared->stop = true;
    wake_window();
    bool finished;
    {
        // The display may go while the window closes: the thread then stays where it met
        // that, and is left there. So is a thread that a frozen sound server holds in
        // closing the beeper: the program ends without it.
        std::unique_lock l(shared->m);
        const uint64_t now = monotonic_ns();
        const auto wait = std::chrono::nanoseconds(deadline_ns > now ? deadline_ns - now : 0);
        finished = shared->cv.wait_for(l, wait, [] {
            return shared->finished || shared->gone;
        }) && shared->finished;
    }
    if (!finished) {
        shared->thread.detach();
        g_abandoned = shared;
        shared = nullptr;
        return;
    }
    shared->thread.join();
    if (shared->wake_fd >= 0) ::close(shared->wake_fd);
    delete shared;
    shared = nullptr;
}

void window_beep() {
    if (!shared) return;
    uint32_t dev = shared->audio;
    if (!dev || SDL_GetQueuedAudioSize(dev) > 22050) return;  // one beep queued is enough
    std::vector<int16_t> tone(22050 * 15 / 100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 14) % 2 ? 5000 : -5000;  // ~790 Hz
    SDL_QueueAudio(dev, tone.data(), static_cast<uint32_t>(tone.size() * sizeof(int16_t)));
}

namespace {
const WindowPart kPart{window_start, window_stop, window_beep};
[[maybe_unused]] const bool installed = (install_window_part(&kPart), true);
}  // namespace

}  // namespace pc

// Named at the link of the programs that show a window, so that this part (and with it
// the installation above) is taken from the library.
extern "C" void station_pc_window_part() {}
