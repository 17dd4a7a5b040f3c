/*
 * Writes a TIFF whose sections all have offsets known in advance from the height alone.
 * tiff_layout computes them, and write_tiff_file passes them to one writer per section, each of
 * which seeks to its place before writing. The sections meet without gaps: header, two
 * resolutions, directory, strip byte counts, strip offsets, grey response curve, pixels. The grey
 * levels read from the DAC serve twice, as the stored curve and as the table that maps the pixels.
 */
#include "tiff_writer.h"

#include <vector>

namespace exporters {
namespace {

enum FieldType : uint16_t { kShort = 3, kLong = 4, kRational = 5 };

// Appends one 12-byte directory entry and moves the caller's pointer past it, so consecutive calls
// lay the entries end to end. Little-endian order is what lets a SHORT go through put_le32: 640 is
// stored as 80 02 00 00.
void put_entry(uint8_t*& p, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put_le16(p, tag);
    put_le16(p + 2, type);
    put_le32(p + 4, count);
    // A SHORT stands in the first two bytes of the value field, the other two are 0.
    put_le32(p + 8, value);
    p += 12;
}

void write_rational_100(OutputFile& out, uint32_t offset) {
    uint8_t r[8];
    put_le32(r, 100);    // numerator
    put_le32(r + 4, 1);  // denominator
    out.seek(static_cast<long>(offset));
    out.write(r, sizeof r);
}

}  // namespace

// Each of the two strip tables takes 4 bytes per row and the curve 256 two-byte values. For height
// 200 the strip offsets start at 1010, the curve at 1810 and the pixels at 2322.
TiffLayout tiff_layout(int16_t height) {
    TiffLayout l;
    const uint32_t h = static_cast<uint16_t>(height);
    l.strip_offsets = 210 + 4 * h;
    l.gray_response = 210 + 8 * h;
    l.pixel_data = 210 + 8 * h + 512;
    return l;
}

void fill_grey_levels(PictureSource& source, uint16_t (&grey_level)[256]) {
    for (int i = 0; i < 256; ++i) {
        uint8_t rgb[3];
        source.read_dac_entry(i, rgb);
        // The division comes before the multiplication, so the result is a multiple of 4: 63, 63
        // and 62 sum to 188, which gives 62 and then 248. The largest level, 252, still fits the
        // byte that a pixel gets.
        grey_level[i] = static_cast<uint16_t>((rgb[0] + rgb[1] + rgb[2]) / 3 * 4);
    }
}

void write_tiff_header(OutputFile& out, const TiffLayout& layout) {
    uint8_t h[8];
    h[0] = 'I';  // byte order: little-endian
    h[1] = 'I';
    put_le16(h + 2, 42);
    put_le32(h + 4, layout.directory);  // offset of the image file directory
    out.seek(0);
    out.write(h, sizeof h);
}

void write_x_resolution(OutputFile& out, const TiffLayout& layout) {
    write_rational_100(out, layout.x_resolution);
}

void write_y_resolution(OutputFile& out, const TiffLayout& layout) {
    write_rational_100(out, layout.y_resolution);
}

void write_tiff_directory(OutputFile& out, const TiffLayout& layout, int16_t width,
                          int16_t height) {
    const uint32_t w = static_cast<uint16_t>(width);
    const uint32_t h = static_cast<uint16_t>(height);
    // 2 bytes of count, 15 entries of 12 and 4 for the next-directory offset make 186. Starting at
    // 24, the directory ends at 210, where the strip byte counts begin, so another entry would
    // mean moving every later offset in the layout.
    uint8_t d[186];
    uint8_t* p = d;
    put_le16(p, 15);  // number of entries
    p += 2;
    // TIFF requires the entries in ascending order of tag.
    put_entry(p, 255, kShort, 1, 1);                    // SubfileType
    put_entry(p, 256, kShort, 1, w);                    // ImageWidth
    put_entry(p, 257, kShort, 1, h);                    // ImageLength
    put_entry(p, 258, kShort, 1, 8);                    // BitsPerSample
    put_entry(p, 259, kShort, 1, 1);                    // Compression: none
    put_entry(p, 262, kShort, 1, 1);                    // PhotometricInterpretation: black is zero
    put_entry(p, 273, kLong, h, layout.strip_offsets);  // StripOffsets
    put_entry(p, 277, kShort, 1, 1);                    // SamplesPerPixel
    put_entry(p, 278, kShort, 1, 1);                    // RowsPerStrip
    put_entry(p, 279, kLong, h, layout.strip_byte_counts);  // StripByteCounts
    put_entry(p, 282, kRational, 1, layout.x_resolution);   // XResolution
    put_entry(p, 283, kRational, 1, layout.y_resolution);   // YResolution
    put_entry(p, 284, kShort, 1, 1);                        // PlanarConfiguration
    put_entry(p, 290, kShort, 1, 2);                        // GrayResponseUnit: hundredths
    put_entry(p, 291, kShort, 256, layout.gray_response);   // GrayResponseCurve
    put_le32(p, 0);                                         // no next directory
    out.seek(static_cast<long>(layout.directory));
    out.write(d, sizeof d);
}

void write_strip_byte_counts(OutputFile& out, uint32_t offset, int16_t width, int16_t height) {
    std::vector<uint8_t> v(4u * static_cast<uint16_t>(height));
    // A strip is one row of one-byte pixels, so every count is the width.
    for (size_t r = 0; r < v.size() / 4; ++r) put_le32(&v[4 * r], static_cast<uint16_t>(width));
    out.seek(static_cast<long>(offset));
    out.write(v.data(), v.size());
}

void write_strip_offsets(OutputFile& out, uint32_t offset, uint32_t first_strip, int16_t width,
                         int16_t height) {
    std::vector<uint8_t> v(4u * static_cast<uint16_t>(height));
    for (size_t r = 0; r < v.size() / 4; ++r) {
        // With the first strip at 2322 and a width of 320, row 2 is recorded at 2962. This holds
        // only while the pixel rows are written in order and without padding.
        put_le32(&v[4 * r], first_strip + static_cast<uint32_t>(r) * static_cast<uint16_t>(width));
    }
    out.seek(static_cast<long>(offset));
    out.write(v.data(), v.size());
}

void write_gray_response(OutputFile& out, uint32_t offset, const uint16_t (&grey_level)[256]) {
    uint8_t v[512];
    for (int i = 0; i < 256; ++i) put_le16(&v[2 * i], grey_level[i]);
    out.seek(static_cast<long>(offset));
    out.write(v, sizeof v);
}

void write_tiff_file(OutputFile& out, PictureSource& source, int16_t width, int16_t height,
                     int grey_flag, uint8_t* row) {
    const TiffLayout layout = tiff_layout(height);
    write_tiff_header(out, layout);
    write_x_resolution(out, layout);
    write_y_resolution(out, layout);
    write_tiff_directory(out, layout, width, height);
    write_strip_byte_counts(out, layout.strip_byte_counts, width, height);
    write_strip_offsets(out, layout.strip_offsets, layout.pixel_data, width, height);
    uint16_t grey_level[256];
    // Must come before the pixel loop, which maps through this table when grey_flag is 0; the
    // curve is stored whatever the flag.
    fill_grey_levels(source, grey_level);
    write_gray_response(out, layout.gray_response, grey_level);

    const uint16_t w = static_cast<uint16_t>(width);
    // One seek is enough for the whole picture: the rows follow each other exactly as the strip
    // offsets say.
    out.seek(static_cast<long>(layout.pixel_data));
    for (int16_t y = 0; y < height; ++y) {
        for (uint16_t x = 0; x < w; ++x) {
            const uint8_t index = source.screen_pixel(static_cast<int16_t>(x), y);
            row[x] = grey_flag != 0 ? index : static_cast<uint8_t>(grey_level[index]);
        }
        out.write(row, w);
    }
}

}  // namespace exporters
