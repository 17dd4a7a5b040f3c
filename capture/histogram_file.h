// The histogram of a pass and its file beside the CaptureFile.
//
// File layout (little-endian, no header):
//   0     1024  counts    256 unsigned 32-bit counts, value 0 first
//   1024  4     peak      unsigned 32-bit
//   1028  4     peak_bin  signed 32-bit; only in files written by streak
// Readers take the first 1028 bytes and ignore the rest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct Histogram {
    uint32_t counts[256];
    uint32_t peak;
};

constexpr long kHistogramFileSize = 1028;        // skyvue and the rebuild
constexpr long kStreakHistogramFileSize = 1032;  // streak adds peak_bin

// The HistogramFile name of a CaptureFile: same drive, directory and name, the extension
// (if any) replaced by `extension`. Trailing blanks of a form-edited name are ignored.
// "SAT.DAT" -> "SAT.HST"; "C:\PASSES\N12.DAT" -> "C:\PASSES\N12.HST"; "PASS" -> "PASS.HST".
std::string histogram_file_name(const std::string& capture_path, const char* extension = ".HST");

// skyvue's rule: counts of 0, 1 and 255 zeroed (in `h` too), peak over 2..254, 1028 bytes.
// Returns 0, or -1 when the file cannot be created or written (a file begun is then
// removed).
int write_histogram_skyvue(const std::string& path, Histogram& h);

// streak's rule: all 256 counts as counted, peak over 0..255 (lowest value wins a tie),
// then that value as peak_bin (0 when all counts are 0); 1032 bytes. Sets h.peak.
// Returns 0, or -1 as write_histogram_skyvue.
int write_histogram_streak(const std::string& path, Histogram& h);

// Writes counts and peak (1028 bytes) at the stream's position. Returns 0 or -1.
int write_histogram_record(FILE* f, const Histogram& h);

// Reads a HistogramFile from the stream's position as far as it goes (at most 1028
// bytes); fields behind a short file's end are left as they were. Returns the number
// of bytes read.
long read_histogram_record(FILE* f, Histogram& h);

// Opens, reads and closes a HistogramFile. Returns 0, or -1 when it cannot be opened.
int read_histogram_file(const std::string& path, Histogram& h);
