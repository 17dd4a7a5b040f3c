// The window, driven through a private X server: keys and the mouse as an X client sends
// them, and the window's picture against the headless render of the same screen.
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../pc/monitor/monitor_internal.h"
#include "pc/adaptors.h"
#include "tests/support/files.h"
#include "run_program.h"

extern char** environ;

namespace {

// Child process with its standard output on a pipe we read line by line.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e, key = entry.substr(0, entry.find('='));
            bool replaced = key == "STATION_KEYS";
            for (const auto& s : extra_env) replaced |= s.substr(0, s.find('=')) == key;
            if (!replaced) env.push_back(entry);
        }
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> cargv, cenv;
        std::vector<std::string> a = argv;
        for (auto& s : a) cargv.push_back(s.data());
        cargv.push_back(nullptr);
        for (auto& s : env) cenv.push_back(s.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        if (posix_spawn(&pid_, a[0].c_str(), &fa, nullptr, cargv.data(), cenv.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    bool running() const { return pid_ > 0; }

    // The next line, or "" after `seconds` without one.
    std::string line(double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               end - std::chrono::steady_clock::now())
                               .count());
            if (left <= 0) return "";
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) return "";
            char buf[256];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return "";
            buffer_.append(buf, size_t(n));
        }
    }

    int wait_exit(double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            usleep(20000);
        }
        return -1;
    }

    int fd() const { return fd_; }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
};

int sh(const std::string& command) {
    int st = std::system(command.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string sh_out(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Compares the window's picture (grabbed from the X server) with a headless PNG, placed
// and scaled as the window places it. Exit status 0 when every pixel matches.
constexpr const char* kCompare = R"(
import sys
from PIL import Image, ImageGrab
display, wid, x, y, w, h, png = sys.argv[1:8]
x, y, w, h = int(x), int(y), int(w), int(h)
shot = ImageGrab.grab(xdisplay=display).convert('RGB').crop((x, y, x + w, y + h))
head = Image.open(png).convert('RGB')
mw, mh = head.size
lw, lh = mw, max(mh, mw * 3 // 4)
s = min(w // lw, h // lh)
if s < 1:
    print('window smaller than the mode'); sys.exit(2)
dx, dy = (w - mw * s) // 2, (h - mh * s) // 2
want = head.resize((mw * s, mh * s), Image.NEAREST)
got = shot.crop((dx, dy, dx + mw * s, dy + mh * s))
if got.tobytes() != want.tobytes():
    bad = sum(1 for a, b in zip(got.getdata(), want.getdata()) if a != b)
    print('%d pixels differ at scale %d' % (bad, s)); sys.exit(1)
border = shot.getpixel((0, 0)) if dy > 0 else (0, 0, 0)
if border != (0, 0, 0):
    print('letterbox not black', border); sys.exit(1)
)";

class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0) {
            GTEST_SKIP() << "Xvfb and xdotool are needed (Debian packages xvfb, xdotool)";
        }
        // Two X servers started at once can pick the same display number and one of them
        // dies; the window tests of parallel test processes take turns.
        lock_fd_ = open("/tmp/station-window-tests.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        ASSERT_GE(lock_fd_, 0);
        ASSERT_EQ(flock(lock_fd_, LOCK_EX), 0);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                              "1600x1200x24",  "-nolisten",  "tcp",      nullptr};
        ASSERT_EQ(posix_spawn(&xvfb_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ),
                  0);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
        screen_ = ::testing::TempDir() + "window-screen-" + std::to_string(getpid());
        unlink(screen_.c_str());
    }
    void TearDown() override {
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
        unlink(screen_.c_str());
        if (lock_fd_ >= 0) close(lock_fd_);
    }

    // `screen` empty: the program makes its own private screen file.
    std::unique_ptr<Child> start_probe(const char* mode, const std::string& file = "",
                                       const std::string& tmpdir = "",
                                       const std::string& signal = "synth") {
        std::vector<std::string> argv{std::string(STATION_BIN_DIR) + "/pc_windowprobe", mode};
        if (!file.empty()) argv.push_back(file);
        std::vector<std::string> env{"DISPLAY=" + display_, "STATION_DISPLAY=window",
                                     "STATION_MOUSE=yes", "STATION_SPEED=1",
                                     "STATION_SIGNAL=" + signal,
                                     // Sanitizer builds: the X and D-Bus libraries' own
                                     // one-time allocations are not the station's to fix.
                                     "LSAN_OPTIONS=detect_leaks=0"};
        if (tmpdir.empty()) {
            env.push_back("STATION_SCREEN=" + screen_);
        } else {
            env.push_back("STATION_SCREEN=");
            env.push_back("TMPDIR=" + tmpdir);
        }
        return std::make_unique<Child>(argv, env);
    }

    std::string x(const std::string& args) {
        return sh_out("DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null");
    }

    // Window id and geometry once the window is mapped.
    bool find_window(std::string& id, int& wx, int& wy, int& ww, int& wh) {
        id = x("search --sync --onlyvisible --name Station");
        if (id.empty()) return false;
        id = id.substr(0, id.find('\n'));
        std::istringstream geo(x("getwindowgeometry --shell " + id));
        std::string l;
        while (std::getline(geo, l)) {
            if (l.rfind("X=", 0) == 0) wx = std::stoi(l.substr(2));
            if (l.rfind("Y=", 0) == 0) wy = std::stoi(l.substr(2));
            if (l.rfind("WIDTH=", 0) == 0) ww = std::stoi(l.substr(6));
            if (l.rfind("HEIGHT=", 0) == 0) wh = std::stoi(l.substr(7));
        }
        return ww > 0 && wh > 0;
    }

    void expect_window_matches_headless(const char* mode) {
        auto probe = start_probe(mode);
        ASSERT_TRUE(probe->running());
        ASSERT_EQ(probe->line(), "mouse 1");
        ASSERT_EQ(probe->line(), "ready");
        std::string id;
        int wx = 0, wy = 0, ww = 0, wh = 0;
        ASSERT_TRUE(find_window(id, wx, wy, ww, wh));
        std::string png = screen_ + ".png";
        ASSERT_EQ(sh(std::string(STATION_BIN_DIR) + "/stationscreen shot " + screen_ + " " + png),
                  0);
        std::string script = screen_ + ".py";
        FILE* f = std::fopen(script.c_str(), "w");
        std::fputs(kCompare, f);
        std::fclose(f);
        // The first frames may still be on their way on a busy machine.
        std::string verdict;
        for (int attempt = 0; attempt < 10 && verdict.find("status 0") == std::string::npos;
             ++attempt) {
            if (attempt) usleep(300000);
            verdict =
                sh_out("/usr/bin/python3 " + script + " " + display_ + " " + id + " " +
                       std::to_string(wx) + " " + std::to_string(wy) + " " + std::to_string(ww) +
                       " " + std::to_string(wh) + " " + png + "; echo status $?");
        }
        EXPECT_EQ(verdict, "status 0") << "mode " << mode;
        unlink(script.c_str());
        unlink(png.c_str());
        x("windowfocus --sync " + id);
        x("key Escape");
        probe->wait_exit();
    }

    pid_t xvfb_ = -1;
    int lock_fd_ = -1;
    std::string display_, screen_;
};

TEST_F(Window, PictureEqualsTheHeadlessRenderInEachKindOfMode) {
    expect_window_matches_headless("3");   // text, letterboxed
    expect_window_matches_headless("12");  // planar
    expect_window_matches_headless("2E");  // 256 colours, banked
}

TEST_F(Window, KeysAndMouseReachTheProgramAsBiosWordsAndModeCoordinates) {
    auto probe = start_probe("12");
    ASSERT_EQ(probe->line(), "mouse 1");
    ASSERT_EQ(probe->line(), "ready");
    std::string id;
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(find_window(id, wx, wy, ww, wh));
    x("windowfocus --sync " + id);
    x("key --delay 20 a shift+b Caps_Lock c Caps_Lock F1 alt+F10 ctrl+Return KP_Subtract KP_Add "
      "minus plus Up Next Insert Delete BackSpace Tab Return");
    const char* expected[] = {"1E61", "3042", "2E43", "3B00", "7100", "1C0A",
                              "4A2D", "4E2B", "0C2D", "0D2B", "4800", "5100",
                              "5200", "5300", "0E08", "0F09", "1C0D"};
    for (const char* word : expected) {
        std::string l = probe->line();
        EXPECT_EQ(l.substr(0, 8), std::string("key ") + word) << l;
    }
    // The window shows 640 x 480 at a whole factor; a window point maps back to the mode's.
    const int s = std::min(ww / 640, wh / 480);
    ASSERT_GE(s, 1);
    const int dx = (ww - 640 * s) / 2, dy = (wh - 480 * s) / 2;
    x("mousemove --window " + id + " " + std::to_string(dx + 100 * s) + " " +
      std::to_string(dy + 150 * s));
    usleep(100000);
    x("key m");
    EXPECT_EQ(probe->line(), "key 326D mouse 100 150 0");
    x("mousemove --window " + id + " " + std::to_string(dx + 639 * s) + " " +
      std::to_string(dy + 479 * s));
    x("mousedown 3");
    usleep(100000);
    x("key n");
    EXPECT_EQ(probe->line(), "key 316E mouse 639 479 2");
    x("mouseup 3");
    // The program moves the pointer itself; the host pointer follows it there, so a host
    // movement goes on from the new place rather than jumping back to where it was.
    x("key p");
    EXPECT_EQ(probe->line(), "key 1970 mouse 200 100 0");
    usleep(200000);
    x("mousemove_relative -- " + std::to_string(30 * s) + " " + std::to_string(-20 * s));
    usleep(100000);
    x("key m");
    int mx = -1, my = -1;
    std::string moved = probe->line();
    ASSERT_EQ(std::sscanf(moved.c_str(), "key 326D mouse %d %d", &mx, &my), 2) << moved;
    EXPECT_NEAR(mx, 230, 1) << moved;
    EXPECT_NEAR(my, 80, 1) << moved;
    x("key Escape");
    EXPECT_EQ(probe->line().substr(0, 8), "key 011B");
    EXPECT_EQ(probe->wait_exit(), 0);
}

TEST_F(Window, ClosingItPowersOffAndKeepsWhatFilesWereGiven) {
    const std::string closer = std::string(STATION_BIN_DIR) + "/pc_xclose";
    if (access(closer.c_str(), X_OK) != 0) GTEST_SKIP() << "pc_xclose needs libx11-dev";
    const std::string file = screen_ + ".lines";
    const std::string tmpdir = screen_ + ".tmp";
    ASSERT_EQ(sh("mkdir -p " + tmpdir), 0);
    auto probe = start_probe("3", file, tmpdir);
    ASSERT_EQ(probe->line(), "mouse 1");
    ASSERT_EQ(probe->line(), "ready");
    EXPECT_NE(sh_out("ls " + tmpdir), "");  // its private screen file
    std::string id;
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(find_window(id, wx, wy, ww, wh));
    ASSERT_EQ(sh("DISPLAY=" + display_ + " " + closer + " " + id), 0);
    EXPECT_EQ(probe->wait_exit(), 0);
    std::string text = read_whole(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 500);
    EXPECT_NE(text.find("line 499\n"), std::string::npos);
    EXPECT_EQ(sh_out("ls " + tmpdir), "");  // the private screen file went with it
    unlink(file.c_str());
    sh("rm -rf " + tmpdir);
}

// The title follows the signal: source and length as the window opens, the position once
// the program has let the card play. The screen inside stays the program's alone.
TEST_F(Window, TitleSaysWhatTheCardsHear) {
    const std::string raw = screen_ + "-title.raw";
    ASSERT_TRUE(support::write_bytes(raw, std::vector<uint8_t>(60 * 4800, 0x80)));
    const std::string name = raw.substr(raw.rfind('/') + 1);
    auto probe = start_probe("3", "", "", "raw:" + raw);
    ASSERT_EQ(probe->line(), "mouse 1");
    ASSERT_EQ(probe->line(), "ready");
    std::string id;
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(find_window(id, wx, wy, ww, wh));
    auto title_becomes = [&](const std::function<bool(const std::string&)>& ok) {
        std::string t;
        for (int i = 0; i < 40; ++i, usleep(100000)) {
            t = x("getwindowname " + id);
            if (ok(t)) break;
        }
        return t;
    };
    const std::string start = "Station: raw:" + name + " 0:00/1:00, 0 samples lost";
    EXPECT_EQ(title_becomes([&](const std::string& t) { return t == start; }), start);
    usleep(1200000);
    x("windowfocus --sync " + id);
    x("key r");
    EXPECT_EQ(probe->line().substr(0, 8), "key 1372");
    // Played since the probe set the card up: more than a second, however busy the machine.
    const std::regex later("Station: raw:" + std::regex_replace(name, std::regex("\\."), "\\.") +
                           " 0:(0[1-9]|[1-5][0-9])/1:00, 0 samples lost");
    const std::string t =
        title_becomes([&](const std::string& s) { return std::regex_match(s, later); });
    EXPECT_TRUE(std::regex_match(t, later)) << t;
    x("key Escape");
    EXPECT_EQ(probe->wait_exit(), 0);
    unlink(raw.c_str());
}

TEST(WindowTitle, SaysSourcePlaceSquelchAndLosses) {
    struct Case {
        const char* source;
        uint64_t position, length;
        int squelch;
        uint64_t lost;
        const char* title;
    } cases[] = {
        {"/data/passes/NOAA19.wav", 125 * 4800 + 4799, 700 * 4800, 1, 0,
         "Station: NOAA19.wav 2:05/11:40, squelch open, 0 samples lost"},
        {"raw:/tmp/x/SAT.DAT", 0, 1400 * 2400, -1, 1,
         "Station: raw:SAT.DAT 0:00/11:40, 1 sample lost"},
        // A stream has no length: how long it has played.
        {"audio:hw:1", 3725ull * 4800, 0, 0, 37,
         "Station: audio:hw:1 1:02:05, squelch closed, 37 samples lost"},
        {"synth:noaa,lines=300,seed=7", 9 * 4800, 150 * 4800, -1, 0,
         "Station: synth:noaa,lines=300,seed=7 0:09/2:30, 0 samples lost"},
        // A source read past its end (a final partial read) never shows beyond it.
        {"pass.wav", 31 * 4800, 30 * 4800, 1, 0,
         "Station: pass.wav 0:30/0:30, squelch open, 0 samples lost"},
        {"none", 0, 0, -1, 0, "Station: no signal"},
    };
    for (const Case& c : cases) {
        pc::CardStatus s;
        s.source = c.source;
        s.position = c.position;
        s.length = c.length;
        s.squelch = c.squelch;
        s.lost = c.lost;
        EXPECT_EQ(pc::window_title(&s), c.title);
    }
    EXPECT_EQ(pc::window_title(nullptr), "Station");  // a program without cards
}

TEST(WindowSetting, WindowWithoutADisplayFailsWithOneLine) {
    ProgramRun r = run_program("pc_windowprobe", {"3"},
                               {"STATION_DISPLAY=window", "DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("STATION_DISPLAY"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(WindowSetting, DefaultWithoutADisplayRunsHeadlessWithANote) {
    ScriptFile keys("Esc\n");
    ProgramRun r = run_program(
        "pc_windowprobe", {"3"},
        {"STATION_DISPLAY=", "DISPLAY=", "WAYLAND_DISPLAY=", "STATION_SPEED=max", keys.setting()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("headless"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("key 011B"), std::string::npos) << r.out;
}

TEST(WindowSetting, DefaultWithADisplayThatWillNotOpenFallsBackToHeadless) {
    ScriptFile keys("Enter\n");
    ProgramRun r = run_program("pc_windowprobe", {"3"},
                               {"STATION_DISPLAY=", "DISPLAY=/nonexistent/x11-socket:0",
                                "WAYLAND_DISPLAY=", "STATION_SPEED=max", keys.setting(),
                                "LSAN_OPTIONS=detect_leaks=0"});  // D-Bus's own, from SDL
    EXPECT_NE(r.err.find("running headless"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("mouse 0"), std::string::npos) << r.out;  // no driver headless
    EXPECT_NE(r.out.find("key 1C0D"), std::string::npos) << r.out;
    // Headless, nobody can type once the script is used up.
    EXPECT_EQ(r.status, 3) << r.err;
}

TEST(KeyMap, HostKeysBecomeBiosKeyWords) {
    struct Case {
        int scancode, mods, word;
    } cases[] = {
        {SDL_SCANCODE_F1, 0, 0x3B00},
        {SDL_SCANCODE_F10, KMOD_LALT, 0x7100},
        {SDL_SCANCODE_F2, KMOD_LSHIFT, 0x5500},
        {SDL_SCANCODE_RETURN, 0, 0x1C0D},
        {SDL_SCANCODE_RETURN, KMOD_LCTRL, 0x1C0A},
        {SDL_SCANCODE_RETURN, KMOD_LALT, pc::kFullScreenKey},
        {SDL_SCANCODE_KP_MINUS, 0, 0x4A2D},
        {SDL_SCANCODE_KP_PLUS, 0, 0x4E2B},
        {SDL_SCANCODE_KP_8, KMOD_NUM, 0x4838},
        {SDL_SCANCODE_KP_8, 0, 0x4800},
        {SDL_SCANCODE_KP_8, KMOD_NUM | KMOD_LSHIFT, 0x4800},
        {SDL_SCANCODE_ESCAPE, 0, 0x011B},
        {SDL_SCANCODE_TAB, KMOD_LSHIFT, 0x0F00},
        {SDL_SCANCODE_A, KMOD_LCTRL, 0x1E01},
        {SDL_SCANCODE_X, KMOD_LALT, 0x2D00},
        {SDL_SCANCODE_A, 0, 0},
        {SDL_SCANCODE_A, KMOD_LSHIFT | KMOD_CAPS, 0},
        {SDL_SCANCODE_LSHIFT, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::key_word_for_key(c.scancode, c.mods), c.word)
            << "scancode " << c.scancode << " mods " << c.mods;
    }
    struct Text {
        uint32_t cp;
        int word;
    } texts[] = {{'a', 0x1E61}, {'A', 0x1E41}, {'!', 0x0221}, {'+', 0x0D2B},
                 {' ', 0x3920}, {0xE9, 0x82},  {0x20AC, 0}};
    for (const Text& t : texts) EXPECT_EQ(pc::key_word_for_text(t.cp), t.word) << t.cp;
}

}  // namespace
