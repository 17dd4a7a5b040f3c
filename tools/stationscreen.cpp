// stationscreen: looks at and prepares saved screen-state files.
//
//   stationscreen shot SCREEN PATH.png
//       renders the screen as it was left and writes it as a PNG.
//   stationscreen paint SCREEN VGA_TYPE INDEXES.pgm [PALETTE]
//       puts a picture on the screen (creating the file if needed): the card in that
//       video type's 256-colour mode, the PGM's bytes as palette indices from the top
//       left, written through the banked window the way that family switches banks, and
//       the DAC from PALETTE (768 six-bit values; a grey ramp by default).
// Status 0 done, 1 a file could not be read or written, 2 wrong use.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../pc/vga_state.h"
#include "pc/boot.h"
#include "pc/monitor.h"
#include "pc/ports.h"
#include "pc/video.h"
#include "tool_options.h"

namespace {

const char kUsage[] =
    "usage: stationscreen shot SCREEN PATH.png\n"
    "       stationscreen paint SCREEN VGA_TYPE INDEXES.pgm [PALETTE]\n"
    "       stationscreen --help | --version\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Appends to `out` and returns true for an empty file, so callers check the size themselves. A
// read error part way gives false with the bytes before it already in `out`.
bool read_file(const char* path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    // Asked before fclose, after which the stream may not be touched.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// A binary greymap (P5) with maxval 255; false with `error` set otherwise.
bool parse_pgm(const std::vector<uint8_t>& d, int& width, int& height, size_t& data,
               std::string& error) {
    size_t pos = 0;
    // A comment runs up to its newline, which the next turn then takes as white space, so comments
    // and blanks may alternate freely between the header's numbers.
    auto skip_space = [&] {
        while (pos < d.size()) {
            if (d[pos] == '#') {
                while (pos < d.size() && d[pos] != '\n') ++pos;
            } else if (d[pos] == ' ' || d[pos] == '\t' || d[pos] == '\r' || d[pos] == '\n') {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&](long& v) {
        skip_space();
        if (pos >= d.size() || d[pos] < '0' || d[pos] > '9') return false;
        v = 0;
        // The bound is tested before each digit, so a value never passes 999999 and the product of
        // width and height below fits a 64-bit size_t.
        while (pos < d.size() && d[pos] >= '0' && d[pos] <= '9' && v < 100000) {
            v = v * 10 + (d[pos++] - '0');
        }
        return true;
    };
    if (d.size() < 2 || d[0] != 'P' || d[1] != '5') {
        error = "not a binary PGM (P5)";
        return false;
    }
    pos = 2;
    long w, h, maxval;
    if (!number(w) || !number(h) || !number(maxval) || w <= 0 || h <= 0) {
        error = "damaged PGM header";
        return false;
    }
    if (maxval != 255) {
        error = "PGM maxval must be 255";
        return false;
    }
    // Exactly one byte is skipped, since a pixel may itself have the value of a blank. For "P5\n2
    // 2\n255\n" the position goes from 10 to 11, and the file needs at least 15 bytes.
    ++pos;  // the one white-space byte before the pixels
    if (d.size() < pos + size_t(w) * size_t(h)) {
        error = "PGM shorter than its size";
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    data = pos;
    return true;
}

// How one kind of card is driven: the mode to set, how far the bank value moves for each 64 KB of
// picture, and the call that selects a bank. A null `select` means there is no banked window and
// the picture is drawn through the planes instead.
struct Family {
    uint8_t mode;
    uint16_t bank_unit;
    void (*select)(uint16_t value);
};

// The bank travels in BL beside a fixed 0x09 in BH. Banks here step by 4 KB, so the caller's
// values are multiples of 16.
void paradise_bank(uint16_t value) {
    pc::Regs r;
    r.ax = 0x007F;
    r.bx = static_cast<uint16_t>(0x0900 | (value & 0xFF));
    int10(r);
}
void video7_bank(uint16_t value) {
    pc::Regs r;
    r.ax = static_cast<uint16_t>(0x0500 | (value & 0xFF));
    int10(r);
}
// Bit 6 is set along with every bank, so bank 3 is written as 0x43 and bank 0 as 0x40.
void tseng_bank(uint16_t value) {
    outp(0x3CD, static_cast<uint8_t>(value | 0x40));
}

// Only type 0 depends on the card's memory: 640 x 480 in 256 colours takes 307200 bytes, more than
// the 262144 of a 256 KB card, which therefore gets mode 0x5E. Types not listed fall back to the
// 16-colour mode 0x10 with no bank switching.
Family family_of(int vga_type, bool small_paradise) {
    switch (vga_type) {
        case 0:
            return {static_cast<uint8_t>(small_paradise ? 0x5E : 0x5F), 16, paradise_bank};
        case 1:
            return {0x67, 1, video7_bank};
        case 2:
        case 4:
            return {0x2E, 1, tseng_bank};
        case 3:
        case 5:
            return {0x30, 1, tseng_bank};
        case 6:
            return {0x38, 1, tseng_bank};
        default:
            return {0x10, 1, nullptr};
    }
}

// Needs write mode 2, which paint sets first: the low four bits written are then the colour, one
// bit for each plane. At x = 10, y = 3 the byte is 241 and the mask 0x20.
void put_planar_pixel(int x, int y, uint8_t colour) {
    uint16_t at = static_cast<uint16_t>(y * 80 + x / 8);
    outp(0x3CE, 8);
    outp(0x3CF, static_cast<uint8_t>(0x80 >> (x % 8)));
    // The read loads the latches, from which the card keeps the other seven pixels of the byte.
    window_read(at);
    window_write(at, colour & 0x0F);
}

int shot(const char* screen, const char* png) {
    std::string error;
    if (!pc::screen_open(screen, false, error)) {
        std::fprintf(stderr, "stationscreen: %s\n", error.c_str());
        return 1;
    }
    bool ok = pc::write_screenshot(png);
    pc::screen_close();
    return ok ? 0 : 1;
}

// Checks the type, the picture and the palette before it starts the card, so wrong input ends the
// run before anything is drawn. After that, every path that got the card started goes through
// vga_shutdown.
int paint(const char* screen, const char* type_text, const char* pgm_path, const char* palette) {
    char* end = nullptr;
    long vga_type = std::strtol(type_text, &end, 10);
    // An empty text is tested apart because strtol also leaves `end` at a zero byte for it; "6x"
    // fails on the x.
    if (!*type_text || *end || vga_type < 0 || vga_type > 255) {
        std::fprintf(stderr, "stationscreen: video type must be a number, not \"%s\"\n", type_text);
        return 2;
    }
    std::vector<uint8_t> pgm;
    if (!read_file(pgm_path, pgm)) {
        std::fprintf(stderr, "stationscreen: %s: %s\n", pgm_path, std::strerror(errno));
        return 1;
    }
    int pw = 0, ph = 0;
    size_t data = 0;
    std::string error;
    if (!parse_pgm(pgm, pw, ph, data, error)) {
        std::fprintf(stderr, "stationscreen: %s: %s\n", pgm_path, error.c_str());
        return 1;
    }
    std::vector<uint8_t> dac(768);
    if (palette) {
        std::vector<uint8_t> p;
        if (!read_file(palette, p) || p.size() != 768) {
            std::fprintf(stderr, "stationscreen: %s: expected 768 bytes of 6-bit values\n",
                         palette);
            return 1;
        }
        // An 8-bit palette given by mistake would be masked by the DAC into a wrong
        // picture without a word.
        auto high = std::find_if(p.begin(), p.end(), [](uint8_t b) { return b > 63; });
        if (high != p.end()) {
            std::fprintf(stderr, "stationscreen: %s: byte %ld is %d, above 63 (6-bit values)\n",
                         palette, static_cast<long>(high - p.begin()), *high);
            return 1;
        }
        dac = p;
    } else {
        // Scales 0..255 to the DAC's 0..63, so entry 200 is 50 in red, green and blue.
        for (int i = 0; i < 256; ++i) std::memset(&dac[i * 3], i / 4, 3);
    }

    // vga_boot takes no path; the screen file is named to it through the environment, so this
    // comes first.
    setenv("STATION_SCREEN", screen, 1);
    if (!pc::vga_boot(error)) {
        std::fprintf(stderr, "stationscreen: %s\n", error.c_str());
        return 1;
    }
    pc::vga_assume_card(static_cast<int>(vga_type));
    const bool small = pc::vga_config() == pc::VgaConfig::svga256k;
    const Family f = family_of(static_cast<int>(vga_type), small);
    bool set = pc::vga_config() != pc::VgaConfig::none && pc::vga_set_mode(f.mode);
    const pc::VgaView v = pc::vga_view();
    // A picture larger than the mode is cut at the right and bottom; a smaller one covers only the
    // top left.
    const int w = std::min<int>(pw, v.width), h = std::min<int>(ph, v.height);
    // No bank has the number -1, so the first pixel always selects one.
    if (set && f.select) {
        // Row by row through the window, switching banks where a row crosses one.
        int current = -1;
        for (int y = 0; y < h; ++y) {
            uint32_t linear = uint32_t(y) * v.width;
            for (int x = 0; x < w; ++x, ++linear) {
                // In a mode 640 wide, row 102 starts at 65280, so its pixel 256 is at 65536: the
                // bank becomes 1, or 16 where the unit is 16, and the 16-bit window offset starts
                // again at 0.
                int bank = static_cast<int>((linear >> 16) * f.bank_unit);
                if (bank != current) {
                    f.select(static_cast<uint16_t>(bank));
                    current = bank;
                }
                // The source steps by the picture's own width `pw`, not the cut width, so rows
                // stay aligned when the right side is cropped.
                window_write(static_cast<uint16_t>(linear), pgm[data + size_t(y) * pw + x]);
            }
        }
        f.select(0);
    } else if (set) {
        // Graphics controller register 5 set to 2 is the write mode put_planar_pixel relies on.
        outp(0x3CE, 5);
        outp(0x3CF, 2);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) put_planar_pixel(x, y, pgm[data + size_t(y) * pw + x]);
        }
        // Back to write mode 0 and a full bit mask, so that later plain writes reach all eight
        // pixels of a byte.
        outp(0x3CE, 5);
        outp(0x3CF, 0);
        outp(0x3CE, 8);
        outp(0x3CF, 0xFF);
    }
    // Loads all 256 DAC entries in one BIOS call, from entry 0. It follows the mode set because a
    // VGA BIOS loads its own palette there.
    pc::Regs r;
    r.ax = 0x1012;
    r.bx = 0;
    r.cx = 256;
    r.es_dx = dac.data();
    int10(r);
    pc::vga_shutdown();
    if (!set) {
        std::fprintf(stderr, "stationscreen: STATION_VGA=none keeps the card in text mode\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (int status = tool_options(argc, argv, "stationscreen", kUsage); status >= 0) return status;
    // Moves the arguments so that argv[1] is the first one after the options; the counts below
    // include argv[0].
    argc -= optind - 1;
    argv += optind - 1;
    if (argc >= 2 && std::strcmp(argv[1], "shot") == 0 && argc == 4) return shot(argv[2], argv[3]);
    if (argc >= 2 && std::strcmp(argv[1], "paint") == 0 && (argc == 5 || argc == 6)) {
        return paint(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
    }
    return usage();
}
