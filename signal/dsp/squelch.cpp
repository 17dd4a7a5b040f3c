#include "dsp/squelch.h"

#include <algorithm>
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
        run_ = m.apt() ? run_ + 1 : 0;
        quiet_ = m.apt() ? 0 : quiet_ + 1;
        if (run_ >= kRhythmLines) open_ = true;
        // Twenty lines without a sign of the signal: the pass has gone.
        if (quiet_ >= 20) open_ = false;
        if (!open_ && !ever_open_ && ++silent_ == 20 && !told_) {
            std::fprintf(stderr,
                         "%s: no APT signal found in the source (no 2400 Hz subcarrier "
                         "carrying lines); the card hears the quiet level until one comes\n",
                         name_.c_str());
            told_ = true;
        }
        ever_open_ = ever_open_ || open_;
        ++judged_;
        if (judged_ > static_cast<size_t>(kRhythmLines)) release(line, env, quad);
    }
}

void StreamSquelch::release(size_t n, std::vector<float>& env, std::vector<float>& quad) {
    n = std::min(n, env_.size());
    if (!segments_.empty() && segments_.back().second == open_)
        segments_.back().first += n;
    else
        segments_.emplace_back(n, open_);
    if (open_) {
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
    release(env_.size(), env, quad);
}

}  // namespace apt
