#include "dsp/levels.h"

#include <algorithm>
#include <cstring>

#include "dsp/apt.h"

namespace apt {
namespace {

// Black and white of the level mapping. Every NOAA line has more than 1 % black (sync
// lows, space A by day). White is taken lower, at 97 %: a received sync pulse rarely
// reaches the white of the wedges, and the line search wants its peaks above 192; the
// price is that the brightest 3 % (cloud tops) saturate.
constexpr double kBlackFraction = 0.01;
constexpr double kWhiteFraction = 0.97;

// A float's place in the order of floats, as an unsigned integer (-0 just below +0).
inline uint32_t order_key(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

}  // namespace

// The values of ranks `r1` <= `r2` (from 0) of the n values at v: a count of the keys'
// top bits finds the buckets that hold them, and only those buckets are ordered. Equal to
// what a full selection gives (a zero may come out with the other sign).
void two_ranks(const float* v, size_t n, size_t r1, size_t r2, float& a, float& b) {
    constexpr int kShift = 21;  // 2048 buckets
    uint32_t count[1u << (32 - kShift)] = {};
    for (size_t i = 0; i < n; ++i) ++count[order_key(v[i]) >> kShift];
    uint32_t b1 = 0, b2 = 0;
    size_t below1 = 0, below2 = 0, seen = 0;
    bool got1 = false;
    for (uint32_t k = 0;; ++k) {
        if (!got1 && seen + count[k] > r1) {
            b1 = k;
            below1 = seen;
            got1 = true;
        }
        if (seen + count[k] > r2) {
            b2 = k;
            below2 = seen;
            break;
        }
        seen += count[k];
    }
    // Both buckets' values in one pass, then each ordered as far as its rank.
    std::vector<float> in1, in2;
    in1.reserve(count[b1]);
    if (b2 != b1) in2.reserve(count[b2]);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t k = order_key(v[i]) >> kShift;
        if (k == b1) in1.push_back(v[i]);
        else if (k == b2) in2.push_back(v[i]);
    }
    auto rank = [](std::vector<float>& in, size_t r) {
        auto at = in.begin() + static_cast<long>(r);
        std::nth_element(in.begin(), at, in.end(),
                         [](float x, float y) { return order_key(x) < order_key(y); });
        return *at;
    };
    a = rank(in1, r1 - below1);
    b = rank(b2 == b1 ? in1 : in2, r2 - below2);
}

void percentiles(const float* in, size_t n, size_t stride, double& black, double& white) {
    std::vector<float> v;
    if (stride != 1) {
        v.reserve(n / stride + 1);
        for (size_t i = 0; i < n; i += stride) v.push_back(in[i]);
        in = v.data();
        n = v.size();
    }
    if (n == 0) {
        black = 0;
        white = 1;
        return;
    }
    const auto lo = static_cast<size_t>(kBlackFraction * (n - 1));
    const auto hi = static_cast<size_t>(kWhiteFraction * (n - 1));
    float b, w;
    two_ranks(in, n, lo, hi, b, w);
    black = b;
    white = w;
}

uint8_t level(float e, double black, double white) {
    double span = white - black;
    if (!(span > 1e-12)) return 0;
    double v = (e - black) / span * 255.0;
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5);
}

void LevelAgc::update(const float* block, size_t n) {
    double black, white;
    percentiles(block, n, 1, black, white);
    if (!settled_) {
        black_ = black;
        white_ = white;
        settled_ = true;
    } else {
        // About ten lines (five seconds) to follow a change of the receiver's level.
        constexpr double kAlpha = 0.1;
        black_ += kAlpha * (black - black_);
        white_ += kAlpha * (white - white_);
    }
}

void LevelAgc::process(const float* in, size_t n, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < n; ++i) {
        block_.push_back(in[i]);
        if (settled_)
            out.push_back(level(in[i], black_, white_));
        else
            pending_.push_back(in[i]);
        if (block_.size() == static_cast<size_t>(kLineSamples)) {
            update(block_.data(), block_.size());
            block_.clear();
            // The first line waits for the first estimate, so it is not lost or garbled.
            for (float e : pending_) out.push_back(level(e, black_, white_));
            pending_.clear();
        }
    }
}

void LevelAgc::flush(const float* in, size_t n, std::vector<uint8_t>& out) {
    process(in, n, out);
    if (settled_ || pending_.empty()) return;
    update(pending_.data(), pending_.size());
    for (float e : pending_) out.push_back(level(e, black_, white_));
    pending_.clear();
}

}  // namespace apt
