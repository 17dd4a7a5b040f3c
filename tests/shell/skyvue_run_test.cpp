// skyvue end to end: start-up, the main menu, the F1 forms and the exit, run headless in
// virtual time on key scripts. Runs that end with the script used up (status 3) leave
// their last screen behind, which is how the windows are checked cell by cell.
#include <gtest/gtest.h>

#include "support.h"

namespace shell_test {
namespace {

class SkyvueRun : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(work); }
    // A skyvue.cfg in the working directory.
    void write_config(const StationConfig& c, size_t extra_bytes = 0) {
        std::vector<uint8_t> b = record_bytes(c);
        b.resize(b.size() + extra_bytes, 0xAB);
        write_bytes(work / "skyvue.cfg", b);
    }
    std::vector<uint8_t> config_bytes() { return read_bytes(work / "skyvue.cfg"); }

    ScratchDir dir;
    fs::path work = dir / "run";
};

TEST_F(SkyvueRun, FirstStartCreatesTheDefaultFileAfterThePopUp) {
    // The pop-up waits for a key before anything else: with none, the run ends there.
    RunResult r = run_skyvue(work, shot("startup_popup.png"));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(screen_text(12, 20, 1), "\xDA");  // the kit's pop-up border
    EXPECT_NE(screen_text(12, 20, 50).find("[ Error ]"), std::string::npos);
    EXPECT_NE(screen_text(13, 20, 60).find("Config file not found --- USING DEFAULTS"),
              std::string::npos);
    EXPECT_EQ(screen_attr(12, 20), 0x4F);
    // Background of the prepared text screen: blank in bright white on blue.
    EXPECT_EQ(screen_text(0, 0, 1), " ");
    EXPECT_EQ(screen_attr(0, 0), 0x1F);
    EXPECT_EQ(screen_attr(24, 79), 0x1F);

    r = run_skyvue(work, "Enter\n" + shot("main_menu.png") + "F4\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(config_bytes(), record_bytes(created_default()));

    // A second start reads the file: no pop-up takes the F4.
    r = run_skyvue(work, "F4\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(config_bytes(), record_bytes(created_default()));
}

TEST_F(SkyvueRun, AfterTheMissingConfigPopUpTheCursorLeavesTheMenu) {
    RunResult r = run_skyvue(work, "Enter\n");  // the menu then waits for a key
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(screen_text(10, 25, 18), "F1 - CONFIGURATION");
    const pc::VgaView v = pc::vga_view();
    EXPECT_EQ(v.cursor_row, 0);  // where start-up put it
    EXPECT_EQ(v.cursor_col, 0);
}

// skyvue.cfg is a directory: no file to read, none can be created.
TEST_F(SkyvueRun, AConfigThatIsADirectoryIsNotFoundAndNotReplaced) {
    fs::create_directories(work / "skyvue.cfg");
    RunResult r = run_skyvue(work, "");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(screen_text(13, 20, 60).find("Config file not found --- USING DEFAULTS"),
              std::string::npos);
    r = run_skyvue(work, "Enter\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(screen_text(13, 20, 60).find("Cannot create skyvue.cfg --- SETTINGS NOT SAVED"),
              std::string::npos);
    // The defaults were normalised: past F1's own pop-up about the file, its first form
    // shows the export name with its number.
    r = run_skyvue(work, "Enter\nEnter\nF1\nEnter\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(screen_text(3, 22, 10), "SAT000.GIF");
    EXPECT_TRUE(fs::is_directory(work / "skyvue.cfg"));
}

TEST_F(SkyvueRun, MainMenuWindow) {
    write_config(created_default());
    RunResult r = run_skyvue(work, "Esc\nEnter\nq\n");  // ignored keys, then the menu waits
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(screen_text(7, 19, 1), "\xC9");  // double-line corner
    EXPECT_EQ(screen_text(16, 61, 1), "\xBC");
    EXPECT_EQ(screen_attr(7, 19), 0x3F);
    EXPECT_NE(screen_text(7, 19, 43).find("[[  S K Y V U E  ]]"), std::string::npos);
    EXPECT_EQ(screen_text(10, 25, 18), "F1 - CONFIGURATION");
    EXPECT_EQ(screen_text(11, 25, 12), "F2 - CAPTURE");
    EXPECT_EQ(screen_text(12, 25, 12), "F3 - DISPLAY");
    EXPECT_EQ(screen_text(13, 25, 9), "F4 - EXIT");
    EXPECT_EQ(screen_attr(10, 25), 0x3F);
    EXPECT_EQ(screen_attr(17, 30), 0x08);  // shadow below
    EXPECT_EQ(screen_attr(12, 62), 0x08);  // and to the right
    EXPECT_EQ(config_bytes(), record_bytes(created_default()));
}

TEST_F(SkyvueRun, WithoutVgaOnlyTheMessage) {
    RunResult r = run_skyvue(work, "F4\n", "STATION_VGA=none");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Must have VGA adaptor\n");
    EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(SkyvueRun, ExitGivesBackTheScreenAndCursor) {
    write_config(created_default());
    // A screen with something on every cell, and the cursor somewhere particular.
    pc::boot_for_tests();
    bios_set_mode(3);
    uint16_t* cells = text_memory();
    for (int i = 0; i < 80 * 25; ++i)
        cells[i] =
            static_cast<uint16_t>((i * 7 + 33) & 0xFF) | static_cast<uint16_t>(((i % 13) + 1) << 8);
    bios_set_cursor(17, 42);
    std::vector<uint16_t> before(cells, cells + 80 * 25);

    RunResult r = run_skyvue(work, "Esc\nEnter\na\nF1\nEsc\nEsc\nEsc\nEsc\nEsc\nF4\n");
    ASSERT_EQ(r.status, 0) << r.err;
    pc::VgaView v = pc::vga_view();
    EXPECT_EQ(v.mode, 3);
    EXPECT_EQ(std::vector<uint16_t>(v.text, v.text + 80 * 25), before);
    EXPECT_EQ(v.cursor_row, 17);
    EXPECT_EQ(v.cursor_col, 42);
}

// skyvue.cfg cannot be created (here: a link into a directory that does not exist): the
// user is told, and the record in memory carries the session.
TEST_F(SkyvueRun, UncreatableFileLeavesTheRecordInMemory) {
    fs::create_symlink("/nonexistent-station-dir/skyvue.cfg", work / "skyvue.cfg");
    RunResult r = run_skyvue(work, "Enter\n" + shot("cannot_create.png"));
    ASSERT_EQ(r.status, 3) << r.err;
    bool told = false;
    for (int row = 0; row < 25; ++row) {
        told =
            told || screen_text(row, 0, 80).find("Cannot create skyvue.cfg") != std::string::npos;
    }
    EXPECT_TRUE(told);

    // F1 says once more that nothing is saved, then edits the record in memory: a second
    // F1 shows the number typed in the first.
    r = run_skyvue(work,
                   "Enter\nEnter\nF1\nEnter\nEsc\ntext \"0777\"\nEnter\nEnter\nEsc\nEsc\nEsc\n"
                   "F1\nEnter\nEsc\n");
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(screen_text(9, 6, 23), "Max Lines        - 777 ");
    EXPECT_TRUE(fs::is_symlink(work / "skyvue.cfg"));
}

// ---- F1 ------------------------------------------------------------------------------

// A record with a value of its own in every field the forms show, reserved words that
// are not the defaults, and the two pick-list fields at 0.
StationConfig edited_record() {
    StationConfig c = created_default();
    set_config_name(c.image_file, "SAT005.GIF");
    c.save_image = 1;
    c.max_lines = 1234;
    c.real_time = 0;
    c.interface_addr = 0x2A0;
    c.data_rate = 2400;
    c.reserved_0c8 = 11;
    c.reserved_0ca = 22;
    c.reserved_0cc = 33;
    c.reserved_116 = 44;
    c.reserved_11a = 55;
    return c;
}

struct FormCase {
    const char* name;
    void (*before)(StationConfig&);
    const char* keys;
    void (*expect)(StationConfig&);
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

void nothing(StationConfig&) {}
void sequence_000(StationConfig& c) {
    set_config_name(c.image_file, "SAT000.GIF");
}
// A completed DISPLAY form stores its names as the kit hands them back: blank-padded to
// the 37 characters of the field.
void display_taken(StationConfig& c) {
    std::string curve = config_name(c.curve_file), quick = config_name(c.quick_file);
    set_config_name(c.curve_file, curve + std::string(37 - curve.size(), ' '));
    set_config_name(c.quick_file, quick + std::string(37 - quick.size(), ' '));
}

const FormCase kFormCases[] = {
    // Escape in every section and on both pick lists: only the naming rule changes.
    {"EscapeEverywhere", nothing, "Esc\nEsc\nEsc\nEsc\nEsc\n", sequence_000},
    {"PictureThroughFormatList", nothing,
     "text \"PICTURE.PCX\"\nEnter\nDown\nEnter\nCtrl-Enter\nEsc\nEsc\nEsc\nEsc\n",
     [](StationConfig& c) {
         display_taken(c);
         set_config_name(c.image_file, "PICT000.PCX");
         c.export_format = 1;
     }},
    {"UnknownExtensionChosenBin", nothing,
     "text \"NOAA.XYZ\"\nEnter\nEnd\nEnter\nCtrl-Enter\nEsc\nEsc\nEsc\nEsc\n",
     [](StationConfig& c) {
         display_taken(c);
         set_config_name(c.image_file, "NOAA000.BIN");
         c.export_format = 3;
     }},
    // Every DISPLAY field left with Enter: the image field passes the format list.
    {"SaveFlagTyped", [](StationConfig& c) { c.save_image = 0; },
     "Enter\nEnter\nEnter\ny\nEnter\nEnter\nEsc\nEsc\nEsc\nEsc\n",
     [](StationConfig& c) {
         display_taken(c);
         sequence_000(c);
         c.save_image = 1;
     }},
    {"CaptureFields", nothing, "Esc\ntext \"0900\"\nEnter\nY\nEnter\nEsc\nEsc\nEsc\n",
     [](StationConfig& c) {
         sequence_000(c);
         c.max_lines = 900;
         c.real_time = 1;
     }},
    {"BlankMaxLinesIsZero", nothing, "Esc\ntext \"    \"\nCtrl-Enter\nEsc\nEsc\nEsc\n",
     [](StationConfig& c) {
         sequence_000(c);
         c.max_lines = 0;
     }},
    {"AddressInHex", nothing, "Esc\nEsc\ntext \"3E0\"\nEnter\ntext \"9600\"\nEnter\nEsc\nEsc\n",
     [](StationConfig& c) {
         sequence_000(c);
         c.interface_addr = 0x3E0;
         c.data_rate = 9600;
     }},
    {"AddressWithoutHexDigitsKept", nothing, "Esc\nEsc\ntext \"ZZZ\"\nCtrl-Enter\nEsc\nEsc\n",
     sequence_000},
    {"EscapeOnPickListsGivesZero",
     [](StationConfig& c) {
         c.vga_type = 6;
         c.interface_type = kAmDesigns;
     },
     "Esc\nEsc\nEsc\nEsc\nEsc\n",
     [](StationConfig& c) {
         sequence_000(c);
         c.vga_type = 0;
         c.interface_type = kWavelock;
     }},
    {"PickListsStartOnTheCurrentEntry",
     [](StationConfig& c) {
         c.vga_type = 4;
         c.interface_type = kAmDesigns;
     },
     "Esc\nEsc\nEsc\nDown\nEnter\nEnter\n",
     [](StationConfig& c) {
         sequence_000(c);
         c.vga_type = 5;
         c.interface_type = kAmDesigns;
     }},
};

class ConfigurationForms : public SkyvueRun, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ConfigurationForms, RewriteTheRecord) {
    const FormCase& fc = GetParam();
    StationConfig start = edited_record();
    fc.before(start);
    write_config(start, 38);  // bytes behind the record stay as they are
    write_bytes(work / "CURVE.DAT", {1, 2, 3});
    RunResult r = run_skyvue(work, std::string("F1\n") + fc.keys + "F4\n");
    ASSERT_EQ(r.status, 0) << r.err;
    StationConfig expected = start;
    fc.expect(expected);
    std::vector<uint8_t> want = record_bytes(expected);
    want.resize(want.size() + 38, 0xAB);
    std::vector<uint8_t> got = config_bytes();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i], want[i]) << fc.name << ": offset 0x" << std::hex << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigurationForms, ::testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SkyvueRun, FormWindowsAndFieldTexts) {
    write_config(edited_record());
    RunResult r = run_skyvue(work, "F1\n" + shot("f1_display.png") + "Esc\n" +
                                       shot("f1_capture.png") + "Esc\n" + shot("f1_hardware.png") +
                                       "Esc\n" + shot("f1_video_list.png"));
    ASSERT_EQ(r.status, 3) << r.err;
    // DISPLAY (rows 1..11 from column 1): inside row 1 is screen row 3. The name is shown
    // as it stands; the naming rule runs when the section ends.
    EXPECT_NE(screen_text(1, 1, 30).find("[ D I S P L A Y ]"), std::string::npos);
    EXPECT_EQ(screen_text(3, 3, 19 + 10), "Image Filename   - SAT005.GIF");
    EXPECT_EQ(screen_text(5, 3, 20), "Save Image Flag  - Y");
    // CAPTURE (rows 7..15 from column 4).
    EXPECT_NE(screen_text(7, 4, 30).find("[ C A P T U R E ]"), std::string::npos);
    EXPECT_EQ(screen_text(9, 6, 23), "Max Lines        - 1234");
    EXPECT_EQ(screen_text(10, 6, 20), "Real Time Mode   - N");
    // HARDWARE (rows 12..18 from column 7), the address in hex, the table names.
    EXPECT_NE(screen_text(12, 7, 30).find("[ H A R D W A R E ]"), std::string::npos);
    EXPECT_EQ(screen_text(14, 9, 22), "Interface Addr   - 2A0");
    EXPECT_EQ(screen_text(15, 9, 19), "Data Rate        - ");
    EXPECT_EQ(screen_text(17, 9, 19), "Interface Type   - ");
    EXPECT_EQ(screen_attr(14, 8), 0x30);
    EXPECT_EQ(screen_attr(14, 9), 0x3F);
    // The video list: one row over the name, white on black.
    EXPECT_EQ(screen_text(16, 28, 8), "PARADISE");
    EXPECT_EQ(screen_attr(16, 28), 0x0F);
    EXPECT_EQ(screen_attr(15, 27), 0x0F);
}

TEST_F(SkyvueRun, FormatListStartsOnTheCurrentFormat) {
    StationConfig c = edited_record();
    c.export_format = 2;
    write_config(c);
    RunResult r =
        run_skyvue(work, "F1\ntext \"PICTURE.PCX\"\nEnter\n" + shot("f1_format_list.png"));
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(screen_text(5, 46, 16), ".GIF  Compuserve");
    EXPECT_EQ(screen_text(7, 46, 11), ".TIF  Aldus");
    EXPECT_EQ(screen_attr(7, 46), 0x0E);  // the bar on TIFF
    EXPECT_EQ(screen_attr(5, 46), 0x3F);
    EXPECT_EQ(screen_attr(4, 45), 0x3F);
}

TEST_F(SkyvueRun, MissingCurveFileIsRefused) {
    write_config(edited_record());
    RunResult r = run_skyvue(
        work, "F1\nEnter\nEnter\ntext \"NOFILE.DAT\"\nEnter\n" + shot("f1_not_found.png"));
    ASSERT_EQ(r.status, 3) << r.err;
    bool shown = false;
    for (int row = 0; row < 25; ++row) {
        shown = shown || screen_text(row, 0, 80).find("FILENAME NOT FOUND") != std::string::npos;
    }
    EXPECT_TRUE(shown);

    // After the pop-up the cursor is still in the field: Escape drops the typed name.
    r = run_skyvue(work,
                   "F1\nEnter\nEnter\ntext \"NOFILE.DAT\"\nEnter\nEnter\nEsc\nEsc\nEsc\n"
                   "Esc\nEsc\nF4\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(config_name(record_from(config_bytes()).curve_file), "CURVE.DAT");
}

TEST_F(SkyvueRun, BlankCurveFileOpensThePicker) {
    write_config(edited_record());
    write_bytes(work / "A.DAT", {1});
    write_bytes(work / "MYCURVES.DAT", {1});
    // A blank typed over the name clears it; C jumps to the first entry with that letter.
    RunResult r =
        run_skyvue(work, "F1\nEnter\nEnter\ntext \" \"\nEnter\n" + shot("f1_file_picker.png") +
                             "M\nEnter\nCtrl-Enter\n"
                             "Esc\nEsc\nEsc\nEsc\nF4\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string stored = config_name(record_from(config_bytes()).curve_file);
    EXPECT_EQ(fs::path(dos_resolve(stored)), fs::canonical(work / "MYCURVES.DAT")) << stored;
    EXPECT_EQ(stored.substr(stored.size() - 13), "\\MYCURVES.DAT");
}

TEST_F(SkyvueRun, PickedPathLongerThanTheFieldIsRefused) {
    // 37 characters do not hold this directory's path and the file name.
    fs::path deep = work / "A_DIRECTORY_WITH_A_LONG_NAME";
    fs::create_directories(deep);
    write_config(edited_record());
    write_bytes(deep / "CURVE.DAT", {1});
    write_bytes(deep / "skyvue.cfg", read_bytes(work / "skyvue.cfg"));
    RunResult r = run_skyvue(
        deep, "F1\nEnter\nEnter\ntext \" \"\nEnter\nC\nEnter\n" + shot("f1_path_too_long.png"));
    ASSERT_EQ(r.status, 3) << r.err;
    bool shown = false;
    for (int row = 0; row < 25; ++row) {
        shown = shown || screen_text(row, 0, 80).find("PATH TOO LONG") != std::string::npos;
    }
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace shell_test
