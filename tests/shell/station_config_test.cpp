// The record's byte layout, the default record and the short/long file rules.
#include "core/station_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Reads a name straight from the encoded bytes, without config_name, so the check does not lean on
// the code under test. The length is capped at 64, the width of a name field: a field with no NUL
// in it gives 64 characters instead of running into the next one.
std::string name_at(const uint8_t* b, size_t offset) {
    return std::string(reinterpret_cast<const char*>(b + offset),
                       strnlen(reinterpret_cast<const char*>(b + offset), 64));
}

// Every field gets a value of its own, with both bytes distinct, so a swapped or shifted
// field shows.
StationConfig distinct_record() {
    // Starting from the defaults means a field left out of the list below would keep its default
    // value. A field added to the record needs its own line here, with byte values no other field
    // uses.
    StationConfig c = default_station_config();
    set_config_name(c.display_file, "D:\\PASS\\N15.DAT");
    c.export_format = 0x0102;
    set_config_name(c.image_file, "IMG123.TIF");
    set_config_name(c.curve_file, "COLOURS.DAT");
    c.display_pass = 0x0304;
    c.x_pixels = 0x0506;
    c.y_pixels = 0x0708;
    c.reserved_0c8 = 0x090A;
    c.reserved_0ca = 0x0B0C;
    c.reserved_0cc = 0x0D0E;
    c.ratio_x = 0x0F10;
    c.save_image = 0x1112;
    c.ratio_y = 0x1314;
    set_config_name(c.capture_file, "CAP.DAT");
    c.lines_per_minute = 0x1516;
    c.reserved_116 = 0x1718;
    c.max_lines = 0x191A;
    c.reserved_11a = 0x1B1C;
    c.real_time = 0x1D1E;
    c.capture_pass = 0x1F20;
    c.sync_type = 0x2122;
    c.vga_type = 0x2324;
    // The top bit is set on purpose: as a signed 16-bit value this is -292, so the round trip also
    // covers a negative word.
    c.interface_addr = static_cast<int16_t>(0xFEDC);
    c.data_rate = 0x2526;
    c.interface_type = 0x2728;
    set_config_name(c.quick_file, "Q.IMG");
    return c;
}

TEST(StationConfigRecord, EveryFieldAtItsOffsetLittleEndian) {
    uint8_t b[kStationConfigSize];
    // The fill can serve as a marker because no name or word in distinct_record contains the byte
    // 0xEE.
    std::memset(b, 0xEE, sizeof b);
    encode_station_config(distinct_record(), b);
    EXPECT_EQ(name_at(b, 0x000), "D:\\PASS\\N15.DAT");
    EXPECT_EQ(name_at(b, 0x042), "IMG123.TIF");
    EXPECT_EQ(name_at(b, 0x082), "COLOURS.DAT");
    EXPECT_EQ(name_at(b, 0x0D4), "CAP.DAT");
    EXPECT_EQ(name_at(b, 0x12A), "Q.IMG");
    const struct {
        size_t offset;
        uint16_t value;
    } words[] = {{0x040, 0x0102}, {0x0C2, 0x0304}, {0x0C4, 0x0506}, {0x0C6, 0x0708},
                 {0x0C8, 0x090A}, {0x0CA, 0x0B0C}, {0x0CC, 0x0D0E}, {0x0CE, 0x0F10},
                 {0x0D0, 0x1112}, {0x0D2, 0x1314}, {0x114, 0x1516}, {0x116, 0x1718},
                 {0x118, 0x191A}, {0x11A, 0x1B1C}, {0x11C, 0x1D1E}, {0x11E, 0x1F20},
                 {0x120, 0x2122}, {0x122, 0x2324}, {0x124, 0xFEDC}, {0x126, 0x2526},
                 {0x128, 0x2728}};
    // The low byte comes first: export_format 0x0102 must give 0x02 at 0x040 and 0x01 at 0x041.
    for (const auto& w : words) {
        EXPECT_EQ(b[w.offset], w.value & 0xFF) << std::hex << w.offset;
        EXPECT_EQ(b[w.offset + 1], w.value >> 8) << std::hex << w.offset;
    }
    // Every byte is covered by a field: none of the fill survives.
    for (size_t i = 0; i < sizeof b; ++i) EXPECT_NE(b[i], 0xEE) << i;

    // Decoding goes into a default record, which differs from the distinct one in every field. A
    // field the decoder skipped would keep its default and show up when the two encodings are
    // compared.
    StationConfig back = default_station_config();
    decode_station_config(b, sizeof b, back);
    uint8_t again[kStationConfigSize];
    encode_station_config(back, again);
    EXPECT_EQ(0, std::memcmp(b, again, sizeof b));
    EXPECT_EQ(back.interface_addr, static_cast<int16_t>(0xFEDC));
}

TEST(StationConfigRecord, DefaultRecordBytes) {
    uint8_t b[kStationConfigSize];
    encode_station_config(default_station_config(), b);
    // Starts as all zeros, so the words not listed below, such as export_format at 0x040, and the
    // tail of each name are checked to be zero as well. put_name copies no terminator and relies
    // on this.
    uint8_t expected[kStationConfigSize] = {};
    auto put_name = [&](size_t at, const char* s) { std::memcpy(expected + at, s, strlen(s)); };
    auto put_word = [&](size_t at, uint16_t v) {
        expected[at] = v & 0xFF;
        expected[at + 1] = v >> 8;
    };
    put_name(0x000, "SAT.DAT");
    put_name(0x042, "SAT.GIF");
    put_name(0x082, "CURVE.DAT");
    put_word(0x0C4, 4800);
    put_word(0x0C6, 1200);
    put_word(0x0CA, 288);
    put_word(0x0CE, 1);
    put_word(0x0D2, 1);
    put_name(0x0D4, "SAT.DAT");
    put_word(0x114, 120);
    put_word(0x116, 4800);
    put_word(0x118, 1400);
    put_word(0x11A, 2);
    put_word(0x11C, 1);
    put_word(0x124, 0x300);
    put_word(0x126, 4800);
    put_name(0x12A, "skyvue.img");
    for (size_t i = 0; i < sizeof b; ++i) EXPECT_EQ(b[i], expected[i]) << "offset " << i;
}

TEST(StationConfigRecord, ShortImageOverwritesOnlyItsLeadingBytes) {
    uint8_t b[kStationConfigSize];
    encode_station_config(distinct_record(), b);
    // 0x118 bytes end inside nothing but cut the record just before max_lines; 0x48 bytes
    // end in the middle of image_file.
    StationConfig c = default_station_config();
    // The last word that fits is reserved_116, at 0x116 and 0x117. From max_lines on, the defaults
    // must stay, although the buffer holds other values there.
    decode_station_config(b, 0x118, c);
    EXPECT_EQ(c.lines_per_minute, 0x1516);
    EXPECT_EQ(c.reserved_116, 0x1718);
    EXPECT_EQ(c.max_lines, 1400);
    EXPECT_EQ(c.vga_type, 0);
    EXPECT_EQ(config_name(c.quick_file), "skyvue.img");

    StationConfig d = default_station_config();
    // image_file starts at 0x042, so 0x047 bytes bring five of its characters: they replace
    // "SAT.G" of "SAT.GIF" and leave "IF".
    decode_station_config(b, 0x047, d);  // "IMG12" of the new name, then the old bytes
    EXPECT_EQ(d.export_format, 0x0102);
    EXPECT_EQ(std::string(d.image_file, 7), std::string("IMG12IF", 7));
    EXPECT_EQ(config_name(d.curve_file), "CURVE.DAT");

    StationConfig e = default_station_config();
    // The one byte is the "D" of "D:\PASS\N15.DAT", which lands on the "S" of "SAT.DAT".
    decode_station_config(b, 1, e);  // half a name byte: the rest untouched
    EXPECT_EQ(config_name(e.display_file), "DAT.DAT");
}

TEST(StationConfigRecord, NamesIgnoreTrailingBlanksAndStopAtNul) {
    StationConfig c = default_station_config();
    set_config_name(c.curve_file, "CURVE.DAT                            ");
    EXPECT_EQ(config_name(c.curve_file), "CURVE.DAT");
    // Copied as raw bytes, because a plain C string would end at the embedded NUL and never bring
    // "JUNK" into the field.
    std::memcpy(c.image_file, "A.GIF\0JUNK", 10);
    EXPECT_EQ(config_name(c.image_file), "A.GIF");
    // A full field without any NUL is read as its 64 characters, not beyond.
    std::memset(c.display_file, 'Q', sizeof c.display_file);
    EXPECT_EQ(config_name(c.display_file), std::string(64, 'Q'));
    // 80 characters are cut to 63 so that the last byte can hold the NUL. The field was full of
    // "Q" before, so the zero at index 63 must come from this call.
    set_config_name(c.display_file, std::string(80, 'Z'));
    EXPECT_EQ(config_name(c.display_file), std::string(63, 'Z'));
    EXPECT_EQ(c.display_file[63], 0);
}

// The comparison is exact, so a trimmed entry fails: "ASCENDING " carries a blank that brings it
// to the ten characters of "DESCENDING".
TEST(StationConfigRecord, NameTablesKeepTheirBlanks) {
    EXPECT_STREQ(VideoTypeTable[0], "PARADISE");
    EXPECT_STREQ(VideoTypeTable[1], "VIDEO 7");
    EXPECT_STREQ(VideoTypeTable[6], "TSENG-4(1024)");
    EXPECT_STREQ(InterfaceTypeTable[1], "A&M DESIGNS");
    EXPECT_STREQ(SyncTypeTable[0], "OTHER ");
    EXPECT_STREQ(SyncTypeTable[1], "NOAA ");
    EXPECT_STREQ(SyncTypeTable[2], "METEOR");
    EXPECT_STREQ(PassTypeTable[0], "DESCENDING");
    EXPECT_STREQ(PassTypeTable[1], "ASCENDING ");
}

}  // namespace
