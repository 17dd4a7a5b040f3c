// The GIF writer byte by byte, and its code stream read back with a minimal reader that
// follows the usual decoder's width rule.
#include <gtest/gtest.h>

#include <memory>

#include "gif_writer.h"
#include "picture.h"

using namespace exporters;

namespace {

Bytes write_gif(const ScratchDir& dir, MemoryPicture& p) {
    auto encoder = std::make_unique<GifEncoder>();
    return write_to(dir / "out.gif", [&](OutputFile& out) {
        write_gif_header(out, p, int16_t(p.width), int16_t(p.height));
        compress_picture(*encoder, out, p, int16_t(p.width), int16_t(p.height));
        write_gif_trailer(out);
    });
}

struct ImageData {
    std::vector<int> block_sizes;
    Bytes data;
    bool terminated = false;
};

ImageData image_data(const Bytes& gif) {
    ImageData d;
    size_t at = 792;
    while (at < gif.size() && gif[at] != 0) {
        d.block_sizes.push_back(gif[at]);
        d.data.insert(d.data.end(), gif.begin() + long(at) + 1,
                      gif.begin() + long(at) + 1 + gif[at]);
        at += 1 + gif[at];
    }
    d.terminated = at + 2 == gif.size() && gif[at] == 0 && gif[at + 1] == 0x3B;
    return d;
}

struct Code {
    int code, width;
};

// Reads codes as a decoder does: 9 bits after a clear code, one entry per code but the
// first after a clear, one bit more when the next entry reaches 2^width.
std::vector<Code> read_codes(const Bytes& data) {
    std::vector<Code> codes;
    size_t bit = 0;
    int width = 9, next = 258;
    bool first = true;
    while (bit + width <= data.size() * 8) {
        int c = 0;
        for (int k = 0; k < width; ++k, ++bit) c |= ((data[bit / 8] >> (bit % 8)) & 1) << k;
        codes.push_back({c, width});
        if (c == 257) break;
        if (c == 256) {
            width = 9, next = 258, first = true;
            continue;
        }
        if (!first && next < 4096) {
            ++next;
            if (next == (1 << width) && width < 12) ++width;
        }
        first = false;
    }
    return codes;
}

}  // namespace

TEST(GifWriter, SingleColour640x480) {
    ScratchDir dir;
    MemoryPicture p(640, 480);
    std::fill(p.pixels.begin(), p.pixels.end(), 9);
    p.dac[0] = 63, p.dac[1] = 0, p.dac[2] = 32;
    const Bytes gif = write_gif(dir, p);
    ASSERT_EQ(gif.size(), 1752u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
    EXPECT_EQ(le16(gif, 6), 640);
    EXPECT_EQ(le16(gif, 8), 480);
    EXPECT_EQ(gif[10], 0x97);
    EXPECT_EQ(gif[11], 0);
    EXPECT_EQ(gif[12], 0);
    EXPECT_EQ(gif[13], 0xFC);  // DAC (63, 0, 32)
    EXPECT_EQ(gif[14], 0x00);
    EXPECT_EQ(gif[15], 0x80);
    EXPECT_EQ(gif[781], 0x2C);
    EXPECT_EQ(le16(gif, 782), 0);
    EXPECT_EQ(le16(gif, 784), 0);
    EXPECT_EQ(le16(gif, 786), 640);
    EXPECT_EQ(le16(gif, 788), 480);
    EXPECT_EQ(gif[790], 0x07);
    EXPECT_EQ(gif[791], 0x08);
    const ImageData d = image_data(gif);
    EXPECT_EQ(d.block_sizes, (std::vector<int>{254, 254, 254, 192}));
    EXPECT_TRUE(d.terminated);
    const auto codes = read_codes(d.data);
    EXPECT_EQ(codes.size(), 786u);
    EXPECT_EQ(codes.front().code, 256);
    EXPECT_EQ(codes[1].code, 9);
    EXPECT_EQ(codes.back().code, 257);
    // The data are zero-filled to whole 16-bit units, plus one more at a boundary.
    size_t total_bits = 0;
    for (auto c : codes) total_bits += size_t(c.width);
    EXPECT_EQ(d.data.size(), 2 * (total_bits / 16 + 1));
}

TEST(GifWriter, FirstCodesAndPixelReads) {
    ScratchDir dir;
    MemoryPicture p(7, 3);
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t(5 + i % 3);
    const Bytes gif = write_gif(dir, p);
    const ImageData d = image_data(gif);
    ASSERT_GE(d.data.size(), 2u);
    // Clear code 256 at 9 bits, then the code of the first string, pixel (0, 0) = 5.
    EXPECT_EQ(d.data[0], 0x00);
    EXPECT_EQ(d.data[1], 0x0B);
    EXPECT_EQ(p.reads, 3);  // every row fetched exactly once
    EXPECT_EQ(d.data.size() % 2, 0u);
}

// Noise fills the table again and again: each clear code at 12 bits, the code after it
// at 9, and the whole stream reaching the end code.
TEST(GifWriter, PictureThatFillsTheCodeTable) {
    ScratchDir dir;
    MemoryPicture p = MemoryPicture::all_indices(1024, 768, 7);
    std::mt19937 rng(3);
    for (auto& v : p.pixels) v = uint8_t(rng());
    const Bytes gif = write_gif(dir, p);
    const ImageData d = image_data(gif);
    ASSERT_TRUE(d.terminated);
    for (size_t i = 0; i + 1 < d.block_sizes.size(); ++i) ASSERT_EQ(d.block_sizes[i], 254) << i;
    EXPECT_GE(d.block_sizes.back(), 1);
    const auto codes = read_codes(d.data);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back().code, 257);
    int clears = 0;
    for (size_t i = 1; i + 1 < codes.size(); ++i) {
        if (codes[i].code != 256) continue;
        ++clears;
        EXPECT_EQ(codes[i].width, 12);
        EXPECT_EQ(codes[i + 1].width, 9);
    }
    EXPECT_GT(clears, 10);
    EXPECT_EQ(d.data.size() % 2, 0u);
}

// The 16-bit fill after the end code: one partial unit, or a whole extra unit when the
// codes end on a unit boundary. Picture widths chosen to hit both.
TEST(GifWriter, ClosingFillIsWholeUnits) {
    ScratchDir dir;
    bool boundary_seen = false, partial_seen = false;
    for (int w = 1; w <= 40 && !(boundary_seen && partial_seen); ++w) {
        MemoryPicture p(w, 1);
        for (int x = 0; x < w; ++x) p.at(x, 0) = uint8_t(x * 7);
        const ImageData d = image_data(write_gif(dir, p));
        const auto codes = read_codes(d.data);
        size_t bits = 0;
        for (auto c : codes) bits += size_t(c.width);
        EXPECT_EQ(d.data.size(), 2 * (bits / 16 + 1)) << w;
        (bits % 16 == 0 ? boundary_seen : partial_seen) = true;
    }
    EXPECT_TRUE(boundary_seen);
    EXPECT_TRUE(partial_seen);
}
