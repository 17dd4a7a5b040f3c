// PCX version 5: 8 bits per pixel in one plane, each row run-length encoded on its own,
// the 256-colour palette after the image data.
#pragma once

#include <cstdint>

#include "output_file.h"
#include "screen_reader.h"

namespace exporters {

struct PixelRun {
    int16_t run_value = -1;  // -1: no run pending
    uint16_t run_length = 0;
};

void write_pcx_header(OutputFile& out, int16_t width, int16_t height);
// One run as packets of at most 63; 0, or -1 when a byte could not be written.
int write_run(OutputFile& out, int16_t value, uint16_t length);
// A pixel 0..255, or -1 for the end of the row; 0, or -1 when a byte could not be written.
int put_pixel(PixelRun& run, int16_t value, OutputFile& out);
void write_pcx_palette(OutputFile& out, PictureSource& source);

// The whole file: header, every row encoded on its own, palette tail.
void write_pcx_file(OutputFile& out, PictureSource& source, int16_t width, int16_t height);

}  // namespace exporters
