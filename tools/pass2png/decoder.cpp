#include "pass2png/decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "pass2png/line_format.h"
#include "pass2png/workers.h"

namespace pass2png {
namespace {

constexpr int kNominal = 2400;  // samples a line at 4800 a second, two lines a second
// How far a line may start from one line after its candidate on the line before and
// still count as the next sync: a recorder's clock up to 5000 ppm off.
constexpr int kLinkSlack = 12;
// A candidate (the best place of its 2400 samples) counts towards a run when it fits at
// least this well; noise's best places do too, but rarely three a line apart.
constexpr float kCandidateFloor = 0.3f;
constexpr int kRunBlocks = 3;       // candidates a line apart that make a run
constexpr double kPlainFold = 0.45;  // a fold of eight lines this good needs no other period
constexpr int kTrackReach = 3;      // samples either side of where a followed sync is due
// How far the pace may move from the pass's measured line period while it is followed:
// Doppler and a drifting recorder stay well inside it, noise on the syncs cannot walk it off.
constexpr double kPaceSlack = 1.5;
// A followed sync counts as found when it fits this well where it is due: noise does at
// the best of the few places looked at on a few lines in a hundred.
constexpr float kFoundFloor = 0.42f;
constexpr int kRelockAfter = 4;     // lines missed before a run elsewhere is taken
constexpr int kSmoothLines = 12;    // lines either side in the fit of a line's start
constexpr int kLevelLines = 128;    // lines either side whose levels are a line's, at most
// A line is in the pass when its sync fits at least this well on average over the lines
// around it: noise gives about 0.2 at the best of the places looked at, a pass at noise
// 0.7 about 0.5.
constexpr float kPassFit = 0.32f;
// From there the pass reaches out over the lines next to it while the average stays above
// this, nearer the noise's: a pass rising out of the noise is kept from its first lines.
constexpr float kPassEdgeFit = 0.26f;
constexpr int kPassAround = 4;      // lines either side in that average
constexpr int kPassGap = 32;        // lines without it that still leave one pass
constexpr int kPassLines = 8;       // fewer lines in the pass than this: no pass
constexpr float kNoiseFit = 0.2f;   // what noise gives, on average, at the best place looked at
constexpr float kPlainPass = 0.6f;  // a pass's mean fit that leaves no doubt of its format
// The least sum of a pass's fits above kNoiseFit, unless its syncs are plain (kPlainPass):
// a faint stretch must be long, forty lines at a fit of 0.4.
constexpr float kPassEvidence = 8.0f;
constexpr int kMargin = 5;          // lines kept before and after the pass

struct Candidate {
    int64_t at = 0;
    float score = -1;
};

// Normalised correlation of the template with x[0..len) at each of n places. The template
// is a few runs of equal taps, so each place costs a subtraction of running sums a run.
// The template's dot products at places [0, n) from the running sums `sum`, four places at
// a time in a vector of their own: each lane adds the runs in the same order as one place
// alone would, so the figures are the same to the last bit, with AVX or without.
using Places = double __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void run_dots(const SyncTemplate::Run* runs, size_t count,
                                            const double* sum, size_t n, double* dot) {
    size_t p = 0;
    for (; p + 4 <= n; p += 4) {
        Places d = {0, 0, 0, 0}, e, b;
        for (size_t r = 0; r < count; ++r) {
            std::memcpy(&e, sum + p + runs[r].end, sizeof e);
            std::memcpy(&b, sum + p + runs[r].begin, sizeof b);
            d += runs[r].tap * (e - b);
        }
        std::memcpy(dot + p, &d, sizeof d);
    }
    for (; p < n; ++p) {
        double d = 0;
        for (size_t r = 0; r < count; ++r) d += runs[r].tap * (sum[p + runs[r].end] - sum[p + runs[r].begin]);
        dot[p] = d;
    }
}

void run_dots_plain(const SyncTemplate::Run* runs, size_t count, const double* sum, size_t n,
                    double* dot) {
    run_dots(runs, count, sum, n, dot);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx")]] void run_dots_avx(const SyncTemplate::Run* runs, size_t count,
                                         const double* sum, size_t n, double* dot) {
    run_dots(runs, count, sum, n, dot);
}
const bool have_avx = __builtin_cpu_supports("avx");
#else
constexpr auto run_dots_avx = run_dots_plain;
constexpr bool have_avx = false;
#endif

void correlate(const SyncTemplate& t, const float* x, size_t n, float* out) {
    const size_t len = t.taps.size();
    // A thread's own for the few places of a followed line; a search over many lines has
    // its own, so no thread keeps that much once it is done.
    static thread_local std::vector<double> near_sums, near_squares, near_dots;
    std::vector<double> wide_sums, wide_squares, wide_dots;
    const bool wide = n > 4 * size_t(kNominal);
    std::vector<double>& sums = wide ? wide_sums : near_sums;
    std::vector<double>& squares = wide ? wide_squares : near_squares;
    std::vector<double>& dots = wide ? wide_dots : near_dots;
    sums.resize(n + len + 1);
    squares.resize(n + len + 1);
    dots.resize(n);
    double* sum = sums.data();
    double* sq = squares.data();
    sum[0] = sq[0] = 0;
    for (size_t i = 0; i < n + len; ++i) {
        sum[i + 1] = sum[i] + x[i];
        sq[i + 1] = sq[i] + double(x[i]) * x[i];
    }
    (have_avx ? run_dots_avx : run_dots_plain)(t.runs.data(), t.runs.size(), sum, n, dots.data());
    for (size_t p = 0; p < n; ++p) {
        const double total = sum[p + len] - sum[p];
        const double var = sq[p + len] - sq[p] - total * total / double(len);
        out[p] = var > 1e-12 ? float(dots[p] / std::sqrt(var)) : 0.0f;
    }
}

// The start of the line whose sync lies near `due` (a line's start), to a fraction of a
// sample, and how well the sync fits there. A best place at the edge of the reach is a
// flank of a peak beyond it, not the sync: `peak` says whether it is one.
double best_near(const Envelope& env, const SyncTemplate& t, double line_due, int reach,
                 float& fit, bool* peak = nullptr) {
    const double due = line_due + t.offset;
    const int64_t centre = std::llround(due);
    const int64_t lo = centre - reach - 1;
    const size_t n = size_t(2 * reach + 3);
    std::vector<float> x(n + t.taps.size() + 1), score(n);
    env.read(lo, x.size(), x.data());
    correlate(t, x.data(), n, score.data());
    // Only within reach of `due`; the extra places either side are for the parabola.
    size_t best = 1;
    for (size_t i = 1; i + 1 < n; ++i)
        if (score[i] > score[best]) best = i;
    const double a = score[best - 1], b = score[best], c = score[best + 1];
    fit = score[best];
    if (peak) *peak = a < b && c <= b;
    const double curve = a - 2 * b + c;
    const double shift = curve < 0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0;
    return double(lo + int64_t(best)) + shift - t.offset;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The windowed-sinc interpolator: 2 * Half taps, its cut-off at half the sample rate (the
// detector has already cut the band at 2200 Hz; a lower cut-off here only softens the
// finest detail), tabulated at 256 phases of a sample, each phase summing to one.
template <int Half>
class Interpolator {
  public:
    static constexpr int kHalf = Half;
    static constexpr int kPhases = 256;
    explicit Interpolator(double beta) {  // beta: the Kaiser window's
        constexpr double kCutoff = 0.5;  // cycles a sample: 2400 Hz
        auto bessel0 = [](double x) {
            double sum = 1, term = 1;
            for (int k = 1; k < 30; ++k) {
                term *= (x / (2 * k)) * (x / (2 * k));
                sum += term;
            }
            return sum;
        };
        const double norm = bessel0(beta);
        for (int p = 0; p <= kPhases; ++p) {
            const double frac = double(p) / kPhases;
            double total = 0;
            for (int k = 0; k < 2 * kHalf; ++k) {
                const double d = double(k - kHalf + 1) - frac;  // tap's distance from the point
                const double r = d / kHalf;
                const double w = std::abs(r) < 1 ? bessel0(beta * std::sqrt(1 - r * r)) / norm : 0;
                const double s = d == 0 ? 2 * kCutoff
                                        : std::sin(2 * M_PI * kCutoff * d) / (M_PI * d);
                taps_[size_t(p)][size_t(k)] = float(s * w);
                total += s * w;
            }
            for (float& v : taps_[size_t(p)]) v = float(v / total);
        }
    }
    // The signal at `t` (samples from x[0]); x must hold kHalf samples either side.
    float at(const float* x, double t) const {
        const double i = std::floor(t);
        // t - i is in [0, 1): rounding by adding a half, as lround would, at a fraction of its cost.
        const auto& h = taps_[size_t((t - i) * kPhases + 0.5)];
        const float* s = x + int64_t(i) - kHalf + 1;
        float v = 0;
        for (int k = 0; k < 2 * kHalf; ++k) v += h[size_t(k)] * s[k];
        return v;
    }
    // The same in vectors of four taps, summed in a different order: within a few
    // units in the last place of at(), for the picture's words, where that is far below a
    // grey level; the sync's fits and levels keep at()'s order.
    float at_in_lanes(const float* x, double t) const {
        using Lanes = float __attribute__((vector_size(16)));
        const double i = std::floor(t);
        const float* h = taps_[size_t((t - i) * kPhases + 0.5)].data();
        const float* s = x + int64_t(i) - kHalf + 1;
        Lanes sum[4] = {};
        for (int j = 0; j < 2 * kHalf / 4; ++j) {
            Lanes a, b;
            std::memcpy(&a, h + 4 * j, sizeof a);
            std::memcpy(&b, s + 4 * j, sizeof b);
            sum[j % 4] += a * b;
        }
        const Lanes v = (sum[0] + sum[1]) + (sum[2] + sum[3]);
        return (v[0] + v[1]) + (v[2] + v[3]);
    }

  private:
    std::array<std::array<float, 2 * kHalf>, kPhases + 1> taps_{};
};

// For the syncs' fits and the levels: 16 taps, each fit cheap, as the search for a
// line's start asks for many.
using SyncInterpolator = Interpolator<8>;
const SyncInterpolator& interpolator() {
    static const SyncInterpolator i(6.0);
    return i;
}
// For the picture's words: 32 taps under a gentler window. With 16 the response already
// fell off below the word grid's highest frequency (2080 Hz), softer than a peer's on a
// clean pass; 32 keep it up to there.
using WordInterpolator = Interpolator<16>;
const WordInterpolator& word_interpolator() {
    static const WordInterpolator i(5.0);
    return i;
}

// Reads the line from `start` on, `len` samples of it, and re-grids `units` of it.
// With `in_lanes`, through the words' interpolator, in lanes (for the picture's words).
void regrid(const Envelope& env, double start, double len, int units, int from_unit,
            int to_unit, std::vector<float>& buf, float* out, bool in_lanes = false) {
    if (to_unit <= from_unit) return;
    const int half = in_lanes ? WordInterpolator::kHalf : SyncInterpolator::kHalf;
    const int64_t base = int64_t(std::floor(start)) - half - 1;
    const double step = len / units;
    auto at = [&](int u) { return start - double(base) + (u + 0.5) * step; };
    // Only the samples within the interpolator's reach of the units asked for are read (a
    // sync's few units need a few dozen of the line's samples). Taking a whole number off a
    // point that is not smaller than it is exact, so each unit is the same as from the whole line.
    const int64_t skip = std::max<int64_t>(0, int64_t(std::floor(at(from_unit))) - half);
    buf.resize(size_t(int64_t(std::floor(at(to_unit - 1))) - skip + half + 2));
    env.read(base + skip, buf.size(), buf.data());
    if (in_lanes) {
        const WordInterpolator& interp = word_interpolator();
        for (int u = from_unit; u < to_unit; ++u)
            out[u - from_unit] = interp.at_in_lanes(buf.data(), at(u) - double(skip));
    } else {
        const SyncInterpolator& interp = interpolator();
        for (int u = from_unit; u < to_unit; ++u)
            out[u - from_unit] = interp.at(buf.data(), at(u) - double(skip));
    }
}

struct Followed {
    double start;
    bool found;
    float fit;
    int segment;  // lines of one segment were followed without a jump
    bool peak;    // the fit is a peak's, not a flank's
};

// Follows the sync line by line from `from` (a found sync), `dir` +1 forwards or -1
// backwards, until the lines leave the recording. A line whose sync is not where it is
// due keeps the pace of the lines before; after a few such lines a run of candidates
// elsewhere on the line is taken instead (a recorder's gap, a restart).
void follow(const Envelope& env, const SyncTemplate& t, const std::vector<Candidate>& cand,
            const std::vector<int>& run_of, double from, double period, int dir,
            int& segment, std::vector<Followed>& out) {
    const double nominal_period = period;
    double at = from;
    int missed = 0;
    const double end = double(env.size());
    for (;;) {
        const double due = at + dir * period;
        if (due >= end || due + period <= 0) return;
        float fit = 0;
        bool peak = false;
        const double seen = best_near(env, t, due, kTrackReach, fit, &peak);
        bool found = peak && fit >= kFoundFloor;
        if (found) {
            // A second-order loop: the pace takes a small part of each error.
            period = std::clamp(period + 0.02 * dir * (seen - due), nominal_period - kPaceSlack,
                                nominal_period + kPaceSlack);
            at = seen;
            missed = 0;
        } else {
            at = due;
            ++missed;
        }
        if (missed >= kRelockAfter) {
            const int64_t b = int64_t(std::floor((at + period / 2) / kNominal));
            for (int64_t k : {b, b - 1, b + 1}) {
                if (k < 0 || k >= int64_t(cand.size()) || run_of[size_t(k)] < kRunBlocks) continue;
                const double c = double(cand[size_t(k)].at);
                if (std::abs(c - at) > kTrackReach && std::abs(c - at) < period / 2) {
                    at = best_near(env, t, c, 1, fit);
                    found = true;
                    missed = 0;
                    ++segment;
                    break;
                }
            }
        }
        out.push_back({at, found, fit, segment, peak || found});
    }
}

// How well a line's sync, re-gridded from `start` as its row will be, matches the sync's
// own units (a correlation).
double grid_fit(const Envelope& env, const LineFormat& f, double start, double len,
                std::vector<float>& buf, std::vector<float>& units) {
    const int from = f.sync_from, n = int(f.sync.size());
    units.resize(size_t(n));
    regrid(env, start, len, f.units, from, from + n, buf, units.data());
    double mu = 0, mp = 0;
    for (int j = 0; j < n; ++j) mu += units[size_t(j)] / n, mp += f.sync[size_t(j)] / n;
    double up = 0, uu = 0, pp = 0;
    for (int j = 0; j < n; ++j) {
        const double u = units[size_t(j)] - mu, q = f.sync[size_t(j)] - mp;
        up += u * q;
        uu += u * u;
        pp += q * q;
    }
    return uu > 0 ? up / std::sqrt(uu * pp) : 0.0;
}

// A found line's start to a small fraction of a sample: where grid_fit is best (golden-
// section search over a sample either side). Being the row's own grid, it leaves no
// half-sample between the sync's place and the words drawn from it.
double refine_start(const Envelope& env, const LineFormat& f, double start, double len,
                    std::vector<float>& buf, std::vector<float>& units) {
    auto fit = [&](double s) { return grid_fit(env, f, s, len, buf, units); };
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = start - 1, b = start + 1;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = fit(c), fd = fit(d);
    while (b - a > 0.01) {
        if (fc > fd) {
            b = d, d = c, fd = fc;
            c = b - g * (b - a), fc = fit(c);
        } else {
            a = c, c = d, fc = fd;
            d = a + g * (b - a), fd = fit(d);
        }
    }
    return (a + b) / 2;
}

// A sync of many like cycles fits almost as well a cycle early or late, and under heavy
// noise a followed line may slip there and stay. Each line may be moved by whole cycles
// (none, one or two either way); the moves are chosen together, by dynamic programming
// (Viterbi) over the lines, to fit best in sum while lines a cycle out of step with the
// line before cost kSlipCost each: a true slip is undone where the fits say so over many
// lines, and noise on one line moves nothing. The fits are judged on the re-gridded words
// (grid_fit), which take in the sync's low words after its cycles as well: a cycle off
// does not fit them.
void undo_slips(const Envelope& env, const SyncTemplate& t, const LineFormat& format,
                double period, std::vector<Followed>& lines) {
    constexpr int kShifts = 2, kStates = 2 * kShifts + 1;
    constexpr double kSlipCost = 0.5;
    const double cycle = format.cycle * kNominal / double(format.units);
    const size_t n = lines.size();
    if (n == 0) return;
    std::vector<std::array<double, kStates>> at(n), score(n);
    std::vector<std::array<float, kStates>> fit(n), judged(n);
    std::vector<std::array<bool, kStates>> peak(n);
    std::vector<std::array<int, kStates>> from(n);
    // Each line's places on its own, on the workers.
    parallel_for(n, [&](size_t k) {
        thread_local std::vector<float> buf, units;
        for (int s = 0; s < kStates; ++s) {
            float f = 0;
            bool p = false;
            at[k][size_t(s)] = best_near(env, t, lines[k].start + (s - kShifts) * cycle, 1, f, &p);
            fit[k][size_t(s)] = f;
            peak[k][size_t(s)] = p;
            judged[k][size_t(s)] = float(grid_fit(env, format, at[k][size_t(s)], period, buf, units));
        }
    });
    for (int s = 0; s < kStates; ++s) score[0][size_t(s)] = judged[0][size_t(s)];
    for (size_t k = 1; k < n; ++k)
        for (int s = 0; s < kStates; ++s) {
            double best = -1e300;
            for (int r = 0; r < kStates; ++r) {
                const double step = at[k][size_t(s)] - at[k - 1][size_t(r)] - period;
                const double v = score[k - 1][size_t(r)] - kSlipCost * std::round(std::abs(step) / cycle);
                if (v > best) best = v, from[k][size_t(s)] = r;
            }
            score[k][size_t(s)] = best + judged[k][size_t(s)];
        }
    int s = int(std::max_element(score[n - 1].begin(), score[n - 1].end()) - score[n - 1].begin());
    for (size_t k = n; k-- > 0;) {
        if (s != kShifts) {
            lines[k].start = at[k][size_t(s)];
            lines[k].fit = fit[k][size_t(s)];
            lines[k].peak = peak[k][size_t(s)];
            lines[k].found = peak[k][size_t(s)] && lines[k].fit >= kFoundFloor;
        }
        if (k > 0) s = from[k][size_t(s)];
    }
}

// Where something steady in the band (a tone, hum) weighs on every sync alike, a pass's
// syncs all fit less well than kFoundFloor asks, and none would count as found. So the
// floor is taken down to three quarters of what the pass's own lines fit, though never
// below what noise reaches on one line in ten.
void relax_found(std::vector<Followed>& lines) {
    std::vector<double> fits;
    const size_t n = lines.size();
    for (size_t k = 0; k < n; ++k) {
        const size_t lo = k > size_t(kPassAround) ? k - kPassAround : 0;
        const size_t hi = std::min(n, k + kPassAround + 1);
        double sum = 0;
        for (size_t j = lo; j < hi; ++j) sum += lines[j].fit;
        if (sum / double(hi - lo) >= kPassFit) fits.push_back(lines[k].fit);
    }
    if (fits.empty()) return;
    const float floor = std::clamp(float(0.75 * median(fits)), kCandidateFloor, kFoundFloor);
    for (Followed& l : lines) l.found = l.found || (l.peak && l.fit >= floor);
}

// Line starts fitted over their neighbours' found syncs (a straight line by least squares
// within a segment), so the noise on one sync does not shift its line.
void smooth_starts(std::vector<Followed>& lines) {
    std::vector<double> fitted(lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        const size_t lo = k > size_t(kSmoothLines) ? k - kSmoothLines : 0;
        const size_t hi = std::min(lines.size() - 1, k + kSmoothLines);
        for (size_t j = lo; j <= hi; ++j) {
            if (!lines[j].found || lines[j].segment != lines[k].segment) continue;
            const double x = double(j) - double(k), y = lines[j].start - lines[k].start;
            n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        const double det = n * sxx - sx * sx;
        fitted[k] = n >= 4 && det > 0 ? lines[k].start + (sy * sxx - sx * sxy) / det
                                      : lines[k].start;
    }
    for (size_t k = 0; k < lines.size(); ++k) lines[k].start = fitted[k];
}

double mean(const float* v, int from, int to) {
    double s = 0;
    for (int i = from; i < to; ++i) s += v[i];
    return s / (to - from);
}

// Black and white of every line, from what each found line's sync says of them, fitted
// over the found lines around it (up to a frame or so either side): steady under the
// telemetry wedges and the scene, and row after row, yet following a fade.
//
// A sync's plain stretches (black after it, its cycles half white) say it directly, but
// from few samples. Its projection on the sync's shape uses every sample of it: the swing
// from black to white, once scaled by what the detector's filter leaves of the shape; that
// scale and the black the projection implies are taken from the plain stretches over the
// whole pass, where their noise averages out.
void measure_levels(const Envelope& env, const LineFormat& f, PassTrack& track) {
    const size_t n = track.lines.size();
    const int from = f.sync_from, len = int(f.sync.size());
    double mp = 0, pnorm = 0;
    for (float v : f.sync) mp += v / len;
    for (float v : f.sync) pnorm += (v - mp) * v;
    std::vector<double> slow_black, slow_white, swing, means, fast_black;  // per found line
    std::vector<double> steps;  // the sync's change from a found line to the next, squared
    std::vector<float> previous;
    size_t previous_k = n;
    std::vector<size_t> at;
    // The found lines' first units re-gridded on the workers, a batch of lines at a time,
    // each line on its own.
    constexpr size_t kBatch = 1024;
    const size_t stride = size_t(f.level_end);
    std::vector<float> batch_units(kBatch * stride), units(stride);
    for (size_t k = 0; k + 1 < n; ++k) {
        if (k % kBatch == 0)
            parallel_for(std::min(kBatch, n - 1 - k), [&, k0 = k](size_t i) {
                const size_t j = k0 + i;
                if (!track.lines[j].sync) return;
                thread_local std::vector<float> buf;
                const double span = track.lines[j + 1].start - track.lines[j].start;
                regrid(env, track.lines[j].start, span, f.units, 0, f.level_end, buf,
                       batch_units.data() + i * stride);
            });
        if (!track.lines[k].sync) continue;
        std::copy_n(batch_units.begin() + long(k % kBatch * stride), stride, units.begin());
        const double b = mean(units.data(), f.black_from, f.black_to);
        double w = mean(units.data(), f.white_from, f.white_to);
        if (f.white_is_mean) w = 2 * w - b;  // a stretch as often high as low
        double proj = 0, mx = 0;
        for (int j = 0; j < len; ++j) {
            proj += (f.sync[size_t(j)] - mp) * units[size_t(from + j)];
            mx += units[size_t(from + j)] / len;
        }
        slow_black.push_back(b);
        slow_white.push_back(w);
        swing.push_back(proj / pnorm);
        means.push_back(mx);
        at.push_back(k);
        // The sync is the same on every line: what changes from one to the next is noise.
        if (previous_k + 1 == k) {
            double d = 0;
            for (int j = 0; j < len; ++j) {
                const double e = units[size_t(from + j)] - previous[size_t(from + j)];
                d += e * e / len;
            }
            steps.push_back(d / 2);
        }
        previous = units;
        previous_k = k;
    }
    track.black.assign(n, 0.0f);
    track.white.assign(n, 1.0f);
    if (at.empty()) return;
    std::vector<double> ratio, bias;
    for (size_t i = 0; i < at.size(); ++i)
        if (slow_white[i] - slow_black[i] > 1e-9) ratio.push_back(swing[i] / (slow_white[i] - slow_black[i]));
    const double r = ratio.empty() ? 1.0 : median(ratio);
    for (size_t i = 0; i < at.size(); ++i) {
        swing[i] /= r;
        fast_black.push_back(means[i] - swing[i] * mp);
        bias.push_back(slow_black[i] - fast_black[i]);
    }
    const double beta = median(bias);
    // The noise in the format's levels: the detector's quadrature where the recording gave
    // one (noise alone), else what changes in the sync from line to line (noise, and any
    // small misplacement of a line). Over the found lines, by the median, so a burst of
    // interference does not stand for the pass.
    const double whole_swing = median(swing);
    const double to_levels = whole_swing > 0 ? (f.white_level - f.black_level) / whole_swing : 0;
    const std::vector<float>& quad = env.quadrature_power();
    std::vector<double> powers;
    for (size_t k : at) {
        const int64_t b = int64_t(std::floor(track.lines[k].start / kNominal + 0.5));
        if (b >= 0 && b < int64_t(quad.size())) powers.push_back(quad[size_t(b)]);
    }
    if (!powers.empty())
        track.noise = std::sqrt(median(powers)) * to_levels;
    else  // the median's square over 0.455 is the mean's, for Gaussian noise
        track.noise = steps.empty() ? 0.0 : std::sqrt(median(steps) / 0.455) * to_levels;
    // Each line's black and swing from a straight fit, by least squares, of the found lines'
    // within a window around it: as wide as the levels' noise asks and their changes allow.
    // The widths are tried from the narrowest up, and a wider fit is taken while it agrees
    // with every narrower one within what their noise and a small part of the swing leave
    // (Lepski's rule): a steady pass gets the widest (a frame or two, so neither the wedges
    // nor the noise show row to row), a fade or a rise out of the noise the narrowest that
    // its noise allows, and a straight fit follows a ramp without lagging behind it.
    const size_t m = at.size();
    std::vector<double> fb(m), sw(m);
    for (size_t i = 0; i < m; ++i) fb[i] = fast_black[i] + beta, sw[i] = swing[i];
    // The noise of one line's black and swing, from their changes from a found line to the next.
    auto spread_of = [&](const std::vector<double>& v) {
        std::vector<double> d;
        for (size_t i = 0; i + 1 < m; ++i) d.push_back(std::abs(v[i + 1] - v[i]));
        return d.empty() ? 0.0 : median(d) / (0.6745 * std::sqrt(2.0));
    };
    // Never taken for less than a two-hundredth of the swing: where the lines are alike
    // to the last bit (samples a program wrote) their small differences of place are not noise.
    const double least = 0.005 * std::abs(median(sw));
    const double sigma_b = std::max(spread_of(fb), least), sigma_s = std::max(spread_of(sw), least);
    // A stray line (a burst of interference that left its sync looking like one) is left
    // out: one whose swing is more than twice, or less than half, both its neighbours'.
    // A fade of 10 dB over two seconds changes it by a quarter from one line to the next.
    std::vector<bool> stray(m, false);
    for (size_t i = 1; i + 1 < m; ++i) {
        const double lo = std::min(sw[i - 1], sw[i + 1]), hi = std::max(sw[i - 1], sw[i + 1]);
        stray[i] = sw[i] > 2 * hi || sw[i] < 0.5 * lo;
    }
    // Sums over the found lines (not stray) before rank i: 1, x, x^2, y, xy for both levels.
    struct Sums {
        double n = 0, x = 0, xx = 0, b = 0, xb = 0, s = 0, xs = 0;
    };
    std::vector<Sums> before(m + 1);
    for (size_t i = 0; i < m; ++i) {
        Sums t = before[i];
        if (!stray[i]) {
            const double x = double(at[i]);
            t.n += 1, t.x += x, t.xx += x * x, t.b += fb[i], t.xb += x * fb[i], t.s += sw[i],
                t.xs += x * sw[i];
        }
        before[i + 1] = t;
    }
    struct Level {
        double black, swing, se_b, se_s;
    };
    constexpr double kAgree = 4;          // standard errors two fits may differ by
    constexpr double kLevelFloor = 0.02;  // of the swing (5 levels at white): changes smaller are not followed
    // The straight fit at line k over the found lines within w of it; false with too few.
    auto fit_at = [&](size_t k, size_t w, Level& out) {
        const size_t lo = size_t(std::lower_bound(at.begin(), at.end(), k > w ? k - w : 0) - at.begin());
        const size_t hi = size_t(std::upper_bound(at.begin(), at.end(), k + w) - at.begin());
        const Sums& a = before[lo];
        const Sums& z = before[hi];
        const double n = z.n - a.n;
        if (n < 1) return false;
        // Around k, so that the fit's value at k is its intercept.
        const double kk = double(k);
        const double sx = (z.x - a.x) - kk * n;
        const double sxx = (z.xx - a.xx) - 2 * kk * (z.x - a.x) + kk * kk * n;
        const double sb = z.b - a.b, ss = z.s - a.s;
        const double sxb = (z.xb - a.xb) - kk * sb, sxs = (z.xs - a.xs) - kk * ss;
        const double det = n * sxx - sx * sx;
        // A slope only where the lines show one (a ramp, not the noise or the wedges), and
        // can: not too few or too close together.
        bool slope = n >= 3 && det > 1e-9 * n * n && sxx > 2 * n;
        if (slope) {
            const double e = std::sqrt(n / det);  // the slope's error a unit of noise
            const double db = (n * sxb - sx * sb) / det, ds = (n * sxs - sx * ss) / det;
            // ... and one that moves the levels over the window by more than the least
            // change followed.
            const double reach = std::sqrt(sxx / n), floor = kLevelFloor * std::abs(ss / n);
            slope = (std::abs(ds) > kAgree * sigma_s * e && std::abs(ds) * reach > floor) ||
                    (std::abs(db) > kAgree * sigma_b * e && std::abs(db) * reach > floor);
        }
        out.black = slope ? (sb * sxx - sx * sxb) / det : sb / n;
        out.swing = slope ? (ss * sxx - sx * sxs) / det : ss / n;
        const double gain = slope ? std::sqrt(sxx / det) : std::sqrt(1 / n);  // the value's error a unit of noise
        out.se_b = sigma_b * gain;
        out.se_s = sigma_s * gain;
        return true;
    };
    constexpr size_t kWidths[] = {0, 1, 2, 4, 8, 16, 32, 64, size_t(kLevelLines)};
    Level whole{0, 1, 0, 0};
    fit_at(at[m / 2], n, whole);
    // Each line's on the workers, a line on its own.
    parallel_for(n, [&](size_t k) {
        thread_local std::vector<Level> taken;  // a worker's own
        taken.clear();
        Level best = whole, l;
        for (size_t w : kWidths) {
            if (!fit_at(k, w, l)) continue;
            bool agrees = true;
            for (const Level& t : taken) {
                const double floor = kLevelFloor * std::abs(t.swing);
                agrees = agrees && std::abs(l.swing - t.swing) <= kAgree * t.se_s + floor &&
                         std::abs(l.black - t.black) <= kAgree * t.se_b + floor;
            }
            if (!agrees) break;
            taken.push_back(l);
            best = l;
        }
        // A fit running on past the pass's first or last found lines may overshoot, even
        // below nothing; no swing is taken for less than a fiftieth of the pass's.
        track.black[k] = float(best.black);
        track.white[k] = float(best.black + std::max(best.swing, 0.02 * whole.swing));
    });
}

struct Anchor {
    double at = 0;       // a line's start
    double period = kNominal;
    double score = -1;   // the sync's fit there, averaged over the lines folded
};

// Where the pass's sync is plainest: the recording's sync scores, a few lines at a time,
// folded onto one line at each of the periods a recorder's clock may give, so that the
// sync adds up where noise does not. Under heavy noise one line's best place is as often
// noise as the sync; eight lines' is the sync.
// Also gives the best place of each 2400 samples, `cand`, for picking the sync up again.
Anchor find_anchor(const Envelope& env, const SyncTemplate& t, std::vector<Candidate>& cand,
                   bool every_period) {
    constexpr int kFold = 8;
    const size_t len = t.taps.size();
    const size_t span = size_t(kFold) * (kNominal + kLinkSlack) + 2;
    const size_t groups = (env.size() + size_t(kFold * kNominal) - 1) / size_t(kFold * kNominal);
    // Each group of lines on its own (on the workers), its candidates and its best in
    // their own place; then taken in order, as one pass over the groups would.
    std::vector<std::vector<Candidate>> group_cand(groups);
    std::vector<Anchor> group_best(groups);
    parallel_for(groups, [&](size_t gi) {
        const int64_t g = int64_t(gi);
        std::vector<float> x(span + len + 1), score(span), pooled(span), folded(kNominal);
        Anchor& best = group_best[gi];
        const int64_t base = g * kFold * kNominal;
        env.read(base, x.size(), x.data());
        correlate(t, x.data(), span, score.data());
        for (int64_t b = 0; b < kFold && (base + b * kNominal) < int64_t(env.size()); ++b) {
            const auto top = std::max_element(score.begin() + b * kNominal,
                                              score.begin() + (b + 1) * kNominal);
            group_cand[gi].push_back({base + (top - score.begin()) - std::llround(t.offset), *top});
        }
        // A place's best within a sample either side, so a fold at a period a little off
        // still adds the peak up.
        for (size_t i = 0; i < span; ++i)
            pooled[i] = std::max(score[i], std::max(score[i ? i - 1 : i], score[i + 1 < span ? i + 1 : i]));
        for (int d = every_period ? -kLinkSlack : 0; d <= (every_period ? kLinkSlack : 0); ++d) {
            std::fill(folded.begin(), folded.end(), 0.0f);
            for (int k = 0; k < kFold; ++k) {
                const size_t from = size_t(k * (kNominal + d) + kLinkSlack);
                for (int p = 0; p < kNominal; ++p) folded[size_t(p)] += pooled[from + size_t(p)];
            }
            const auto top = std::max_element(folded.begin(), folded.end());
            const double avg = *top / kFold;
            if (avg > best.score) {
                best.score = avg;
                best.period = kNominal + d;
                best.at = double(base + kLinkSlack + (top - folded.begin())) - t.offset;
            }
        }
    });
    Anchor best;
    for (size_t gi = 0; gi < groups; ++gi) {
        cand.insert(cand.end(), group_cand[gi].begin(), group_cand[gi].end());
        if (group_best[gi].score > best.score) best = group_best[gi];
    }
    return best;
}

bool find_in(const Envelope& env, const LineFormat& f, bool keep_all, PassTrack& track) {
    const SyncTemplate t = sync_template(f);
    std::vector<Candidate> cand;
    // At the nominal period first; a recorder's clock far enough off smears the fold, and
    // the periods around it are tried only then.
    Anchor anchor = find_anchor(env, t, cand, false);
    if (anchor.score < kPlainFold) {
        cand.clear();
        anchor = find_anchor(env, t, cand, true);
    }
    const size_t blocks = cand.size();
    // Runs of candidates a line apart.
    std::vector<bool> link(blocks, false);
    for (size_t b = 0; b + 1 < blocks; ++b)
        link[b] = cand[b].score >= kCandidateFloor && cand[b + 1].score >= kCandidateFloor &&
                  std::abs(cand[b + 1].at - cand[b].at - kNominal) <= kLinkSlack;
    std::vector<int> run_of(blocks, 1);
    for (size_t b = 0; b < blocks;) {
        size_t e = b;
        while (e + 1 < blocks && link[e]) ++e;
        for (size_t k = b; k <= e; ++k) run_of[k] = int(e - b + 1);
        b = e + 1;
    }
    if (anchor.score < 0) return false;
    track.period = anchor.period;

    float fit = 0;
    const double start = best_near(env, t, anchor.at, 2, fit);
    int segment = 0;
    std::vector<Followed> back, ahead;
    follow(env, t, cand, run_of, start, track.period, -1, segment, back);
    ++segment;
    follow(env, t, cand, run_of, start, track.period, +1, segment, ahead);
    std::vector<Followed> lines(back.rbegin(), back.rend());
    lines.push_back({start, true, fit, 1, true});
    // The anchor's own line belongs to both directions' first segment.
    for (Followed& l : lines)
        if (l.segment == 0) l.segment = 1;
    lines.insert(lines.end(), ahead.begin(), ahead.end());
    undo_slips(env, t, f, track.period, lines);
    relax_found(lines);
    parallel_for(lines.size(), [&](size_t k) {
        thread_local std::vector<float> buf, units;
        if (lines[k].found) lines[k].start = refine_start(env, f, lines[k].start, track.period, buf, units);
    });
    smooth_starts(lines);

    // The line the recording starts in is line 0.
    long first_number = 0;
    while (first_number < long(lines.size()) &&
           lines[size_t(first_number)].start + track.period <= 0)
        ++first_number;
    lines.erase(lines.begin(), lines.begin() + first_number);
    track.lines.clear();
    for (size_t k = 0; k < lines.size(); ++k) {
        track.lines.push_back({long(k), lines[k].start, lines[k].found, lines[k].fit});
        track.sync_lines += lines[k].found;
    }
    // One more start past the end, so every line has its length; not a line itself.
    const double tail = track.lines.back().start + track.period;
    track.lines.push_back({long(lines.size()), tail, false});
    measure_levels(env, f, track);
    track.lines.pop_back();
    track.black.pop_back();
    track.white.pop_back();

    const size_t n = track.lines.size();
    std::vector<double> fit_before(n + 1, 0);  // fits of the lines before line k, summed
    std::vector<int> found_before(n + 1, 0);
    for (size_t k = 0; k < n; ++k) {
        fit_before[k + 1] = fit_before[k] + track.lines[k].fit;
        found_before[k + 1] = found_before[k] + track.lines[k].sync;
    }
    auto found_in = [&](size_t lo, size_t hi) {  // [lo, hi)
        return found_before[std::min(hi, n)] - found_before[std::min(lo, n)];
    };
    auto around = [&](size_t k) {
        const size_t lo = k > size_t(kPassAround) ? k - kPassAround : 0;
        const size_t hi = std::min(n, k + kPassAround + 1);
        return (fit_before[hi] - fit_before[lo]) / double(hi - lo);
    };
    // The pass: the stretch of such lines (gaps of a fade or a drop-out bridged) whose fits
    // add up to most above noise. Noise alone makes a short stretch now and then in a long
    // recording; it is left out with the rest of the noise.
    size_t first = n, last = 0, count = 0;
    {
        double best = 0, sum = 0;
        size_t run_first = 0, run_last = 0, run_count = 0, gap = 0;
        bool open = false;
        for (size_t k = 0; k <= n; ++k) {
            const bool in = k < n && around(k) >= kPassFit;
            if (in) {
                if (!open) run_first = k, sum = 0, run_count = 0, open = true;
                run_last = k;
                ++run_count;
                gap = 0;
            } else if (open && (++gap > size_t(kPassGap) || k == n)) {
                open = false;
                if (sum > best) best = sum, first = run_first, last = run_last, count = run_count;
            }
            if (open && k < n) sum += track.lines[k].fit - kNoiseFit;
        }
    }
    while (count > 0 && first > 0 && around(first - 1) >= kPassEdgeFit) --first;
    while (count > 0 && last + 1 < n && around(last + 1) >= kPassEdgeFit) ++last;
    if (count < size_t(kPassLines)) {
        track.reason = "no pass: the line sync is plain on " + std::to_string(count) + " of " +
                       std::to_string(n) + " lines (" + std::to_string(track.sync_lines) +
                       " found alone); a pass has " + std::to_string(kPassLines) + " or more";
        return false;
    }
    // Enough of it to be a pass: its lines' fits above what noise gives, summed. A short
    // stretch must be plain, a faint one long; noise in its best stretch stays far below.
    double evidence = 0;
    for (size_t k = first; k <= last; ++k) evidence += track.lines[k].fit - kNoiseFit;
    track.mean_fit = kNoiseFit + evidence / double(last - first + 1);
    if (evidence < kPassEvidence && track.mean_fit < kPlainPass) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "too faint: its line sync over %zu lines adds up to %.1f above noise, "
                      "a pass's to %.0f or more",
                      last - first + 1, evidence, double(kPassEvidence));
        track.reason = text;
        return false;
    }
    if (keep_all) {
        first = 0;
        last = n - 1;
    } else {
        first = first > size_t(kMargin) ? first - kMargin : 0;
        last = std::min(n - 1, last + kMargin);
    }
    track.first = first;
    track.last = last;
    track.pass_sync_lines = found_in(first, last + 1);
    track.format = f.format;
    track.found = true;
    return true;
}

// The blur in vectors of neighbouring words, each lane summed in the same order as a word
// alone: the same figures to the last bit, whatever the machine.
constexpr int kBlurLanes = 4;
using BlurLanes = float __attribute__((vector_size(4 * kBlurLanes)));

inline BlurLanes load_lanes(const float* p) {
    BlurLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

PassTrack find_pass(const Envelope& env, bool keep_all) {
    PassTrack noaa;
    // A plain NOAA pass is one; a METEOR line's pulses may pass for a faint sync A, so
    // then the better fitting of the two is taken.
    if (find_in(env, noaa_format(), keep_all, noaa) && noaa.mean_fit >= kPlainPass) return noaa;
    PassTrack meteor;
    if (find_in(env, meteor_format(), keep_all, meteor) &&
        (!noaa.found || meteor.mean_fit > noaa.mean_fit))
        return meteor;
    if (noaa.found) return noaa;
    const long lines = long(env.size() / kNominal);
    if (noaa.reason.empty())
        noaa.reason = "no APT line sync in its " + std::to_string(lines) + " lines";
    return noaa;
}

Layout layout_of(const PassTrack& track, bool raw) {
    if (track.format == Format::Meteor) return {Format::Meteor, meteor_format().units};
    return {Format::Noaa, raw ? kNominal : noaa_format().units};
}

// How far the picture is smoothed for its noise (in levels): not at all when it is clean,
// so the finest detail stays; more as the noise grows, where the scene's own detail is
// lost under it anyway and the smoothing brings out what is left.
double smoothing_for(double noise) {
    // Capped at a gentle blur: a real scene has detail finer than the synthetic one, whose
    // likeness to its truth would go on rising with any amount of smoothing.
    // From a grain of about 8 levels on, at least a blur that takes a twentieth from each
    // neighbour (sigma 0.4 words): the detector's band reaches the word grid's highest
    // frequency, where the noise is as strong as anywhere and the scene holds least, and
    // such a blur takes much of that noise and next to nothing of a word's contrast.
    const double least = 0.4 * std::clamp((noise - 6) / 4, 0.0, 1.0);
    return std::max(least, std::clamp((noise - 12) / 30, 0.0, 1.5));
}

void draw_rows(const Envelope& env, const PassTrack& track, const Layout& layout, bool reverse,
               const RowSink& sink) {
    if (!track.found) return;
    const LineFormat& f = track.format == Format::Meteor ? meteor_format() : noaa_format();
    const double sigma = layout.smooth ? smoothing_for(track.noise) : 0.0;
    const int reach = sigma > 0 ? int(std::ceil(3 * sigma)) : 0;
    std::vector<float> kernel;
    for (int d = -reach; d <= reach; ++d) kernel.push_back(float(std::exp(-0.5 * d * d / (sigma * sigma + 1e-12))));
    const float ksum = std::accumulate(kernel.begin(), kernel.end(), 0.0f);
    for (float& v : kernel) v /= ksum;
    // The picture's stretches of the line, in this layout's units.
    std::vector<std::pair<int, int>> picture;
    for (const auto& [a, b] : f.picture)
        picture.push_back({a * layout.units / f.units, b * layout.units / f.units});

    auto levelled = [&](size_t k, std::vector<float>& row) {
        thread_local std::vector<float> buf, copy;
        row.resize(size_t(layout.units));
        const RowInfo& line = track.lines[k];
        const double len = k + 1 < track.lines.size() ? track.lines[k + 1].start - line.start
                                                      : track.period;
        regrid(env, line.start, len, layout.units, 0, layout.units, buf, row.data(), true);
        // The line's levels: its sync's black and white to the levels the format sends,
        // going over to the next line's along the row, as a fade goes on within a line.
        const size_t next = k + 1 < track.lines.size() ? k + 1 : k;
        const double black = track.black[k], white = track.white[k];
        const double d_black = (track.black[next] - black) / layout.units;
        const double d_white = (track.white[next] - white) / layout.units;
        for (int u = 0; u < layout.units; ++u) {
            const double b = black + u * d_black, w = white + u * d_white;
            const double gain = w - b > 1e-9 ? (f.white_level - f.black_level) / (w - b) : 0.0;
            row[size_t(u)] = float(f.black_level + (row[size_t(u)] - b) * gain);
        }
        if (reach == 0) return;
        copy.assign(row.begin(), row.end());
        const float* c = copy.data();
        const float* w = kernel.data() + reach;  // w[d], d = -reach..reach
        for (const auto& stretch : picture) {
            // Plain names, not a structured binding: a lambda may not capture one in clang 14.
            const int a = stretch.first, b = stretch.second;
            // Near the stretch's ends the edge word stands for those beyond it; between them
            // no index needs clamping (the same sums, in the same order).
            auto edge = [&](int x) {
                float v = 0;
                for (int d = -reach; d <= reach; ++d) v += w[d] * c[std::clamp(x + d, a, b - 1)];
                row[size_t(x)] = v;
            };
            const int inner_from = std::min(b, a + reach), inner_to = std::max(inner_from, b - reach);
            for (int x = a; x < inner_from; ++x) edge(x);
            int x = inner_from;
            for (; x + kBlurLanes <= inner_to; x += kBlurLanes) {
                BlurLanes v = {};
                for (int d = -reach; d <= reach; ++d) v += w[d] * load_lanes(c + x + d);
                std::memcpy(&row[size_t(x)], &v, sizeof v);
            }
            for (; x < inner_to; ++x) {
                float v = 0;
                for (int d = -reach; d <= reach; ++d) v += w[d] * c[x + d];
                row[size_t(x)] = v;
            }
            for (int x = inner_to; x < b; ++x) edge(x);
        }
    };
    // Rows of lines the recording holds whole: a line it starts or ends inside is black
    // where it was not recorded, and lends its neighbours nothing.
    long whole_first = long(track.first), whole_last = long(track.last);
    while (whole_first < whole_last && track.lines[size_t(whole_first)].start < 0) ++whole_first;
    while (whole_last > whole_first &&
           track.lines[size_t(whole_last)].start + track.period > double(env.size()))
        --whole_last;
    // The rows a batch of rows needs (itself and `reach` either side) levelled on the
    // workers, each on its own; then blurred across and handed to the sink in order. A
    // batch at a time, so memory stays bounded however long the pass.
    constexpr size_t kBatch = 256;
    std::vector<std::vector<float>> rows;
    std::vector<float> out(size_t(layout.units));
    const size_t count = track.last - track.first + 1;
    for (size_t i0 = 0; i0 < count; i0 += kBatch) {
        const size_t i1 = std::min(count, i0 + kBatch);
        const size_t k_a = reverse ? track.last - (i1 - 1) : track.first + i0;
        const size_t k_b = reverse ? track.last - i0 : track.first + (i1 - 1);
        const size_t lo = size_t(std::max(long(track.first), long(k_a) - reach));
        const size_t hi = size_t(std::min(long(track.last), long(k_b) + reach));
        rows.resize(hi - lo + 1);
        parallel_for(rows.size(), [&](size_t j) { levelled(lo + j, rows[j]); });
        auto row_at = [&](size_t k) -> const std::vector<float>& { return rows[k - lo]; };
        for (size_t i = i0; i < i1; ++i) {
            const size_t k = reverse ? track.last - i : track.first + i;
            out = row_at(k);
            if (reach > 0) {
                for (const auto& [a, b] : picture)
                    for (int x = a; x < b; ++x) out[size_t(x)] = 0;
                for (int d = -reach; d <= reach; ++d) {
                    const long j = long(k) >= whole_first && long(k) <= whole_last
                                       ? std::clamp(long(k) + d, whole_first, whole_last)
                                       : long(k);
                    const float* r = row_at(size_t(j)).data();
                    const float w = kernel[size_t(d + reach)];
                    float* o = out.data();
                    for (const auto& [a, b] : picture) {
                        int x = a;
                        for (; x + kBlurLanes <= b; x += kBlurLanes) {
                            const BlurLanes v = load_lanes(o + x) + w * load_lanes(r + x);
                            std::memcpy(o + x, &v, sizeof v);
                        }
                        for (; x < b; ++x) o[x] += w * r[x];
                    }
                }
            }
            sink(track.lines[k], out.data(), layout.units);
        }
    }
}

Grid draw_grid(const Envelope& env, const PassTrack& track, const Layout& layout) {
    Grid g;
    g.layout = layout;
    draw_rows(env, track, layout, false, [&](const RowInfo& info, const float* v, int n) {
        g.levels.insert(g.levels.end(), v, v + n);
        g.rows.push_back(info);
    });
    return g;
}

}  // namespace pass2png
