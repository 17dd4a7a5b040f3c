// GIF87a: one image over the whole logical screen, a 256-entry global colour table from
// the DAC, LZW data packed in 16-bit units and cut into sub-blocks of 254 bytes.
#pragma once

#include <cstdint>

#include "output_file.h"
#include "screen_reader.h"

namespace exporters {

constexpr int16_t kClearCode = 256;
constexpr int16_t kEndCode = 257;
constexpr int kLzwTableSize = 4096;

// Strings as a tree: the children of a code in a singly linked list, in entry order.
struct LzwEntry {
    int16_t first_child;
    int16_t next_sibling;
    int16_t value;
};

struct GifEncoder {
    LzwEntry table[kLzwTableSize];
    int16_t code_width = 9;
    int16_t width_limit = 512;
    int16_t next_code = 258;
    int16_t prefix = 0;

    // Beside the lists, for speed, one record per code: a filter of the pixel values
    // (modulo 64) it has children for, so most searches that will fail need no walk;
    // the child found last, tried first since neighbouring pixels repeat strings; and
    // the last child, where a new one is linked. Cleared when a code is (re)entered.
    struct alignas(16) ChildIndex {
        uint64_t child_values;
        int16_t recent_child;
        int16_t recent_value;  // its pixel value, so the first try needs no other load
        int16_t last_child;
    };
    ChildIndex child_index[kLzwTableSize];

    // A row makes at most one code per pixel, a clear code per 3838 new strings, and
    // the closing codes; the widest row has 32767 pixels.
    static constexpr int kQueueSize = 32767 + 64;
    uint16_t code_queue[kQueueSize];
    int queued = 0;

    uint32_t bit_buffer = 0;  // pending bits, low first
    int bit_count = 0;
    uint8_t sub_block[255];
    int sub_block_count = 0;
};

// Offsets 0 to 791: signature, logical screen descriptor, global colour table, image
// descriptor and LZW minimum code size.
void write_gif_header(OutputFile& out, PictureSource& source, int16_t width, int16_t height);

void reset_code_table(GifEncoder& e);
void queue_code(GifEncoder& e, int16_t code);
// Packs the queued codes; true when the end code was among them (the last sub-block
// has then been written).
bool flush_codes(GifEncoder& e, OutputFile& out);

// The image data: every pixel in raster order, one flush per row, the closing codes.
void compress_picture(GifEncoder& e, OutputFile& out, PictureSource& source, int16_t width,
                      int16_t height);

// The block terminator and the trailer.
void write_gif_trailer(OutputFile& out);

}  // namespace exporters
