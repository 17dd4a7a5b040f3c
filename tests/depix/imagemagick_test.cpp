// The program against GIF87a files written by ImageMagick: pictures of known colours,
// so every pixel's grey is checked against the colour it was given, not against another
// decoder's reading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "depix.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

std::string first_line(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    if (fgets(buf, sizeof buf, p)) out = buf;
    pclose(p);
    return out;
}

Bytes read_bytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

struct Rgb {
    uint8_t r, g, b;
};

class DepixImageMagick : public ::testing::Test {
  protected:
    void SetUp() override {
        // GraphicsMagick and others install a `convert` of their own: only the real one.
        if (first_line("convert -version 2>/dev/null").find("ImageMagick") == std::string::npos)
            GTEST_SKIP() << "ImageMagick's convert is needed (Debian package imagemagick)";
        char templ[] = "/tmp/depix_magick_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    fs::path dir_;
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
        const std::string convert = "cd '" + dir_.string() + "' && convert in.ppm GIF87:PIC.GIF";
        ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
        const Bytes gif = read_bytes(dir_ / "PIC.GIF");
        ASSERT_GE(gif.size(), 13u);
        ASSERT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
        // The colour depth asked for is the one written (the table holds 2^(n+1) entries).
        EXPECT_EQ(2 << (gif[10] & 7), std::max(2, c.colours));

        const std::string depix = "cd '" + dir_.string() +
                                  "' && STATION_DISPLAY=none " STATION_BIN_DIR
                                  "/depix PIC.GIF > console.txt";
        ASSERT_EQ(std::system(depix.c_str()), 0) << depix;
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
