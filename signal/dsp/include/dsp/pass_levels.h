// Levels for a whole recording, line by line, and whether it carries an APT signal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace apt {

// How the detector's output is filtered: `Wide` keeps the full 2080 Hz of detail,
// `Narrow` (weak passes) trades the finest detail for less noise; `Auto` chooses line by
// line from the measured noise. Set by STATION_DEMOD (auto, wide, narrow).
enum class DemodMode { Auto, Wide, Narrow };

// Levels for a recording that follow the pass: black and white are measured over every
// line and averaged over a few lines either side, so a pass that fades keeps its
// brightness. Streams: holds only a few lines of the detector's output at a time.
// Also decides whether the source carries an APT signal at all (see signal_found()).
class PassLevels {
  public:
    // `ahead`: lines after a line that its levels are averaged over, and so how many lines
    // it waits for (a recording four; a live stream, whose screen should not lag, one).
    static constexpr size_t kLevelSpan = 4;  // lines before a line averaged for its levels
    explicit PassLevels(DemodMode mode = DemodMode::Auto, size_t ahead = kLevelSpan)
        : mode_(mode), ahead_(ahead), start_lines_(ahead == kLevelSpan ? kStartLines : ahead + 2) {}
    // `env` and `quad`: the detector's in-phase and quadrature outputs, n each.
    void push(const float* env, const float* quad, size_t n, std::vector<uint8_t>& out);
    void finish(std::vector<uint8_t>& out);
    // After finish(): a 2400 Hz subcarrier was found above the noise, carrying lines at
    // two a second, for at least a few lines in a row.
    bool signal_found() const;
    // After finish(): the fraction of lines given the narrow filter.
    double narrow_fraction() const;

  private:
    // How far (samples) a line may start later or sooner than a line's length after the
    // one before, and one more: a recorder's clock up to about 1400 ppm off.
    static constexpr int kMaxLag = 4;
    static constexpr size_t kLags = 2 * kMaxLag + 1;
    static constexpr size_t kPeriodLines = 16;  // lines before one its period is taken over
    static constexpr size_t kStartLines = 12;   // lines measured before the first is given
    struct Line {
        float black_wide, white_wide, black_narrow, white_narrow;
        float noise;   // standard deviation of the quadrature output
        float mean;    // of the in-phase output
        float rhythm;  // correlation with the line before
        std::array<float, kLags + 2> match;  // against the line before by lag, then the energies
        bool narrow_measured;
        bool match_measured;
    };
    void measure_line();
    void measure_narrow(size_t k);
    void emit_line(std::vector<uint8_t>& out);
    float at(int64_t i) const;  // in-phase output at absolute sample i, 0 outside
    void copy_out(int64_t from, size_t n, float* to) const;  // at() of n in a row
    float vertical_at(int64_t i, int64_t period) const;
    float narrow_at(int64_t i, int64_t period) const;
    const std::array<float, kLags + 2>& match(size_t k);
    int64_t period(size_t k);

    DemodMode mode_;
    size_t ahead_;        // lines after a line its levels wait for
    size_t start_lines_;  // lines measured before the first is given
    std::vector<float> env_, quad_;  // from absolute sample base_ on
    int64_t base_ = 0;
    int64_t total_ = 0;
    std::vector<Line> lines_;
    std::vector<bool> narrow_;  // per emitted line
    size_t emitted_ = 0;
    bool narrow_now_ = false;
};

// A whole recording as the adaptor's 4800 Hz samples: demodulation, then levels that
// follow the pass (no squelch: the samples as they are).
std::vector<uint8_t> recording_to_samples(const std::vector<float>& audio, int rate,
                                          DemodMode mode = DemodMode::Auto);

}  // namespace apt
