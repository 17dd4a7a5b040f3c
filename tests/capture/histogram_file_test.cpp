// The HistogramFile: its name, both writers byte by byte, and the reader.
#include "capture/histogram_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "pc/machine.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes untranslated. A file that can't be opened gives an empty vector, so
// callers check the size before they index.
std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Puts four bytes together lowest first, whatever the host's byte order. Each byte is widened
// before its shift, since a high byte shifted by 24 would not fit a signed int. There is no bounds
// check: off + 3 must lie inside b.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
           uint32_t(b[off + 3]) << 24;
}

TEST(HistogramFileName, ReplacesOrAddsTheExtension) {
    struct Case {
        const char* capture;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"SAT.DAT", ".HST", "SAT.HST"},
        {"C:\\PASSES\\N12.DAT", ".HST", "C:\\PASSES\\N12.HST"},
        {"PASS", ".HST", "PASS.HST"},
        {"SAT.DAT      ", ".HST", "SAT.HST"},  // a form-padded name
        {"C:\\V1.0\\PASS", ".HST", "C:\\V1.0\\PASS.HST"},
        {"D:N12.X", ".HST", "D:N12.HST"},
        {"STRK.DAT", ".hst", "STRK.hst"},
        {"dir/pass.dat", ".hst", "dir/pass.hst"},
    };
    // Only a dot in the last path component counts as an extension: C:\V1.0\PASS keeps its
    // directory whole and gains .HST at the end.
    for (const Case& c : cases)
        EXPECT_EQ(histogram_file_name(c.capture, c.extension), c.expected) << c.capture;
    EXPECT_EQ(histogram_file_name("SAT.DAT"), "SAT.HST");
}

class HistogramFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::boot_for_tests();
        // h_ has no initializer of its own, and the tests set only some bins, so the rest must
        // start at zero.
        memset(&h_, 0, sizeof h_);
    }
    std::string path(const char* name) { return (dir_ / name).string(); }
    support::TempDir temp_{"histogram"};
    // Declared after temp_ because members are initialized in declaration order and this one reads
    // temp_.path().
    const fs::path dir_ = temp_.path();
    Histogram h_;
};

TEST_F(HistogramFileTest, SkyvueZeroesTheEdgeBinsAndPeaksOverTheRest) {
    for (int v = 0; v < 256; ++v) h_.counts[v] = uint32_t(v * 3);
    // The three edge bins get counts above the ramp's, but bin 100 is set to 16909060, higher
    // still, so it is the expected peak.
    h_.counts[0] = 999999;
    h_.counts[1] = 888888;
    h_.counts[255] = 777777;
    h_.counts[100] = 0x01020304;
    ASSERT_EQ(write_histogram_skyvue(path("a.hst"), h_), 0);
    std::vector<uint8_t> b = read_all(dir_ / "a.hst");
    ASSERT_EQ(b.size(), 1028u);
    EXPECT_EQ(u32_at(b, 0), 0u);
    EXPECT_EQ(u32_at(b, 4), 0u);
    EXPECT_EQ(u32_at(b, 1020), 0u);
    EXPECT_EQ(u32_at(b, 4 * 2), 6u);
    // Bin 100 starts at byte 4 * 100 = 400, and its four bytes all differ, so a swapped order
    // would show.
    EXPECT_EQ(b[400], 0x04);  // little-endian, byte by byte
    EXPECT_EQ(b[403], 0x01);
    EXPECT_EQ(u32_at(b, 1024), 0x01020304u);
    EXPECT_EQ(h_.peak, 0x01020304u);
    EXPECT_EQ(h_.counts[0], 0u) << "the record itself follows the rule too";
}

TEST_F(HistogramFileTest, StreakKeepsEveryBinAndNamesThePeakValue) {
    struct Case {
        std::vector<std::pair<int, uint32_t>> counts;
        uint32_t peak;
        int32_t peak_bin;
    } cases[] = {
        {{}, 0, 0},                                 // nothing counted
        {{{0, 5}, {255, 9}, {7, 3}}, 9, 255},       // edge bins count
        {{{40, 12}, {30, 12}, {200, 11}}, 12, 30},  // a tie: the lowest value
        {{{1, 70000}, {2, 69999}}, 70000, 1},
    };
    for (const Case& c : cases) {
        // Clears the previous case's counts, which would otherwise compete for this case's peak.
        memset(&h_, 0, sizeof h_);
        for (auto [v, n] : c.counts) h_.counts[v] = n;
        ASSERT_EQ(write_histogram_streak(path("s.hst"), h_), 0);
        std::vector<uint8_t> b = read_all(dir_ / "s.hst");
        ASSERT_EQ(b.size(), 1032u);
        for (auto [v, n] : c.counts) EXPECT_EQ(u32_at(b, 4 * v), n);
        // The 256 four-byte counts fill bytes 0 to 1023, so the peak sits at 1024 and its bin at
        // 1028, for 1032 bytes in all.
        EXPECT_EQ(u32_at(b, 1024), c.peak);
        EXPECT_EQ(int32_t(u32_at(b, 1028)), c.peak_bin);
    }
}

TEST_F(HistogramFileTest, ReaderTakesTheFirst1028BytesAndAShortFileAsFarAsItGoes) {
    for (int v = 0; v < 256; ++v) h_.counts[v] = uint32_t(v + 1000);
    // Lifts bin 0 above the ramp's largest count, 255 + 1000 = 1255, so the peak read back must be
    // 50000.
    h_.counts[0] = 50000;
    ASSERT_EQ(write_histogram_streak(path("s.hst"), h_), 0);
    Histogram r;
    // The 0xAB fill marks whatever the reader leaves untouched.
    memset(&r, 0xAB, sizeof r);
    ASSERT_EQ(read_histogram_file(path("s.hst"), r), 0);
    EXPECT_EQ(0, memcmp(r.counts, h_.counts, sizeof r.counts));
    EXPECT_EQ(r.peak, 50000u);

    // 10 bytes are 4 + 4 + 2: the read still returns 0, and the half count is dropped, leaving all
    // of counts[2] at its fill.
    fs::resize_file(dir_ / "s.hst", 10);  // two whole counts and half a third
    memset(&r, 0xAB, sizeof r);
    ASSERT_EQ(read_histogram_file(path("s.hst"), r), 0);
    EXPECT_EQ(r.counts[0], 50000u);
    EXPECT_EQ(r.counts[1], 1001u);
    EXPECT_EQ(r.counts[2], 0xABABABABu);
    EXPECT_EQ(r.peak, 0xABABABABu);

    EXPECT_EQ(read_histogram_file(path("missing.hst"), r), -1);
}

TEST_F(HistogramFileTest, WritersReportAFileThatCannotBeCreated) {
    // The parent directories don't exist, so creating the file fails.
    std::string bad = (dir_ / "no" / "such" / "dir" / "x.hst").string();
    EXPECT_EQ(write_histogram_skyvue(bad, h_), -1);
    EXPECT_EQ(write_histogram_streak(bad, h_), -1);
}

}  // namespace
