#include "gif_writer.h"

#include <cstring>

namespace exporters {
namespace {

void write_signature(OutputFile& out) {
    out.write(reinterpret_cast<const uint8_t*>("GIF87a"), 6);
}

void write_logical_screen_descriptor(OutputFile& out, int16_t width, int16_t height) {
    uint8_t d[7];
    put_le16(d + 0, static_cast<uint16_t>(width));   // logical screen width
    put_le16(d + 2, static_cast<uint16_t>(height));  // logical screen height
    d[4] = 0x97;  // global colour table, colour resolution 1, not sorted, 256 entries
    d[5] = 0;     // background colour index
    d[6] = 0;     // pixel aspect ratio
    out.write(d, sizeof d);
}

void write_global_colour_table(OutputFile& out, PictureSource& source) {
    uint8_t table[768];
    for (int i = 0; i < 256; ++i) {
        uint8_t rgb[3];
        source.read_dac_entry(i, rgb);
        for (int k = 0; k < 3; ++k) table[3 * i + k] = static_cast<uint8_t>(rgb[k] * 4);
    }
    out.write(table, sizeof table);
}

void write_image_descriptor(OutputFile& out, int16_t width, int16_t height) {
    uint8_t d[10];
    d[0] = 0x2C;         // image separator
    put_le16(d + 1, 0);  // image left
    put_le16(d + 3, 0);  // image top
    put_le16(d + 5, static_cast<uint16_t>(width));
    put_le16(d + 7, static_cast<uint16_t>(height));
    d[9] = 0x07;  // no local colour table, not interlaced
    out.write(d, sizeof d);
}

void write_sub_block(GifEncoder& e, OutputFile& out, int n) {
    out.put(static_cast<uint8_t>(n));
    out.write(e.sub_block, static_cast<size_t>(n));
}

// A full buffer is written only once another byte follows, so the last sub-block holds
// 1 to 255 bytes and all others 254.
void put_data_byte(GifEncoder& e, OutputFile& out, uint8_t byte) {
    if (e.sub_block_count == 255) {
        write_sub_block(e, out, 254);
        e.sub_block[0] = e.sub_block[254];
        e.sub_block_count = 1;
    }
    e.sub_block[e.sub_block_count++] = byte;
}

void put_unit(GifEncoder& e, OutputFile& out, uint16_t unit) {
    if (e.sub_block_count <= 253) {  // both bytes fit without closing a sub-block
        e.sub_block[e.sub_block_count] = static_cast<uint8_t>(unit);
        e.sub_block[e.sub_block_count + 1] = static_cast<uint8_t>(unit >> 8);
        e.sub_block_count += 2;
        return;
    }
    put_data_byte(e, out, static_cast<uint8_t>(unit));
    put_data_byte(e, out, static_cast<uint8_t>(unit >> 8));
}

bool has_child(const GifEncoder& e, int16_t prefix, int16_t c) {
    return (e.child_index[prefix].child_values >> (c & 63)) & 1;
}

// The child of `prefix` with pixel value c, or -1. The child found last for a code is
// tried first (neighbouring pixels repeat strings), and the filter answers most failing
// searches without a walk.
int16_t find_child(GifEncoder& e, int16_t prefix, int16_t c) {
    const GifEncoder::ChildIndex& index = e.child_index[prefix];
    if (index.recent_value == c) return index.recent_child;
    if (!has_child(e, prefix, c)) return -1;
    for (int16_t code = e.table[prefix].first_child; code != -1;
         code = e.table[code].next_sibling) {
        if (e.table[code].value == c) {
            e.child_index[prefix].recent_child = code;
            e.child_index[prefix].recent_value = c;
            return code;
        }
    }
    return -1;
}

// Queues `prefix` and enters the string prefix + c, linked at the end of its list.
void add_string(GifEncoder& e, int16_t prefix, int16_t c) {
    queue_code(e, prefix);
    const int16_t code = e.next_code;
    e.table[code] = {-1, -1, c};
    e.child_index[code] = {0, -1, -1, -1};
    GifEncoder::ChildIndex& parent = e.child_index[prefix];
    if (e.table[prefix].first_child == -1) {
        e.table[prefix].first_child = code;
    } else {
        e.table[parent.last_child].next_sibling = code;
    }
    parent.last_child = code;
    parent.child_values |= uint64_t{1} << (c & 63);
    ++e.next_code;
}

// `prefix` is the caller's copy of e.prefix, kept in a register along the row.
inline void compress_pixel(GifEncoder& e, int16_t& prefix, int16_t c) {
    const int16_t child = find_child(e, prefix, c);
    if (child != -1) {
        prefix = child;
        return;
    }
    add_string(e, prefix, c);
    prefix = c;
    if (e.next_code > e.width_limit) {  // strictly greater: the decoder is one entry behind
        ++e.code_width;
        e.width_limit = static_cast<int16_t>(e.width_limit * 2);
    }
    if (e.next_code == kLzwTableSize) {
        queue_code(e, kClearCode);
        reset_code_table(e);
    }
}

}  // namespace

void write_gif_header(OutputFile& out, PictureSource& source, int16_t width, int16_t height) {
    write_signature(out);
    write_logical_screen_descriptor(out, width, height);
    write_global_colour_table(out, source);
    write_image_descriptor(out, width, height);
    out.put(8);  // LZW minimum code size
}

void reset_code_table(GifEncoder& e) {
    e.code_width = 9;
    e.width_limit = 512;
    e.next_code = 258;
    for (int i = 0; i < 256; ++i) {
        e.table[i].first_child = -1;
        e.table[i].next_sibling = -1;
        e.table[i].value = static_cast<int16_t>(i);
        e.child_index[i] = {0, -1, -1, -1};
    }
}

void queue_code(GifEncoder& e, int16_t code) {
    e.code_queue[e.queued++] = static_cast<uint16_t>(code | e.code_width << 12);
}

bool flush_codes(GifEncoder& e, OutputFile& out) {
    bool end = false;
    for (int i = 0; i < e.queued; ++i) {
        const uint16_t item = e.code_queue[i];
        const uint16_t code = item & 0x0FFF;
        const int width = item >> 12;
        e.bit_buffer |= static_cast<uint32_t>(code) << e.bit_count;
        e.bit_count += width;
        if (e.bit_count >= 16) {
            put_unit(e, out, static_cast<uint16_t>(e.bit_buffer));
            e.bit_buffer >>= 16;
            e.bit_count -= 16;
        }
        if (code == kEndCode) {
            // The rest goes out as one more zero-filled unit, even when nothing is left.
            put_unit(e, out, static_cast<uint16_t>(e.bit_buffer));
            e.bit_buffer = 0;
            e.bit_count = 0;
            write_sub_block(e, out, e.sub_block_count);
            e.sub_block_count = 0;
            end = true;
            break;
        }
    }
    e.queued = 0;
    return end;
}

void compress_picture(GifEncoder& e, OutputFile& out, PictureSource& source, int16_t width,
                      int16_t height) {
    e.queued = 0;
    e.bit_buffer = 0;
    e.bit_count = 0;
    e.sub_block_count = 0;
    reset_code_table(e);
    queue_code(e, kClearCode);
    e.prefix = source.screen_pixel(0, 0);
    for (int16_t y = 0; y < height; ++y) {
        int16_t prefix = e.prefix;
        for (int16_t x = y == 0 ? 1 : 0; x < width; ++x) {
            compress_pixel(e, prefix, source.screen_pixel(x, y));
        }
        e.prefix = prefix;
        flush_codes(e, out);
    }
    queue_code(e, e.prefix);
    if (e.next_code + 1 > e.width_limit) ++e.code_width;  // the width the decoder expects
    queue_code(e, kEndCode);
    flush_codes(e, out);
}

void write_gif_trailer(OutputFile& out) {
    out.put(0x00);  // block terminator
    out.put(0x3B);  // trailer
}

}  // namespace exporters
