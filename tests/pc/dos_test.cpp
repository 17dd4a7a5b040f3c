/*
 * Checks the DOS-style file, search, program-start and console calls against a real Linux
 * directory. Tests built on the Dos fixture run with a fresh temporary directory as the current
 * one, so relative DOS names resolve to the files they put there. Files are mostly prepared and
 * inspected with plain byte-level helpers, so an error that cancels itself out between a DOS write
 * and a DOS read still shows. The console tests run separate programs and look at their stdout.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

void write_raw(const fs::path& p, const std::string& bytes) {
    FILE* f = std::fopen(p.c_str(), "wb");
    // A failed ASSERT in a helper returns from the helper only; the calling test is marked failed
    // but carries on.
    ASSERT_NE(f, nullptr) << p;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted before tests compare them.
    std::sort(names.begin(), names.end());
    return names;
}

// Each test works in a fresh directory of its own as the current directory.
class Dos : public ::testing::Test {
  protected:
    const support::InTempDir here_{"pc_dos"};
    // Must stay declared after here_, since members are initialised in declaration order and this
    // one reads from it.
    const fs::path dir_ = here_.dir().path();
};

TEST_F(Dos, NamesAreMatchedCaseBlindThroughEveryComponent) {
    fs::create_directories(dir_ / "Data" / "passes");
    write_raw(dir_ / "Data" / "passes" / "Sat.Dat", "x");
    write_raw(dir_ / "STRK.hst", "y");
    const std::string abs = dir_.string();
    struct Case {
        std::string dos, linux_path;
    } cases[] = {
        {"DATA\\PASSES\\SAT.DAT", "Data/passes/Sat.Dat"},
        {"data/Passes/sat.dat", "Data/passes/Sat.Dat"},
        {"strk.HST", "STRK.hst"},
        {"STRK.HST   ", "STRK.hst"},  // blank-padded, as a form field hands it over
        {"C:strk.hst", "STRK.hst"},   // drive without a separator: the current directory
        {"NEW.DAT", "NEW.DAT"},       // does not exist: created as written
        {"DATA\\NEW\\X.DAT", "Data/NEW/X.DAT"},
    };
    // Relative names stay relative. Components that exist take their spelling on disk and missing
    // ones keep the spelling given, so DATA\NEW\X.DAT becomes Data/NEW/X.DAT.
    for (const Case& c : cases) EXPECT_EQ(dos_resolve(c.dos), c.linux_path) << c.dos;

    // A drive letter and a leading backslash start at the root.
    std::string dos_abs = "C:" + abs;
    std::replace(dos_abs.begin(), dos_abs.end(), '/', '\\');
    EXPECT_EQ(dos_resolve(dos_abs + "\\DATA\\PASSES\\SAT.DAT"), abs + "/Data/passes/Sat.Dat");
    // substr(3) cuts off "C:\" and one backslash is put back, which gives a rooted name without a
    // drive letter.
    EXPECT_EQ(dos_resolve("\\" + dos_abs.substr(3) + "\\strk.hst"), abs + "/STRK.hst");

    FILE* f = dos_fopen("c:" + dos_abs.substr(2) + "\\DATA\\PASSES\\SAT.DAT", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'x');
    std::fclose(f);
    EXPECT_EQ(dos_fopen("NOSUCH\\FILE.DAT", "rb"), nullptr);
}

TEST_F(Dos, ADirectoryIsNoFileInAnyMode) {
    fs::create_directories(dir_ / "Skyvue.Cfg");
    for (const char* mode : {"rb", "r", "r+b", "r+", "wb", "w", "ab", "a"}) {
        // Cleared in each round, so an EISDIR left by the previous mode cannot satisfy the check.
        errno = 0;
        // The read modes matter as much as the write modes: on Linux a plain fopen can open a
        // directory for reading and fails only at the first read.
        EXPECT_EQ(dos_fopen("SKYVUE.CFG", mode), nullptr) << mode;
        EXPECT_EQ(errno, EISDIR) << mode;
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "Skyvue.Cfg"));
}

TEST_F(Dos, RewritingUnderAnotherCaseReplacesTheFile) {
    write_raw(dir_ / "sat.hst", "old contents");
    FILE* f = dos_fopen("SAT.HST", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    // On a case-sensitive file system a second file, SAT.HST, would show up here. The existing
    // file keeps its own spelling.
    EXPECT_EQ(listing(dir_), std::vector<std::string>{"sat.hst"});
    EXPECT_EQ(read_whole((dir_ / "sat.hst").string()), "new");
}

TEST_F(Dos, TextModeWritesAndReadsCrLf) {
    FILE* f = dos_fopen("T.TXT", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("one\ntwo\n\nend", f);
    std::fclose(f);
    EXPECT_EQ(read_whole((dir_ / "T.TXT").string()), "one\r\ntwo\r\n\r\nend");

    // Appending translates only the new newline; the CR LF pairs already in the file must not gain
    // another CR.
    f = dos_fopen("t.txt", "a");
    ASSERT_NE(f, nullptr);
    std::fputs("\n", f);
    std::fclose(f);
    EXPECT_EQ(read_whole((dir_ / "T.TXT").string()), "one\r\ntwo\r\n\r\nend\r\n");

    f = dos_fopen("T.TXT", "wb");
    std::fputs("a\nb\r\n", f);
    std::fclose(f);
    EXPECT_EQ(read_whole((dir_ / "T.TXT").string()), "a\nb\r\n") << "binary is unchanged";

    // A CR LF split across the reader's 4096-byte chunks, and a lone CR, which stays.
    std::string raw = std::string(4095, 'a') + "\r\nb\rc\r";
    // The 4095 letters make the CR the last byte of the first chunk and its LF the first byte of
    // the next, so the reader cannot decide about the CR until it has read on. The final CR has
    // nothing after it and must still come out at the end of the file.
    write_raw(dir_ / "T.TXT", raw);
    f = dos_fopen("T.TXT", "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    EXPECT_EQ(text, std::string(4095, 'a') + "\nb\rc\r");
}

TEST_F(Dos, FindFirstMatchesDosPatternsCaseBlind) {
    for (const char* n : {"CURVE.DAT", "sat.dat", "Sat.Hst", "README", "x.pal", "y.PAL.bak"})
        write_raw(dir_ / n, "12345");
    fs::create_directories(dir_ / "Passes");
    write_raw(dir_ / "Passes" / "p1.dat", "1");
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"*.*", {"CURVE.DAT", "Passes", "README", "Sat.Hst", "sat.dat", "x.pal", "y.PAL.bak"}},
        {"*.dat", {"CURVE.DAT", "sat.dat"}},
        {"*.PAL", {"x.pal"}},
        {"S?T.*", {"Sat.Hst", "sat.dat"}},
        {"readme", {"README"}},
        {"*.", {"Passes", "README"}},
        {"PASSES\\*.DAT", {"p1.dat"}},
        {"*.GIF", {}},
    };
    // "*.*" also takes names without a dot, while "*." takes only those. "*.PAL" leaves out
    // y.PAL.bak, whose extension is bak. The lists are compared unsorted, so the order counts too:
    // byte order, with capitals before small letters.
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const DosFindResult& r : dos_find_all(c.pattern))
            if (r.name != "..") got.push_back(r.name);
        EXPECT_EQ(got, c.names) << c.pattern;
    }
    // Sat.Hst sorts earlier but fails on the extension, so sat.dat is the first match.
    DosFindResult first = dos_find_first("s*.dat");
    EXPECT_TRUE(first.found);
    EXPECT_EQ(first.name, "sat.dat");
    EXPECT_EQ(first.size, 5u);
    EXPECT_FALSE(first.directory);
    EXPECT_TRUE(dos_find_first("passes").directory);
    EXPECT_FALSE(dos_find_first("NONE.DAT").found);

    // A sub-directory lists ".." so a picker can climb back out.
    auto sub = dos_find_all("Passes\\*.*");
    // Two entries, ".." and p1.dat: the parent comes first, and "." is not listed.
    ASSERT_EQ(sub.size(), 2u);
    EXPECT_EQ(sub[0].name, "..");
    EXPECT_TRUE(sub[0].directory);
}

TEST_F(Dos, FileTimeIsInPackedDosForm) {
    write_raw(dir_ / "T.DAT", "x");
    struct tm t = {};
    t.tm_year = 1994 - 1900;
    t.tm_mon = 6;  // July
    t.tm_mday = 21;
    t.tm_hour = 13;
    t.tm_min = 45;
    t.tm_sec = 31;
    // Lets mktime work out whether summer time applies, so the file's local time is 13:45 in
    // whichever zone the test runs.
    t.tm_isdst = -1;
    struct utimbuf times = {mktime(&t), mktime(&t)};
    ASSERT_EQ(utime((dir_ / "T.DAT").c_str(), &times), 0);
    for (const char* mode : {"rb", "r"}) {  // a text stream has no fileno of its own
        FILE* f = dos_fopen("t.dat", mode);
        ASSERT_NE(f, nullptr);
        uint16_t date = 0, time = 0;
        ASSERT_TRUE(dos_file_time(f, date, time)) << mode;
        // The year counts from 1980, so 1994 is stored as 14, above four bits of month and five of
        // day.
        EXPECT_EQ(date, (14 << 9) | (7 << 5) | 21) << mode;
        // Seconds are kept in steps of two to fit five bits, so 31 is stored as 15.
        EXPECT_EQ(time, (13 << 11) | (45 << 5) | 15) << mode;
        std::fclose(f);
    }
}

TEST_F(Dos, ExecLooksInTheCurrentThenTheProgramDirectory) {
    pc::boot_for_tests();
    // The helper lives beside test_pc: found by its DOS name, suffix and case aside.
    EXPECT_EQ(dos_exec("PC_EXEC_CHILD.EXE", {"pc_exec_child", "42"}), 42);
    EXPECT_EQ(dos_exec("pc_exec_child", {"pc_exec_child", "0", "STATION_DISPLAY", "none"}), 0)
        << "a child never opens a window of its own";
    EXPECT_EQ(dos_exec("pc_exec_child", {"pc_exec_child", "0", "STATION_KEYS", "-"}), 0)
        << "a child does not replay its parent's key script";

    // One in the current directory wins over the program directory.
    write_raw(dir_ / "Pc_Exec_Child", "#!/bin/sh\nexit 7\n");
    // write_raw leaves the file without execute permission, so it has to be granted before the
    // script can be started.
    fs::permissions(dir_ / "Pc_Exec_Child", fs::perms::owner_all);
    EXPECT_EQ(dos_exec("pc_exec_child.exe", {"pc_exec_child", "42"}), 7);

    // Not executable, or nowhere: cannot be started. No shell, no PATH.
    write_raw(dir_ / "plain", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(dos_exec("plain", {"plain"}), -1);
    // sh can be found through PATH on practically any Linux system, so the -1 shows that PATH is
    // not searched. No exit status can be mistaken for it, as those run from 0 to 255.
    EXPECT_EQ(dos_exec("sh", {"sh", "-c", "exit 0"}), -1);
}

TEST(Console, BellReachesStdoutAsItsByte) {
    ProgramRun r = run_program("pc_keyprobe", {"b"}, {"STATION_DISPLAY=none"});
    EXPECT_EQ(r.out, "mouse 0\n\a\n");
}

TEST(Console, OutputReachesStdoutByteForByte) {
    // pcdemo writes its lines with dos_puts and dos_printf.
    const support::TempDir dir("pc_console");
    // Virtual time and a fixed start clock make the time and tick in the second line the same on
    // every run.
    ProgramRun r =
        run_program("pcdemo", {(dir / "demo.png").string()},
                    {"STATION_DISPLAY=none", "STATION_SPEED=max", "STATION_CLOCK=07:05:00"});
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the very start, so this is a prefix test and later
    // output is ignored.
    EXPECT_EQ(r.out.rfind("The emulated PC: mode 0x12, sixteen colours\r\n"
                          "  time of day 07:05:00, tick 464267\r\n",
                          0),
              0u)
        << r.out;
}

}  // namespace
