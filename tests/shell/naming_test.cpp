// The export naming rules: the standard form of a name and counting it on.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/station_config.h"

namespace {

struct NormaliseCase {
    const char* before;
    const char* after;
    int format;
};

TEST(ImageNaming, NormaliseSetsFormatAndSequenceNumber) {
    const NormaliseCase cases[] = {
        {"SAT.GIF", "SAT000.GIF", 0},
        {"SAT005.GIF", "SAT000.GIF", 0},
        {"PICTURE.PCX", "PICT000.PCX", 1},
        {"C:\\IMG\\NOAA.XYZ", "C:\\IMG\\NOAA000.BIN", 3},
        {"N15.TIF", "N15000.TIF", 2},
        {"RAW.BIN", "RAW000.BIN", 3},
        {"NOEXT", "NOEXT000.BIN", 3},
        {"sat.gif", "sat000.BIN", 3},  // the comparison is exact, in upper case
        {"PICTURE.PCX                          ", "PICT000.PCX", 1},  // form padding
        {"LONGERNAME.GIF", "LONGE000.GIF", 0},                        // DOS keeps 8 name characters
        {"A:\\X\\ABCDEF.TIFF", "A:\\X\\ABC000.TIF", 2},
        {"", "000.BIN", 3},
    };
    for (const auto& c : cases) {
        set_config_name(station_config().image_file, c.before);
        station_config().export_format = 7;
        normalise_image_name();
        EXPECT_EQ(config_name(station_config().image_file), c.after) << c.before;
        EXPECT_EQ(station_config().export_format, c.format) << c.before;
    }
}

TEST(ImageNaming, NormaliseKeepsAPathWithinTheField) {
    // 58 characters besides the name leave room for 5: the name gives way, never the
    // extension.
    std::string dir = "C:\\" + std::string(50, 'D') + "\\";
    set_config_name(station_config().image_file, dir + "SAT.GIF");
    normalise_image_name();
    EXPECT_EQ(config_name(station_config().image_file), dir + "SA000.GIF");
    EXPECT_EQ(station_config().export_format, 0);
}

struct NextCase {
    const char* before;
    const char* after;
};

TEST(ImageNaming, NextCountsTheLastThreeDigits) {
    const NextCase cases[] = {
        {"SAT000.GIF", "SAT001.GIF"},
        {"SAT009.GIF", "SAT010.GIF"},
        {"C:\\IMG\\NOAA998.BIN", "C:\\IMG\\NOAA999.BIN"},
        {"SAT999.GIF", "SAT1000.GIF"},  // grows by one character
        {"SAT1000.GIF", "SAT1001.GIF"},
        {"SAT1999.GIF", "SAT11000.GIF"},
        {"PICT000.PCX", "PICT001.PCX"},
    };
    for (const auto& c : cases) {
        set_config_name(station_config().image_file, c.before);
        EXPECT_EQ(next_image_name(), 0);
        EXPECT_EQ(config_name(station_config().image_file), c.after) << c.before;
    }
}

TEST(ImageNaming, NextWhereThreeDigitsDoNotWork) {
    const NextCase cases[] = {
        // would grow beyond 8 characters: the trailing digits count, taking room in front
        {"SAT11999.GIF", "SAT12000.GIF"},
        {"SAT99999.GIF", "SA100000.GIF"},
        {"S9999999.GIF", "10000000.GIF"},
        // the last three characters are not all digits
        {"SATXYZ.GIF", "SATXY001.GIF"},
        {"SATX.GIF", "SATX001.GIF"},
        {"SATXY5.GIF", "SATXY006.GIF"},
        {"AB.GIF", "AB001.GIF"},
        {"12.GIF", "013.GIF"},
        {".GIF", "001.GIF"},
    };
    for (const auto& c : cases) {
        set_config_name(station_config().image_file, c.before);
        EXPECT_EQ(next_image_name(), 0);
        EXPECT_EQ(config_name(station_config().image_file), c.after) << c.before;
    }
}

TEST(ImageNaming, NextStopsWhenNoDigitIsLeft) {
    set_config_name(station_config().image_file, "99999999.GIF");
    EXPECT_EQ(next_image_name(), -1);
    EXPECT_EQ(config_name(station_config().image_file), "99999999.GIF");
}

// Long series from starts that reach each rule: no name comes back, none grows beyond
// 8 name characters, the extension stays.
TEST(ImageNaming, SeriesNeverReturnsToAName) {
    for (const char* start : {"SAT000.GIF", "SAT99000.PCX", "SATXY5.TIF", "Z.BIN"}) {
        set_config_name(station_config().image_file, start);
        std::set<std::string> seen{start};
        for (int i = 0; i < 30000; ++i) {
            ASSERT_EQ(next_image_name(), 0) << start << " step " << i;
            std::string name = config_name(station_config().image_file);
            DosPathParts p = split_dos_path(name);
            ASSERT_LE(p.name.size(), 8u) << name;
            ASSERT_EQ(p.extension, std::string(start).substr(std::string(start).find('.')));
            ASSERT_TRUE(seen.insert(name).second) << start << " returns to " << name;
        }
    }
}

TEST(ImageNaming, NextKeepsAPathWithinTheField) {
    // The path already fills the field: the number takes room from the name instead.
    std::string dir = "C:\\" + std::string(49, 'D') + "\\";
    set_config_name(station_config().image_file, dir + "SAT999.GIF");  // 63 characters
    ASSERT_EQ(next_image_name(), 0);
    EXPECT_EQ(config_name(station_config().image_file), dir + "SA1000.GIF");
}

}  // namespace
