#include "dsp/sync.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/apt.h"

namespace apt {
namespace {

constexpr int kSyncLen = kSyncASamples;

struct SyncTemplate {
    float t[kSyncLen];
    double norm = 0;
    SyncTemplate() {
        double mean = 0;
        for (int i = 0; i < kSyncLen; ++i) {
            t[i] = sync_a_level(i);
            mean += t[i];
        }
        mean /= kSyncLen;
        for (float& v : t) {
            v -= static_cast<float>(mean);
            norm += v * v;
        }
    }
};

const SyncTemplate& sync_template() {
    static const SyncTemplate tmpl;
    return tmpl;
}

}  // namespace

// The template: low for the four words before the burst, then two words high and two low
// for each of its seven cycles, low again after them (words from the line's start).
float sync_a_level(int i) {
    const int w = static_cast<int>((i + 0.5) * kWordRate / static_cast<double>(kSampleRate));
    return (w >= 4 && w < 32 && ((w - 4) % 4) < 2) ? 1.0f : -1.0f;
}

double sync_a_score(const uint8_t* at) {
    const SyncTemplate& tmpl = sync_template();
    double s = 0, m = 0, e = 0;
    for (int i = 0; i < kSyncLen; ++i) m += at[i];
    m /= kSyncLen;
    for (int i = 0; i < kSyncLen; ++i) {
        double d = at[i] - m;
        s += tmpl.t[i] * d;
        e += d * d;
    }
    return e > 0 ? s / std::sqrt(e * tmpl.norm) : 0.0;
}

// The template takes two values only, on runs of samples: a window's correlation with it
// then follows from sums of the samples, by prefix sums, instead of a pass over the
// window per position.
namespace {
struct SyncRuns {
    double high = 0, low = 0;  // the template's two values
    int highs = 0;             // samples at the high value
    int start[kSyncLen], end[kSyncLen];
    int runs = 0;
    explicit SyncRuns(const SyncTemplate& tmpl) {
        for (int i = 0; i < kSyncLen; ++i) {
            if (tmpl.t[i] > 0) {
                high = tmpl.t[i];
                ++highs;
                if (runs == 0 || end[runs - 1] != i) start[runs++] = i;
                end[runs - 1] = i + 1;
            } else {
                low = tmpl.t[i];
            }
        }
    }
};

}  // namespace

// Every position is first scored in exact arithmetic from the window's sums (integers),
// which differs from sync_a_score's rounding by far less than kSlack; only the positions
// within kSlack of the best of those are then scored by sync_a_score. A position that is
// not can be neither the best nor above `floor`.
bool find_sync_a(const uint8_t* at, size_t n, double floor, size_t& offset, double& best) {
    const SyncTemplate& tmpl = sync_template();
    static const SyncRuns runs(tmpl);
    constexpr double kSlack = 1e-6;
    constexpr size_t kBlock = 512;
    int64_t sum[kBlock + kSyncLen], squares[kBlock + kSyncLen];
    std::vector<double> rough(n);
    double top = -2;
    for (size_t from = 0; from < n; from += kBlock) {
        const size_t count = std::min(kBlock, n - from);
        const uint8_t* p = at + from;
        sum[0] = squares[0] = 0;
        for (size_t i = 0; i + 1 < count + kSyncLen; ++i) {
            sum[i + 1] = sum[i] + p[i];
            squares[i + 1] = squares[i] + p[i] * p[i];
        }
        for (size_t j = 0; j < count; ++j) {
            const int64_t total = sum[j + kSyncLen] - sum[j];
            int64_t high = 0;
            for (int r = 0; r < runs.runs; ++r) high += sum[j + runs.end[r]] - sum[j + runs.start[r]];
            // Forty times the window's spread about its mean, and its correlation.
            const int64_t spread = kSyncLen * (squares[j + kSyncLen] - squares[j]) - total * total;
            double score = 0;
            if (spread > 0) {
                const double corr = runs.high * static_cast<double>(kSyncLen * high - total * runs.highs) +
                                    runs.low * static_cast<double>(kSyncLen * (total - high) -
                                                                   total * (kSyncLen - runs.highs));
                score = corr / std::sqrt(static_cast<double>(spread) * kSyncLen * tmpl.norm);
            }
            rough[from + j] = score;
            top = std::max(top, score);
        }
    }
    if (top <= floor - kSlack) return false;
    best = -1;
    bool found = false;
    for (size_t i = 0; i < n; ++i) {
        if (rough[i] < top - kSlack) continue;
        const double sc = sync_a_score(at + i);
        if (sc > best) {
            best = sc;
            offset = i;
            found = true;
        }
    }
    return found && best > floor;
}

}  // namespace apt
