// tintset run as a real process in a scratch directory, driven by key scripts. The test
// shares its screen-state file with the program, so what tintset left on the screen can
// be read back from the text cells after it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "display/curve_library.h"
#include "pc/pc.h"
#include "tests/support/files.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tintset/palette_text.h"
#include "tintset/tintset.h"

namespace fs = std::filesystem;

namespace {

class TintsetProgram : public ::testing::Test {
protected:
    void SetUp() override {
        pc::boot_for_tests();
        in_dir_ = std::make_unique<support::InTempDir>("tintset_test");
        dir_ = in_dir_->dir().path();
    }
    void TearDown() override { in_dir_.reset(); }

    // The key script lives outside the working directory, whose listing the program shows.
    support::RunResult run(const std::string& keys, std::vector<std::string> args = {}) {
        const support::TempDir side("tintset_keys");
        support::write_text(side / "keys.txt", keys);
        return support::run(support::station_run("tintset", std::move(args),
                                                 {"STATION_KEYS=" + (side / "keys.txt").string()}));
    }

    // The characters of screen row `row` from column `col`, `n` of them.
    static std::string screen_text(int row, int col, int n) {
        const pc::VgaView v = pc::vga_view();
        std::string s;
        for (int c = col; c < col + n; ++c) s += static_cast<char>(v.text[row * 80 + c] & 0xFF);
        return s;
    }
    static bool screen_contains(const std::string& text) {
        for (int row = 0; row < 25; ++row)
            if (screen_text(row, 0, 80).find(text) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<support::InTempDir> in_dir_;
    fs::path dir_;
};

std::string read_file(const std::string& path) { return support::read_text(path); }

// A curve whose three components differ at every level, so swapped columns show.
void test_curve(uint8_t* curve) {
    for (int i = 0; i < 256; ++i) {
        curve[3 * i] = static_cast<uint8_t>(i);
        curve[3 * i + 1] = static_cast<uint8_t>(255 - i);
        curve[3 * i + 2] = static_cast<uint8_t>(i * 3);
    }
}

std::string palette_file_text(const char* name, const uint8_t* curve) {
    FILE* f = tmpfile();
    write_palette_body(f, name, curve);
    std::string lf(static_cast<size_t>(ftell(f)), '\0');
    rewind(f);
    EXPECT_EQ(fread(lf.data(), 1, lf.size(), f), lf.size());
    fclose(f);
    std::string crlf;
    for (char ch : lf) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    return crlf;
}


TEST_F(TintsetProgram, StartsWithoutASetShowingTenUnusedNames) {
    support::RunResult r = run("");
    EXPECT_EQ(r.status, 3);  // waits for a key the script does not have
    for (int k = 0; k < 10; ++k) EXPECT_EQ(screen_text(3 + k, 40, 12), "----N/A-----") << k;
    EXPECT_EQ(screen_text(21, 1, 4), "N/A ");
    EXPECT_TRUE(screen_contains("[ P A L E T T E   M A I N T E N A N C E ]"));
    EXPECT_TRUE(screen_contains("[ PALETTE SET FILENAME ]"));
    EXPECT_TRUE(screen_contains("F5  End the program"));  // the help screen beside the program
}

TEST_F(TintsetProgram, MissingSetNamedAtStartShowsEmptyNames) {
    support::RunResult r = run("", {"NOSUCH.DAT"});
    EXPECT_EQ(r.status, 3);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(screen_text(3 + k, 40, 12), std::string(12, ' ')) << k;
    EXPECT_EQ(screen_text(21, 1, 11), "NOSUCH.DAT ");
}

TEST_F(TintsetProgram, ImportExportAndSaveRoundTrip) {
    uint8_t curve[768];
    test_curve(curve);
    {
        FILE* f = fopen("A.PAL", "wb");
        std::string text = palette_file_text("RAMP", curve);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    // The picker lists "..\" first, then A.PAL (and later OUT.PAL).
    // Screenshots land in the build tree for a person to look at.
    const std::string shots = std::string(STATION_BIN_DIR) + "/../screenshots";
    fs::create_directories(shots);
    const std::string keys =
        "shot " + shots + "/tintset-main.png\n"
        "F3\nEnter\nshot " + shots + "/tintset-import-picker.png\n"
        "Down\nEnter\ntext \"RAMP\"\nshot " + shots + "/tintset-import-name.png\nEnter\n"  // slot 0
        "F4\nEnter\ntext \"OUT.PAL\"\nEnter\n"                // export slot 0
        "F3\nDown\nEnter\nDown\nDown\nEnter\ntext \"COPY\"\nEnter\n"  // OUT.PAL into slot 1
        "F2\ntext \"SET.DAT\"\nEnter\nF5\n";
    support::RunResult r = run(keys);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(shots + "/tintset-import-name.png").substr(1, 3), "PNG");
    EXPECT_EQ(read_file("OUT.PAL"), read_file("A.PAL"));  // CR LF, BLU before GRN, no final break

    const std::string set = read_file("SET.DAT");
    ASSERT_EQ(set.size(), 7814u);
    EXPECT_EQ(set.compare(0, 4, std::string("APT\0", 4)), 0);
    for (int slot = 0; slot < 2; ++slot)
        EXPECT_EQ(set.compare(4 + 768 * slot, 768, reinterpret_cast<const char*>(curve), 768), 0)
            << slot;
    EXPECT_EQ(set.compare(7684, 5, std::string("RAMP\0", 5)), 0);
    EXPECT_EQ(set.compare(7684 + 13, 5, std::string("COPY\0", 5)), 0);
    EXPECT_EQ(set.compare(7684 + 26, 13, std::string("----N/A-----\0", 13)), 0);

    // The station program reads the same library byte for byte.
    clear_curve_library();
    fs::copy_file("SET.DAT", "CURVE.DAT");
    ASSERT_EQ(load_curve_library("CURVE.DAT"), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(curve_library.curves), 7680),
              set.substr(4, 7680));
    EXPECT_EQ(std::string(&curve_library.names[0][0], 130), set.substr(7684, 130));
}

TEST_F(TintsetProgram, SetWithOtherMagicIsRefusedAndListKept) {
    std::string bad(7814, '\0');
    bad[0] = 'A', bad[1] = 'P', bad[2] = 'T', bad[3] = ' ';
    {
        FILE* f = fopen("BAD.DAT", "wb");
        fwrite(bad.data(), 1, bad.size(), f);
        fclose(f);
    }
    support::RunResult r = run("F1\nDown\nEnter\n");  // "..\" then BAD.DAT; the pop-up then waits
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(screen_contains("Invalid curve set"));
    EXPECT_EQ(screen_text(3, 40, 12), "----N/A-----");
}

TEST_F(TintsetProgram, SetThatCannotBeCreatedIsReportedAndLongNamesAreCut) {
    support::RunResult r = run("F2\ntext \"NODIR\\\\SET.DAT\"\nEnter\n");
    EXPECT_EQ(r.status, 3);  // the pop-up waits for a key
    EXPECT_TRUE(screen_contains("Cannot create curve set file"));
    EXPECT_FALSE(fs::exists("NODIR"));
    EXPECT_EQ(screen_text(3, 40, 12), "----N/A-----");

    // A set name typed past its 64 characters is cut there, never overruns.
    const std::string typed(70, 'B');
    r = run("F2\ntext \"" + typed + "\"\nEnter\nF5\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(typed.substr(0, 64)).size(), 7814u);
    EXPECT_FALSE(fs::exists(typed.substr(0, 65)));
}

TEST(TintsetNames, APathInTheCurrentDirectoryIsShownRelativeToIt) {
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"C:\\stn\\sets\\SET.DAT", "sets\\SET.DAT"},
        {"c:\\STN\\SET.DAT", "SET.DAT"},  // DOS names are case-blind
        {"/stn/sets/SET.DAT", "sets/SET.DAT"},
        {"/STN/SET.DAT", "/STN/SET.DAT"},  // Linux names are not
        {"C:\\stnx\\SET.DAT", "C:\\stnx\\SET.DAT"},  // a directory that only starts alike
        {"C:\\other\\SET.DAT", "C:\\other\\SET.DAT"},
        {"SET.DAT", "SET.DAT"},
        {"C:\\stn\\", "C:\\stn\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(name_in_current_directory(c.name, "/stn"), c.shown) << c.name;
    EXPECT_EQ(name_in_current_directory("C:\\SET.DAT", "/"), "SET.DAT");
}

// Test names here are short: the directory's path is part of the picked paths.
TEST_F(TintsetProgram, LongPicked) {
    // The picker gives "C:" and the directory with backslashes; the filename line shows
    // the part below the current directory. Full paths of 70 and 90 characters (past a
    // typed name's 64 and the filename line's 78) load; only a part below the current
    // directory that is itself longer than the line is refused.
    const size_t base = 2 + dir_.string().size() + 1 + 8;
    ASSERT_LT(base, 60u);
    const std::string deep = "A" + std::string(70 - base - 1, 'd');
    const std::string deeper = "B" + std::string(90 - base - 1, 'd');
    const std::string too_deep = "C" + std::string(72, 'd');  // 81 with "\SET.DAT"
    for (const std::string& sub : {deep, deeper, too_deep}) {
        fs::create_directories(dir_ / sub);
        clear_curve_library();
        set_curve_name(0, "Set " + sub.substr(0, 1));
        ASSERT_EQ(save_curve_set((dir_ / sub / "SET.DAT").string()), 0);
    }
    struct Case {
        const char* keys;  // "..\" first, then the directories; in one, "..\" and SET.DAT
        const std::string& sub;
    } cases[] = {
        {"F1\nDown\nEnter\nDown\nEnter\n", deep},
        {"F1\nDown\nDown\nEnter\nDown\nEnter\n", deeper},
    };
    for (const Case& c : cases) {
        support::RunResult r = run(c.keys);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(screen_text(3, 40, 12), "Set " + c.sub.substr(0, 1) + "       ");
        const std::string shown = c.sub + "\\SET.DAT";
        EXPECT_EQ(screen_text(21, 1, 78), shown + std::string(78 - shown.size(), ' '));
    }
    support::RunResult r = run("F1\nDown\nDown\nDown\nEnter\nDown\nEnter\n");
    EXPECT_EQ(r.status, 3);  // the pop-up waits
    EXPECT_TRUE(screen_contains("Path too long for the filename line"));
    EXPECT_EQ(screen_text(3, 40, 12), "----N/A-----");
    EXPECT_EQ(screen_text(21, 1, 4), "N/A ");

    // A long absolute path on the command line loads the set whole.
    r = run("", {(dir_ / deeper / "SET.DAT").string()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(screen_text(3, 40, 12), "Set B       ");
    EXPECT_EQ(screen_text(21, 1, deeper.size() + 9), deeper + "/SET.DAT ");
}

using support::FileSizeLimit;

// A disk that fills up while a set is saved or a palette exported: the pop-up as before,
// and the cut-off file removed, so it cannot later load as a set or a palette. A device
// or link named as the file is written to but never removed.
TEST_F(TintsetProgram, FullDiskLeavesNoFile) {
    fs::create_symlink("/dev/full", "LINK.PAL");
    struct Case {
        const char* what;
        std::string keys;
        rlim_t limit;
        const char* message;
        const char* file;
        bool kept;
    } cases[] = {
        {"set", "F2\ntext \"SET.CRV\"\nEnter\n", 1000, "Cannot create curve set file",
         "SET.CRV", false},
        {"set, nothing fits", "F2\ntext \"SET.CRV\"\nEnter\n", 0,
         "Cannot create curve set file", "SET.CRV", false},
        {"export", "F4\nEnter\ntext \"OUT.PAL\"\nEnter\n", 1000, "Error writing curve file",
         "OUT.PAL", false},
        {"export to a link", "F4\nEnter\ntext \"LINK.PAL\"\nEnter\n", RLIM_INFINITY,
         "Error writing curve file", "LINK.PAL", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const support::TempDir side("tintset_keys");  // the script is written before the limit
        support::write_text(side / "keys.txt", c.keys);
        const support::Run spec = support::station_run(
            "tintset", {}, {"STATION_KEYS=" + (side / "keys.txt").string()});
        support::RunResult r;
        {
            FileSizeLimit full(c.limit);
            r = support::run(spec);
        }
        EXPECT_EQ(r.status, 3);  // the pop-up waits for a key
        EXPECT_TRUE(screen_contains(c.message));
        EXPECT_EQ(fs::exists(fs::symlink_status(c.file)), c.kept);
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));

    // The same saves with room on the disk, so the limits above did cut the files.
    ASSERT_EQ(run("F2\ntext \"SET.CRV\"\nEnter\nF4\nEnter\ntext \"OUT.PAL\"\nEnter\nF5\n").status,
              0);
    EXPECT_EQ(fs::file_size("SET.CRV"), 7814u);
    EXPECT_GT(fs::file_size("OUT.PAL"), 1000u);
}

TEST_F(TintsetProgram, ExportThatCannotBeCreatedIsReported) {
    support::RunResult r = run("F4\nEnter\ntext \"NODIR\\\\OUT.PAL\"\nEnter\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(screen_contains("Error opening curve file"));
    EXPECT_FALSE(fs::exists("NODIR"));
}

}  // namespace
