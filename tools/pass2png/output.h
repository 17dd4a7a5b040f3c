// Writing a picture so that nothing half-written is ever seen or left behind: the PNG goes
// to an unnamed file in the target's folder and gets its name only when it is whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pass2png {

// True when both names are one existing file (a hard link, a second spelling).
bool same_file(const std::string& a, const std::string& b);

// Interrupts (INT, TERM, HUP, PIPE) remove the named working file, if one was needed,
// before the process ends as the signal would end it.
void remove_working_file_on_interrupt();

class SafeOutput {
  public:
    SafeOutput() = default;
    ~SafeOutput();  // a file not committed is gone
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;
    // False (and `error`) when `target`'s folder takes no file, or `target` is a folder.
    bool open(const std::string& target, std::string& error);
    FILE* file() const { return file_; }
    // The file, whole, under the target's name (replacing what was there).
    bool commit(std::string& error);

  private:
    void discard();
    std::string target_, named_;  // named_: a visible working name, while one exists
    FILE* file_ = nullptr;
    int fd_ = -1;
    bool unnamed_ = false;
};

using TextChunks = std::vector<std::pair<std::string, std::string>>;

// A PNG written row by row: 8-bit grey (channels 1) or RGB (3), or 16-bit grey (depth
// 16: two bytes a sample, the high one first). Each row has the one above taken off (the
// up filter: a scan line is much like the next), and the picture's data is deflated in
// bands of rows on the workers, each band its own stretch of the one zlib stream (ended by
// a full flush, the Huffman codes alone: a received picture is noisy, and a search for
// repeats finds little in it); the bands are written in order, a few in flight at a time.
class PngStream {
  public:
    ~PngStream();
    bool begin(FILE* f, int width, int height, int channels, const TextChunks& text, int depth = 8);
    void row(const uint8_t* pixels);
    // False when anything failed on the way (a full disk). `trailing` text goes after the
    // rows, for what is known only once they are written.
    bool end(const TextChunks& trailing = {});
    int error() const { return errno_; }  // the errno of the write that failed, if one did

  private:
    struct Band;
    void chunk(const char* type, const uint8_t* data, size_t n);
    void text_chunks(const TextChunks& text);
    void send_band(bool last);
    void write_band();
    FILE* file_ = nullptr;
    bool failed_ = false;
    int errno_ = 0;
    size_t stride_ = 0;                // bytes a row
    std::vector<uint8_t> previous_;    // the row before, for the filter
    std::shared_ptr<Band> band_;       // being filled
    std::deque<std::shared_ptr<Band>> sent_;  // deflating or deflated, in order
    unsigned long adler_ = 1;          // of the rows written so far, filtered
    bool header_written_ = false;
};

}  // namespace pass2png
