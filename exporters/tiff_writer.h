// Uncompressed 8-bit greyscale TIFF, little-endian, one row per strip, the palette
// recorded as a grey response curve. Every section is written at its own offset.
#pragma once

#include <cstdint>

#include "output_file.h"
#include "screen_reader.h"

namespace exporters {

struct TiffLayout {
    uint32_t x_resolution = 8;
    uint32_t y_resolution = 16;
    uint32_t directory = 24;
    uint32_t strip_byte_counts = 210;
    uint32_t strip_offsets;  // 210 + 4H
    uint32_t gray_response;  // 210 + 8H
    uint32_t pixel_data;     // 210 + 8H + 512
};
TiffLayout tiff_layout(int16_t height);

// Entry i: the mean of the three 6-bit components, truncated, times 4.
void fill_grey_levels(PictureSource& source, uint16_t (&grey_level)[256]);

void write_tiff_header(OutputFile& out, const TiffLayout& layout);
void write_x_resolution(OutputFile& out, const TiffLayout& layout);
void write_y_resolution(OutputFile& out, const TiffLayout& layout);
void write_tiff_directory(OutputFile& out, const TiffLayout& layout, int16_t width, int16_t height);
void write_strip_byte_counts(OutputFile& out, uint32_t offset, int16_t width, int16_t height);
void write_strip_offsets(OutputFile& out, uint32_t offset, uint32_t first_strip, int16_t width,
                         int16_t height);
void write_gray_response(OutputFile& out, uint32_t offset, const uint16_t (&grey_level)[256]);

// The whole file. grey_flag 0 writes grey levels, anything else the palette indices;
// `row` has room for one row of pixels.
void write_tiff_file(OutputFile& out, PictureSource& source, int16_t width, int16_t height,
                     int grey_flag, uint8_t* row);

}  // namespace exporters
