/*
 * Builds a PCX file front to back: a 128-byte header, the run-length coded rows, then a marker
 * byte and the palette. Pixels pass one at a time through put_pixel, which gathers equal
 * neighbours in a PixelRun and hands each finished run to write_run. The results of the writes are
 * dropped at the top level, since OutputFile remembers a failure until close reports it.
 */
#include "pcx_writer.h"

#include <cstring>

namespace exporters {

void write_pcx_header(OutputFile& out, int16_t width, int16_t height) {
    uint8_t h[128];
    memset(h, 0, sizeof h);
    h[0] = 0x0A;                                          // manufacturer
    h[1] = 5;                                             // version
    h[2] = 1;                                             // run-length encoding
    h[3] = 8;                                             // bits per pixel
    put_le16(h + 4, 0);                                   // Xmin
    put_le16(h + 6, 0);                                   // Ymin
    put_le16(h + 8, static_cast<uint16_t>(width - 1));    // Xmax
    put_le16(h + 10, static_cast<uint16_t>(height - 1));  // Ymax
    put_le16(h + 12, static_cast<uint16_t>(width));       // horizontal resolution: the width
    put_le16(h + 14, static_cast<uint16_t>(height));      // vertical resolution: the height
    // 16 to 63: 16-colour palette, unused; 64: reserved
    h[65] = 1;                                       // colour planes
    put_le16(h + 66, static_cast<uint16_t>(width));  // bytes per line
    put_le16(h + 68, 0);                             // palette information
    out.write(h, sizeof h);
}

int write_run(OutputFile& out, int16_t value, uint16_t length) {
    const uint8_t v = static_cast<uint8_t>(value);
    // A byte with both top bits set is read as a count, so a lone pixel of 0xC0 or more still
    // needs a packet: 0xC5 goes out as C1 C5.
    if (length == 1 && v < 0xC0) return out.put(v);
    // A run of 130 pixels of value 7 becomes FF 07 FF 07 C4 07, since 130 - 63 - 63 leaves 4.
    while (length > 63) {
        if (out.put(0xFF) != 0 || out.put(v) != 0) return -1;
        length -= 63;
    }
    if (length != 0) {
        if (out.put(static_cast<uint8_t>(0xC0 | length)) != 0 || out.put(v) != 0) return -1;
    }
    return 0;
}

int put_pixel(PixelRun& run, int16_t value, OutputFile& out) {
    if (value == -1) {
        const int result = run.run_value != -1 ? write_run(out, run.run_value, run.run_length) : 0;
        run.run_value = -1;
        return result;
    }
    if (value == run.run_value) {
        ++run.run_length;
        return 0;
    }
    if (run.run_value != -1) {
        const int result = write_run(out, run.run_value, run.run_length);
        // Cleared before the result is checked, so a run that failed is not written again.
        run.run_value = -1;
        if (result != 0) return result;
    }
    run.run_value = value;
    run.run_length = 1;
    return 0;
}

void write_pcx_palette(OutputFile& out, PictureSource& source) {
    uint8_t tail[769];
    tail[0] = 0x0C;
    for (int i = 0; i < 256; ++i) {
        uint8_t rgb[3];
        source.read_dac_entry(i, rgb);
        // DAC components are 6 bits wide, so the brightest, 63, becomes 252.
        for (int k = 0; k < 3; ++k) tail[1 + 3 * i + k] = static_cast<uint8_t>(rgb[k] * 4);
    }
    out.write(tail, sizeof tail);
}

void write_pcx_file(OutputFile& out, PictureSource& source, int16_t width, int16_t height) {
    PixelRun run;
    write_pcx_header(out, width, height);
    for (int16_t y = 0; y < height; ++y) {
        for (int16_t x = 0; x < width; ++x) put_pixel(run, source.screen_pixel(x, y), out);
        // Ends the pending run here, so that no packet spans two rows.
        put_pixel(run, -1, out);
    }
    write_pcx_palette(out, source);
}

}  // namespace exporters
