// The program against GIF87a files written by ImageMagick: pictures of known colours,
// so every pixel's grey is checked against the colour it was given, not against another
// decoder's reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "depix.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

using support::read_bytes;

struct Rgb {
    uint8_t r, g, b;
};

class DepixImageMagick : public ::testing::Test {
  protected:
    void SetUp() override {
        // GraphicsMagick and others install a `convert` of their own: only the real one.
        const support::RunResult version =
            support::run({.program = "convert", .args = {"-version"}});
        if (version.out.find("ImageMagick") == std::string::npos)
            GTEST_SKIP() << "ImageMagick's convert is needed (Debian package imagemagick)";
    }

    support::TempDir temp_{"depix_magick"};
    const fs::path dir_ = temp_.path();
};

TEST_F(DepixImageMagick, EveryPixelHasTheGreyOfItsColour) {
    struct Case {
        int w, h, colours;
        bool smooth;  // long runs (long table strings) rather than noise
    } cases[] = {
        {1, 1, 2, false},       {61, 23, 2, false},     {97, 31, 16, false},
        {320, 200, 256, false}, {1024, 768, 256, true},
    };
    std::mt19937 rng(87);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + ", " +
                     std::to_string(c.colours) + " colours");
        std::vector<Rgb> palette(size_t(c.colours));
        for (auto& k : palette) k = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        std::vector<Rgb> picture(size_t(c.w) * c.h);
        for (size_t i = 0; i < picture.size(); ++i) {
            size_t x = i % c.w, y = i / c.w;
            picture[i] =
                palette[c.smooth ? (x / 4 + y / 3) % palette.size() : rng() % palette.size()];
        }
        {
            std::ofstream ppm(dir_ / "in.ppm", std::ios::binary);
            ppm << "P6\n" << c.w << " " << c.h << "\n255\n";
            for (const Rgb& p : picture) ppm.put(char(p.r)).put(char(p.g)).put(char(p.b));
        }
        const support::RunResult converted =
            support::run({.program = "convert", .args = {"in.ppm", "GIF87:PIC.GIF"}, .dir = dir_});
        ASSERT_EQ(converted.status, 0) << converted.err;
        const Bytes gif = read_bytes(dir_ / "PIC.GIF");
        ASSERT_GE(gif.size(), 13u);
        ASSERT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
        // The colour depth asked for is the one written (the table holds 2^(n+1) entries).
        EXPECT_EQ(2 << (gif[10] & 7), std::max(2, c.colours));

        const support::RunResult decoded = support::run({.program = "depix",
                                                         .args = {"PIC.GIF"},
                                                         .env = {"STATION_DISPLAY=none"},
                                                         .dir = dir_});
        ASSERT_EQ(decoded.status, 0) << decoded.out;
        const Bytes out = read_bytes(dir_ / "PIC.dat");
        ASSERT_EQ(out.size(), picture.size());
        size_t wrong = 0, first_wrong = 0;
        for (size_t i = 0; i < picture.size(); ++i) {
            if (out[i] != depix::grey_of(picture[i].r, picture[i].g, picture[i].b) && !wrong++)
                first_wrong = i;
        }
        EXPECT_EQ(wrong, 0u) << "first at pixel " << first_wrong;
    }
}

}  // namespace
