// The sound-card source on a real sound server, in real time: a synthetic pass played into
// a null sink comes out of its monitor, and streak and skyvue capture it as they would a
// receiver on a sound card. Each test has a server of its own and stops it, however the
// test ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "live_support.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "core/station_config.h"

namespace {

using namespace live_test;

class SoundServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!support::have_tool("pulseaudio") || !support::have_tool("paplay"))
            GTEST_SKIP() << "pulseaudio and paplay are needed (scripts/setup.sh installs them)";
        server = std::make_unique<SoundServer>(dir / "server");
        ASSERT_TRUE(server->up()) << server->log();
    }
    void TearDown() override { server.reset(); }

    // A station program on the sound card in real time.
    support::Run live(const std::string& program, const std::string& args,
                      const std::string& signal = "STATION_SIGNAL=audio") const {
        return live_run(dir.path(), program, support::words(args), {signal});
    }

    // streak in real time from the capture device, with `pass.wav` playing.
    int record(const std::string& args, std::chrono::seconds limit,
               const std::string& signal = "STATION_SIGNAL=audio") {
        auto player = play(dir.path(), dir / "pass.wav");
        // The capture opens on a signal that is already there, as a receiver's would.
        std::this_thread::sleep_for(300ms);
        Background streak(live("streak", args, signal));
        return streak.wait(limit);
    }

    support::TempDir dir{"live"};
    std::unique_ptr<SoundServer> server;
};

TEST_F(SoundServerTest, StreakRecordsAPlayedPassWithEveryLineInPlace) {
    ASSERT_TRUE(make_pass(dir / "pass.wav", 11025, "noaa,lines=56,noise=0.02"));
    ASSERT_EQ(record("PASS.DAT /n /l40", 60s), 0) << read_text(dir / "stderr.txt");
    // No line after the summary: the card lost no sample on the way.
    EXPECT_TRUE(read_text(dir / "stdout.txt")
                    .ends_with("[ PASS.DAT ] file created at 2400 samples/line with 40 lines\n"
                               "History file [ PASS.hst ] created\n"))
        << read_text(dir / "stdout.txt");
    std::vector<uint8_t> file = read_bytes(dir / "PASS.DAT");
    ASSERT_EQ(file.size(), 40u * 2400);
    std::vector<int> offsets = sync_offsets(file);
    EXPECT_NE(offsets[0], -1);
    EXPECT_EQ(misplaced(offsets), "") << "sync A at " << offsets[0] << " in line 0";
    EXPECT_EQ(fs::file_size(dir / "PASS.hst"), 1032u);
}

TEST_F(SoundServerTest, SkyvueF2RecordsAPlayedPassWithEveryLineInPlace) {
    ASSERT_TRUE(make_pass(dir / "pass.wav", 11025, "noaa,lines=70,noise=0.02"));
    StationConfig c = default_station_config();
    c.max_lines = 40;
    c.sync_type = 1;  // NOAA
    uint8_t cfg[kStationConfigSize];
    encode_station_config(c, cfg);
    ASSERT_TRUE(support::write_bytes(dir / "skyvue.cfg", {cfg, cfg + sizeof cfg}));
    // F2, out of the level set, through the form and both choices; F4 once the 40 lines
    // (20 s) are in, with room for the sync search.
    ASSERT_TRUE(support::write_text(dir / "f2.keys",
                                    "F2\nwait 20\nEsc\nEnter\nEnter\nEnter\nwait 550\nF4\n"));
    auto player = play(dir.path(), dir / "pass.wav");
    std::this_thread::sleep_for(300ms);
    support::Run spec = live("skyvue", "");
    spec.env.push_back("STATION_KEYS=" + (dir / "f2.keys").string());
    Background skyvue(spec);
    ASSERT_EQ(skyvue.wait(90s), 0) << read_text(dir / "stderr.txt");
    std::vector<uint8_t> file = read_bytes(dir / "SAT.DAT");
    ASSERT_EQ(file.size(), 40u * 2400);
    std::vector<int> offsets = sync_offsets(file);
    ASSERT_NE(offsets[1], -1);
    // skyvue's check of the first line may move every later sample by one place, once.
    EXPECT_LE(std::abs(offsets[0] - offsets[1]), 1) << offsets[0] << " " << offsets[1];
    EXPECT_EQ(misplaced({offsets.begin() + 1, offsets.end()}), "")
        << "sync A at " << offsets[1] << " in line 1; skyvue said: " << read_text(dir / "stderr.txt");
    EXPECT_EQ(fs::file_size(dir / "SAT.HST"), 1028u);
}

// How bright a line's white is: the sample below which 98 in 100 of the line lie.
int line_white(const std::vector<uint8_t>& file, size_t line) {
    std::vector<uint8_t> l(file.begin() + long(line * 2400), file.begin() + long(line * 2400 + 2400));
    std::nth_element(l.begin(), l.begin() + 2352, l.end());
    return l[2352];
}

TEST_F(SoundServerTest, LevelsAreBackWithinFiveSecondsOfAStepInTheReceiversVolume) {
    // Eight seconds at full volume, then the rest at half (-6 dB).
    ASSERT_TRUE(make_pass(dir / "full.wav", 11025, "noaa,lines=64,noise=0.02"));
    const std::string full = (dir / "full.wav").string(), a = (dir / "a.wav").string(),
                      b = (dir / "b.wav").string();
    ASSERT_TRUE(sox({full, a, "trim", "0", "8"}));
    ASSERT_TRUE(sox({full, b, "trim", "8", "vol", "0.5"}));
    ASSERT_TRUE(sox({a, b, (dir / "pass.wav").string()}));
    ASSERT_EQ(record("PASS.DAT /n /l50", 60s), 0) << read_text(dir / "stderr.txt");
    std::vector<uint8_t> file = read_bytes(dir / "PASS.DAT");
    ASSERT_EQ(file.size(), 50u * 2400);
    std::vector<int> white;
    std::string trace;
    for (size_t k = 0; k < 50; ++k) {
        white.push_back(line_white(file, k));
        trace += " " + std::to_string(white.back());
    }
    // The step: the first line whose white falls well below that of the line before.
    size_t step = 0;
    for (size_t k = 1; k < white.size() && !step; ++k)
        if (white[k] < white[k - 1] - 30) step = k;
    ASSERT_GT(step, 4u) << trace;
    ASSERT_LT(step, 20u) << trace;
    const int before = white[step - 1];
    const int drop = before - white[step];
    // The levels follow the pass as a recording's do, black and white measured on every
    // line (its sync and wedges span them whatever the scene) and averaged over the few
    // lines about it: five seconds (ten lines) on, the brightness is back, and it stays.
    const int after5 = before - white[step + 10];
    EXPECT_LE(after5, drop * 10 / 100) << "step at line " << step << ":" << trace;
    const int after15 = before - white[step + 30];
    EXPECT_LE(after15, drop * 10 / 100) << "step at line " << step << ":" << trace;
}

TEST_F(SoundServerTest, TheLevelMeterMovesWithTheSignal) {
    pc::boot_for_tests({"STATION_SIGNAL=none"});  // the meter is read off the shared screen
    ASSERT_TRUE(make_pass(dir / "pass.wav", 11025, "noaa,lines=30,noise=0.02"));
    ASSERT_TRUE(support::write_text(dir / "meter.keys", "wait 400\nEsc\n"));  // 22 seconds
    support::Run spec = live("streak", "");
    spec.env.push_back("STATION_KEYS=" + (dir / "meter.keys").string());
    spec.env.push_back(std::string("STATION_SCREEN=") + std::getenv("STATION_SCREEN"));
    Background streak(spec);
    // The cell of the full block in the level bar (row 11), and the two numbers.
    struct Reading {
        int band = -1, lowest = -1, highest = -1;
    };
    auto read = [] {
        pc::VgaView v = pc::vga_view();
        Reading r;
        for (int x = 0; x < 16; ++x)
            if ((v.text[11 * 80 + x] & 0xFF) == 0xDB) r.band = x;
        auto number = [&](int row) {
            std::string s;
            for (int x = 28; x < 31; ++x) s += char(v.text[row * 80 + x] & 0xFF);
            return std::atoi(s.c_str());
        };
        r.lowest = number(10);
        r.highest = number(12);
        return r;
    };
    // Three seconds of silence, then the pass.
    std::set<int> quiet_bands, playing_bands;
    auto quiet_until = Clock::now() + 3s;
    while (Clock::now() < quiet_until) {
        quiet_bands.insert(read().band);
        std::this_thread::sleep_for(50ms);
    }
    Reading quiet = read();
    auto player = play(dir.path(), dir / "pass.wav");
    auto until = Clock::now() + 12s;
    while (Clock::now() < until) {
        playing_bands.insert(read().band);
        std::this_thread::sleep_for(50ms);
    }
    Reading playing = read();
    EXPECT_EQ(streak.wait(30s), 0) << read_text(dir / "stderr.txt");
    EXPECT_LE(quiet_bands.size(), 2u) << "silence holds the bar still";
    EXPECT_LE(quiet.highest, 32);
    EXPECT_GE(playing_bands.size(), 8u) << "the bar follows the pass";
    EXPECT_LT(playing.lowest, 64);
    EXPECT_GT(playing.highest, 192);
}

TEST_F(SoundServerTest, AWrongDeviceNameListsTheDevicesThereAreAndALikelyOneWorks) {
    Background wrong(live("streak", "X.DAT /n /l2", "STATION_SIGNAL=audio:nosuch"));
    EXPECT_NE(wrong.wait(20s), 0);
    const std::string err = read_text(dir / "stderr.txt");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.starts_with("STATION_SIGNAL=audio:nosuch: ")) << err;
    EXPECT_NE(err.find("\"nosuch\""), std::string::npos) << err;
    EXPECT_NE(err.find("\"Monitor of Null Output\""), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "X.DAT"));
    // The name as listed is one that opens.
    ASSERT_TRUE(make_pass(dir / "pass.wav", 11025, "noaa,lines=16,noise=0.02"));
    ASSERT_EQ(record("M.DAT /n /l6", 30s, "STATION_SIGNAL=audio:Monitor of Null Output"), 0)
        << read_text(dir / "stderr.txt");
    EXPECT_EQ(fs::file_size(dir / "M.DAT"), 6u * 2400);
}

TEST_F(SoundServerTest, CtrlCEndsARunOnTheSoundCardAndLeavesNoScreenFile) {
    const fs::path tmp = dir / "tmp";
    fs::create_directory(tmp);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // The program's own private screen file, in a temporary folder of the test's.
        support::Run spec = live("streak", "PASS.DAT /n /l100");
        spec.env.insert(spec.env.end(), {"STATION_SCREEN=", "TMPDIR=" + tmp.string()});
        Background streak(spec);
        std::this_thread::sleep_for(2s);  // searching for a sync that never comes
        ASSERT_TRUE(streak.running());
        EXPECT_FALSE(fs::is_empty(tmp)) << "the screen file is there while it runs";
        streak.signal(sig);
        auto sent = Clock::now();
        // A stop signal is streak's Esc: in the search, the run ends without a sync.
        EXPECT_EQ(streak.wait(10s), 255) << sig;
        EXPECT_LT(Clock::now() - sent, 3s) << sig;
        EXPECT_TRUE(fs::is_empty(tmp)) << sig;
    }
}

// A server that stops answering holds SDL's audio thread, and the closing of the device
// with it; with a window open, its beeper too: the program is not held. Under a second,
// with room for a loaded machine (waiting the card out and then the window took 1.5 s).
TEST_F(SoundServerTest, AStopSignalEndsARunOnAFrozenServerWithinASecond) {
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "in a window" : "headless");
        std::unique_ptr<XServer> x;
        support::Run spec = live("streak", "PASS.DAT /n /l100");
#ifdef STATION_TSAN_BUILD
        // The sanitizer waits a second at the end of a program whose threads still run
        // (here the ones the frozen server holds): its own time, not the program's.
        const char* options = std::getenv("TSAN_OPTIONS");
        spec.env.push_back(std::string("TSAN_OPTIONS=") + (options ? options : "") +
                           ":atexit_sleep_ms=0");
#endif
        if (window) {
#ifdef STATION_TSAN_BUILD
            // The sanitizer's own bookkeeping fails (an internal CHECK, no report) when the
            // program ends while the window's thread, left to the frozen server, is inside
            // SDL closing the beeper.
            GTEST_SKIP() << "not under the thread sanitizer";
#endif
            if (!XServer::there()) GTEST_SKIP() << "Xvfb is needed (Debian package xvfb)";
            x = std::make_unique<XServer>();
            ASSERT_FALSE(x->display.empty()) << "Xvfb did not start";
            spec.env.insert(spec.env.end(), {"STATION_DISPLAY=window", "DISPLAY=" + x->display,
                                             "LSAN_OPTIONS=detect_leaks=0"});
        }
        Background streak(spec);
        std::this_thread::sleep_for(2s);  // searching for a sync that never comes
        ASSERT_TRUE(streak.running()) << read_text(dir / "stderr.txt");
        server->freeze();
        std::this_thread::sleep_for(500ms);
        streak.signal(SIGTERM);
        const auto sent = Clock::now();
        const int status = streak.wait(10s);
        const auto took = Clock::now() - sent;
        server->thaw();
        EXPECT_EQ(status, 255) << read_text(dir / "stderr.txt");
        EXPECT_LT(took, 1300ms);
    }
}

TEST_F(SoundServerTest, TheServerGoingAwayEndsTheCaptureWithTheLinesSoFarKept) {
    ASSERT_TRUE(make_pass(dir / "pass.wav", 11025, "noaa,lines=80,noise=0.02"));
    auto player = play(dir.path(), dir / "pass.wav");
    std::this_thread::sleep_for(300ms);
    Background streak(live("streak", "PASS.DAT /n /l200"));
    std::this_thread::sleep_for(8s);
    server->kill_now();
    auto killed = Clock::now();
    // Ended as at the end of a recording: the card goes quiet, the program gets its Esc.
    ASSERT_EQ(streak.wait(20s), 0) << read_text(dir / "stderr.txt");
    EXPECT_LT(Clock::now() - killed, 5s);
    const std::string out = read_text(dir / "stdout.txt");
    const std::string tail = "[ PASS.DAT ] file created at 2400 samples/line with ";
    size_t at = out.find(tail);
    ASSERT_NE(at, std::string::npos) << out;
    const int lines = std::atoi(out.c_str() + at + tail.size());
    // Eight seconds are 16 lines, less the sync search; not one of silence after them.
    EXPECT_GE(lines, 8) << out;
    EXPECT_LE(lines, 17) << out;
    std::vector<uint8_t> file = read_bytes(dir / "PASS.DAT");
    ASSERT_EQ(file.size(), size_t(lines) * 2400);
    std::vector<int> offsets = sync_offsets(file);
    EXPECT_NE(offsets[0], -1);
    EXPECT_EQ(misplaced(offsets), "");
    EXPECT_EQ(fs::file_size(dir / "PASS.hst"), 1032u);
}

}  // namespace
