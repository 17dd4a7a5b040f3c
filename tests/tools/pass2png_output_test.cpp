// pass2png's PNG writer and its pool of workers: pictures of every kind it writes, read
// back whole by libpng, every sample compared; the pool doing each item once.
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pass2png/output.h"
#include "pass2png/workers.h"
#include "tests/support/temp_dir.h"

namespace {

struct Decoded {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = -1;
    std::vector<uint8_t> samples;  // as in the file: 16-bit samples high byte first
    std::vector<std::pair<std::string, std::string>> text;
};

// False when libpng finds the file damaged (a bad checksum, data cut short).
bool read_from(FILE* f, Decoded& d) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.depth = png_get_bit_depth(png, info);
    d.colour = png_get_color_type(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    d.samples.resize(stride * d.height);
    for (png_uint_32 y = 0; y < d.height; ++y) png_read_row(png, d.samples.data() + y * stride, nullptr);
    png_read_end(png, info);  // checks the data's checksum and reads the text after it
    png_textp text = nullptr;
    const int n = png_get_text(png, info, &text, nullptr);
    for (int i = 0; i < n; ++i) d.text.push_back({text[i].key, text[i].text});
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Decoded read_back(const std::string& path) {
    Decoded d;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return d;
    if (!read_from(f, d)) d = Decoded{};
    std::fclose(f);
    return d;
}

// Grey (more rows than a band, and not a whole number of bands), a single row, RGB and
// 16-bit grey; noise and a ramp, so a row taken off the wrong one above shows.
TEST(Pass2PngOutput, PicturesReadBackWholeSampleForSample) {
    support::TempDir dir;
    const struct {
        int width, height, channels, depth;
    } cases[] = {{2080, 37, 1, 8}, {2080, 1, 1, 8}, {13, 300, 3, 8}, {5, 20, 1, 16}};
    std::mt19937 random(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.channels) + "@" + std::to_string(c.depth));
        const size_t stride = size_t(c.width) * size_t(c.channels) * size_t(c.depth / 8);
        std::vector<uint8_t> pixels(stride * size_t(c.height));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i % 3 == 0 ? random() : i / stride * 7 + i % stride);
        const std::string path = (dir.path() / "p.png").string();
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        {
            pass2png::PngStream png;
            ASSERT_TRUE(png.begin(f, c.width, c.height, c.channels, {{"Software", "test"}}, c.depth));
            for (int y = 0; y < c.height; ++y) png.row(pixels.data() + size_t(y) * stride);
            ASSERT_TRUE(png.end({{"Channels", "A=2 B=4"}}));
        }
        std::fclose(f);
        const Decoded d = read_back(path);
        EXPECT_EQ(d.width, png_uint_32(c.width));
        EXPECT_EQ(d.height, png_uint_32(c.height));
        EXPECT_EQ(d.depth, c.depth);
        EXPECT_EQ(d.colour, c.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY);
        EXPECT_TRUE(d.samples == pixels) << "the samples differ";
        const std::vector<std::pair<std::string, std::string>> text = {{"Software", "test"},
                                                                        {"Channels", "A=2 B=4"}};
        EXPECT_EQ(d.text, text);
    }
}

TEST(Pass2PngOutput, TheWorkersDoEachItemOnceAndMayBeAskedFromAnItem) {
    std::vector<std::atomic<int>> done(1000);
    pass2png::parallel_for(done.size(), [&](size_t i) {
        done[i]++;
        // An item may spread its own work: the caller takes part, so it never waits on a
        // worker that waits on it.
        if (i % 100 == 0) pass2png::parallel_for(10, [&](size_t j) { done[i + j + 1]++; });
    });
    for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i].load(), i % 100 >= 1 && i % 100 <= 10 ? 2 : 1) << i;
    auto f = pass2png::run_async([&] { done[0] = 7; });
    f.wait();
    EXPECT_EQ(done[0].load(), 7);
}

}  // namespace
