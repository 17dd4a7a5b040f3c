// The squelch of a stream: what passes of the detector's output, and what is silenced.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace apt {

// The squelch of a stream (pipe, sound card): the detector's output passes once all but
// one of a few lines in a row carry a subcarrier with the line rhythm, and is silenced
// (0) after half a minute (kQuietLines) without. Delays the stream by those few lines
// (two seconds), so nothing of a pass is lost. After ten seconds with nothing found it says so once on standard error, naming
// the source (`name`).
//
// With a look-back of n lines (for a reader that can take a burst: a pipe in virtual
// time) it holds up to n lines more while it is closed, and on opening lets through
// those the pass already filled: a pass that rises out of the noise is there, faint, long
// before its single lines show it. They are told from the noise by how well they match
// the lines that opened it, smoothed to the picture's coarse shapes, and a pass found
// rising steadily is followed back to where that rise began. In real time there is no
// look-back: those lines would be a lasting delay.
class StreamSquelch {
  public:
    explicit StreamSquelch(std::string name, size_t look_back = 0)
        : name_(std::move(name)), look_back_(look_back) {}
    // Takes `env` and `quad` (the detector's outputs) and gives back what passes.
    void process(std::vector<float>& env, std::vector<float>& quad);
    // At the end of the stream: the lines still held back.
    void finish(std::vector<float>& env, std::vector<float>& quad);
    // What the last call gave back, in order: (samples, heard) stretches; a stretch not
    // heard is silence.
    const std::vector<std::pair<size_t, bool>>& segments() const { return segments_; }
    // Whether the squelch lets the stream through now (at the end of what it has judged).
    bool open() const { return open_; }

    static constexpr int kQuietLines = 60;

  private:
    void release(size_t n, bool heard, std::vector<float>& env, std::vector<float>& quad);
    size_t pass_start(size_t opened, size_t lines) const;
    std::string name_;
    size_t look_back_;
    std::vector<float> env_, quad_;  // held back
    size_t judged_ = 0;              // whole lines of env_ already judged
    unsigned recent_ = 0;  // the last lines judged, one bit each: carried the signal
    bool leading_ = true;  // no line of the pass heard since the squelch last opened
    int quiet_ = 0, silent_ = 0;
    bool open_ = false, ever_open_ = false, told_ = false;
    std::vector<std::pair<size_t, bool>> segments_;
};

}  // namespace apt
