// Headerless rows of 8-bit intensities: the red component of each pixel's colour.
#pragma once

#include <cstdint>

#include "output_file.h"
#include "screen_reader.h"

namespace exporters {

// red_level (256 bytes) is filled from the DAC; `row` has room for one row.
void write_raw_file(OutputFile& out, PictureSource& source, int16_t width, int16_t height,
                    uint8_t* red_level, uint8_t* row);

}  // namespace exporters
