#include "dsp/telemetry.h"

#include <algorithm>
#include <cmath>

#include "dsp/apt.h"

namespace apt {
namespace {

constexpr int kEdge = 5;  // words left out at each end of a stretch: the steps between parts
constexpr int kWedges = 16;
// A frame reads as a grey scale when its wedges 1-9 correlate this well with one.
constexpr double kGreyScaleFit = 0.97;

double mean_words(const uint8_t* row, int first, int count) {
    double sum = 0;
    for (int k = first + kEdge; k < first + count - kEdge; ++k) sum += row[k];
    return sum / (count - 2 * kEdge);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double correlation(const double* a, const double* b, int n) {
    double ma = 0, mb = 0;
    for (int i = 0; i < n; ++i) ma += a[i] / n, mb += b[i] / n;
    double ab = 0, aa = 0, bb = 0;
    for (int i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Wedges 1-8 in eighths, wedge 9 zero.
constexpr double kGreyScale[9] = {1, 2, 3, 4, 5, 6, 7, 8, 0};

}  // namespace

double Telemetry::count(double level) const {
    // Both columns carry the same grey scale; their mean is steadier than either.
    double at[9];
    for (int n = 0; n < 9; ++n) at[n] = (wedge[0][n] + wedge[1][n]) / 2;
    // Below wedge 1: towards the zero wedge; above wedge 8: on the last step's slope.
    double lo = at[8], hi = at[0], lo_count = 0, hi_count = 128;
    if (level > at[0]) {
        int n = 0;
        while (n < 6 && level > at[n + 1]) ++n;
        lo = at[n], hi = at[n + 1], lo_count = 128.0 * (n + 1), hi_count = 128.0 * (n + 2);
    }
    if (hi == lo) return lo_count;
    return lo_count + (level - lo) * (hi_count - lo_count) / (hi - lo);
}

void Telemetry::prt_counts(double out[4]) const {
    for (int i = 0; i < 4; ++i) out[i] = count((wedge[0][9 + i] + wedge[1][9 + i]) / 2);
}

double ideal_level(double count) {
    if (count <= 128) return count * 31.0 / 128.0;
    return 31.0 + (count - 128.0) / 4.0;
}

Telemetry read_telemetry(const uint8_t* rows, int height) {
    using namespace noaa;
    Telemetry t;
    if (height < kFrameLines) {
        t.problem = "telemetry: the pass is too short for one frame (" + std::to_string(height) +
                    " of 128 lines)";
        return t;
    }
    // Each line's level in the middle of both telemetry columns.
    std::vector<double> a(static_cast<size_t>(height)), b(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rows + size_t(y) * kWordsPerLine;
        a[size_t(y)] = mean_words(row, kTelemetryA, kSyncB - kTelemetryA);
        b[size_t(y)] = mean_words(row, kTelemetryB, kWordsPerLine - kTelemetryB);
    }
    // A wedge's level in one frame: the middle six of its eight lines, so a frame placed a
    // line off still reads each wedge whole.
    auto wedge_lines = [](const std::vector<double>& v, int start, int n, int margin) {
        double sum = 0;
        for (int y = start + n * kWedgeLines + margin; y < start + (n + 1) * kWedgeLines - margin; ++y)
            sum += v[size_t(y)];
        return sum / (kWedgeLines - 2 * margin);
    };
    auto wedge_at = [&](const std::vector<double>& v, int start, int n) { return wedge_lines(v, start, n, 1); };
    // The frame's place: where wedges 1-9, averaged over every whole frame, look most like
    // the grey scale, all eight lines of each wedge counted so the place is exact.
    double best = -2;
    for (int p = 0; p < kFrameLines; ++p) {
        double w[9] = {};
        int frames = 0;
        for (int start = p; start + kFrameLines <= height; start += kFrameLines, ++frames)
            for (int n = 0; n < 9; ++n) w[n] += wedge_lines(a, start, n, 0) + wedge_lines(b, start, n, 0);
        if (frames == 0) continue;
        const double fit = correlation(w, kGreyScale, 9);
        if (fit > best) best = fit, t.phase = p;
    }
    // Every whole frame read; a frame that does not look like one (a fade, a burst of
    // noise) is left out of the average.
    std::vector<double> sum(2 * kWedges, 0.0);
    for (int start = t.phase; start + kFrameLines <= height; start += kFrameLines) {
        double w[2][kWedges];
        for (int n = 0; n < kWedges; ++n) w[0][n] = wedge_at(a, start, n), w[1][n] = wedge_at(b, start, n);
        double grey[9];
        for (int n = 0; n < 9; ++n) grey[n] = (w[0][n] + w[1][n]) / 2;
        if (correlation(grey, kGreyScale, 9) < kGreyScaleFit) continue;
        ++t.frames;
        for (int n = 0; n < kWedges; ++n) sum[size_t(n)] += w[0][n], sum[size_t(kWedges + n)] += w[1][n];
    }
    if (t.frames == 0) {
        t.problem = "telemetry: no frame of the " + std::to_string(height / kFrameLines) +
                    " in the pass reads as a grey scale (too noisy)";
        return t;
    }
    for (int n = 0; n < kWedges; ++n) {
        t.wedge[0][n] = sum[size_t(n)] / t.frames;
        t.wedge[1][n] = sum[size_t(kWedges + n)] / t.frames;
    }
    // Sense: a grey scale rising from the zero wedge through wedges 1-8.
    for (int side = 0; side < 2; ++side) {
        bool rising = t.wedge[side][8] < t.wedge[side][0];
        for (int n = 0; n + 1 < 8; ++n) rising = rising && t.wedge[side][n] < t.wedge[side][n + 1];
        if (!rising) {
            t.problem = std::string("telemetry: wedges 1-8 beside channel ") + (side ? "B" : "A") +
                        " do not rise from the zero wedge (too noisy)";
            return t;
        }
    }
    // The channel: the step of the grey scale nearest wedge 16 (wedges 1-6 name 1, 2, 3A,
    // 4, 5, 3B).
    for (int side = 0; side < 2; ++side) {
        double nearest = 1e9;
        for (int n = 0; n < 6; ++n) {
            const double d = std::abs(t.wedge[side][15] - t.wedge[side][n]);
            if (d < nearest) nearest = d, t.channel[side] = AvhrrChannel(n + 1);
        }
    }
    for (int side = 0; side < 2; ++side) {
        std::vector<double> lines(static_cast<size_t>(height));
        const int first = side ? kSpaceB : kSpaceA;
        for (int y = 0; y < height; ++y)
            lines[size_t(y)] = mean_words(rows + size_t(y) * kWordsPerLine, first, kChannelA - kSpaceA);
        t.space[side] = median(std::move(lines));
    }
    t.ok = true;
    return t;
}

}  // namespace apt
