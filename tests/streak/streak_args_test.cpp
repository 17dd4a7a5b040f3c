// streak's command line: messages on standard output byte for byte, exit statuses, and
// what each setting does to the run.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>

#include "pc/machine.h"
#include "pc/video.h"
#include "tests/capture/program_run.h"

namespace {

using namespace station_test;

// Goes to run_program as its third argument, a list of NAME=value settings parted by spaces, which
// is why the delayed-start tests append " STATION_CLOCK=..." with a leading space. Tests that need
// a longer pass spell out a signal of their own.
constexpr const char* kNoaa = "STATION_SIGNAL=synth:noaa,lines=40";

TEST(StreakArguments, BadArgumentsAreRefusedWithTheirMessageBeforeAnythingIsOpened) {
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"/b2F8", "Invalid fifo base address\n"},
        {"/B8000", "Invalid fifo base address\n"},  // negative as a 16-bit number
        {"/bzz", "Invalid fifo base address\n"},
        {"/l0", "Invalid # lines ( 0 ) specified\n"},
        {"/Lx", "Invalid # lines ( x ) specified\n"},
        {"/l", "Invalid # lines (  ) specified\n"},
        {"/t7:05", "Invalid time /t7:05  (example /tHH:MM)\n"},
        {"/T0705", "Invalid time /T0705  (example /tHH:MM)\n"},
        {"/x", "Unknown argument /x"},
        {"/", "Unknown argument /"},
        {"/s301", "Invalid sub sample ( 301 ) specified\n"},
        {"/S-2", "Invalid sub sample ( -2 ) specified\n"},
        // Values that would wrap in 16 bits to another meaning.
        {"/l32768", "Invalid # lines ( 32768 ) specified\n"},
        {"/l-32769", "Invalid # lines ( -32769 ) specified\n"},
        {"/l99999999999999999999", "Invalid # lines ( 99999999999999999999 ) specified\n"},
        {"/s65540", "Invalid sub sample ( 65540 ) specified\n"},
        {"/b10300", "Invalid fifo base address\n"},
        {"/b0x100000300", "Invalid fifo base address\n"},
        // Times of day that never come.
        // Start times the tick count (0 up to 0x1800B0 a day) never reaches.
        {"/t25:00", "Invalid time /t25:00  (example /tHH:MM)\n"},
        {"/t99:99", "Invalid time /t99:99  (example /tHH:MM)\n"},
        {"/t24:01", "Invalid time /t24:01  (example /tHH:MM)\n"},
        {"/t23:61", "Invalid time /t23:61  (example /tHH:MM)\n"},
        {"/t00:-1", "Invalid time /t00:-1  (example /tHH:MM)\n"},
        {"/t00:99999999999", "Invalid time /t00:99999999999  (example /tHH:MM)\n"},
        // Errors stop at the first bad argument; /h after it is not reached.
        {"/n /q /h", "Unknown argument /q"},
        {"A.DAT /b100", "Invalid fifo base address\n"},
    };
    for (const Case& c : cases) {
        TempDir dir("streak_args");
        RunResult r = run_program(dir, "streak", kNoaa, c.args);
        EXPECT_EQ(r.status, 255) << c.args;
        EXPECT_EQ(r.out, c.message) << c.args;
        EXPECT_FALSE(fs::exists(dir / "STRK.DAT")) << c.args;
        EXPECT_FALSE(fs::exists(dir / "A.DAT")) << c.args;
    }
}

// Pins both sides of the limit: 66 characters are refused with the full name in the message, 65
// still capture. The two runs can share a directory because their file names differ.
TEST(StreakArguments, FileNameLongerThan65CharactersIsRefused) {
    TempDir dir("streak_args");
    std::string name(66, 'N');
    RunResult r = run_program(dir, "streak", kNoaa, name + " /l2");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "File name too long ( " + name + " )\n");
    EXPECT_FALSE(fs::exists(dir / name));
    std::string fits(65, 'N');
    r = run_program(dir, "streak", kNoaa, fits + " /l2");
    EXPECT_EQ(r.status, 0) << r.out;
    // A line is 2400 samples of one byte, so /l2 leaves 4800 bytes.
    EXPECT_EQ(fs::file_size(dir / fits), 2u * 2400);
}

TEST(StreakArguments, BaseAddressInEitherHexFormWorksTheCard) {
    for (const char* arg : {"/b300", "/b0x300", "/B0X300"}) {
        TempDir dir("streak_args");
        RunResult r = run_program(dir, "streak", kNoaa, std::string("/n /l5 ") + arg);
        ASSERT_EQ(r.status, 0) << arg << r.out;
        std::vector<uint8_t> file = read_bytes(dir / "STRK.DAT");
        ASSERT_EQ(file.size(), 5u * 2400) << arg;
        // The file size alone would not show that the samples hold the signal. An offset other
        // than -1 in the first line does.
        EXPECT_NE(sync_offsets(file)[0], -1) << arg << ": the NOAA search found the card";
    }
}

TEST(StreakArguments, HelpShowsThreePagesAndEndsWithZero) {
    TempDir dir("streak_args");
    // /h wins over a bad argument behind it; the three pages each wait for a key.
    RunResult r = run_program(dir, "streak", kNoaa, "/n /h /q", "a\nb\nEsc\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with".
    EXPECT_EQ(
        r.out.rfind("STREAK is used to capture NOAA/METEOR APT images in realtime from the\n", 0),
        0u);
    // Checks the joint between pages one and two: the first page's key prompt, directly followed
    // by the next page's heading.
    EXPECT_NE(r.out.find("captured will be displayed.\n\n                       Press any key to "
                         "continue\nSTREAK  USAGE\n\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("        /s#              - sub sample (eg. /s4)\n\n\n"),
              std::string::npos);
    // The joint between pages two and three, where blank lines follow the prompt instead of a
    // heading.
    EXPECT_NE(r.out.find("continue\n\n\n\n\n\n The defaults"), std::string::npos);
    EXPECT_TRUE(
        r.out.ends_with("with .HST as an extension (see documentation for layout of "
                        "this file).\n                  Press any key to exit help\n"));
    EXPECT_FALSE(fs::exists(dir / "STRK.DAT"));
}

// An empty argument string selects monitor mode. The last argument of run_program is a script of
// waits and keys, one step per line.
TEST(StreakArguments, MonitorModeWritesItsSixLinesAndEndsOnEsc) {
    TempDir dir("streak_args");
    RunResult r = run_program(dir, "streak", kNoaa, "", "wait 20\nSpace\nwait 20\nEsc\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Compared as a whole, so neither the live display nor the reset by the space bar may add
    // anything to standard output.
    EXPECT_EQ(r.out,
              "USAGE     STREAK  [filename  /a /b0x### /l# /m /n /p /tHH:MM /s# ] [/h]\n"
              "16-may-1991\n"
              "\t\t/h switch will call up help screens\n\n"
              "STREAK    now in monitor mode. Use this mode for adjusting/testing input "
              "levels.\n\n"
              "          SPACE BAR will reset fifo and min/max pointers\n"
              "          ESC key to exit.\n"
              "\n\n");
}

TEST(StreakArguments, MonitorModeShowsItsBarsAndNumbersOnRowsTenToTwelve) {
    pc::boot_for_tests();  // the run's last screen is read back from the shared screen
    TempDir dir("streak_args");
    RunResult r = run_program(dir, "streak", kNoaa, "", "wait 40\nEsc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto row = [](int y) {
        std::string s;
        // A text screen has 80 cells a row, each with its character in the low byte and its
        // colours above, hence the mask. The first 32 columns hold the bar (0 to 15), the label
        // (from 18) and the number (28 to 30).
        for (int x = 0; x < 32; ++x) s += char(pc::vga_view().text[y * 80 + x] & 0xFF);
        return s;
    };
    const std::string min = row(10), level = row(11), max = row(12);
    EXPECT_EQ(min.substr(18, 9), "Min Value");
    EXPECT_EQ(max.substr(18, 9), "Max Value");
    // stoi skips leading blanks, so a number padded to three places reads correctly, but it throws
    // if the field holds no digits.
    const int lowest = std::stoi(min.substr(28, 3)), highest = std::stoi(max.substr(28, 3));
    EXPECT_LT(lowest, 64) << "the pass's dark parts were seen";
    EXPECT_GT(highest, 192) << "and its bright ones";
    // Each arrow stands alone in its bar, in the cell of its value's band.
    EXPECT_EQ(min.substr(0, 16), std::string(16, ' ').replace(lowest / 16, 1, "\x19"));
    // Sixteen cells cover the values 0 to 255, 16 values to a cell: a maximum of 200 puts the
    // arrow in cell 200 / 16 = 12, and 255 puts it in the last, 15.
    EXPECT_EQ(max.substr(0, 16), std::string(16, ' ').replace(highest / 16, 1, "\x18"));
    // The level bar: one full block among light-shade cells.
    EXPECT_EQ(std::count(level.begin(), level.begin() + 16, '\xDB'), 1) << level;
    // With the one full block this accounts for all 16 cells, so no other character can be in the
    // bar.
    EXPECT_EQ(std::count(level.begin(), level.begin() + 16, '\xB0'), 15) << level;
}

// File names and switches may be mixed. /l-5 is accepted although /l0 is refused, and it ends as a
// successful run with an empty capture.
TEST(StreakArguments, LastFileNameWinsAndNegativeLinesCaptureNothing) {
    TempDir dir("streak_args");
    RunResult r = run_program(dir, "streak", kNoaa, "A.DAT /l-5 B.DAT");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(dir / "A.DAT"));
    EXPECT_EQ(fs::file_size(dir / "B.DAT"), 0u);
    // 256 counts of four bytes make 1024, and the peak and its value add four each. The size is
    // the same when no sample was counted.
    EXPECT_EQ(fs::file_size(dir / "B.hst"), 1032u);
    EXPECT_TRUE(
        r.out.ends_with("[ B.DAT ] file created at 2400 samples/line with 0 lines\n"
                        "History file [ B.hst ] created\n"))
        << r.out;
}

TEST(StreakArguments, DelayedStartWaitsForTheTickOfTheGivenTime) {
    // 07:05 is tick 7 x 65520 + 5 x 1092 = 464100, which the BIOS clock reaches at
    // 07:04:50.9: the last second shown is 50.
    TempDir dir("streak_args");
    RunResult r =
        run_program(dir, "streak", std::string(kNoaa) + " STATION_CLOCK=07:04:40", "/t07:05 /l2");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind("Delayed Sync Capture Mode\nESC key to exit\n\n\n\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Start time - 07:05  Current Time - 07:04:41\r"), std::string::npos);
    EXPECT_NE(r.out.find("Start time - 07:05  Current Time - 07:04:50\r"), std::string::npos);
    // Second 51 must not be shown, because the start tick falls at 50.9, before the display would
    // change again.
    EXPECT_EQ(r.out.find("07:04:51"), std::string::npos);
    EXPECT_EQ(fs::file_size(dir / "STRK.DAT"), 2u * 2400);
}

// Hours and minutes are plain numbers, read as far as they are digits: a time is its
// tick, hours x 65520 + minutes x 1092, shown back as the hour and minute of that tick.
TEST(StreakArguments, StartTimesAreNumbersWithoutARangeOfTheirOwn) {
    struct Case {
        const char* time;
        const char* clock;  // a little before the tick
        const char* shown;  // the last line of the wait
    } cases[] = {
        // Tick 524160, shown last at 07:59:49.
        {"/t07:60", "07:59:40", "Start time - 08:00  Current Time - 07:59:49\r"},
        {"/t07:005", "07:04:45", "Start time - 07:05  Current Time - 07:04:50\r"},
        // Tick 1572480, in the day's last 31 seconds: shown last at 23:59:29.
        {"/t24:00", "23:59:20", "Start time - 24:00  Current Time - 23:59:29\r"},
        {"/t0a:05", "00:04:50", "Start time - 00:05  Current Time - 00:04:59\r"},
        {"/t07:", "06:59:45", "Start time - 07:00  Current Time - 06:59:50\r"},
        {"/t+7:5x", "07:04:45", "Start time - 07:05  Current Time - 07:04:50\r"},
    };
    for (const Case& c : cases) {
        TempDir dir("streak_args");
        RunResult r = run_program(dir, "streak", std::string(kNoaa) + " STATION_CLOCK=" + c.clock,
                                  std::string(c.time) + " /l2");
        ASSERT_EQ(r.status, 0) << c.time << ": " << r.out;
        const size_t at = r.out.find(c.shown);
        EXPECT_NE(at, std::string::npos) << c.time << ": " << r.out;
        EXPECT_EQ(r.out.find("Current Time", at + strlen(c.shown)), std::string::npos)
            << c.time << ": the wait went on after " << c.shown;
        EXPECT_EQ(fs::file_size(dir / "STRK.DAT"), 2u * 2400) << c.time;
    }
}

TEST(StreakArguments, DelayedStartEndsWith255OnAKeyAndStartsAtOnceWhenLate) {
    TempDir dir("streak_args");
    RunResult r = run_program(dir, "streak", std::string(kNoaa) + " STATION_CLOCK=06:00:00",
                              "/t07:05 /l2", "wait 100\nx\n");
    EXPECT_EQ(r.status, 255);
    // The key ends the wait before the output file is created. That also means the size checked
    // after the second run can only come from that run.
    EXPECT_FALSE(fs::exists(dir / "STRK.DAT"));

    r = run_program(dir, "streak", std::string(kNoaa) + " STATION_CLOCK=08:00:00", "/t07:05 /l2");
    EXPECT_EQ(r.status, 0);
    // At 08:00 the tick for 07:05 has passed, so the capture begins without showing a single
    // waiting line.
    EXPECT_EQ(r.out.find("Current Time"), std::string::npos);
    EXPECT_EQ(fs::file_size(dir / "STRK.DAT"), 2u * 2400);
}

TEST(StreakArguments, FilesThatCannotBeCreatedAreReported) {
    TempDir dir("streak_args");
    // The argument string holds two backslashes and the message shows one, so one is used up on
    // the way.
    RunResult r = run_program(dir, "streak", kNoaa, "NODIR\\\\X.DAT /l2");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Error opening output file NODIR\\X.DAT\n");
    // The HistogramFile's place is taken by a directory: the capture is kept, the
    // missing history file is told and the status says so.
    fs::create_directory(dir / "H.hst");
    r = run_program(dir, "streak", kNoaa, "/n /l3 H.DAT");
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(
        r.out.ends_with("[ H.DAT ] file created at 2400 samples/line with 3 lines\n"
                        "Error creating history file H.hst\n"))
        << r.out;
    EXPECT_EQ(fs::file_size(dir / "H.DAT"), 3u * 2400);
}

TEST(StreakArguments, TheEdgesOfTheTimeOfDayAndTheLineCountAreAccepted) {
    // 32767 is the largest count (the pass ends first); one digit of minutes is a time.
    TempDir dir("streak_args");
    // 00:0 is tick 0, which no clock reading comes before, so the run does not wait.
    RunResult r = run_program(dir, "streak", kNoaa, "/l32767 /t00:0");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("file created at 2400 samples/line with "), std::string::npos);
    // 23:59 is the day's last start time, tick 1571388 (23:58:29 by the clock).
    r = run_program(dir, "streak", std::string(kNoaa) + " STATION_CLOCK=23:58:20", "/t23:59 /l2");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Start time - 23:59  Current Time - 23:58:29\r"), std::string::npos);
    EXPECT_EQ(r.out.find("23:58:30"), std::string::npos);
    EXPECT_EQ(fs::file_size(dir / "STRK.DAT"), 2u * 2400);
}

TEST(StreakArguments, ADiskThatFillsUpIsToldAndTheStatusSaysSo) {
    // /dev/full takes nothing: no line reached it.
    TempDir dir("streak_args");
    fs::create_symlink("/dev/full", dir / "FULL.DAT");
    // The link is named in capitals and the argument in small letters, so the run reaches
    // /dev/full only if names are matched without regard to case. The messages keep the name as
    // typed.
    RunResult r = run_program(dir, "streak", kNoaa, "/n /l3 full.dat");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Disk full: output file full.dat ends after 0 lines\n");
    EXPECT_TRUE(
        r.out.ends_with("[ full.dat ] file created at 2400 samples/line with 0 lines\n"
                        "History file [ full.hst ] created\n"))
        << r.out;
}

TEST(StreakArguments, ADiskFullMidPassLeavesWholeLinesAndCountsThem) {
    // The limit is the free room: 295000 bytes end inside line 123 (and inside a 4608-byte
    // buffer); 1000 bytes take no line and not even the histogram.
    pc::boot_for_tests();  // the shared screen file exists before the limit is set
    // For 295000 bytes, 122 lines take 292800 and a 123rd would need 295200. The limit applies to
    // each file on its own, so the 1032-byte histogram fits there but not into 1000.
    struct Case {
        rlim_t room;
        int lines;
        bool histogram;
    } cases[] = {{295000, 122, true}, {1000, 0, false}};
    for (const Case& c : cases) {
        TempDir dir("streak_full");
        RunResult r;
        {
            // Lives in a block of its own so that the limit is lifted before the checks and the
            // next case.
            FileSizeLimit limit(c.room);
            ASSERT_TRUE(limit.ok());
            r = run_program(dir, "streak", "STATION_SIGNAL=synth:noaa,lines=250", "/n /l200");
        }
        EXPECT_EQ(r.status, 255) << c.room;
        const std::string n = std::to_string(c.lines);
        EXPECT_EQ(r.err, "Disk full: output file STRK.DAT ends after " + n + " lines\n");
        EXPECT_NE(r.out.find("] file created at 2400 samples/line with " + n + " lines\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(fs::file_size(dir / "STRK.DAT"), uintmax_t(c.lines) * 2400) << c.room;
        if (c.histogram) {
            EXPECT_EQ(fs::file_size(dir / "STRK.hst"), 1032u);
            EXPECT_TRUE(r.out.ends_with("History file [ STRK.hst ] created\n")) << r.out;
        } else {
            EXPECT_FALSE(fs::exists(dir / "STRK.hst")) << "no histogram cut short";
            EXPECT_TRUE(r.out.ends_with("Error creating history file STRK.hst\n")) << r.out;
        }
    }
}

TEST(StreakArguments, EscDuringTheSyncSearchLeavesAnEmptyFile) {
    TempDir dir("streak_args");
    RunResult r = run_program(dir, "streak", "STATION_SIGNAL=none", "/n", "wait 30\nEsc\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "SYNCING................\rCAPTURE IN PROGRESS....");
    EXPECT_EQ(fs::file_size(dir / "STRK.DAT"), 0u);
    // Breaking off the search writes no histogram, unlike the /l-5 run, which completes and writes
    // one with nothing counted.
    EXPECT_FALSE(fs::exists(dir / "STRK.hst"));
}

// The capture tests get about 215 lines from "wait 2000", so "wait 200" after the R gives about
// 21, while both waits together would give over 50. The bounds of 15 and 30 leave room for timing
// and still tell the two apart.
TEST(StreakArguments, RewindCountsAndKeepsOnlyTheLinesSince) {
    TempDir dir("streak_args");
    RunResult r = run_program(dir, "streak", "STATION_SIGNAL=synth:noaa,lines=200", "/n",
                              "wait 300\nR\nwait 200\nEsc\n");
    ASSERT_EQ(r.status, 0) << r.out;
    uintmax_t size = fs::file_size(dir / "STRK.DAT");
    ASSERT_EQ(size % 2400, 0u);
    int lines = int(size / 2400);
    EXPECT_GT(lines, 15);
    EXPECT_LT(lines, 30) << "the lines before the R are gone";
    // The count is taken from the file size, so the message has to agree with what was kept and
    // not with all the lines received.
    EXPECT_NE(
        r.out.find("file created at 2400 samples/line with " + std::to_string(lines) + " lines\n"),
        std::string::npos)
        << r.out;
}

}  // namespace
