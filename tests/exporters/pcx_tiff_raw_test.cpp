// PCX packets, the TIFF layout and the raw levels, byte by byte.
#include <gtest/gtest.h>

#include "pcx_writer.h"
#include "picture.h"
#include "raw_writer.h"
#include "tiff_writer.h"

using namespace exporters;

namespace {

// The packets put_pixel makes for one row (ended by -1).
Bytes encode_row(const ScratchDir& dir, const std::vector<int>& row) {
    // A file that cannot be opened or closed comes back from write_to as empty bytes, so a failed
    // write shows up in the caller as a packet mismatch.
    return write_to(dir / "row.pcx", [&](OutputFile& out) {
        PixelRun run;
        for (int v : row) put_pixel(run, int16_t(v), out);
        // No pixel has the value -1, so it always differs from the run being held and forces that
        // run out; without it the last packet of the row would be missing.
        put_pixel(run, -1, out);
    });
}

std::vector<int> repeat(int value, int n) {
    return std::vector<int>(size_t(n), value);
}

}  // namespace

TEST(PcxWriter, RunPackets) {
    ScratchDir dir;
    // A packet counts at most 63 pixels, its first byte being 0xC0 plus the count. 640 zeros are
    // 10 * 63 + 10: ten times FF 00, then CA 00.
    Bytes zeros;
    for (int i = 0; i < 10; ++i) zeros.insert(zeros.end(), {0xFF, 0x00});
    zeros.insert(zeros.end(), {0xCA, 0x00});
    // The cases sit on the edges of the packet rule. 0xBF is the highest value that can stand
    // bare; from 0xC0 up a pixel would read as a count, so even a single one takes C1 in front.
    // The fifth left over from 64 fives also keeps its count, C1 05, while the lone 1 in the mixed
    // row is written bare.
    struct Case {
        const char* what;
        std::vector<int> row;
        Bytes packets;
    } cases[] = {
        {"640 zeros", repeat(0, 640), zeros},
        {"64 fives", repeat(5, 64), {0xFF, 0x05, 0xC1, 0x05}},
        {"63 fives", repeat(5, 63), {0xFF, 0x05}},
        {"single C0", {0xC0}, {0xC1, 0xC0}},
        {"single BF", {0xBF}, {0xBF}},
        {"two sevens", {7, 7}, {0xC2, 0x07}},
        {"mixed", {1, 2, 2, 0xFF, 3}, {0x01, 0xC2, 0x02, 0xC1, 0xFF, 0x03}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_row(dir, c.row), c.packets) << c.what;
    }
}

TEST(PcxWriter, FileLayoutAndRowsApart) {
    ScratchDir dir;
    MemoryPicture p(3, 2);
    p.pixels = {4, 4, 9, 9, 9, 0xC5};  // the 9 ending row 0 and the 9s of row 1 stay apart
    p.dac[3 * 0xC5 + 0] = 63, p.dac[3 * 0xC5 + 1] = 1, p.dac[3 * 0xC5 + 2] = 32;
    const Bytes f = write_to(dir / "p.pcx", [&](OutputFile& out) { write_pcx_file(out, p, 3, 2); });
    // 128 bytes of header, 7 of packets, and a palette of one marker byte plus 256 * 3 components.
    ASSERT_EQ(f.size(), 128u + 7u + 769u);
    // Bytes 8 to 11 hold the last column and row, 2 and 1, so they are one less than the width and
    // height in the four bytes after them.
    const Bytes start = {0x0A, 0x05, 0x01, 0x08, 0, 0, 0, 0, 2, 0, 1, 0, 3, 0, 2, 0};
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 16), start);
    // Byte 65 is the number of colour planes and byte 66 the low half of the bytes per line, here
    // 3.
    for (size_t i = 16; i < 128; ++i) {
        const uint8_t expected = i == 65 ? 1 : i == 66 ? 3 : 0;
        EXPECT_EQ(f[i], expected) << i;
    }
    EXPECT_EQ(Bytes(f.begin() + 128, f.begin() + 135),
              (Bytes{0xC2, 0x04, 0x09, 0xC2, 0x09, 0xC1, 0xC5}));
    // The marker follows the packets directly, at 128 + 7, and entry 0 starts one byte later.
    EXPECT_EQ(f[135], 0x0C);
    // The 6-bit components are stored times four: 63, 1, 32 become FC, 04, 80.
    EXPECT_EQ(Bytes(f.begin() + 136 + 3 * 0xC5, f.begin() + 139 + 3 * 0xC5),
              (Bytes{0xFC, 0x04, 0x80}));
}

TEST(TiffWriter, LayoutAtScreenSizes) {
    struct Case {
        int w, h;
        // The offsets follow from the height: the byte counts start at 210 and take 4 * h bytes,
        // the strip offsets take as many again, then come 512 bytes of curve and the pixels. For
        // 480 rows that gives 2130, 4050 and 4562, and adding 640 * 480 pixels gives 311762.
        uint32_t strip_offsets, gray, data, size;
    } cases[] = {
        {640, 480, 2130, 4050, 4562, 311762},
        {1024, 768, 3282, 6354, 6866, 793298},
        {640, 350, 1610, 3010, 3522, 3522 + 640 * 350},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        MemoryPicture p = MemoryPicture::all_indices(c.w, c.h);
        Bytes row(static_cast<size_t>(c.w));
        const Bytes f = write_to(dir / "t.tif", [&](OutputFile& out) {
            write_tiff_file(out, p, int16_t(c.w), int16_t(c.h), 0, row.data());
        });
        ASSERT_EQ(f.size(), c.size);
        // The directory starts at 24 because two 8-byte fractions, both 100/1, lie between it and
        // the file header; tags 282 and 283 point at them.
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{'I', 'I', 42, 0, 24, 0, 0, 0}));
        EXPECT_EQ(le32(f, 8), 100u);
        EXPECT_EQ(le32(f, 12), 1u);
        EXPECT_EQ(le32(f, 16), 100u);
        EXPECT_EQ(le32(f, 20), 1u);
        ASSERT_EQ(le16(f, 24), 15);
        struct Entry {
            uint16_t tag, type;
            uint32_t count, value;
        } entries[] = {
            {255, 3, 1, 1},
            {256, 3, 1, uint32_t(c.w)},
            {257, 3, 1, uint32_t(c.h)},
            {258, 3, 1, 8},
            {259, 3, 1, 1},
            {262, 3, 1, 1},
            {273, 4, uint32_t(c.h), c.strip_offsets},
            {277, 3, 1, 1},
            {278, 3, 1, 1},
            {279, 4, uint32_t(c.h), 210},
            {282, 5, 1, 8},
            {283, 5, 1, 16},
            {284, 3, 1, 1},
            {290, 3, 1, 2},
            {291, 3, 256, c.gray},
        };
        for (int i = 0; i < 15; ++i) {
            const size_t at = 26 + 12 * size_t(i);
            EXPECT_EQ(le16(f, at), entries[i].tag) << i;
            EXPECT_EQ(le16(f, at + 2), entries[i].type) << i;
            EXPECT_EQ(le32(f, at + 4), entries[i].count) << i;
            // All four value bytes are compared even for the 16-bit type 3, so the unused upper
            // half has to be zero.
            EXPECT_EQ(le32(f, at + 8), entries[i].value) << i;
        }
        // The fifteen entries end at 26 + 15 * 12 = 206; the zero there says that no further
        // directory follows.
        EXPECT_EQ(le32(f, 206), 0u);
        // One strip holds one uncompressed row, so strip r lies r * w bytes into the pixel data.
        for (int r = 0; r < c.h; ++r) {
            ASSERT_EQ(le32(f, 210 + 4 * size_t(r)), uint32_t(c.w)) << r;
            ASSERT_EQ(le32(f, c.strip_offsets + 4 * size_t(r)), c.data + uint32_t(r * c.w)) << r;
        }
        for (int i = 0; i < 256; ++i) {
            // The division comes before the multiplication and drops the remainder, so levels are
            // multiples of 4 and reach at most 252.
            const int grey = (p.dac[3 * i] + p.dac[3 * i + 1] + p.dac[3 * i + 2]) / 3 * 4;
            ASSERT_EQ(le16(f, c.gray + 2 * size_t(i)), grey) << i;
        }
        for (size_t k = 0; k < p.pixels.size(); ++k) {
            const uint8_t* e = &p.dac[3 * p.pixels[k]];
            ASSERT_EQ(f[c.data + k], (e[0] + e[1] + e[2]) / 3 * 4) << k;
        }
    }
}

TEST(TiffWriter, GreyLevelsAndGreyFlag) {
    ScratchDir dir;
    MemoryPicture p(4, 1);
    p.pixels = {1, 2, 3, 4};
    // The sums test the rounding: 10 + 20 + 31 = 61 gives 20 and then 80, while a sum of 1 gives
    // 0.
    const uint8_t entries[5][3] = {{0, 0, 0}, {10, 20, 31}, {63, 63, 63}, {0, 0, 1}, {31, 20, 10}};
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 3; ++k) p.dac[3 * i + k] = entries[i][k];
    }
    uint16_t grey[256];
    fill_grey_levels(p, grey);
    EXPECT_EQ(grey[1], 80);
    EXPECT_EQ(grey[2], 252);
    EXPECT_EQ(grey[3], 0);
    EXPECT_EQ(grey[4], 80);  // same sum, other colour: same grey
    Bytes row(4);
    // 7 stands beside 1 to show that a nonzero flag other than 1 also stores the palette indices
    // unchanged.
    for (int flag : {0, 1, 7}) {
        const Bytes f = write_to(dir / "g.tif", [&](OutputFile& out) {
            write_tiff_file(out, p, 4, 1, flag, row.data());
        });
        // With one row, the byte count and strip offset tables take 4 bytes each, hence the 8.
        const size_t data = 210 + 8 + 512;
        ASSERT_EQ(f.size(), data + 4);
        const Bytes expected = flag == 0 ? Bytes{80, 252, 0, 80} : Bytes{1, 2, 3, 4};
        EXPECT_EQ(Bytes(f.begin() + data, f.end()), expected) << flag;
        EXPECT_EQ(le16(f, 210 + 8 + 2), 80);     // the curve is written whatever the flag
        EXPECT_EQ(le16(f, 26 + 5 * 12 + 8), 1);  // still black-is-zero
    }
}

TEST(RawWriter, RedLevels) {
    ScratchDir dir;
    for (const auto& size : {std::pair{640, 480}, std::pair{1024, 768}}) {
        const int w = size.first, h = size.second;
        MemoryPicture p = MemoryPicture::all_indices(w, h);
        // Entry 7 is pure red and entry 8 has everything but red, so a grey average or a swapped
        // component would give a different level from the expected 0xFC and 0x00.
        p.dac[3 * 7 + 0] = 63, p.dac[3 * 7 + 1] = 0, p.dac[3 * 7 + 2] = 0;
        p.dac[3 * 8 + 0] = 0, p.dac[3 * 8 + 1] = 63, p.dac[3 * 8 + 2] = 63;
        // The two entries go to the first and last pixel, which are also the first and last byte
        // because the file has no header.
        p.at(0, 0) = 7;
        p.at(w - 1, h - 1) = 8;
        Bytes red(256), row(static_cast<size_t>(w));
        const Bytes f = write_to(dir / "r.bin", [&](OutputFile& out) {
            write_raw_file(out, p, int16_t(w), int16_t(h), red.data(), row.data());
        });
        ASSERT_EQ(f.size(), size_t(w) * size_t(h));
        EXPECT_EQ(f.front(), 0xFC);
        EXPECT_EQ(f.back(), 0x00);
        for (size_t k = 0; k < f.size(); ++k) ASSERT_EQ(f[k], p.dac[3 * p.pixels[k]] * 4) << k;
    }
}

// A failed write is seen by the stream: the writer's file cannot be closed as complete.
TEST(OutputFile, FullDiskIsNoticed) {
    for (int which = 0; which < 3; ++which) {
        OutputFile out;
        // Opening /dev/full succeeds; it is the writes that fail, for lack of space.
        ASSERT_TRUE(out.attach(fopen("/dev/full", "wb")));
        MemoryPicture p = MemoryPicture::all_indices(64, 8);
        Bytes row(64), red(256);
        if (which == 0) write_pcx_file(out, p, 64, 8);
        if (which == 1) write_tiff_file(out, p, 64, 8, 0, row.data());
        if (which == 2) write_raw_file(out, p, 64, 8, red.data(), row.data());
        // Buffered bytes may reach the device only on closing, so the result of close is what has
        // to report the failure.
        EXPECT_FALSE(out.close()) << which;
    }
}
