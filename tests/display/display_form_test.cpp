#include "core/station_config.h"
#include "display/picture_display.h"
#include "display_test_util.h"
#include "kit/kit.h"

namespace {
// The record skyvue passes to the display's screens.
DisplaySession session;
}  // namespace

namespace {

using dtest::read_file;
using dtest::write_file;

class DisplayFormTest : public dtest::ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        bios_set_mode(3);
        kit::init();
        StationConfig c = default_station_config();
        set_config_name(c.display_file, "SAT.DAT");
        c.reserved_0ca = 777;  // carried through the cycle
        uint8_t bytes[kStationConfigSize];
        encode_station_config(c, bytes);
        write_file("skyvue.cfg", std::vector<uint8_t>(bytes, bytes + sizeof bytes));
        write_file("SAT.DAT", {1});
        write_file("N12.DAT", {1});
        station_config() = default_station_config();  // the file is the authority
    }
    void TearDown() override {
        station_config() = default_station_config();
        ScratchDir::TearDown();
    }
    void type(const std::string& text) {
        for (char ch : text) bios_push_key(static_cast<uint8_t>(ch));
    }
    StationConfig on_disk() {
        StationConfig c = default_station_config();
        std::vector<uint8_t> b = read_file("skyvue.cfg");
        decode_station_config(b.data(), b.size(), c);
        return c;
    }
};

TEST_F(DisplayFormTest, FieldsAreConvertedAndWrittenBack) {
    session.snapshot_stale = 0;
    // The file name, both sizes, a lower-case pass letter, then the ratio 2:1 where a 0 is
    // refused first (the pop-up takes a key).
    type("n12.dat");
    bios_push_key(key::Enter);
    type("2400");
    bios_push_key(key::Enter);
    type(" 90 ");
    bios_push_key(key::Enter);
    type("a");
    bios_push_key(key::Enter);
    type("0");
    bios_push_key(key::Enter);
    bios_push_key(key::Enter);  // the pop-up
    type("2");
    bios_push_key(key::Enter);
    bios_push_key(key::Enter);
    ASSERT_EQ(pre_display_form(session), 0);
    StationConfig c = on_disk();
    EXPECT_EQ(config_name(c.display_file), "N12.DAT");
    EXPECT_EQ(c.x_pixels, 2400);
    EXPECT_EQ(c.y_pixels, 90);  // blanks around the digits do not count
    EXPECT_EQ(c.display_pass, 1);
    EXPECT_EQ(c.ratio_x, 2);
    EXPECT_EQ(c.ratio_y, 1);
    EXPECT_EQ(c.reserved_0ca, 777);
    EXPECT_EQ(session.snapshot_stale, 1);
    EXPECT_FALSE(bios_key_waiting());
}

TEST_F(DisplayFormTest, UnchangedNameAndRatioKeepTheSnapshotAndEscapeWritesNothing) {
    session.snapshot_stale = 1;
    for (int i = 0; i < 6; ++i) bios_push_key(key::Enter);
    ASSERT_EQ(pre_display_form(session), 0);
    EXPECT_EQ(session.snapshot_stale, 0);
    const std::vector<uint8_t> before = read_file("skyvue.cfg");
    type("9");
    bios_push_key(key::Escape);
    EXPECT_NE(pre_display_form(session), 0);
    EXPECT_EQ(read_file("skyvue.cfg"), before);
    EXPECT_EQ(session.snapshot_stale, 0);
}

TEST_F(DisplayFormTest, XPixelsBelowOneIsRefusedBeforeTheRecordIsWritten) {
    // The name kept; X-PIXELS typed as 0 is refused with the pop-up (which takes a key)
    // and the cursor stays, so 2400 typed next is X-PIXELS; Enter through the rest.
    bios_push_key(key::Enter);
    type("0");
    bios_push_key(key::Enter);
    bios_push_key(key::Enter);  // the pop-up
    type("2400");
    for (int i = 0; i < 5; ++i) bios_push_key(key::Enter);
    ASSERT_EQ(pre_display_form(session), 0);
    EXPECT_FALSE(bios_key_waiting());
    EXPECT_EQ(on_disk().x_pixels, 2400);
    EXPECT_EQ(on_disk().y_pixels, 1200);
    // An emptied field is 0 as well; 1 is a line.
    bios_push_key(key::Enter);
    for (int i = 0; i < 4; ++i) bios_push_key(key::Del);
    bios_push_key(key::Enter);
    bios_push_key(key::Enter);  // the pop-up
    type("1");
    for (int i = 0; i < 5; ++i) bios_push_key(key::Enter);
    ASSERT_EQ(pre_display_form(session), 0);
    EXPECT_FALSE(bios_key_waiting());
    EXPECT_EQ(on_disk().x_pixels, 1);
}

TEST_F(DisplayFormTest, AnEmptiedPassLetterIsRefusedNotTakenForDescending) {
    StationConfig c = on_disk();
    c.display_pass = 1;
    uint8_t bytes[kStationConfigSize];
    encode_station_config(c, bytes);
    write_file("skyvue.cfg", std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    const std::vector<uint8_t> before = read_file("skyvue.cfg");
    // To the pass field, empty it, and try to go on through the ratios; the Escape then
    // finds the cursor still in the pass field.
    for (int i = 0; i < 3; ++i) bios_push_key(key::Enter);
    bios_push_key(key::Del);
    for (int i = 0; i < 3; ++i) bios_push_key(key::Enter);
    bios_push_key(key::Escape);
    EXPECT_NE(pre_display_form(session), 0);
    EXPECT_FALSE(bios_key_waiting());
    EXPECT_EQ(read_file("skyvue.cfg"), before);
    EXPECT_EQ(on_disk().display_pass, 1);
}

}  // namespace
