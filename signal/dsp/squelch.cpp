#include "dsp/squelch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "dsp/apt.h"
#include "dsp/line_stats.h"

namespace apt {

namespace {

// The lines are compared smoothed over this many samples (about 200 Hz): the picture's
// coarse shapes (the scene, the spaces and wedges beside it) carry most of a line's
// power, the noise spreads over the whole band.
constexpr size_t kSmooth = 24;
// How far a line is looked for from where the line after it was found: more than a
// recorder's clock up to about 1400 ppm off moves it (3.4 samples a line).
constexpr int kStray = 6;
// A line of noise matches the lines that opened the squelch by up to about 0.1 (the best
// of the places it is looked for at); a line of the pass, from where it first shows, by more.
constexpr double kOfThePass = 0.15;
// A pass's rise is followed over this many lines from where it shows, and back from there
// at most kRiseBack lines.
constexpr size_t kRiseFit = 24;
constexpr size_t kRiseBack = 16;
// Where a rise followed back comes to nothing is known to a few lines; a line of noise let
// through costs the picture a row, a line of the pass kept back costs it a row of the pass.
constexpr size_t kRiseMargin = 4;

}  // namespace

// Which of the held lines [0, opened) the pass already filled, the lines [opened, lines)
// having opened the squelch: from the line on which the matches with the opening lines,
// less kOfThePass each, add up most. None (`opened`) when no line gains.
size_t StreamSquelch::pass_start(size_t opened, size_t lines) const {
    const size_t line = kLineSamples;
    if (opened == 0 || lines <= opened) return opened;
    std::vector<float> smooth(lines * line);
    double acc = 0;
    for (size_t i = 0; i < smooth.size(); ++i) {
        acc += env_[i];
        if (i >= kSmooth) acc -= env_[i - kSmooth];
        smooth[i] = static_cast<float>(acc / kSmooth);
    }
    // Line k's samples, nominally a whole number of lines before the opening lines'; where
    // a recorder's clock error has moved them is found line by line, below.
    auto at = [&](size_t k, int i) -> double {
        const int64_t j = static_cast<int64_t>(k * line) + i;
        return j >= 0 && j < static_cast<int64_t>(smooth.size()) ? smooth[static_cast<size_t>(j)]
                                                                 : 0.0;
    };
    const int from = kStray, to = static_cast<int>(line) - kStray;
    const double n = to - from;
    std::vector<double> shape(line, 0.0);
    for (size_t k = opened; k < lines; ++k)
        for (int i = from; i < to; ++i) shape[static_cast<size_t>(i)] += at(k, i);
    double mean = 0;
    for (int i = from; i < to; ++i) mean += shape[static_cast<size_t>(i)];
    mean /= n;
    double energy = 0;
    for (int i = from; i < to; ++i) {
        shape[static_cast<size_t>(i)] -= mean;
        energy += shape[static_cast<size_t>(i)] * shape[static_cast<size_t>(i)];
    }
    if (energy <= 0) return opened;
    std::vector<double> x(line), fits(opened);
    // Back from the opening lines, the sum of (match - kOfThePass) from line k on.
    double sum = 0, best = 0;
    size_t start = opened;
    // Each line is looked for about where the one after it was found.
    int place = 0;
    for (size_t k = opened; k-- > 0;) {
        double fit = -1;
        int found = place;
        for (int o = place - kStray; o <= place + kStray; ++o) {
            double m = 0;
            for (int i = from; i < to; ++i) m += x[static_cast<size_t>(i)] = at(k, i + o);
            m /= n;
            double xs = 0, xx = 0;
            for (int i = from; i < to; ++i) {
                const double v = x[static_cast<size_t>(i)] - m;
                xs += v * shape[static_cast<size_t>(i)];
                xx += v * v;
            }
            if (xx > 0 && xs / std::sqrt(xx * energy) > fit) {
                fit = xs / std::sqrt(xx * energy);
                found = o;
            }
        }
        place = found;
        fits[k] = fit;
        sum += fit - kOfThePass;
        if (sum > best) {
            best = sum;
            start = k;
        }
    }
    // A pass that shows faintly at first was rising before that: it began where its
    // matches, followed back at the pace they grow, would come to nothing. One that shows
    // plainly from its first line began there.
    const size_t span = std::min(kRiseFit, opened - start);
    size_t first = start;
    if (span >= kRiseFit / 2) {
        double sk = 0, sf = 0;
        for (size_t j = 0; j < span; ++j) {
            sk += static_cast<double>(j);
            sf += fits[start + j];
        }
        const auto count = static_cast<double>(span);
        const double mk = sk / count, mf = sf / count;
        double sxx = 0, sxy = 0;
        for (size_t j = 0; j < span; ++j) {
            sxx += (static_cast<double>(j) - mk) * (static_cast<double>(j) - mk);
            sxy += (static_cast<double>(j) - mk) * (fits[start + j] - mf);
        }
        const double slope = sxy / sxx, level = mf - slope * mk;  // at the start
        double spread = 0;
        for (size_t j = 0; j < span; ++j) {
            const double r = fits[start + j] - level - slope * static_cast<double>(j);
            spread += r * r;
        }
        // The growth must stand out of the matches' own scatter: a pass that comes in
        // weak but whole has none. Matches of 0.45 or more where it shows: it began there.
        const double error = std::sqrt(spread / (count - 2) / sxx);
        if (slope > 3 * error && level > 0 && level < 3 * kOfThePass) {
            const double back = std::min(level / slope, static_cast<double>(kRiseBack));
            first = start - std::min(start, static_cast<size_t>(std::lround(back)) + kRiseMargin);
        }
    }
    return first;
}

void StreamSquelch::process(std::vector<float>& env, std::vector<float>& quad) {
    env_.insert(env_.end(), env.begin(), env.end());
    quad_.insert(quad_.end(), quad.begin(), quad.end());
    env.clear();
    quad.clear();
    segments_.clear();
    const size_t line = kLineSamples;
    // Lines are judged as they complete and let out kRhythmLines lines later, so the
    // lines that open the squelch are heard too.
    while (env_.size() >= (judged_ + 1) * line) {
        const float* v = &env_[judged_ * line];
        LineMeasure m = measure_line_stats(v, &quad_[judged_ * line], judged_ > 0 ? v - line : nullptr, line);
        // The last kRhythmLines lines, one bit each. A pass rising out of the noise shows
        // its rhythm line by line before it holds it: all but one of them is enough, and
        // noise, whose lines hardly ever match, never gets there.
        // One bit more than that: the line let out next.
        const bool was_open = open_;
        recent_ = ((recent_ << 1) | (m.apt() ? 1u : 0u)) & ((2u << kRhythmLines) - 1);
        quiet_ = m.apt() ? 0 : quiet_ + 1;
        if (std::popcount(recent_ & ((1u << kRhythmLines) - 1)) >= kRhythmLines - 1) open_ = true;
        // Half a minute without a sign of the signal: the pass has gone. A fade, or the
        // receiver losing the satellite behind a roof for a while, is not its end.
        if (quiet_ >= kQuietLines) open_ = false;
        if (!open_ && !ever_open_ && ++silent_ == 20 && !told_) {
            std::fprintf(stderr,
                         "%s: no APT signal found in the source (no 2400 Hz subcarrier "
                         "carrying lines); the card hears the quiet level until one comes\n",
                         name_.c_str());
            told_ = true;
        }
        ever_open_ = ever_open_ || open_;
        ++judged_;
        if (open_ && !was_open && look_back_ > 0 &&
            judged_ > static_cast<size_t>(kRhythmLines) + 1) {
            // The lines held from before: silence up to where the pass already shows.
            const size_t older = judged_ - kRhythmLines - 1;
            const size_t start = pass_start(older, judged_);
            if (start > 0) release(start * line, false, env, quad);
            if (older > start) {
                release((older - start) * line, true, env, quad);
                leading_ = false;
            }
        }
        while (judged_ > static_cast<size_t>(kRhythmLines) + (open_ ? 0 : look_back_)) {
            // The noise just before the first line of a pass stays silent.
            const bool carried = (recent_ >> kRhythmLines) & 1u;
            const bool heard = open_ && !(leading_ && !carried);
            leading_ = open_ ? leading_ && !heard : true;
            release(line, heard, env, quad);
        }
    }
}

void StreamSquelch::release(size_t n, bool heard, std::vector<float>& env,
                            std::vector<float>& quad) {
    n = std::min(n, env_.size());
    if (!segments_.empty() && segments_.back().second == heard)
        segments_.back().first += n;
    else
        segments_.emplace_back(n, heard);
    if (heard) {
        env.insert(env.end(), env_.begin(), env_.begin() + static_cast<long>(n));
        quad.insert(quad.end(), quad_.begin(), quad_.begin() + static_cast<long>(n));
    } else {
        env.insert(env.end(), n, 0.0f);
        quad.insert(quad.end(), n, 0.0f);
    }
    env_.erase(env_.begin(), env_.begin() + static_cast<long>(n));
    quad_.erase(quad_.begin(), quad_.begin() + static_cast<long>(n));
    judged_ -= std::min(judged_, n / kLineSamples);
}

void StreamSquelch::finish(std::vector<float>& env, std::vector<float>& quad) {
    env.clear();
    quad.clear();
    segments_.clear();
    release(env_.size(), open_, env, quad);
}

}  // namespace apt
