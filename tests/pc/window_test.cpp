// The window, driven through a private X server: keys and the mouse as an X client sends
// them, and the window's picture against the headless render of the same screen.
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../pc/monitor/monitor_internal.h"
#include "pc/adaptors.h"
#include "tests/support/files.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using support::Process;

// What a tool printed, without the trailing newline and blanks; "" when it failed.
std::string tool_out(const support::Run& spec) {
    std::string out = support::run(spec).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0) {
            GTEST_SKIP() << "Xvfb and xdotool are needed (Debian packages xvfb, xdotool)";
        }
        // Two X servers started at once can pick the same display number and one of them
        // dies: the window tests of one build take turns, and a start that lost the race
        // with another build's is tried again.
        const std::string lock = std::string(STATION_BIN_DIR) + "/window-tests.lock";
        lock_fd_ = open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        ASSERT_GE(lock_fd_, 0);
        ASSERT_EQ(flock(lock_fd_, LOCK_EX), 0);
        for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
            // -displayfd 1: the server writes its display number on the first line.
            xvfb_ = std::make_unique<Process>(support::Run{
                .program = "/usr/bin/Xvfb",
                .args = {"-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"}});
            const std::string number = xvfb_->line();
            if (!number.empty()) display_ = ":" + number;
        }
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        screen_ = (dir_ / "screen").string();
    }
    void TearDown() override {
        if (xvfb_) {
            xvfb_->signal(SIGTERM);
            xvfb_->wait(5);
        }
        if (lock_fd_ >= 0) close(lock_fd_);
    }

    // `screen` empty: the program makes its own private screen file.
    std::unique_ptr<Process> start_probe(const char* mode, const std::string& file = "",
                                         const std::string& tmpdir = "",
                                         const std::string& signal = "synth") {
        support::Run spec{.program = "pc_windowprobe", .args = {mode}};
        if (!file.empty()) spec.args.push_back(file);
        spec.env = {"STATION_KEYS=", "DISPLAY=" + display_, "STATION_DISPLAY=window",
                    "STATION_MOUSE=yes", "STATION_SPEED=1", "STATION_SIGNAL=" + signal,
                    // Sanitizer builds: the X and D-Bus libraries' own one-time
                    // allocations are not the station's to fix.
                    "LSAN_OPTIONS=detect_leaks=0"};
        if (tmpdir.empty()) {
            spec.env.push_back("STATION_SCREEN=" + screen_);
        } else {
            spec.env.push_back("STATION_SCREEN=");
            spec.env.push_back("TMPDIR=" + tmpdir);
        }
        return std::make_unique<Process>(spec);
    }

    std::string x(const std::string& args) {
        return tool_out(
            {.program = "xdotool", .args = support::words(args), .env = {"DISPLAY=" + display_}});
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
        const std::string png = (dir_ / "headless.png").string();
        ASSERT_EQ(support::run({.program = "stationscreen", .args = {"shot", screen_, png}}).status,
                  0);
        // The first frames may still be on their way on a busy machine.
        support::RunResult verdict;
        for (int attempt = 0; attempt < 10 && verdict.status != 0; ++attempt) {
            if (attempt) usleep(300000);
            verdict = support::run({.program = "/usr/bin/python3",
                                    .args = {STATION_SOURCE_DIR "/tests/pc/compare_window.py",
                                             display_, id, std::to_string(wx), std::to_string(wy),
                                             std::to_string(ww), std::to_string(wh), png}});
        }
        EXPECT_EQ(verdict.status, 0) << "mode " << mode << ": " << verdict.out << verdict.err;
        x("windowfocus --sync " + id);
        x("key Escape");
        probe->wait();
    }

    support::TempDir dir_{"window"};
    std::unique_ptr<Process> xvfb_;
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
    EXPECT_EQ(probe->wait(), 0);
}

TEST_F(Window, ClosingItPowersOffAndKeepsWhatFilesWereGiven) {
    const std::string closer = std::string(STATION_BIN_DIR) + "/pc_xclose";
    if (access(closer.c_str(), X_OK) != 0) GTEST_SKIP() << "pc_xclose needs libx11-dev";
    const std::string file = (dir_ / "lines").string();
    const fs::path tmpdir = dir_ / "tmp";
    fs::create_directory(tmpdir);
    auto probe = start_probe("3", file, tmpdir.string());
    ASSERT_EQ(probe->line(), "mouse 1");
    ASSERT_EQ(probe->line(), "ready");
    EXPECT_FALSE(fs::is_empty(tmpdir)) << "its private screen file";
    std::string id;
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(find_window(id, wx, wy, ww, wh));
    ASSERT_EQ(
        support::run({.program = closer, .args = {id}, .env = {"DISPLAY=" + display_}}).status, 0);
    EXPECT_EQ(probe->wait(), 0);
    std::string text = read_whole(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 500);
    EXPECT_NE(text.find("line 499\n"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(tmpdir)) << "the private screen file went with it";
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
    EXPECT_EQ(probe->wait(), 0);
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
