// How well a decoder's picture of a synthetic pass shows the lines that were sent: the
// truth is aptsynth's truth=FILE.pgm (2080 words a line), the picture any decoder's PNG
// on the same word grid (2080 columns from sync A). Prints one line of name=value:
//   rows     picture rows;  offset  the pass line its row 0 shows (negative: rows before)
//   dx       columns the picture lies right of the truth
//   first    the first pass line shown well (its fit at least half the median's)
//   good     the first pass line from which eight of ten fit at 0.5 or better
//   before, after   rows before the pass's first line and after its last
//   corr     mean correlation of the picture channels over the pass lines shown
//   hp       the same of their fine detail (each word less its neighbours' mean)
//   wobble   largest row-mean departure (grey levels) from one straight fit of the pass
//   wedges   spread (max - min) of mid-grey truth (120..136) shown under the 16 wedges
// usage: truth_measure TRUTH.pgm PICTURE.png (TRUTH_ROWS=1: each row more than a level
// off the straight fit on standard error)
//
// truth_measure --rows TRUTH.pgm PICTURE.png: each row of the picture on its own, matched
// to the truth row and column shift (within 8 words) it is most like, each channel apart;
// a row's match is the mean of the two channels'. Prints each row on standard error and on
// standard output
//   start    the pass line of the first of 5 rows in a row that match at `threshold` and
//            follow on from each other (each a line after the one before, give or take
//            the few lines a smooth scene leaves in doubt), from the median lag of the
//            good rows after it; -1: none
//   row      the picture row it is in
//   lag      pass line less picture row there (a decoder's rows before the pass)
//   good     rows that match at 0.5 or more (or at `threshold`)
//   threshold 0.5, or three quarters of what the picture's best tenth of rows match at
//            where that is less (a picture of heavy noise, not smoothed, never gets to 0.5:
//            its rows are held against its own best)
// Each channel's correlation is taken whatever its sign: a decoder that calibrates a
// channel from a frame of telemetry sent while the signal was still rising may invert
// it, which is wrong levels, not a line out of place. Rows of noise reach about 0.2 at
// their best over every row and shift; a row at 0.5 shows the scene plainly.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2080;
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    const uint8_t* row(int y) const { return &px[size_t(y) * size_t(width)]; }
};

bool read_pgm(const char* path, Image& im) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval;
    in >> magic >> im.width >> im.height >> maxval;
    in.get();
    if (magic != "P5") return false;
    im.px.resize(size_t(im.width) * size_t(im.height));
    in.read(reinterpret_cast<char*>(im.px.data()), std::streamsize(im.px.size()));
    return bool(in);
}

bool read_png(const char* path, Image& im) {
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&p, path)) return false;
    p.format = PNG_FORMAT_GRAY;
    im.width = int(p.width);
    im.height = int(p.height);
    im.px.resize(PNG_IMAGE_SIZE(p));
    return png_image_finish_read(&p, nullptr, im.px.data(), 0, nullptr) != 0;
}

// The picture words of both channels.
bool in_channels(int x) { return (x >= 86 && x < 995) || (x >= 1126 && x < 2035); }
// Space and telemetry: they change sharply from line to line (minute markers, wedges),
// where the scene changes slowly, so they tell lines apart under noise.
bool in_marks(int x) {
    return (x >= 39 && x < 86) || (x >= 995 && x < 1040) || (x >= 1079 && x < 1126) || x >= 2035;
}

double corr(const uint8_t* a, const uint8_t* b, int dx, bool high_pass, bool marks = false) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
    for (int x = 1; x + 1 < kWidth; ++x) {
        if (!(marks ? in_marks(x) : in_channels(x)) || x + dx < 1 || x + dx + 1 >= kWidth) continue;
        double u = a[x], v = b[x + dx];
        if (high_pass) {
            u -= 0.5 * (a[x - 1] + a[x + 1]);
            v -= 0.5 * (b[x + dx - 1] + b[x + dx + 1]);
        }
        sa += u, sb += v, saa += u * u, sbb += v * v, sab += u * v, n += 1;
    }
    const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

// One channel's words [lo, hi) of truth row `a` against picture row `b` shifted by dx,
// every `stride`-th word.
double channel_corr(const uint8_t* a, const uint8_t* b, int dx, int lo, int hi, int stride) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
    for (int x = std::max(lo, -dx); x < std::min(hi, kWidth - dx); x += stride) {
        const double u = a[x], v = b[x + dx];
        sa += u, sb += v, saa += u * u, sbb += v * v, sab += u * v, n += 1;
    }
    const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

struct RowMatch {
    int line = -1, dx = 0;
    double a = 0, b = 0;  // each channel's correlation
    double match() const { return (std::abs(a) + std::abs(b)) / 2; }
};

RowMatch match_row(const Image& truth, const uint8_t* row) {
    auto at = [&](int l, int dx, int stride) {
        RowMatch m;
        m.line = l, m.dx = dx;
        m.a = channel_corr(truth.row(l), row, dx, 86, 995, stride);
        m.b = channel_corr(truth.row(l), row, dx, 1126, 2035, stride);
        return m;
    };
    // Coarse over every row (a smooth scene changes little over a few words), then fine
    // around the best.
    RowMatch best;
    for (int l = 0; l < truth.height; ++l)
        for (int dx = -8; dx <= 8; dx += 4)
            if (const RowMatch m = at(l, dx, 3); m.match() > best.match()) best = m;
    const RowMatch coarse = best;
    best = at(coarse.line, coarse.dx, 1);
    for (int l = std::max(0, coarse.line - 3); l <= std::min(truth.height - 1, coarse.line + 3); ++l)
        for (int dx = std::max(-8, coarse.dx - 3); dx <= std::min(8, coarse.dx + 3); ++dx)
            if (const RowMatch m = at(l, dx, 1); m.match() > best.match()) best = m;
    return best;
}

int per_row(const Image& truth, const Image& pic) {
    constexpr double kGood = 0.5;
    constexpr int kRun = 5, kDoubt = 3;
    std::vector<RowMatch> rows;
    for (int y = 0; y < pic.height; ++y) {
        rows.push_back(match_row(truth, pic.row(y)));
        const RowMatch& m = rows.back();
        std::fprintf(stderr, "row %d line %d dx %d a %+.3f b %+.3f\n", y, m.line, m.dx, m.a, m.b);
    }
    // Good: at 0.5, or where the decoder's picture never gets that good (heavy noise, no
    // smoothing), at three quarters of what its best tenth of rows reach.
    std::vector<double> matches;
    for (const RowMatch& m : rows) matches.push_back(m.match());
    std::sort(matches.begin(), matches.end());
    const double best = matches.empty() ? 0 : matches[matches.size() * 9 / 10];
    const double threshold = std::min(kGood, 0.75 * best);
    int good = 0;
    for (const RowMatch& m : rows) good += m.match() >= threshold;
    int start = -1, at = -1;
    for (int y = 0; y + kRun <= pic.height && start < 0; ++y) {
        bool run = true;
        for (int i = 0; i < kRun && run; ++i) {
            const RowMatch& m = rows[size_t(y + i)];
            run = m.match() >= threshold && std::abs(m.line - rows[size_t(y)].line - i) <= kDoubt;
        }
        if (!run) continue;
        at = y;
        // Its line from the lag of the good rows from it on (one row's line may be a few
        // lines off on a smooth scene; a decoder's rows follow each other a line apart).
        std::vector<int> lag;
        for (int i = y; i < std::min(pic.height, y + 50); ++i)
            if (rows[size_t(i)].match() >= threshold) lag.push_back(rows[size_t(i)].line - i);
        std::nth_element(lag.begin(), lag.begin() + long(lag.size() / 2), lag.end());
        start = std::max(0, y + lag[lag.size() / 2]);
    }
    std::printf("start=%d row=%d lag=%d good=%d threshold=%.2f\n", start, at, start < 0 ? 0 : start - at,
                good, threshold);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Image truth, pic;
    if (argc == 4 && std::string(argv[1]) == "--rows") {
        if (!read_pgm(argv[2], truth) || !read_png(argv[3], pic) || truth.width != kWidth ||
            pic.width != kWidth) {
            std::fputs("usage: truth_measure --rows TRUTH.pgm PICTURE.png (both 2080 wide)\n", stderr);
            return 2;
        }
        return per_row(truth, pic);
    }
    if (argc != 3 || !read_pgm(argv[1], truth) || !read_png(argv[2], pic) ||
        truth.width != kWidth || pic.width != kWidth) {
        std::fputs("usage: truth_measure TRUTH.pgm PICTURE.png (both 2080 wide)\n", stderr);
        return 2;
    }
    const int T = truth.height, H = pic.height;
    // Coarse: every offset over sixteen lines away from the ends (where a line cut short
    // would pull the fit); then the best nearby offset and column shift over many lines.
    auto total_at = [&](int o, int d, int step) {
        double total = 0;
        for (int l = T / 8; l < T - T / 8; l += step)
            if (l - o >= 0 && l - o < H)
                total += corr(truth.row(l), pic.row(l - o), d, false, true) +
                         corr(truth.row(l), pic.row(l - o), d, false);
        return total;
    };
    const int coarse_step = std::max(1, (T - T / 4) / 48);
    int offset = 0, dx = 0;
    double best_total = -1e9;
    for (int o = -H; o <= T; ++o)
        if (const double t = total_at(o, 0, coarse_step); t > best_total) best_total = t, offset = o;
    best_total = -1e9;
    const int base = offset;
    for (int o = base - 8; o <= base + 8; ++o)
        for (int d = -4; d <= 4; ++d)
            if (const double t = total_at(o, d, 3); t > best_total) best_total = t, offset = o, dx = d;
    std::vector<double> fit(size_t(T), -2);
    double sum = 0, hp = 0;
    int shown = 0;
    for (int l = 0; l < T; ++l) {
        const int y = l - offset;
        if (y < 0 || y >= H) continue;
        fit[size_t(l)] = corr(truth.row(l), pic.row(y), dx, false);
        sum += fit[size_t(l)];
        hp += corr(truth.row(l), pic.row(y), dx, true);
        ++shown;
    }
    std::vector<double> shown_fits;
    for (double f : fit)
        if (f > -2) shown_fits.push_back(f);
    std::sort(shown_fits.begin(), shown_fits.end());
    const double median = shown_fits.empty() ? 0 : shown_fits[shown_fits.size() / 2];
    int first = 0;
    while (first < T && fit[size_t(first)] < 0.5 * median) ++first;
    // The first line from which the picture holds the scene plainly: of it and the nine
    // after it, eight fit at 0.5 or better.
    int good = 0;
    for (; good < T; ++good) {
        int plain = 0;
        for (int l = good; l < std::min(T, good + 10); ++l) plain += fit[size_t(l)] >= 0.5;
        if (plain >= 8) break;
    }

    // One straight fit of picture against truth over the pass, then each row's mean residual.
    double n = 0, st = 0, sp = 0, stt = 0, stp = 0;
    for (int l = first; l < T; ++l) {
        const int y = l - offset;
        if (y < 0 || y >= H) continue;
        for (int x = 0; x < kWidth; ++x) {
            if (!in_channels(x) || x + dx < 0 || x + dx >= kWidth) continue;
            const double t = truth.row(l)[x], p = pic.row(y)[x + dx];
            n += 1, st += t, sp += p, stt += t * t, stp += t * p;
        }
    }
    const double gain = (n * stp - st * sp) / (n * stt - st * st), bias = (sp - gain * st) / n;
    double wobble = 0;
    std::vector<double> grey(16, 0), grey_n(16, 0);
    for (int l = first + 2; l < T - 2; ++l) {  // not the lines cut short at the ends
        const int y = l - offset;
        if (y < 0 || y >= H) continue;
        double r = 0, m = 0;
        for (int x = 0; x < kWidth; ++x) {
            if (!in_channels(x) || x + dx < 0 || x + dx >= kWidth) continue;
            const double t = truth.row(l)[x], p = pic.row(y)[x + dx];
            r += p - (bias + gain * t), m += 1;
            if (t >= 120 && t <= 136) grey[size_t(l / 8 % 16)] += p, grey_n[size_t(l / 8 % 16)] += 1;
        }
        wobble = std::max(wobble, std::abs(r / m));
        if (std::getenv("TRUTH_ROWS") && std::abs(r / m) > 1)
            std::fprintf(stderr, "line %d row %d: %+.2f\n", l, y, r / m);
    }
    double lo = 1e9, hi = -1e9;
    for (int w = 0; w < 16; ++w)
        if (grey_n[size_t(w)] > 0)
            lo = std::min(lo, grey[size_t(w)] / grey_n[size_t(w)]),
            hi = std::max(hi, grey[size_t(w)] / grey_n[size_t(w)]);
    std::printf("rows=%d offset=%d dx=%d first=%d good=%d before=%d after=%d corr=%.4f hp=%.4f "
                "wobble=%.2f wedges=%.2f\n",
                H, offset, dx, first, good, std::max(0, -offset), std::max(0, H - (T - offset)),
                shown ? sum / shown : 0.0, shown ? hp / shown : 0.0, wobble,
                hi >= lo ? hi - lo : 0.0);
    return 0;
}
