// The stationscreen tool, run as the separate program it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/boot.h"
#include "pc/video.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

// The tool's exit status; `env` as "NAME=value" words.
int tool(const std::string& args, const std::string& env = "") {
    return support::run({.program = "stationscreen",
                         .args = support::words(args),
                         .env = support::words(env)})
        .status;
}

// The header text and the raw pixel or palette bytes go into one file, opened as binary. An empty
// `b` leaves just the header, since an empty vector's data() may be null.
void write_bytes(const std::string& path, const std::string& head, const std::vector<uint8_t>& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(head.data(), 1, head.size(), f);
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// Looks at a screen file as a child program would, then goes back to the test's own card.
template <typename Look>
void with_screen(const std::string& path, Look look) {
    // Shut down before reading the variable: a boot without STATION_SCREEN announces its private
    // file there and the shutdown clears it, so reading earlier would save the path of a file that
    // is gone.
    pc::vga_shutdown();
    const char* saved = std::getenv("STATION_SCREEN");
    // Copied because setenv below may invalidate the pointer getenv returned.
    std::string saved_value = saved ? saved : "";
    setenv("STATION_SCREEN", path.c_str(), 1);
    std::string error;
    ASSERT_TRUE(pc::vga_boot(error)) << error;
    look(pc::vga_view());
    pc::vga_shutdown();
    if (saved_value.empty()) {
        unsetenv("STATION_SCREEN");
    } else {
        setenv("STATION_SCREEN", saved_value.c_str(), 1);
    }
    ASSERT_TRUE(pc::vga_boot(error)) << error;
}

class StationScreen : public ::testing::Test {
  protected:
    // Declared before `dir`, whose initialiser reads it; members are built in declaration order.
    support::TempDir scratch{"stationscreen"};
    const std::string dir = scratch.str() + "/";
};

TEST_F(StationScreen, PaintPutsThePictureAndPaletteWhereTheExportersReadThem) {
    // 800 x 82: row 81 starts at 64800 and crosses into the second bank at its byte 736.
    std::vector<uint8_t> pixels(800 * 82);
    // Each row starts 161 further on (800 * 13 + 1, modulo 256), so a shifted or repeated row
    // shows. Byte 65536, the first of the second bank, is 81, while byte 0 is 0.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13 + i / 800);
    write_bytes(dir + "pic.pgm", "P5\n# test\n800 82\n255\n", pixels);
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>((i * 5) % 64);
    write_bytes(dir + "pal", "", palette);

    ASSERT_EQ(tool("paint " + dir + "screen 5 " + dir + "pic.pgm " + dir + "pal"), 0);
    with_screen(dir + "screen", [&](const pc::VgaView& v) {
        EXPECT_EQ(v.mode, 0x30);
        EXPECT_EQ(0, std::memcmp(v.linear, pixels.data(), pixels.size()));
        EXPECT_EQ(v.linear[81 * 800 + 736], pixels[81 * 800 + 736]);
        EXPECT_EQ(v.linear[82 * 800], 0);  // below the picture
        EXPECT_EQ(0, std::memcmp(v.dac, palette.data(), 768));
    });

    ASSERT_EQ(tool("shot " + dir + "screen " + dir + "shot.png"), 0);
    FILE* f = std::fopen((dir + "shot.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // In a PNG the width and height are big-endian at bytes 16 and 20, so the low halves suffice:
    // 800 is 3 * 256 + 32. The height is the mode's 600 lines, not the picture's 82.
    uint8_t head[24] = {};
    EXPECT_EQ(std::fread(head, 1, 24, f), 24u);
    std::fclose(f);
    EXPECT_EQ(head[1], 'P');
    EXPECT_EQ((head[18] << 8) | head[19], 800);
    EXPECT_EQ((head[22] << 8) | head[23], 600);
}

TEST_F(StationScreen, ModeFollowsTheVideoTypeAndDefaultPaletteIsAGreyRamp) {
    std::vector<uint8_t> pixels(4, 7);
    write_bytes(dir + "small.pgm", "P5 2 2 255\n", pixels);
    struct Case {
        int type;
        const char* env;
        uint8_t mode;
    } cases[] = {{0, "", 0x5F}, {0, "STATION_VGA=svga256k ", 0x5E},
                 {1, "", 0x67}, {4, "", 0x2E},
                 {6, "", 0x38}, {9, "", 0x10}};
    for (const Case& c : cases) {
        // Type 0 comes twice; the "k" gives the second run a file of its own, s0k beside s0.
        std::string screen = dir + "s" + std::to_string(c.type) + (c.env[0] ? "k" : "");
        ASSERT_EQ(
            tool("paint " + screen + " " + std::to_string(c.type) + " " + dir + "small.pgm", c.env),
            0);
        with_screen(screen, [&](const pc::VgaView& v) {
            EXPECT_EQ(v.mode, c.mode) << "type " << c.type;
            // Green of register 200: the 8-bit grey level scaled to the DAC's six bits, 200 / 4 =
            // 50.
            EXPECT_EQ(v.dac[200 * 3 + 1], 50) << "type " << c.type;
        });
    }
}

TEST_F(StationScreen, BadInputIsRefusedWithAStatus) {
    write_bytes(dir + "p2.pgm", "P2 2 2 255\n1 2 3 4\n", {});
    write_bytes(dir + "short.pgm", "P5 4 4 255\n", {1, 2, 3});
    // Status 2 stands for a bad command line, 1 for a file that can't be used. The type "x" gives
    // 2 although p2.pgm is bad as well, so the arguments are judged first.
    EXPECT_EQ(tool(""), 2);
    EXPECT_EQ(tool("shot " + dir + "missing " + dir + "x.png"), 1);
    EXPECT_EQ(tool("paint " + dir + "s x " + dir + "p2.pgm"), 2);
    EXPECT_EQ(tool("paint " + dir + "s 0 " + dir + "p2.pgm"), 1);
    EXPECT_EQ(tool("paint " + dir + "s 0 " + dir + "short.pgm"), 1);
    EXPECT_EQ(tool("paint " + dir + "s 0 " + dir + "missing.pgm"), 1);
    // A palette of 8-bit values (one byte above 63) is refused, not masked.
    write_bytes(dir + "ok.pgm", "P5 1 1 255\n", {7});
    std::vector<uint8_t> pal(768, 63);
    // The last byte of all, so a check that stops early would let it through. Back at 63, the same
    // palette is accepted below.
    pal[767] = 64;
    write_bytes(dir + "eight.pal", "", pal);
    EXPECT_EQ(tool("paint " + dir + "s 0 " + dir + "ok.pgm " + dir + "eight.pal"), 1);
    pal[767] = 63;
    write_bytes(dir + "six.pal", "", pal);
    EXPECT_EQ(tool("paint " + dir + "s 0 " + dir + "ok.pgm " + dir + "six.pal"), 0);
}

}  // namespace
