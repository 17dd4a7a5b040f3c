/*
 * Checks how a picture file is turned into a histogram and what the operator's answer does with a
 * stored one. rebuild writes the data to SAT.DAT, opens the window that shows the progress, and
 * passes record as the callback, which copies the screen state into seen while the read is under
 * way. The counts are compared with expected_counts, a separate model of the sampling, and SAT.HST
 * is read back from disk. HistogramAnswerTest goes through load_or_build_histogram instead, with
 * the answer's keys queued before the call.
 */
#include "display/histogram_step.h"

#include <cstring>

#include "capture/histogram_file.h"
#include "core/station_config.h"
#include "display/curve_library.h"
#include "display/display_session.h"
#include "display_test_util.h"
#include "kit/kit.h"

namespace {
// The record skyvue passes to the display's screens.
DisplaySession session;
}  // namespace

namespace {

using dtest::attr_at;
using dtest::read_file;
using dtest::text_at;
using dtest::write_file;

// The histogram window's inside starts at screen row 10, column 24.
constexpr int kRow0 = 10, kCol0 = 24;

// The factor 7 is odd, so the values run through the full byte range, including the 0, 1 and 255
// that are not counted. The i / 4096 term shifts the sampled values by one from block to block, so
// reading one block twice would change the counts.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + i / 4096) % 256);
    return v;
}

// What the rebuild must count: every 16th byte of full blocks, every byte of the tail.
Histogram expected_counts(const std::vector<uint8_t>& data) {
    Histogram h{};
    // Rounds down to whole blocks: 10000 gives 8192 and leaves a tail of 1808 bytes.
    size_t full = data.size() / 4096 * 4096;
    auto count = [&](uint8_t v) {
        // Skipped values do not raise the peak either.
        if (v < 2 || v == 255) return;
        if (++h.counts[v] > h.peak) h.peak = h.counts[v];
    };
    for (size_t i = 0; i < full; i += 16) count(data[i]);
    for (size_t i = full; i < data.size(); ++i) count(data[i]);
    return h;
}

std::string bar_cells() {
    return text_at(kRow0, kCol0 + 9, 10);
}
// The number is 4 columns wide and follows the 15 characters of "Reading file - ", which start at
// window column 1.
std::string running_number() {
    return text_at(kRow0 + 3, kCol0 + 1 + 15, 4);
}

// Global because the callback is a plain function with no context of its own; SetUp empties it for
// each test.
std::vector<std::string> seen;
void record(int) {
    seen.push_back(running_number() + "|" + bar_cells());
}

class HistogramStepTest : public dtest::ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        bios_set_mode(3);
        kit::init();
        station_config() = default_station_config();
        set_config_name(station_config().display_file, "SAT.DAT");
        set_config_name(station_config().curve_file, "CURVE.DAT");
        // Filled with junk so that counts the rebuild did not clear would show in the comparisons.
        std::memset(&session.histogram, 0xCC, sizeof session.histogram);
        seen.clear();
    }
    // Runs the rebuild in the histogram window on `data` stored as SAT.DAT.
    int rebuild(const std::vector<uint8_t>& data) {
        write_file("SAT.DAT", data);
        FILE* f = dos_fopen("SAT.DAT", "rb");
        // The progress display is placed relative to the window, so the window has to be open
        // before the rebuild starts.
        kit::open_window(9, 23, 14, 53, kit::BorderSingle, 0x4F, 0x4F);
        int r = rebuild_histogram(session.histogram, f, "SAT.HST", record);
        EXPECT_EQ(ftell(f), 0);  // left at the start
        fclose(f);
        return r;
    }
};

const std::string kShade(1, static_cast<char>(178));
// The finished tenths are blank and the rest shaded, so the bar empties from the left as the read
// advances.
std::string cells(int blanks) {
    std::string s(blanks, ' ');
    for (int i = blanks; i < 10; ++i) s += kShade;
    return s;
}

TEST_F(HistogramStepTest, TenThousandBytesCountTwoSampledBlocksAndTheWholeTail) {
    const std::vector<uint8_t> data = pattern(10000);
    ASSERT_EQ(rebuild(data), 0);
    const Histogram want = expected_counts(data);
    EXPECT_EQ(std::memcmp(session.histogram.counts, want.counts, sizeof want.counts), 0);
    EXPECT_EQ(session.histogram.peak, want.peak);
    uint32_t total = 0;
    for (uint32_t c : session.histogram.counts) total += c;
    // The blocks give 480, as 32 of the 512 samples are 0 or 1, and the tail gives 1787 of its
    // 1808 bytes.
    EXPECT_GT(total, 512u + 1700u);  // 512 sampled plus most of the 1808-byte tail

    // 4 then 8 with the bar at 4 and 8 tenths, then the total and an empty bar.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "   4|" + cells(4));
    EXPECT_EQ(seen[1], "   8|" + cells(8));
    EXPECT_EQ(running_number(), "  10");
    EXPECT_EQ(text_at(kRow0 + 3, kCol0 + 1, 27), "Reading file -   10 kb read");
    EXPECT_EQ(bar_cells(), std::string(10, ' '));
    EXPECT_EQ(attr_at(kRow0, kCol0 + 9), 0x74);
    EXPECT_EQ(text_at(kRow0, kCol0 + 6, 18), "0%            100%");
    EXPECT_EQ(text_at(kRow0 + 1, kCol0 + 6, 16), "percent complete");
    EXPECT_EQ(text_at(kRow0 + 2, kCol0 + 3, 21), "Histogram Complete   ");

    const std::vector<uint8_t> file = read_file("SAT.HST");
    // 256 counts of 4 bytes each, followed by the 4-byte peak.
    ASSERT_EQ(file.size(), 1028u);
    EXPECT_EQ(std::memcmp(file.data(), session.histogram.counts, 1024), 0);
    EXPECT_EQ(std::memcmp(file.data() + 1024, &session.histogram.peak, 4), 0);
}

// With no tail the total is 480; counting the last block a second time as a tail would push it far
// above 512.
TEST_F(HistogramStepTest, ExactBlockMultipleCountsOnlyTheSampledBytes) {
    ASSERT_EQ(rebuild(pattern(8192)), 0);
    uint32_t total = 0;
    for (uint32_t c : session.histogram.counts) total += c;
    const Histogram want = expected_counts(pattern(8192));
    EXPECT_EQ(std::memcmp(session.histogram.counts, want.counts, sizeof want.counts), 0);
    EXPECT_LE(total, 512u);
    EXPECT_EQ(running_number(), "   8");
}

TEST_F(HistogramStepTest, ExtremeValuesAndEmptyFilesGiveZeroPeak) {
    std::vector<uint8_t> extremes(5000);
    for (size_t i = 0; i < extremes.size(); ++i) extremes[i] = "\x00\x01\xFF"[i % 3];
    for (const auto& data : {extremes, std::vector<uint8_t>{}}) {
        ASSERT_EQ(rebuild(data), 0);
        for (uint32_t c : session.histogram.counts) ASSERT_EQ(c, 0u);
        EXPECT_EQ(session.histogram.peak, 0u);
        // Even the empty picture file gets a SAT.HST of full size.
        EXPECT_EQ(read_file("SAT.HST").size(), 1028u);
    }
}

TEST_F(HistogramStepTest, ProgressBarCellsByTenths) {
    kit::open_window(9, 23, 14, 53, kit::BorderSingle, 0x4F, 0x4F);
    kit::set_window_cursor(3, 5);
    struct Case {
        int32_t done, total;
        int blanks;
    };
    // Tenths are rounded down, so 2000 of 3000 gives 6, and held at 10, so 13 of 10 does not run
    // past the bar.
    for (Case c : {Case{0, 10, 0}, Case{4, 10, 4}, Case{9, 10, 9}, Case{10, 10, 10},
                   Case{13, 10, 10}, Case{2000, 3000, 6}}) {
        draw_progress_bar(0, 9, c.done, c.total);
        EXPECT_EQ(bar_cells(), cells(c.blanks)) << c.done << "/" << c.total;
    }
    int row = 0, col = 0;
    // Drawing the bar has to leave the window cursor where the caller set it.
    kit::window_cursor(row, col);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(col, 5);
}

// The Y/N step: every path and its result.
class HistogramAnswerTest : public HistogramStepTest {
  protected:
    // The result is 1 when a histogram is in memory, 0 when the curve library was loaded in its
    // place and -1 when that load failed. On each path the picture file must be back at its start.
    int run(std::initializer_list<uint16_t> keys) {
        for (uint16_t k : keys) bios_push_key(k);
        FILE* f = dos_fopen("SAT.DAT", "rb");
        int r = load_or_build_histogram(session.histogram, f);
        EXPECT_EQ(ftell(f), 0);
        fclose(f);
        return r;
    }
    void SetUp() override {
        HistogramStepTest::SetUp();
        write_file("SAT.DAT", pattern(9000));
    }
};

TEST_F(HistogramAnswerTest, StreakFileLoadsWithItsPeakAsStored) {
    // Four bytes longer than the file a rebuild writes. The stored peak is taken unchanged,
    // although it comes from bin 0, which a rebuild would not count.
    std::vector<uint8_t> hst(1032, 0);
    hst[4 * 0] = 50;   // bin 0 as streak counts it
    hst[4 * 200] = 7;  // bin 200
    hst[1024] = 50;    // peak taken from bin 0
    hst[1028] = 0;     // peak_bin, ignored
    write_file("SAT.HST", hst);
    EXPECT_EQ(run({key::Enter}), 1);  // the preset "N" keeps the stored histogram
    EXPECT_EQ(session.histogram.counts[0], 50u);
    EXPECT_EQ(session.histogram.counts[200], 7u);
    EXPECT_EQ(session.histogram.peak, 50u);
    EXPECT_EQ(read_file("SAT.HST").size(), 1032u);  // not rewritten
}

TEST_F(HistogramAnswerTest, LowerCaseYRebuildsEscapeKeeps) {
    std::vector<uint8_t> hst(1028, 0);
    hst[4 * 9] = 3;
    hst[1024] = 3;
    write_file("SAT.HST", hst);
    EXPECT_EQ(run({key::Escape}), 1);
    EXPECT_EQ(session.histogram.counts[9], 3u);
    EXPECT_EQ(run({0x1579 /* y */, key::Enter}), 1);
    const Histogram want = expected_counts(pattern(9000));
    EXPECT_EQ(std::memcmp(session.histogram.counts, want.counts, sizeof want.counts), 0);
    EXPECT_EQ(read_file("SAT.HST").size(), 1028u);
}

TEST_F(HistogramAnswerTest, MissingFileDeclinedLoadsTheCurveLibrary) {
    EXPECT_EQ(run({key::Enter, key::Enter /* pop-up */}), -1);  // no CURVE.DAT
    EXPECT_FALSE(std::filesystem::exists("SAT.HST"));
    clear_curve_library();
    ASSERT_EQ(save_curve_set("CURVE.DAT"), 0);
    // The same answer as before now gives 0, because CURVE.DAT exists.
    EXPECT_EQ(run({key::Enter}), 0);
    // A blank typed over the preset is not taken as "N": the histogram is built and written.
    EXPECT_EQ(run({0x3920 /* blank over the preset */, key::Enter}), 1);
    EXPECT_TRUE(std::filesystem::exists("SAT.HST"));
}

TEST_F(HistogramAnswerTest, UnwritableHistogramFileIsReportedAndTheCountsUsed) {
    std::filesystem::create_directory("SAT.HST");  // nothing can be created under this name
    // A failed write does not end the step: once the pop-up is dismissed, the result is still 1.
    EXPECT_EQ(run({0x1559 /* Y */, key::Enter, key::Enter /* pop-up */}), 1);
    const Histogram want = expected_counts(pattern(9000));
    EXPECT_EQ(std::memcmp(session.histogram.counts, want.counts, sizeof want.counts), 0);
}

}  // namespace
