/*
 * Looks up the red level of each pixel's palette entry: the table is built once from the DAC, then
 * every row is mapped through it into the caller's buffer and written whole.
 */
#include "raw_writer.h"

namespace exporters {

void write_raw_file(OutputFile& out, PictureSource& source, int16_t width, int16_t height,
                    uint8_t* red_level, uint8_t* row) {
    for (int i = 0; i < 256; ++i) {
        uint8_t rgb[3];
        source.read_dac_entry(i, rgb);
        red_level[i] = static_cast<uint8_t>(rgb[0] * 4);
    }
    const uint16_t w = static_cast<uint16_t>(width);
    for (int16_t y = 0; y < height; ++y) {
        for (uint16_t x = 0; x < w; ++x) {
            row[x] = red_level[source.screen_pixel(static_cast<int16_t>(x), y)];
        }
        out.write(row, w);
    }
}

}  // namespace exporters
