// The read-modify-write cycle on skyvue.cfg: short and long files, abandoning, and a
// write that fails.
#include "core/config_file.h"

#include <gtest/gtest.h>

#include "kit/kit.h"
#include "support.h"

namespace shell_test {
namespace {

TEST(ConfigFileCycle, ShortAndLongFilesAndAFailedWrite) {
    pc::boot_for_tests();
    ScratchDir dir;
    fs::path old_dir = fs::current_path();
    fs::current_path(dir.path());

    // A short file overwrites only the leading part; the write-back is whole.
    station_config() = created_default();
    station_config().max_lines = 999;
    std::vector<uint8_t> shorter = record_bytes(created_default());
    shorter[0x0C4] = 0x34;  // x_pixels low byte
    shorter.resize(0x100);
    write_bytes(dir / "skyvue.cfg", shorter);
    FILE* f = begin_config_edit();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(station_config().x_pixels, 0x1234);
    EXPECT_EQ(station_config().max_lines, 999);
    EXPECT_EQ(end_config_edit(f, true), 0);
    EXPECT_EQ(read_bytes(dir / "skyvue.cfg"), record_bytes(station_config()));

    // A longer file keeps what lies behind the record.
    std::vector<uint8_t> longer = record_bytes(created_default());
    longer.insert(longer.end(), {9, 8, 7});
    write_bytes(dir / "skyvue.cfg", longer);
    f = begin_config_edit();
    ASSERT_NE(f, nullptr);
    station_config().data_rate = 1200;
    EXPECT_EQ(end_config_edit(f, true), 0);
    std::vector<uint8_t> want = record_bytes(station_config());
    want.insert(want.end(), {9, 8, 7});
    EXPECT_EQ(read_bytes(dir / "skyvue.cfg"), want);

    // Abandoned: closed, not written.
    f = begin_config_edit();
    station_config().data_rate = 300;
    EXPECT_EQ(end_config_edit(f, false), 0);
    EXPECT_EQ(read_bytes(dir / "skyvue.cfg"), want);

    // A write that fails is reported (pop-up) and not taken for success.
    FILE* read_only = dos_fopen("skyvue.cfg", "rb");
    kit::push_key(key::Enter);
    EXPECT_EQ(end_config_edit(read_only, true), -1);
    EXPECT_FALSE(kit::key_waiting());
    EXPECT_EQ(read_bytes(dir / "skyvue.cfg"), want);
    fs::current_path(old_dir);
}

}  // namespace
}  // namespace shell_test
