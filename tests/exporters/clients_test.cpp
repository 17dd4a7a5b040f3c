// Every writer's file read back by independent clients (giflib, PIL, netpbm, libtiff)
// at every video type's screen size, on a picture with all 256 indices; and lzwout's
// files through DEPIX.
#include <gtest/gtest.h>

#include <memory>

#include "depix.h"
#include "gif_writer.h"
#include "pcx_writer.h"
#include "picture.h"
#include "tests/support/run.h"
#include "tiff_writer.h"

using namespace exporters;
namespace fs = std::filesystem;

namespace {

struct ScreenSize {
    int width, height;
};
// Each width is greater than its height, so the TIFF test's w - h stays positive, and the largest
// value, 1024, fits the int16_t sizes the writers take.
const ScreenSize kScreenSizes[] = {{640, 350}, {640, 400}, {640, 480}, {800, 600}, {1024, 768}};

// Runs an outside tool writing its standard output (and, with `with_errors`, its
// standard error after it) to `out`; empty on failure.
Bytes run_to_file(const std::string& tool, const std::vector<std::string>& args,
                  const fs::path& out, bool with_errors = false) {
    // Standard output goes straight to the file, while standard error comes back in r.err, so the
    // two can be joined below in a fixed order.
    const support::RunResult r = support::run({.program = tool, .args = args, .output = out});
    if (r.status != 0) {
        // The failure is recorded without ending the test; the empty result then fails the
        // caller's comparison as well.
        ADD_FAILURE() << tool << " " << r.err;
        return {};
    }
    Bytes bytes = read_file(out);
    if (with_errors) bytes.insert(bytes.end(), r.err.begin(), r.err.end());
    return bytes;
}

// Each call reuses pil.rgb, which is fine because the bytes are already in memory when the call
// returns.
Bytes pil_rgb(const ScratchDir& dir, const fs::path& image) {
    return run_to_file("/usr/bin/python3",
                       {STATION_SOURCE_DIR "/tests/exporters/pil_rgb.py", image.string()},
                       dir / "pil.rgb");
}

// The RGB bytes of a binary PPM, header dropped.
Bytes ppm_pixels(const Bytes& ppm) {
    // The four fields are the magic number, width, height and maximum value. For "P6\n640
    // 350\n255\n" the loop stops at offset 14, the newline after 255, and the pixels start at 15.
    // Just one separator is skipped there, since a first pixel byte may itself have the value of a
    // space or newline.
    int fields = 0;
    size_t at = 0;
    while (fields < 4 && at < ppm.size()) {
        while (at < ppm.size() && isspace(ppm[at])) ++at;
        while (at < ppm.size() && !isspace(ppm[at])) ++at;
        ++fields;
    }
    return Bytes(ppm.begin() + long(at) + 1, ppm.end());
}

// Palette entries are 6-bit, so each component is multiplied by 4: 63 becomes 252, not 255.
Bytes expected_rgb(const MemoryPicture& p) {
    Bytes rgb;
    rgb.reserve(p.pixels.size() * 3);
    for (uint8_t i : p.pixels) {
        for (int k = 0; k < 3; ++k) rgb.push_back(uint8_t(p.dac[3 * i + k] * 4));
    }
    return rgb;
}

// Header, compressed pixels and trailer must be written in this order to form a GIF. Callers check
// that the returned bytes are not empty before reading the file back.
Bytes write_gif_file(const fs::path& path, MemoryPicture& p) {
    auto encoder = std::make_unique<GifEncoder>();
    return write_to(path, [&](OutputFile& out) {
        write_gif_header(out, p, int16_t(p.width), int16_t(p.height));
        compress_picture(*encoder, out, p, int16_t(p.width), int16_t(p.height));
        write_gif_trailer(out);
    });
}

void ignore(const char*) {}
FILE* open_file(const char* name, const char* mode) {
    return fopen(name, mode);
}

// DEPIX's output for a GIF file.
Bytes depix_output(const ScratchDir& dir, const fs::path& gif, int& status) {
    // The argument array needs writable char pointers, so the strings are named locals that
    // outlive the call.
    std::string in = gif.string(), out = (dir / "depix.dat").string();
    std::string name = "DEPIX";
    char* argv[] = {name.data(), in.data(), out.data()};
    // The output is read back whatever the status, so callers have to check status too.
    status = depix::depix_run(3, argv, depix::DepixIo{open_file, ignore});
    return read_file(out);
}

}  // namespace

TEST(Clients, GifReadsBackEverywhere) {
    ScratchDir dir;
    for (const auto& size : kScreenSizes) {
        const int w = size.width, h = size.height;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        MemoryPicture p = MemoryPicture::all_indices(w, h, unsigned(w + h));
        const fs::path gif = dir / "t.gif";
        ASSERT_FALSE(write_gif_file(gif, p).empty());
        const Bytes rgb = expected_rgb(p);
        // gif2rgb writes bare RGB triples here, so no header has to be dropped as with the PPM.
        EXPECT_EQ(run_to_file("gif2rgb", {"-1", gif.string()}, dir / "giflib.rgb"), rgb);
        EXPECT_EQ(pil_rgb(dir, gif), rgb);
        int status = -1;
        const Bytes greys = depix_output(dir, gif, status);
        EXPECT_EQ(status, 0);
        // The sizes must agree before the loop, because greys.size() bounds the index into rgb.
        ASSERT_EQ(greys.size(), p.pixels.size());
        for (size_t k = 0; k < greys.size(); ++k) {
            // ASSERT stops at the first wrong pixel instead of reporting up to 786432 of them.
            ASSERT_EQ(greys[k], depix::grey_of(rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2])) << k;
        }
    }
}

// A single colour at 1024 x 768 makes strings of up to 1253 pixels.
TEST(Clients, DepixDecodesLongStrings) {
    ScratchDir dir;
    MemoryPicture p(1024, 768);
    // In a single run each LZW string is one pixel longer than the last: 1 + 2 + ... + 1253 =
    // 785631, which leaves 801 of the 786432 pixels, too few for a string of 1254.
    std::fill(p.pixels.begin(), p.pixels.end(), 200);
    // Entry 200 starts at 3 * 200 = 600; full 6-bit white gives the 252 expected below.
    p.dac[600] = 63, p.dac[601] = 63, p.dac[602] = 63;
    const fs::path gif = dir / "one.gif";
    ASSERT_FALSE(write_gif_file(gif, p).empty());
    int status = -1;
    const Bytes greys = depix_output(dir, gif, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(greys, Bytes(1024 * 768, 252));
}

TEST(Clients, PcxReadsBackEverywhere) {
    ScratchDir dir;
    for (const auto& size : kScreenSizes) {
        const int w = size.width, h = size.height;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        MemoryPicture p = MemoryPicture::all_indices(w, h, unsigned(w * h));
        const fs::path pcx = dir / "t.pcx";
        ASSERT_FALSE(write_to(pcx, [&](OutputFile& out) {
                         write_pcx_file(out, p, int16_t(w), int16_t(h));
                     }).empty());
        const Bytes rgb = expected_rgb(p);
        // pcxtoppm answers with a PPM, so its header is removed before the comparison.
        EXPECT_EQ(ppm_pixels(run_to_file("pcxtoppm", {pcx.string()}, dir / "netpbm.ppm")), rgb);
        EXPECT_EQ(pil_rgb(dir, pcx), rgb);
    }
}

TEST(Clients, TiffReadsBackEverywhere) {
    ScratchDir dir;
    for (const auto& size : kScreenSizes) {
        const int w = size.width, h = size.height;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        MemoryPicture p = MemoryPicture::all_indices(w, h, unsigned(w - h));
        const fs::path tif = dir / "t.tif";
        Bytes row(static_cast<size_t>(w));
        ASSERT_FALSE(write_to(tif, [&](OutputFile& out) {
                         write_tiff_file(out, p, int16_t(w), int16_t(h), 0, row.data());
                     }).empty());
        Bytes grey_rgb;
        for (uint8_t i : p.pixels) {
            // The division comes before the multiplication: components 63, 62, 62 sum to 187,
            // giving 62 and then 248, where 187 * 4 / 3 would give 249.
            const uint8_t g = uint8_t((p.dac[3 * i] + p.dac[3 * i + 1] + p.dac[3 * i + 2]) / 3 * 4);
            grey_rgb.insert(grey_rgb.end(), {g, g, g});
        }
        // libtiff reads the directory without a complaint and converts every strip.
        const Bytes info = run_to_file("tiffinfo", {tif.string()}, dir / "info.txt", true);
        const std::string text(info.begin(), info.end());
        EXPECT_NE(
            text.find("Image Width: " + std::to_string(w) + " Image Length: " + std::to_string(h)),
            std::string::npos)
            << text;
        // This sees libtiff's complaints only because tiffinfo's standard error was appended to
        // its output.
        EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
        EXPECT_EQ(text.find("Error"), std::string::npos) << text;
        ASSERT_EQ(support::run({.program = "tiff2rgba",
                                .args = {"-c", "none", tif.string(), (dir / "rgba.tif").string()}})
                      .status,
                  0);
        // The first comparison checks libtiff's decoding, with PIL merely reading the converted
        // copy; the second has PIL decode the original file itself.
        EXPECT_EQ(pil_rgb(dir, dir / "rgba.tif"), grey_rgb);
        EXPECT_EQ(pil_rgb(dir, tif), grey_rgb);
    }
}
