// The detector's output of a whole recording, 4800 samples a second, kept where it costs
// least: in memory while it is short, in an unnamed working file (gone with the process,
// however it ends) once it is long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pass2png {

class Envelope {
  public:
    // `memory_samples`: how many samples stay in memory before the rest goes to a file in
    // `folder` (TMPDIR or /tmp when empty).
    explicit Envelope(size_t memory_samples = size_t(1) << 21, std::string folder = "");
    ~Envelope();
    Envelope(const Envelope&) = delete;
    Envelope& operator=(const Envelope&) = delete;

    // False (and `error` set) when the working file cannot be written.
    bool append(const float* samples, size_t n, std::string& error);
    // The detector's quadrature beside the samples (noise alone, in their units): kept only
    // as its mean square over each 2400 samples, for the noise of each line.
    bool append(const float* samples, const float* quadrature, size_t n, std::string& error);
    const std::vector<float>& quadrature_power() const { return quad_power_; }
    // Ends the appending; reads may follow.
    bool finish(std::string& error);
    size_t size() const { return size_; }
    bool spilled() const { return fd_ >= 0; }
    // Samples [from, from + n) into `out`, 0 outside the recording.
    void read(int64_t from, size_t n, float* out) const;

  private:
    bool spill(std::string& error);
    bool write_pending(std::string& error);

    size_t limit_;
    std::string folder_;
    std::vector<float> memory_;   // all samples while not spilled
    std::vector<float> pending_;  // spilled: samples not yet written
    int fd_ = -1;
    size_t size_ = 0;
    std::vector<float> quad_power_;
    double quad_sum_ = 0;
    size_t quad_n_ = 0;
};

}  // namespace pass2png
