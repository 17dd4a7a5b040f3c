// The 8 x 16 font of the text screens, taken from the Debian console font and arranged in
// code page 437 order through the font's Unicode table.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vga_state.h"

namespace pc {
namespace {

// The file is gzip-compressed and read through zlib. Only this one path is tried.
constexpr const char* kFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

// Code page 437 in Unicode. 0x00 has no picture and stays blank.
constexpr uint16_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20..0x7E are ASCII, filled in below; 0x7F is the house.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B,
    0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043,
    0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B,
    0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073,
    0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: Greek and mathematics
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Second choices where fonts disagree on which code point carries the picture.
struct Alternate {
    // The character's place in code page 437, which is also its row in glyphs.
    uint8_t cp437;
    uint16_t unicode;
};
// Order matters where a character has several entries, since parse_psf takes the first that the
// font has: 0xED tries 0x03D5 before 0x2205. The table is used only if the code point in kCp437
// was not found.
constexpr Alternate kAlternates[] = {
    {0xE1, 0x03B2}, {0xE6, 0x03BC}, {0xED, 0x03D5}, {0xED, 0x2205}, {0xEE, 0x2208},
    {0xF9, 0x00B7}, {0xFA, 0x2219}, {0xFF, 0x0020}, {0x07, 0x25CF}, {0xFE, 0x25AE},
    {0x16, 0x2582}, {0x1C, 0x2319}, {0x7F, 0x0394}, {0xEA, 0x2126},
};

// One row per character in code page 437 order, 16 bytes each, one byte per pixel line from the
// top. A row of zeros draws as blank.
uint8_t glyphs[256][16];
// Guards the single load. A failed load counts as done too, so it is not tried again while the
// program runs.
std::once_flag loaded;
bool load_ok = false;
std::string load_error;

// Unpacks the whole file onto the end of out. On failure out may already hold part of the data, so
// the caller must go by the return value.
bool read_gz(const char* path, std::vector<uint8_t>& out, std::string& error) {
    gzFile f = gzopen(path, "rb");
    if (!f) {
        error = "cannot open";
        return false;
    }
    uint8_t buf[8192];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    // gzread gives 0 at the end of the data and a negative number on an error, so the last n tells
    // the two apart. n must stay signed for this.
    bool ok = n == 0;
    gzclose(f);
    if (!ok) error = "damaged";
    return ok;
}

// Decodes one UTF-8 sequence of a PSF2 table; false at a malformed byte.
bool next_utf8(const uint8_t*& p, const uint8_t* end, uint32_t& cp) {
    // Reads a byte before any check, so the caller must make sure that p is before end.
    uint8_t c = *p++;
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
    // Keeps the payload bits of the first byte; each following byte adds six. E2 98 BA starts as
    // 2, becomes 0x98 and then 0x263A.
    cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    for (int i = 0; i < extra; ++i) {
        // On failure p stays at the byte that did not fit, and cp holds only a partial value that
        // must not be used.
        if (p >= end || (*p & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    return true;
}

// Both PSF versions are brought to the same four things: bitmap start, glyph count, bytes per
// glyph and a list of code points per glyph. The code after the two branches then works for
// either. glyphs is written only once the checks have passed.
bool parse_psf(const std::vector<uint8_t>& d, std::string& error) {
    std::vector<std::vector<uint32_t>> map;  // glyph -> code points
    const uint8_t* glyph_data = nullptr;
    size_t count = 0, charsize = 0;
    // PSF1 has a 4-byte header and no width field, as its glyphs are 8 pixels wide; bytes per
    // glyph therefore equal the height. A 256-glyph font of height 16 needs 4 + 4096 = 4100 bytes
    // before any table.
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        count = (d[2] & 1) ? 512 : 256;
        charsize = d[3];
        if (d.size() < 4 + count * charsize) {
            error = "truncated font";
            return false;
        }
        glyph_data = d.data() + 4;
        map.resize(count);
        if (d[2] & 0x06) {
            size_t pos = 4 + count * charsize;
            for (size_t g = 0; g < count && pos + 1 < d.size(); ++g) {
                bool in_sequence = false;
                while (pos + 1 < d.size()) {
                    // Table entries are little-endian: bytes 3A 26 give 0x263A. 0xFFFF closes the
                    // list of one glyph, and the next entry belongs to the following glyph.
                    uint16_t u = static_cast<uint16_t>(d[pos] | d[pos + 1] << 8);
                    pos += 2;
                    if (u == 0xFFFF) break;
                    // 0xFFFE starts sequences of several code points that together make one
                    // picture. They do not stand for single characters, so the rest of this
                    // glyph's list is passed over up to 0xFFFF.
                    if (u == 0xFFFE) in_sequence = true;
                    if (!in_sequence) map[g].push_back(u);
                }
            }
        }
    } else if (d.size() >= 32 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86) {
        // PSF2 header fields are little-endian 32-bit numbers at fixed byte offsets; putting them
        // together by hand works on any host and alignment.
        auto u32 = [&d](size_t at) {
            return static_cast<uint32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 |
                                         d[at + 3] << 24);
        };
        uint32_t header = u32(8), flags = u32(12), length = u32(16), size = u32(20);
        uint32_t height = u32(24), width = u32(28);
        if (width != 8 || height != 16) {
            error = "not an 8 x 16 font";
            return false;
        }
        count = length;
        charsize = size;
        // length is widened to size_t before multiplying, since the product of two 32-bit values
        // could wrap.
        if (d.size() < header + size_t{length} * size) {
            error = "truncated font";
            return false;
        }
        glyph_data = d.data() + header;
        map.resize(count);
        if (flags & 1) {
            const uint8_t* p = glyph_data + size_t{length} * size;
            const uint8_t* end = d.data() + d.size();
            for (size_t g = 0; g < count && p < end; ++g) {
                bool in_sequence = false;
                while (p < end) {
                    // 0xFF and 0xFE never occur in UTF-8, so PSF2 can use them as end of glyph and
                    // start of sequence among the encoded text.
                    if (*p == 0xFF) {
                        ++p;
                        break;
                    }
                    if (*p == 0xFE) {
                        in_sequence = true;
                        ++p;
                        continue;
                    }
                    uint32_t cp;
                    if (!next_utf8(p, end, cp)) break;
                    if (!in_sequence) map[g].push_back(cp);
                }
            }
        }
    } else {
        error = "not a PSF font";
        return false;
    }
    // Catches PSF1 fonts of another height, such as 14 lines. The copy below takes exactly 16
    // bytes per glyph and depends on this.
    if (charsize != 16) {
        error = "not an 8 x 16 font";
        return false;
    }
    // Gives the lowest glyph that lists the code point, or -1. The full search is cheap enough
    // because parse_psf runs once.
    auto find = [&map](uint32_t cp) -> int {
        for (size_t g = 0; g < map.size(); ++g) {
            for (uint32_t u : map[g]) {
                if (u == cp) return static_cast<int>(g);
            }
        }
        return -1;
    };
    bool has_table = false;
    // A table that is present but lists nothing counts as no table, so the font is then taken in
    // its own order.
    for (const auto& m : map) has_table |= !m.empty();
    std::memset(glyphs, 0, sizeof glyphs);
    for (int c = 1; c < 256; ++c) {
        // A font without a table is taken to be in code page 437 order already.
        int g = has_table ? find(kCp437[c]) : (c < static_cast<int>(count) ? c : -1);
        for (const Alternate& a : kAlternates) {
            if (g >= 0) break;
            if (a.cp437 == c) g = find(a.unicode);
        }
        // A character found neither by its main code point nor by an alternate keeps the zeros
        // from the memset and draws as blank.
        if (g >= 0) std::memcpy(glyphs[c], glyph_data + g * charsize, 16);
    }
    return true;
}

}  // namespace

// Later calls report the outcome of the first one, and callers on other threads wait until that
// load has finished. error is written only on failure.
bool font_load(std::string& error) {
    std::call_once(loaded, [] {
        std::vector<uint8_t> data;
        std::string why;
        // The && stops at the first failure, so why names the step that went wrong and a file that
        // cannot be read is not parsed.
        load_ok = read_gz(kFontPath, data, why) && parse_psf(data, why);
        if (!load_ok) {
            load_error = std::string(kFontPath) + ": " + why +
                         " (install console-data); text is drawn blank";
            std::memset(glyphs, 0, sizeof glyphs);
            std::fprintf(stderr, "%s\n", load_error.c_str());
        }
    });
    if (!load_ok) error = load_error;
    return load_ok;
}

// Loads the font on first use, so no call to font_load is needed beforehand. The result points at
// 16 bytes of static storage that the caller must not free; after a failed load they are blank.
const uint8_t* font_glyph(uint8_t ch) {
    std::string ignored;
    font_load(ignored);
    return glyphs[ch];
}

}  // namespace pc
