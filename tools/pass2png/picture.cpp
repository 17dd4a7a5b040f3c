#include "picture.h"

#include "display/curve_codec.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pass2png {
namespace {

constexpr double kSamplesPerWord = double(kRowSamples) / kGridWords;
constexpr int kSyncSamples = 45;  // the 39 words of sync A at 4800 samples a second
// A line counts as locked when the pattern fits this well; noise reaches about 0.45
// at its best place within the few samples the tracker looks at.
constexpr double kLockedFit = 0.6;
constexpr int kTrackReach = 3;  // samples a line; no satellite's clock drifts that far
constexpr long kRelock = 8;     // lines without sync before it is looked for afresh

// Sync A as it arrives at 4800 samples a second: 4 low words, 7 cycles of two high and
// two low, 7 low; zero mean and unit length, so a fit is a correlation coefficient.
std::array<double, kSyncSamples> sync_template() {
    std::array<double, kSyncSamples> t{};
    for (int j = 0; j < kSyncSamples; ++j) {
        const int w = int(j / kSamplesPerWord);
        t[j] = (w >= 4 && w < 32 && (w - 4) % 4 < 2) ? 1.0 : 0.0;
    }
    double mean = 0;
    for (double v : t) mean += v / kSyncSamples;
    double norm = 0;
    for (double& v : t) {
        v -= mean;
        norm += v * v;
    }
    for (double& v : t) v /= std::sqrt(norm);
    return t;
}

// Correlation of the pattern with the stream at p; 0 where it does not fit in.
double fit_at(const std::vector<uint8_t>& s, const std::array<double, kSyncSamples>& t, long p) {
    if (p < 0 || p + kSyncSamples > long(s.size())) return 0.0;
    double sum = 0, sum2 = 0, dot = 0;
    for (int j = 0; j < kSyncSamples; ++j) {
        const double v = s[size_t(p + j)];
        sum += v;
        sum2 += v * v;
        dot += t[j] * v;
    }
    const double var = sum2 - sum * sum / kSyncSamples;
    return var > 1e-9 ? dot / std::sqrt(var) : 0.0;
}

}  // namespace

namespace {

// The best place for sync A on the line from `from` on, and how well it fits there.
double best_on_line(const std::vector<uint8_t>& s, const std::array<double, kSyncSamples>& t,
                    long from, long& at) {
    double fit = -1;
    for (long p = from; p < from + kRowSamples; ++p) {
        const double f = fit_at(s, t, p);
        if (f > fit) fit = f, at = p;
    }
    return fit;
}

// The best place within reach of `expected`; `position` moves there (between samples)
// when it fits well enough to count as seen.
bool follow(const std::vector<uint8_t>& s, const std::array<double, kSyncSamples>& t,
            double& position) {
    const long expected = std::lround(position);
    long at = expected;
    double fit = -1;
    for (long p = expected - kTrackReach; p <= expected + kTrackReach; ++p) {
        const double f = fit_at(s, t, p);
        if (f > fit) fit = f, at = p;
    }
    if (fit < kLockedFit) return false;
    // The top of a parabola through the best fit and its neighbours.
    const double a = fit_at(s, t, at - 1), c = fit_at(s, t, at + 1);
    const double bend = a - 2 * fit + c;
    position = double(at) + (bend < 0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0);
    return true;
}

// A line whose best place fits well, confirmed by the next line one line later.
bool acquire(const std::vector<uint8_t>& s, const std::array<double, kSyncSamples>& t, long row,
             double& position) {
    long at = 0;
    if (best_on_line(s, t, row * kRowSamples, at) < kLockedFit) return false;
    double next = double(at + kRowSamples);
    if (!follow(s, t, next)) return false;
    position = double(at);
    return follow(s, t, position);
}

}  // namespace

SyncTrack track_sync_a(const std::vector<uint8_t>& s) {
    SyncTrack track;
    const long lines = long(s.size() / kRowSamples);
    const auto t = sync_template();
    long first = 0;
    double position = 0;
    while (first < lines && !acquire(s, t, first, position)) ++first;
    if (first == lines) {
        // Nothing to follow: the lines as they are.
        for (long r = 0; r < lines; ++r) track.starts.push_back(double(r * kRowSamples));
        return track;
    }
    // Back to the top from the first line seen, then on down the pass; a line without its
    // sync keeps the place its neighbour gave, and after a run of them (a fade) the sync
    // is looked for afresh anywhere on the line.
    std::vector<double> before;
    for (double back = position - kRowSamples; back > -kRowSamples; back -= kRowSamples) {
        if (follow(s, t, back)) ++track.locked;
        before.push_back(back);
    }
    track.starts.assign(before.rbegin(), before.rend());
    long missed = 0;
    while (position + kRowSamples <= double(s.size())) {
        if (follow(s, t, position)) {
            ++track.locked;
            missed = 0;
        } else if (++missed >= kRelock) {
            double again;
            const long row = long(std::floor(position / kRowSamples));
            if (row >= 0 && acquire(s, t, row, again)) {
                position = again;
                ++track.locked;
                missed = 0;
            }
        }
        track.starts.push_back(position);
        position += kRowSamples;
    }
    return track;
}

Picture word_grid(const std::vector<uint8_t>& s, const SyncTrack& track) {
    Picture p;
    p.width = kGridWords;
    const long last = long(s.size()) - 1;
    for (double start : track.starts) {
        // A line that began before the capture is kept when most of it is there (black
        // where nothing was recorded), as other decoders keep it, so rows pair with theirs.
        if (start <= -kRowSamples / 2) continue;
        if (start + kRowSamples > double(last)) break;
        for (int k = 0; k < kGridWords; ++k) {
            // The middle of word k, between the samples around it.
            const double x = start + (k + 0.5) * kSamplesPerWord;
            if (x < 0) {
                p.pixels.push_back(0);
                continue;
            }
            const long i = std::min(long(x), last - 1);
            const double f = x - double(i);
            const double v = s[size_t(i)] * (1 - f) + s[size_t(i + 1)] * f;
            p.pixels.push_back(uint8_t(std::clamp(std::lround(v), 0L, 255L)));
        }
        ++p.height;
    }
    return p;
}

Picture raw_rows(const std::vector<uint8_t>& s) {
    Picture p;
    p.width = kRowSamples;
    p.height = int(s.size() / kRowSamples);
    p.pixels.assign(s.begin(), s.begin() + long(p.height) * kRowSamples);
    return p;
}

Picture crop_columns(const Picture& in, int first, int count) {
    Picture p;
    p.width = count;
    p.height = in.height;
    p.channels = in.channels;
    for (int y = 0; y < in.height; ++y) {
        const auto row = in.pixels.begin() + (long(y) * in.width + first) * in.channels;
        p.pixels.insert(p.pixels.end(), row, row + long(count) * in.channels);
    }
    return p;
}

void turn_half(Picture& p) {
    const size_t n = p.pixels.size() / size_t(p.channels);
    for (size_t i = 0; i < n / 2; ++i)
        for (int c = 0; c < p.channels; ++c)
            std::swap(p.pixels[i * p.channels + c], p.pixels[(n - 1 - i) * p.channels + c]);
}

bool curve_is_grey(const Curve& c) {
    for (int i = 0; i < 256; ++i)
        if (c[3 * i] != c[3 * i + 1] || c[3 * i] != c[3 * i + 2]) return false;
    return true;
}

Picture apply_curve(const Picture& grey, const Curve& c) {
    Picture p = grey;
    if (curve_is_grey(c)) {
        for (uint8_t& v : p.pixels) v = c[3 * v];
        return p;
    }
    p.channels = 3;
    p.pixels.clear();
    p.pixels.reserve(grey.pixels.size() * 3);
    for (uint8_t v : grey.pixels) p.pixels.insert(p.pixels.end(), &c[3 * v], &c[3 * v] + 3);
    return p;
}

bool load_curve(const std::string& library, const std::string& which, Curve& curve,
                std::string& name, std::string& error) {
    FILE* f = std::fopen(library.c_str(), "rb");
    if (!f) {
        error = "cannot open the curve library " + library;
        return false;
    }
    std::vector<uint8_t> d(kCurveLibraryFileBytes);
    const size_t got = std::fread(d.data(), 1, d.size(), f);
    std::fclose(f);
    CurveLibrary lib{};
    if (decode_curve_library(d.data(), got, lib) != CurveFile::whole) {
        error = library + " is not a curve library";
        return false;
    }
    auto trimmed_lower = [](std::string n) {
        while (!n.empty() && n.back() == ' ') n.pop_back();
        for (char& ch : n) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return n;
    };
    int slot = -1;
    if (!which.empty() && std::all_of(which.begin(), which.end(), ::isdigit)) {
        const int n = std::atoi(which.c_str());
        if (n >= 1 && n <= kCurveCount) slot = n - 1;
    } else {
        for (int k = 0; k < kCurveCount && slot < 0; ++k)
            if (trimmed_lower(curve_slot_name(lib, k)) == trimmed_lower(which)) slot = k;
    }
    if (slot < 0) {
        error = "no curve \"" + which + "\" in " + library + " (curves:";
        for (int k = 0; k < kCurveCount; ++k)
            error += (k ? ", " : " ") + std::to_string(k + 1) + " " + curve_slot_name(lib, k);
        error += ")";
        return false;
    }
    std::copy(lib.curves[slot].rgb, lib.curves[slot].rgb + kCurveBytes, curve.begin());
    name = curve_slot_name(lib, slot);
    return true;
}

}  // namespace pass2png
