#include <cstring>

#include "capture/histogram_file.h"
#include "display/curve_editor.h"
#include "display/curve_library.h"
#include "display_test_util.h"

namespace {
// The record skyvue passes to the display's screens.
DisplaySession session;
}  // namespace

namespace {

uint8_t table[256];

void fresh() {
    std::memset(table, 255, sizeof table);
}

TEST(InterpolatePoints, WorkedExampleOfTwoSegments) {
    fresh();
    table[0] = static_cast<uint8_t>(curve_level(127));
    table[100] = static_cast<uint8_t>(curve_level(87));
    table[255] = static_cast<uint8_t>(curve_level(47));
    ASSERT_EQ(table[100], 127);
    ASSERT_EQ(table[255], 254);
    interpolate_points(table);
    const int first[] = {0, 1, 2, 3, 5};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(table[i], first[i]) << i;
    EXPECT_EQ(table[99], 125);
    const int second[] = {127, 127, 128, 129};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table[100 + i], second[i]) << 100 + i;
    EXPECT_EQ(table[254], 251);
    EXPECT_EQ(table[255], 254);
}

TEST(InterpolatePoints, LevelsRightOfTheLastPointStayFull) {
    // The right button at once: only (0, 0) is fixed.
    fresh();
    table[0] = 0;
    interpolate_points(table);
    EXPECT_EQ(table[0], 0);
    for (int i = 1; i < 256; ++i) ASSERT_EQ(table[i], 255) << i;

    // Ending at x 350 + 200: a falling line, then nothing.
    fresh();
    table[0] = 200;
    table[200] = 100;
    interpolate_points(table);
    EXPECT_EQ(table[0], 200);
    EXPECT_EQ(table[100], 150);
    EXPECT_EQ(table[199], 100);  // step -50 lands exactly
    EXPECT_EQ(table[200], 100);
    for (int i = 201; i < 256; ++i) ASSERT_EQ(table[i], 255) << i;
}

TEST(CurveReadout, SlopeTextInHundredths) {
    struct Case {
        int16_t ax, ay, px, py;
        const char* text;
    };
    const Case cases[] = {
        {350, 127, 350, 127, "x=000  y=000 slope=  0.00 "},
        {350, 127, 450, 87, "x=100  y=050 slope=  1.27 "},
        {450, 87, 500, 107, "x=150  y=025 slope= -1.27 "},
        {450, 87, 605, 87, "x=255  y=050 slope=  0.00 "},
        {350, 87, 414, 97, "x=064  y=037 slope=  0.49 "},  // -0.49 loses its sign
        {350, 127, 351, 47, "x=001  y=100 slope=255.20 "},
    };
    for (const Case& c : cases) EXPECT_EQ(curve_readout(c.ax, c.ay, c.px, c.py), c.text);
}

TEST(OutputHistogram, PeakStartsAtOneAndIgnoresTheEnds) {
    session.histogram = Histogram{};
    for (int i = 0; i < 256; ++i)
        for (int b = 0; b < 3; ++b)
            curve_library.curves[4].rgb[3 * i + b] = static_cast<uint8_t>(i);
    uint32_t out[256];
    uint32_t peak = 0;
    output_histogram(session.histogram, 4, out, peak);
    EXPECT_EQ(peak, 1u);
    EXPECT_EQ(bar_height(out[100], peak), 0);

    session.histogram.counts[0] = 1000;  // ends are never the scale
    session.histogram.counts[30] = 40;
    session.histogram.counts[31] = 60;
    // A curve that merges 30 and 31 into 200 and sends the rest to 0.
    std::memset(curve_library.curves[4].rgb, 0, kCurveBytes);
    curve_library.curves[4].rgb[3 * 30] = 200;
    curve_library.curves[4].rgb[3 * 31] = 200;
    output_histogram(session.histogram, 4, out, peak);
    EXPECT_EQ(out[200], 100u);
    EXPECT_EQ(out[0], 1000u);
    EXPECT_EQ(peak, 100u);
    EXPECT_EQ(bar_height(out[200], peak), 80);
}

TEST(BarHeight, ZeroPeakAndHandEditedPeaks) {
    EXPECT_EQ(bar_height(500, 0), 0);  // a stored peak of 0 draws nothing
    EXPECT_EQ(bar_height(50, 100), 40);
    EXPECT_EQ(bar_height(300, 100), 80);                  // a count above the stored peak is cut
    EXPECT_EQ(bar_height(4000000000u, 4000000000u), 80);  // no 32-bit overflow
}

}  // namespace
