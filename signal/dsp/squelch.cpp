#include "dsp/squelch.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "dsp/apt.h"
#include "dsp/line_stats.h"

namespace apt {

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
        if (judged_ > static_cast<size_t>(kRhythmLines)) {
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
    if (judged_ > 0) --judged_;
}

void StreamSquelch::finish(std::vector<float>& env, std::vector<float>& quad) {
    env.clear();
    quad.clear();
    segments_.clear();
    release(env_.size(), open_, env, quad);
}

}  // namespace apt
