// skyvue's F2 end to end: the real program, headless, in virtual time, on the synthetic
// pass, driven by key scripts through the level set, the form and the two choices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "core/station_config.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "program_run.h"

namespace {

using namespace station_test;

constexpr size_t kLine = 2400;

void write_config(const TempDir& dir, const StationConfig& c) {
    uint8_t bytes[kStationConfigSize];
    encode_station_config(c, bytes);
    support::write_bytes(dir / "skyvue.cfg", std::vector<uint8_t>(bytes, bytes + sizeof bytes));
}

StationConfig config(int16_t max_lines, int16_t sync, int16_t pass, int16_t real_time) {
    StationConfig c = default_station_config();
    c.max_lines = max_lines;
    c.sync_type = sync;
    c.capture_pass = pass;
    c.real_time = real_time;
    return c;
}

// F2, Esc out of the level set, Enter through the form and both choices (keeping the
// record's values), then whatever the test adds.
std::string f2_keys(const std::string& then) {
    return "F2\nwait 10\nEsc\nEnter\nEnter\nEnter\n" + then;
}

// Every line begins at one place of the satellite's line.
void expect_aligned(const std::vector<uint8_t>& file) {
    std::vector<int> offsets = sync_offsets(file);
    ASSERT_FALSE(offsets.empty());
    std::set<int> distinct(offsets.begin(), offsets.end());
    EXPECT_EQ(distinct.size(), 1u) << "first offsets " << offsets[0] << ", " << offsets[1];
    EXPECT_NE(offsets[0], -1);
}

// skyvue's HistogramFile: 1028 bytes, 0, 1 and 255 zero, the peak over 2..254, and
// at least every sample of the file counted (the ring holds a few more).
void expect_skyvue_histogram(const std::vector<uint8_t>& hst, const std::vector<uint8_t>& file) {
    ASSERT_EQ(hst.size(), 1028u);
    EXPECT_EQ(u32_at(hst, 0), 0u);
    EXPECT_EQ(u32_at(hst, 4), 0u);
    EXPECT_EQ(u32_at(hst, 1020), 0u);
    uint32_t in_file[256] = {};
    for (uint8_t b : file) ++in_file[b];
    uint32_t peak = 0;
    uint64_t extra = 0;
    for (int v = 2; v <= 254; ++v) {
        uint32_t n = u32_at(hst, 4 * v);
        peak = std::max(peak, n);
        EXPECT_GE(n, in_file[v]) << v;
        extra += n - std::min(n, in_file[v]);
    }
    EXPECT_EQ(u32_at(hst, 1024), peak);
    EXPECT_LT(extra, 28800u) << "more counted than the file and a full ring hold";
}

TEST(SkyvueF2, NoaaPassDescendingIsStoredAlignedWithItsHistogram) {
    TempDir dir("skyvue_f2");
    write_config(dir, config(90, kSyncNoaa, kDescending, 1));
    RunResult r =
        run_program(dir, "skyvue", "STATION_SIGNAL=synth:noaa,lines=200", "",
                    f2_keys("wait 800\nshot " + (dir / "noaa.png").string() + "\nwait 800\nF4\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> file = read_bytes(dir / "SAT.DAT");
    ASSERT_EQ(file.size(), 90 * kLine);
    expect_aligned(file);
    expect_skyvue_histogram(read_bytes(dir / "SAT.HST"), file);
    EXPECT_TRUE(fs::exists(dir / "noaa.png"));
    if (const char* keep = getenv("STATION_KEEP_SHOTS"))
        fs::copy_file(dir / "noaa.png", fs::path(keep) / "skyvue_noaa.png",
                      fs::copy_options::overwrite_existing);
}

TEST(SkyvueF2, MaxLinesSetWithF1AreWhatF2Records) {
    TempDir dir("skyvue_f2");
    write_config(dir, config(1400, kSyncNoaa, kDescending, 1));
    // F1: leave DISPLAY, type 80 over Max Lines, accept CAPTURE, leave HARDWARE and its
    // two lists; then F2.
    RunResult r = run_program(
        dir, "skyvue", "STATION_SIGNAL=synth:noaa,lines=300", "",
        "F1\nEsc\ntext \"0080\"\nEnter\nEnter\nEsc\nEsc\nEsc\n" + f2_keys("wait 1500\nF4\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> file = read_bytes(dir / "SAT.DAT");
    EXPECT_EQ(file.size(), 80 * kLine);
    expect_aligned(file);
}

TEST(SkyvueF2, ZeroMaxLinesStillSyncsAndWritesAHistogram) {
    TempDir dir("skyvue_f2");
    write_config(dir, config(0, kSyncNoaa, kDescending, 1));
    RunResult r = run_program(dir, "skyvue", "STATION_SIGNAL=synth:noaa,lines=50", "",
                              f2_keys("wait 100\nF4\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::file_size(dir / "SAT.DAT"), 0u);
    std::vector<uint8_t> hst = read_bytes(dir / "SAT.HST");
    ASSERT_EQ(hst.size(), 1028u);
}

TEST(SkyvueF2, RecordedPassIsStoredAligned) {
    TempDir dir("skyvue_f2");
    ASSERT_TRUE(write_recording(dir / "pass.wav", "noaa,lines=200"));
    write_config(dir, config(100, kSyncNoaa, kDescending, 1));
    RunResult r =
        run_program(dir, "skyvue", "STATION_SIGNAL=pass.wav", "", f2_keys("wait 2500\nF4\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> file = read_bytes(dir / "SAT.DAT");
    ASSERT_EQ(file.size(), 100 * kLine);
    expect_aligned(file);
    expect_skyvue_histogram(read_bytes(dir / "SAT.HST"), file);
}

TEST(SkyvueF2, AscendingPassAndStatusWindowRunsStoreTheSameWay) {
    struct Case {
        const char* name;
        int16_t pass, real_time;
    } cases[] = {{"ascending", 1, 1}, {"status", 0, 0}, {"status_ascending", 1, 0}};
    for (const Case& c : cases) {
        TempDir dir("skyvue_f2");
        write_config(dir, config(60, 1, c.pass, c.real_time));
        std::string shot = (dir / "shot.png").string();
        RunResult r = run_program(dir, "skyvue", "STATION_SIGNAL=synth:noaa,lines=200", "",
                                  f2_keys("wait 500\nshot " + shot + "\nwait 800\nF4\n"));
        ASSERT_EQ(r.status, 0) << c.name << r.err;
        std::vector<uint8_t> file = read_bytes(dir / "SAT.DAT");
        ASSERT_EQ(file.size(), 60 * kLine) << c.name;
        expect_aligned(file);
        expect_skyvue_histogram(read_bytes(dir / "SAT.HST"), file);
        if (const char* keep = getenv("STATION_KEEP_SHOTS"))
            fs::copy_file(shot, fs::path(keep) / (std::string("skyvue_") + c.name + ".png"),
                          fs::copy_options::overwrite_existing);
    }
}

TEST(SkyvueF2, EscWhileSyncingLeavesAnEmptyFileAndNoHistogram) {
    TempDir dir("skyvue_f2");
    write_config(dir, config(90, kSyncNoaa, kDescending, 1));
    // No signal: the NOAA search never ends by itself.
    RunResult r = run_program(dir, "skyvue", "STATION_SIGNAL=none", "",
                              f2_keys("wait 40\nEsc\nwait 5\nF4\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir / "SAT.DAT"));
    EXPECT_EQ(fs::file_size(dir / "SAT.DAT"), 0u);
    EXPECT_FALSE(fs::exists(dir / "SAT.HST"));
}

TEST(SkyvueF2, RecordsTheRunCannotUseAreRefusedBeforeAnythingIsRecorded) {
    struct Case {
        const char* name;
        void (*spoil)(StationConfig&);
    } cases[] = {
        {"lines_per_minute", [](StationConfig& c) { c.lines_per_minute = 59; }},
        {"interface_type", [](StationConfig& c) { c.interface_type = 2; }},
        {"sync_type", [](StationConfig& c) { c.sync_type = 3; }},
        {"capture_pass", [](StationConfig& c) { c.capture_pass = -1; }},
    };
    for (const Case& c : cases) {
        TempDir dir("skyvue_f2");
        // Not in real time: the status window's clock is what lines_per_minute sets.
        StationConfig record = config(90, kSyncNoaa, kDescending, 0);
        c.spoil(record);
        write_config(dir, record);
        std::vector<uint8_t> before = read_bytes(dir / "skyvue.cfg");
        // The pop-up comes at once, before the level meter: Enter closes it and F4 at
        // the menu ends the run (a level meter would take both keys and wait on).
        RunResult r = run_program(dir, "skyvue", "STATION_SIGNAL=synth:noaa,lines=50", "",
                                  "F2\nEnter\nF4\n");
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "SAT.DAT")) << c.name;
        EXPECT_FALSE(fs::exists(dir / "SAT.HST")) << c.name;
        EXPECT_EQ(read_bytes(dir / "skyvue.cfg"), before) << c.name;
    }
    // A real-time run never reads lines_per_minute: it records.
    TempDir dir("skyvue_f2");
    StationConfig record = config(20, kSyncNoaa, kDescending, 1);
    record.lines_per_minute = 0;
    write_config(dir, record);
    RunResult r = run_program(dir, "skyvue", "STATION_SIGNAL=synth:noaa,lines=50", "",
                              f2_keys("wait 400\nF4\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::file_size(dir / "SAT.DAT"), 20 * kLine);
}

// The README's own route at full speed: a level meter left open longer than the
// recording lasts still waits for the operator's Esc, and the capture then gets the
// whole pass from its start.
TEST(SkyvueF2, TheLevelMeterPlaysARecordingOverAndTheCaptureGetsItOnce) {
    TempDir dir("skyvue_f2");
    ASSERT_TRUE(write_recording(dir / "pass.wav", "noaa,lines=60"));
    write_config(dir, config(200, kSyncOther, kDescending, 1));
    // 60 lines are 30 seconds, some 550 ticks; the meter stays open for 1500.
    RunResult r = run_program(dir, "skyvue", "STATION_SIGNAL=pass.wav", "",
                              "F2\nwait 1500\nEsc\nEnter\nEnter\nEnter\nwait 1500\nF4\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The capture ran to the recording's end (its Esc), once: no sync search, so every
    // sample of the pass is a line's worth of the file.
    ASSERT_TRUE(fs::exists(dir / "SAT.DAT")) << "the capture form was left";
    const uintmax_t size = fs::file_size(dir / "SAT.DAT");
    EXPECT_GE(size, 58 * kLine);
    EXPECT_LE(size, 60 * kLine);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one end, one Esc
}

TEST(SkyvueF2, FilesThatCannotBeCreatedAreReportedBeforeTheCard) {
    // A missing directory for both files; a directory where the HistogramFile would go.
    {
        TempDir dir("skyvue_f2");
        StationConfig c = config(90, kSyncNoaa, kDescending, 1);
        set_config_name(c.capture_file, "NODIR\\PASS.DAT");
        write_config(dir, c);
        // The pop-up takes the Enter; F4 then reaches the menu.
        RunResult r = run_program(dir, "skyvue", "STATION_SIGNAL=synth:noaa,lines=50", "",
                                  f2_keys("Enter\nF4\n"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::exists(dir / "NODIR"));
        EXPECT_FALSE(fs::exists(dir / "PASS.HST"));
        // The pop-up names the file typed, not the histogram file beside it.
        pc::boot_for_tests();  // the run's last screen is read back from the shared screen
        r = run_program(dir, "skyvue", "STATION_SIGNAL=synth:noaa,lines=50", "", f2_keys(""));
        EXPECT_EQ(r.status, 3) << "the script ends while the pop-up waits for its key";
        std::string screen;
        const uint16_t* cells = pc::vga_view().text;
        for (int i = 0; i < 80 * 25; ++i) screen += char(cells[i] & 0xFF);
        EXPECT_NE(screen.find("Cannot create capture file NODIR\\PASS.DAT"), std::string::npos)
            << screen;
    }
    {
        TempDir dir("skyvue_f2");
        write_config(dir, config(90, kSyncNoaa, kDescending, 1));
        fs::create_directory(dir / "SAT.HST");
        RunResult r = run_program(dir, "skyvue", "STATION_SIGNAL=synth:noaa,lines=50", "",
                                  f2_keys("Enter\nF4\n"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::exists(dir / "SAT.DAT")) << "nothing recorded";
    }
}

TEST(SkyvueF2, AStalledDiskCostsSamplesAndAPopUpSaysHowMany) {
    // In virtual time the program cannot fall behind (time moves only when it waits), so
    // this run is in real time at a speed factor, and the CaptureFile is a named pipe the
    // test stops reading for two seconds (80 s of signal at 40 times real time): skyvue
    // blocks in its write while the timer tick goes on filling the ring.
    pc::boot_for_tests();  // the run's last screen is read back from the shared screen
    TempDir dir("skyvue_f2");
    write_config(dir, config(60, kSyncNoaa, kDescending, 1));
    ASSERT_EQ(mkfifo((dir / "SAT.DAT").c_str(), 0644), 0);
    RunResult r;
    const auto started = std::chrono::steady_clock::now();
    std::thread program([&] {
        r = run_program(dir, "skyvue", "STATION_SPEED=40 STATION_SIGNAL=synth:noaa", "",
                        f2_keys(""));
        // A run that never opened the pipe must not leave the reader waiting for it.
        int w = open((dir / "SAT.DAT").c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) close(w);
    });
    size_t bytes = 0;
    int fd = open((dir / "SAT.DAT").c_str(), O_RDONLY);
    char buf[8192];
    for (bool stalled = false; fd >= 0;) {
        if (!stalled && bytes >= 5 * kLine) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            stalled = true;
        }
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        bytes += size_t(n);
    }
    if (fd >= 0) close(fd);
    program.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // The script ends while the pop-up waits for its key.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(bytes, 60u * kLine);
    std::string screen;
    const uint16_t* cells = pc::vga_view().text;
    for (int i = 0; i < 80 * 25; ++i) screen += char(cells[i] & 0xFF);
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(screen, m, std::regex("([0-9]+) samples were lost during the capture")))
        << screen;
    const unsigned long lost = std::stoul(m[1]);
    EXPECT_GT(lost, 20u * 4800) << "at least the stall's signal beyond what the buffers hold";
    EXPECT_LT(double(lost), seconds * 40 * 4800) << "no more than the whole run's signal";
}

TEST(SkyvueF2, ADiskThatFillsUpIsToldInAPopUp) {
    pc::boot_for_tests();  // the run's last screen is read back from the shared screen
    TempDir dir("skyvue_f2");
    write_config(dir, config(30, kSyncNoaa, kDescending, 1));
    fs::create_symlink("/dev/full", dir / "SAT.DAT");
    RunResult r = run_program(dir, "skyvue", "STATION_SIGNAL=synth:noaa,lines=100", "",
                              f2_keys("wait 400\n"));
    EXPECT_EQ(r.status, 3) << "the script ends while the pop-up waits for its key";
    std::string screen;
    const uint16_t* cells = pc::vga_view().text;
    for (int i = 0; i < 80 * 25; ++i) screen += char(cells[i] & 0xFF);
    EXPECT_NE(screen.find("Disk full: capture file SAT.DAT holds only 0 lines"), std::string::npos)
        << screen;
    EXPECT_EQ(read_bytes(dir / "SAT.HST").size(), 1028u) << "the histogram is still written";
}

TEST(SkyvueF2, ADiskFullMidPassLeavesWholeLinesAndThePopUpCountsThem) {
    // The limit is the free room: 295000 bytes end inside line 123; 1000 bytes take no
    // line and not even the histogram, which is then not left cut short.
    pc::boot_for_tests();  // the shared screen exists before the limit, and is read back
    struct Case {
        rlim_t room;
        int lines;
        bool histogram;
    } cases[] = {{295000, 122, true}, {1000, 0, false}};
    for (const Case& c : cases) {
        TempDir dir("skyvue_full");
        write_config(dir, config(200, kSyncNoaa, kDescending, 1));
        RunResult r;
        {
            FileSizeLimit limit(c.room);
            ASSERT_TRUE(limit.ok());
            r = run_program(dir, "skyvue", "STATION_SIGNAL=synth:noaa,lines=250", "",
                            f2_keys("wait 400\n"));
        }
        EXPECT_EQ(r.status, 3) << "the script ends while the pop-up waits for its key";
        std::string screen;
        const uint16_t* cells = pc::vga_view().text;
        for (int i = 0; i < 80 * 25; ++i) screen += char(cells[i] & 0xFF);
        EXPECT_NE(screen.find("Disk full: capture file SAT.DAT holds only " +
                              std::to_string(c.lines) + " lines"),
                  std::string::npos)
            << screen;
        EXPECT_EQ(fs::file_size(dir / "SAT.DAT"), uintmax_t(c.lines) * kLine) << c.room;
        if (c.histogram)
            EXPECT_EQ(fs::file_size(dir / "SAT.HST"), 1028u);
        else
            EXPECT_FALSE(fs::exists(dir / "SAT.HST"));
    }
}

}  // namespace
