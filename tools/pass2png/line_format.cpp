#include "pass2png/line_format.h"

#include <algorithm>
#include <cmath>

#include "dsp/apt.h"
#include "dsp/sync.h"

namespace pass2png {

const LineFormat& noaa_format() {
    static const LineFormat f = [] {
        LineFormat n{};
        n.format = Format::Noaa;
        n.units = apt::kWordsPerLine;
        // 4 low words, 7 cycles of two high and two low, 7 low.
        n.sync.assign(apt::noaa::kSpaceA - apt::noaa::kSyncA, 0.0f);
        for (int c = 0; c < 7; ++c) n.sync[size_t(4 + 4 * c)] = n.sync[size_t(5 + 4 * c)] = 1.0f;
        n.sync_from = apt::noaa::kSyncA;
        n.cycle = 4;
        n.black_from = 33;
        n.black_to = apt::noaa::kSpaceA;
        n.white_from = 4;
        n.white_to = 32;
        n.white_is_mean = true;
        n.level_end = apt::noaa::kSpaceA;
        n.black_level = 0;
        n.white_level = 255;
        n.picture = {{apt::noaa::kChannelA, apt::noaa::kTelemetryA},
                     {apt::noaa::kChannelB, apt::noaa::kTelemetryB}};
        return n;
    }();
    return f;
}

const LineFormat& meteor_format() {
    static const LineFormat f = [] {
        LineFormat m{};
        m.format = Format::Meteor;
        m.units = apt::kLineSamples;
        // From 20 samples before the first pulse: ten pulses of 8 bright, 4 dark.
        m.sync.assign(20 + 10 * 12, 0.0f);
        for (int p = 0; p < 10; ++p)
            std::fill_n(m.sync.begin() + 20 + 12 * p, 8, 1.0f);
        m.sync_from = 40;
        m.cycle = 12;
        m.black_from = 10;
        m.black_to = 56;
        m.white_from = 184;
        m.white_to = 196;
        m.white_is_mean = false;
        m.level_end = 200;
        m.black_level = 16;
        m.white_level = 240;
        m.picture = {{200, apt::kLineSamples}};
        return m;
    }();
    return f;
}

SyncTemplate sync_template(const LineFormat& f) {
    const double r = double(f.units) / apt::kLineSamples;  // units a sample
    SyncTemplate t;
    t.offset = std::round(f.sync_from / r);
    int n = int(std::floor(double(f.sync.size()) / r));
    if (f.format == Format::Noaa) {
        // The station's one sync A template.
        n = apt::kSyncASamples;
        for (int i = 0; i < n; ++i) t.taps.push_back(apt::sync_a_level(i));
    }
    // Otherwise each sample is the pattern's average over the sample's own span of units.
    for (int i = 0; i < n && f.format != Format::Noaa; ++i) {
        const double lo = (i - 0.5) * r, hi = (i + 0.5) * r;
        double sum = 0;
        for (int u = int(std::floor(lo)); u <= int(std::floor(hi)); ++u) {
            if (u < 0 || u >= int(f.sync.size())) continue;
            const double a = std::max(lo, double(u)), b = std::min(hi, double(u + 1));
            if (b > a) sum += f.sync[size_t(u)] * (b - a);
        }
        t.taps.push_back(float(sum / r));
    }
    double mean = 0;
    for (float v : t.taps) mean += v / n;
    double norm = 0;
    for (float& v : t.taps) {
        v = float(v - mean);
        norm += double(v) * v;
    }
    for (float& v : t.taps) v = float(v / std::sqrt(norm));
    for (size_t i = 0; i < t.taps.size(); ++i) {
        if (t.runs.empty() || t.taps[i] != t.runs.back().tap)
            t.runs.push_back({i, i + 1, t.taps[i]});
        else
            t.runs.back().end = i + 1;
    }
    return t;
}

}  // namespace pass2png
