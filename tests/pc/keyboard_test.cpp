#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/pc.h"
#include "run_program.h"

namespace {

const std::vector<std::string> kHeadless{"STATION_DISPLAY=none", "STATION_SPEED=max",
                                         "STATION_CLOCK=12:00:00"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        pc::keyboard_reset();
    }
    void TearDown() override { pc::keyboard_reset(); }
    void load(const std::string& text) {
        std::string error;
        ASSERT_TRUE(pc::key_script_load(text, error)) << error;
    }
};

TEST_F(Keyboard, KeyNamesGiveBiosKeyWords) {
    struct Case {
        const char* name;
        uint16_t word;
    } cases[] = {
        {"F1", 0x3B00},    {"F10", 0x4400},        {"Alt-F1", 0x6800}, {"Alt-F10", 0x7100},
        {"Enter", 0x1C0D}, {"Ctrl-Enter", 0x1C0A}, {"Esc", 0x011B},    {"Backspace", 0x0E08},
        {"Tab", 0x0F09},   {"Up", 0x4800},         {"Down", 0x5000},   {"Left", 0x4B00},
        {"Right", 0x4D00}, {"PgUp", 0x4900},       {"PgDn", 0x5100},   {"Home", 0x4700},
        {"End", 0x4F00},   {"Ins", 0x5200},        {"Del", 0x5300},    {"KP-", 0x4A2D},
        {"KP+", 0x4E2B},   {"a", 0x1E61},          {"A", 0x1E41},      {"+", 0x0D2B},
        {"5", 0x0635},     {"Space", 0x3920},      {"/", 0x352F},      {"y", 0x1579},
    };
    std::string script;
    for (const Case& c : cases) script += std::string(c.name) + "\n";
    load(script);
    for (const Case& c : cases) EXPECT_EQ(bios_read_key(), c.word) << c.name;
    EXPECT_FALSE(bios_key_waiting());
}

TEST_F(Keyboard, TextCommentsAndTheBiosQueue) {
    load("# a comment\n  text \"S.d \\\"1\\\"\"  # trailing comment\nF2\n");
    bios_push_key(0x011B);  // what the window typed comes first
    std::vector<uint16_t> got;
    while (bios_key_waiting()) got.push_back(bios_read_key());
    EXPECT_EQ(got, (std::vector<uint16_t>{0x011B, 0x1F53, 0x342E, 0x2064, 0x3920, 0x2822, 0x0231,
                                          0x2822, 0x3C00}));
}

TEST_F(Keyboard, BadScriptLinesAreRefusedWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"F1\nF11\n", "line 2"},          {"Enter\n\nShift-F1", "line 3"}, {"mouse 10\n", "line 1"},
        {"mouse 1 2 middle\n", "line 1"}, {"wait -1\n", "line 1"},         {"wait x\n", "line 1"},
        {"text SAT.DAT\n", "line 1"},     {"text \"\x01\"\n", "line 1"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(pc::key_script_load(c.text, error)) << c.text;
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << c.text << " -> " << error;
    }
}

TEST_F(Keyboard, DirectInputGivesExtendedKeysInTwoCalls) {
    load("F1\na\nKP-\n");
    EXPECT_EQ(dos_direct_input(), 0);
    EXPECT_EQ(dos_direct_input(), 0x3B);
    EXPECT_EQ(dos_direct_input(), 'a');
    EXPECT_EQ(dos_direct_input(), '-');
    EXPECT_EQ(dos_direct_input(), -1);
}

TEST_F(Keyboard, KeyBehindAWaitReachesOnlyAProgramThatWaits) {
    if (!pc::virtual_time()) GTEST_SKIP() << "needs STATION_SPEED=max (ctest sets it)";
    load("wait 3\nEnter\n");
    uint64_t start = pc::pit_clock();
    for (int i = 0; i < 1000; ++i) ASSERT_FALSE(bios_key_waiting());
    EXPECT_EQ(pc::pit_clock(), start) << "a key test must not move the clock";
    EXPECT_EQ(bios_read_key(), 0x1C0D);
    uint64_t ticks = pc::pit_clock() / 65536 - start / 65536;
    EXPECT_EQ(ticks, 3u);
}

// Whole runs, as a program sees them: the probe prints one line per step.
TEST(KeyScript, MouseEventHidesKeysUntilTheMouseIsRead) {
    ScriptFile keys("mouse 100 50 left\nmouse 700 60 both\nEnter\nmouse 5 6\n");
    ProgramRun r = run_program("pc_keyprobe", {"tmtmgtrr"},
                               with(kHeadless, {"STATION_MOUSE=yes", keys.setting()}));
    // 700 is past the driver's x range (0..639) and is clamped; so is what INT 33h is
    // told to set (a range given backwards is taken the right way round), while the
    // buttons stay as the last event left them. The last mouse event
    // stands before a blocking read that can never read the mouse: it is passed over
    // and the script ends there.
    EXPECT_EQ(r.out,
              "mouse 1\ntest 0\nmouse 100 50 1\ntest 0\nmouse 639 60 3\nint33 100 20 3\ntest 1\n"
              "read 1C0D\n");
    EXPECT_EQ(r.err, "key script exhausted\n");
    EXPECT_EQ(r.status, 3);
}

// A program that never reads the mouse (a level meter) lets a mouse event pass after a
// few seconds of emulated time, and the keys behind it come.
TEST(KeyScript, AMouseEventNothingReadsHoldsTheKeysBehindItOnlyAWhile) {
    ScriptFile keys("mouse 100 50 left\nEnter\nmouse 5 5\n");
    support::Run spec{.program = "pc_keyprobe", .args = {"lm"}, .env = {"STATION_KEYS="},
                      .time_limit_seconds = 60};
    for (const std::string& e : with(kHeadless, {"STATION_MOUSE=yes", keys.setting()}))
        spec.env.push_back(e);
    const support::RunResult r = support::run(spec);
    EXPECT_EQ(r.killed_by, 0) << "the run spun until it was killed";
    // The pointer stands where the passed-over event put it; the next event is read.
    EXPECT_EQ(r.out, "mouse 1\nmeter 1C0D\nmouse 5 5 0\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(KeyScript, WithoutAMouseDriverMouseEventsArePassedOver) {
    ScriptFile keys("mouse 100 50 left\nF3\n");
    ProgramRun r = run_program("pc_keyprobe", {"tr"}, with(kHeadless, {keys.setting()}));
    EXPECT_EQ(r.out, "mouse 0\ntest 1\nread 3D00\n");
    EXPECT_EQ(r.status, 0);
}

TEST(KeyScript, UsedUpScriptEndsABlockingReadWithStatus3) {
    ScriptFile keys("F1\n");
    ProgramRun r = run_program("pc_keyprobe", {"rtdr"}, with(kHeadless, {keys.setting()}));
    EXPECT_EQ(r.out, "mouse 0\nread 3B00\ntest 0\ndirect -1\n");
    EXPECT_EQ(r.err, "key script exhausted\n");
    EXPECT_EQ(r.status, 3);

    // Headless without a script is an empty script.
    ProgramRun none = run_program("pc_keyprobe", {"r"}, kHeadless);
    EXPECT_EQ(none.err, "key script exhausted\n");
    EXPECT_EQ(none.status, 3);
}

// A loop that only polls (a drag or a curve drawing) would never block on a key, so the
// run ends once it has polled for a minute of emulated time; loops that read an adaptor
// or wait on the clock after the script is used up run on.
TEST(KeyScript, UsedUpScriptEndsAPollingLoopButNotACaptureOrATimedWait) {
    if (!pc::virtual_time()) GTEST_SKIP() << "needs STATION_SPEED=max (ctest sets it)";
    ScriptFile keys("mouse 10 10 left\n");
    ProgramRun r =
        run_program("pc_keyprobe", {"akp"}, with(kHeadless, {"STATION_MOUSE=yes", keys.setting()}));
    EXPECT_EQ(r.out, "mouse 1\nadaptor done\nclock done\n");
    EXPECT_EQ(r.err, "key script exhausted\n");
    EXPECT_EQ(r.status, 3);
    // Without a mouse driver the same: the cursor-key pointer polls the keyboard only.
    ProgramRun keys_only = run_program("pc_keyprobe", {"p"}, kHeadless);
    EXPECT_EQ(keys_only.err, "key script exhausted\n");
    EXPECT_EQ(keys_only.status, 3);
    // A loop that never waits for an interrupt, so the clock moves only as it polls.
    for (const char* mouse : {"STATION_MOUSE=yes", "STATION_MOUSE=no"}) {
        support::Run spec{.program = "pc_keyprobe", .args = {"q"}, .env = {"STATION_KEYS="},
                          .time_limit_seconds = 60};
        for (const std::string& e : with(kHeadless, {mouse})) spec.env.push_back(e);
        const support::RunResult spin = support::run(spec);
        EXPECT_EQ(spin.killed_by, 0) << mouse << ": the run spun until it was killed";
        EXPECT_EQ(spin.err, "key script exhausted\n") << mouse;
        EXPECT_EQ(spin.status, 3) << mouse;
    }
}

TEST(KeyScript, BadSettingsEndTheRunWithStatus2BeforeTheProgram) {
    ScriptFile bad("F1\nNoSuchKey\n");
    const support::TempDir scripts("pc_keys");
    struct Case {
        std::string setting;  // NAME=value
        const char* named;    // the setting the one line starts with
    } cases[] = {
        {bad.setting(), "STATION_KEYS"},
        {"STATION_KEYS=/nonexistent/keys.txt", "STATION_KEYS"},
        {"STATION_KEYS=" + scripts.str(), "STATION_KEYS"},  // a directory reads as nothing
        // A factor is plain digits with at most one point, from 0.1 to 1000.
        {"STATION_SPEED=fast", "STATION_SPEED"},
        {"STATION_SPEED=0", "STATION_SPEED"},
        {"STATION_SPEED=0.05", "STATION_SPEED"},
        {"STATION_SPEED=1001", "STATION_SPEED"},
        {"STATION_SPEED=-1", "STATION_SPEED"},
        {"STATION_SPEED= 1", "STATION_SPEED"},
        {"STATION_SPEED=1 ", "STATION_SPEED"},
        {"STATION_SPEED=0x10", "STATION_SPEED"},
        {"STATION_SPEED=1e2", "STATION_SPEED"},
        {"STATION_SPEED=inf", "STATION_SPEED"},
        {"STATION_SPEED=nan", "STATION_SPEED"},
        {"STATION_SPEED=1.2.3", "STATION_SPEED"},
        {"STATION_SPEED=.", "STATION_SPEED"},
        {"STATION_SPEED=MAX", "STATION_SPEED"},
        {"STATION_CLOCK=7:05:00", "STATION_CLOCK"},
        {"STATION_CLOCK=24:00:00", "STATION_CLOCK"},
        {"STATION_MOUSE=maybe", "STATION_MOUSE"},
        {"STATION_DISPLAY=tv", "STATION_DISPLAY"},
        // A port base in plain hexadecimal, 100..3FC on a multiple of 4, clear of the AM
        // card's 34C..34D.
        {"STATION_WAVELOCK_BASE=0x2F8", "STATION_WAVELOCK_BASE"},
        {"STATION_WAVELOCK_BASE=2F9", "STATION_WAVELOCK_BASE"},
        {"STATION_WAVELOCK_BASE=FC", "STATION_WAVELOCK_BASE"},
        {"STATION_WAVELOCK_BASE=400", "STATION_WAVELOCK_BASE"},
        {"STATION_WAVELOCK_BASE=34C", "STATION_WAVELOCK_BASE"},
    };
    for (const Case& c : cases) {
        ProgramRun r = run_program("pc_keyprobe", {"c"}, with(kHeadless, {c.setting}));
        EXPECT_EQ(r.status, 2) << c.setting;
        EXPECT_EQ(r.out, "") << c.setting << ": the program must not have started";
        EXPECT_EQ(r.err.rfind(c.named, 0), 0u) << c.setting << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.setting << ": " << r.err;
    }
}

TEST(KeyScript, SettingsAtTheEdgesOfTheirRangesAreTaken) {
    for (const char* setting :
         {"STATION_SPEED=max", "STATION_SPEED=0.1", "STATION_SPEED=1000", "STATION_SPEED=2.5",
          "STATION_SPEED=1.", "STATION_WAVELOCK_BASE=100", "STATION_WAVELOCK_BASE=3fc",
          "STATION_WAVELOCK_BASE=348", "STATION_WAVELOCK_BASE=350"}) {
        ProgramRun r = run_program("pc_keyprobe", {"c"}, with(kHeadless, {setting}));
        EXPECT_EQ(r.status, 0) << setting << ": " << r.err;
        EXPECT_EQ(r.out.rfind("mouse 0\nticks ", 0), 0u) << setting << ": " << r.out;
    }
}

TEST(KeyScript, ShotIsTakenWhenReached) {
    const support::TempDir dir("pc_shot");
    const std::string png = (dir / "shot.png").string();
    ScriptFile keys("F1\nshot " + png + "\nF2\n");
    ProgramRun r = run_program("pc_keyprobe", {"r"}, with(kHeadless, {keys.setting()}));
    EXPECT_EQ(read_whole(png), "") << "taken before the program looked again";
    r = run_program("pc_keyprobe", {"rt"}, with(kHeadless, {keys.setting()}));
    EXPECT_EQ(r.out, "mouse 0\nread 3B00\ntest 1\n");
    EXPECT_EQ(read_whole(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace

namespace {

// A shot that cannot be written ends the run there with status 4, so that a run whose
// picture is missing cannot pass for one that took it.
TEST(KeyScript, ShotThatCannotBeWrittenEndsTheRunWithStatus4) {
    const support::TempDir dir("pc_shot");
    const std::string png = (dir / "missing" / "shot.png").string();
    ScriptFile keys("F1\nshot " + png + "\nF2\n");
    ProgramRun r = run_program("pc_keyprobe", {"rtr"}, with(kHeadless, {keys.setting()}));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out, "mouse 0\nread 3B00\n") << "nothing after the shot";
    EXPECT_NE(r.err.find(png), std::string::npos) << r.err;
}

}  // namespace
