#include "display/curve_library.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "display_test_util.h"
#include "kit/kit.h"

namespace {

using dtest::read_file;
using dtest::write_file;

class CurveLibraryTest : public dtest::ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        kit::init();
        // Every curve and name different, so a swapped or shifted slot shows.
        for (int k = 0; k < kCurveCount; ++k) {
            // Seven is odd, so 256 neighbouring bytes of a curve all differ, and k * 31 gives each
            // of the ten curves its own start modulo 256.
            for (int b = 0; b < kCurveBytes; ++b)
                curve_library.curves[k].rgb[b] = static_cast<uint8_t>(k * 31 + b * 7);
            set_curve_name(k, "Curve " + std::to_string(k));
        }
        set_curve_name(9, "TwelveLetter");
    }
    // A pop-up waits for a key; one is queued for it.
    void expect_popup() { bios_push_key(key::Enter); }
};

TEST_F(CurveLibraryTest, SetWritesEveryFieldAtItsOffset) {
    ASSERT_EQ(save_curve_set("LIB.DAT"), 0);
    std::vector<uint8_t> f = read_file("LIB.DAT");
    ASSERT_EQ(f.size(), 7814u);
    EXPECT_EQ(std::memcmp(f.data(), "APT\0", 4), 0);
    // Curve 3, level 100, second of its three bytes: index 301 in the curve, so the value is 93 +
    // 2107 = 2200, stored as 152.
    EXPECT_EQ(f[4 + 768 * 3 + 3 * 100 + 1], static_cast<uint8_t>(3 * 31 + (300 + 1) * 7));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&f[7684 + 13 * 2])), "Curve 2");
    // Twelve characters fill the field and the NUL takes the thirteenth byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&f[7684 + 13 * 9]), 12), "TwelveLetter");
    EXPECT_EQ(f[7684 + 13 * 9 + 12], 0);
}

TEST_F(CurveLibraryTest, RoundTripsBetweenSetAndLibraryByteForByte) {
    ASSERT_EQ(save_curve_set("CURVE.DAT"), 0);
    const std::vector<uint8_t> written = read_file("CURVE.DAT");
    CurveLibrary before = curve_library;
    // Wiping the memory first means the comparison can succeed only if the load restores every
    // curve and name.
    std::memset(&curve_library, 0, sizeof curve_library);
    ASSERT_EQ(load_curve_library("CURVE.DAT"), 0);
    EXPECT_EQ(std::memcmp(&curve_library, &before, sizeof before), 0);
    ASSERT_EQ(save_curve_library("curve.dat"), 0);  // DOS names are case-blind
    EXPECT_EQ(read_file("CURVE.DAT"), written);
    std::memset(&curve_library, 0, sizeof curve_library);
    ASSERT_EQ(load_curve_set("CURVE.DAT"), 0);
    EXPECT_EQ(std::memcmp(&curve_library, &before, sizeof before), 0);
}

TEST_F(CurveLibraryTest, MagicWithBlankFourthByteIsRefusedByBoth) {
    ASSERT_EQ(save_curve_set("BAD.DAT"), 0);
    std::vector<uint8_t> f = read_file("BAD.DAT");
    f[3] = 0x20;
    write_file("BAD.DAT", f);
    CurveLibrary before = curve_library;
    // Curve 0 now differs from the one in the file, so a load that copied data before refusing the
    // magic would show in the comparison.
    std::memset(&curve_library.curves[0], 0xEE, sizeof curve_library.curves[0]);
    before = curve_library;
    EXPECT_EQ(load_curve_set("BAD.DAT"), -1);
    expect_popup();
    EXPECT_EQ(load_curve_library("BAD.DAT"), -1);
    EXPECT_EQ(std::memcmp(&curve_library, &before, sizeof before), 0);
}

TEST_F(CurveLibraryTest, ShortFileFillsOnlyWhatItCovers) {
    ASSERT_EQ(save_curve_set("FULL.DAT"), 0);
    std::vector<uint8_t> f = read_file("FULL.DAT");
    f.resize(4 + 768 + 100);  // curve 0 and 100 bytes of curve 1
    write_file("SHORT.DAT", f);
    for (uint8_t& b : f) b = 0;
    std::memset(&curve_library, 0x55, sizeof curve_library);
    ASSERT_EQ(load_curve_set("SHORT.DAT"), 0);
    // 767 * 7 = 5369 is stored as 249. In curve 1 the last byte covered is 99, and byte 100 keeps
    // the 0x55 fill, as do the names.
    EXPECT_EQ(curve_library.curves[0].rgb[767], static_cast<uint8_t>(767 * 7));
    EXPECT_EQ(curve_library.curves[1].rgb[99], static_cast<uint8_t>(31 + 99 * 7));
    EXPECT_EQ(curve_library.curves[1].rgb[100], 0x55);
    EXPECT_EQ(static_cast<uint8_t>(curve_library.names[0][0]), 0x55);
}

TEST_F(CurveLibraryTest, SkyvueSaveOverwritesInPlaceAndNeverCreates) {
    std::vector<uint8_t> old(8000, 0xAB);
    write_file("CURVE.DAT", old);
    ASSERT_EQ(save_curve_library("CURVE.DAT"), 0);
    std::vector<uint8_t> f = read_file("CURVE.DAT");
    ASSERT_EQ(f.size(), 8000u);  // the tail behind 7814 stays
    EXPECT_EQ(std::memcmp(f.data(), "APT\0", 4), 0);
    EXPECT_EQ(f[7813], 0);  // last byte of name 9
    EXPECT_EQ(f[7814], 0xAB);

    expect_popup();
    EXPECT_EQ(save_curve_library("NONE.DAT"), -1);
    expect_popup();
    EXPECT_EQ(load_curve_library("NONE.DAT"), -1);
    EXPECT_FALSE(std::filesystem::exists("NONE.DAT"));
    // No key is queued here, unlike for the two library calls above: the set loader reports a
    // missing file by its result alone.
    EXPECT_EQ(load_curve_set("NONE.DAT"), -1);
}

TEST_F(CurveLibraryTest, ClearedLibraryHasUnusedNamesAndBlackCurves) {
    clear_curve_library();
    for (int k = 0; k < kCurveCount; ++k) {
        EXPECT_EQ(curve_name(k), "----N/A-----");
        for (int b = 0; b < kCurveBytes; ++b) ASSERT_EQ(curve_library.curves[k].rgb[b], 0);
    }
}

}  // namespace

namespace {

// The codec alone, as the tools use it: what a file of each length is, and that a file
// cut short fills only what it covers (names only once every curve is there).
TEST(CurveCodec, TellsAWholeFileFromAShortOneAndFillsOnlyWhatItCovers) {
    CurveLibrary full{};
    for (int k = 0; k < kCurveCount; ++k) {
        for (int i = 0; i < kCurveBytes; ++i) full.curves[k].rgb[i] = uint8_t(k * 7 + i);
        std::snprintf(full.names[k], kCurveNameBytes, "Curve %d", k);
    }
    const std::vector<uint8_t> bytes = encode_curve_library(full);
    ASSERT_EQ(bytes.size(), size_t(kCurveLibraryFileBytes));
    struct Case {
        size_t n;
        CurveFile want;
        int whole_curves;  // curves that come through
        bool names;        // the names come through (the first of them, at least)
    };
    for (const Case& c : {Case{0, CurveFile::not_a_library, 0, false},
                          Case{3, CurveFile::not_a_library, 0, false},
                          Case{4, CurveFile::short_file, 0, false},
                          Case{4 + 768 * 3, CurveFile::short_file, 3, false},
                          Case{7684, CurveFile::short_file, 10, false},
                          Case{7684 + 13, CurveFile::short_file, 10, true},
                          Case{7814, CurveFile::whole, 10, true}}) {
        SCOPED_TRACE(c.n);
        CurveLibrary lib;
        std::memset(&lib, 0xAA, sizeof lib);
        EXPECT_EQ(decode_curve_library(bytes.data(), c.n, lib), c.want);
        for (int k = 0; k < kCurveCount; ++k) {
            const bool in = k < c.whole_curves;
            EXPECT_EQ(lib.curves[k].rgb[767], in ? full.curves[k].rgb[767] : 0xAA) << k;
        }
        EXPECT_EQ(curve_slot_name(lib, 0) == "Curve 0", c.names);
    }
    CurveLibrary back{};
    EXPECT_EQ(decode_curve_library(bytes.data(), bytes.size(), back), CurveFile::whole);
    EXPECT_EQ(encode_curve_library(back), bytes);
}

}  // namespace
