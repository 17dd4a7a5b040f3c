// DEPIX: turns a GIF87a file into a headerless file of 8-bit grey levels, one byte per
// pixel in decoding order.
//
// The decoder core works on stdio streams and prints through a console callback, so the
// program, the tests, the fuzzer and the benchmark all run the same code; the program
// passes the DOS file and console services.
//
// Choices made where the file format leaves room (each one ends the run with
// "GIF FILE READ ERROR", status 129, and keeps what was written so far):
//   - a short read of the colour table, the image descriptor or the code-size byte;
//   - an LZW minimum code size outside 2..11;
//   - a code above the next free code, a first code after a clear code that is not a
//     single pixel, a string that would grow the table past 4096 entries;
//   - data that end (terminator or end of file) before the end code.
// The clear code, end code and first free code follow the LZW minimum code size, as GIF
// defines them, so a two-colour file (colour bits 1, code size 2) decodes. Data that do
// not start with a clear code decode as if they did. Sub-blocks of any size are read:
// blocks are loaded until the three bytes of the next code are in the ring.
// An output file that cannot be written whole (a full disk) ends the run with
// "Error --- Cannot create output file", status 255, instead of the completion message,
// and is removed: a cut-off file would pass for a picture. (A damaged GIF keeps what was
// decoded, as above, as long as all of that reached the disk.)
// Without a global colour table the pixels are written as their indices (above 255: 255);
// an index beyond the colour table is written as the grey of black.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace depix {

// Statuses of the program.
constexpr int kStatusOk = 0;
constexpr int kStatusInvalidGif = 128;
constexpr int kStatusReadError = 129;
constexpr int kStatusInterlaced = 130;
constexpr int kStatusUsage = 255;

constexpr int kRingSize = 1016;
constexpr int kTableSize = 4096;
constexpr int kOutputBuffer = 16384;
constexpr int kMaxNameLength = 63;

// What the decoder needs from the machine: opening files and writing console text.
struct DepixIo {
    FILE* (*open)(const char* name, const char* mode);
    void (*print)(const char* text);  // bytes as they stand, no newline added
    // Removes an output file this run created and could not write whole; null keeps it.
    void (*remove_unfinished)(const char* name) = nullptr;
};

// The whole program: command line, output name, messages, statuses.
int depix_run(int argc, char** argv, const DepixIo& io);

// The output name for an input name: everything from the first full stop of the file
// name (after any directory part) replaced by ".dat", or ".dat" appended.
// `given`, when not null, is taken as it stands. Names longer than kMaxNameLength are
// refused by depix_run.
std::string output_name(const char* input, const char* given);

// Decodes an opened GIF stream into `out` from the signature on, printing the
// statistics and the row count; `input_name` is shown in the statistics. Returns
// kStatusOk or a fatal status (its message already printed).
int decode_gif(FILE* in, FILE* out, const char* input_name, void (*print)(const char*));

// The grey level of one colour: each component scaled by 33/100 plus one, summed,
// limited to 255.
uint8_t grey_of(uint8_t red, uint8_t green, uint8_t blue);

}  // namespace depix
