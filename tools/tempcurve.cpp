// Writes an enhancement curve into a curve library from a capture's telemetry: each level
// of the capture's thermal channel coloured by the temperature it stands for, so skyvue's
// enlarged view shows the same temperatures pass2png's temperature picture does.
//
//   tempcurve CAPTURE LIBRARY [SLOT] [--satellite=N]
#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/curve_codec.h"
#include "display/curve_library.h"
#include "pass2png/decoder.h"
#include "pass2png/input.h"
#include "pass2png/picture.h"
#include "pass2png/products/products.h"
#include "dsp/calibration.h"

namespace {

const char kUsage[] =
    "usage: tempcurve CAPTURE LIBRARY [SLOT] [--satellite=N]\n"
    "  CAPTURE    a capture file (2400-sample lines, as streak and skyvue write them), or\n"
    "             a recording as pass2png takes it\n"
    "  LIBRARY    the curve library to write the curve into (CURVE.DAT; made if missing)\n"
    "  SLOT       its place, 1..10 (default 10)\n"
    "  -s, --satellite=N   15, 18 or 19 or a name such as NOAA 19 (default 19)\n"
    "  -h, --help, -V, --version\n";

}  // namespace

int main(int argc, char** argv) {
    static const option kLong[] = {{"satellite", required_argument, nullptr, 's'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {nullptr, 0, nullptr, 0}};
    int satellite = 19;
    int c;
    while ((c = getopt_long(argc, argv, "s:hV", kLong, nullptr)) != -1) {
        if (c == 's') {
            satellite = apt::parse_satellite(optarg);
            if (!satellite) {
                std::fprintf(stderr, "tempcurve: --satellite takes 15, 18 or 19, not \"%s\"\n", optarg);
                return 2;
            }
        } else if (c == 'h') {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (c == 'V') {
            std::puts("tempcurve " STATION_VERSION);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    const int left = argc - optind;
    if (left < 2 || left > 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string capture = argv[optind], library = argv[optind + 1];
    const int slot = left == 3 ? std::atoi(argv[optind + 2]) : 10;
    if (slot < 1 || slot > kCurveCount) {
        std::fprintf(stderr, "tempcurve: SLOT is 1..10, not \"%s\"\n", argv[optind + 2]);
        return 2;
    }
    // The capture as pass2png reads it: its pass found and laid on the word grid.
    pass2png::Envelope env;
    pass2png::InputFacts facts;
    std::string error;
    if (!pass2png::read_input(capture, env, facts, [](double) {}, error)) {
        std::fprintf(stderr, "tempcurve: %s\n", error.c_str());
        return 1;
    }
    const pass2png::PassTrack track = pass2png::find_pass(env, false);
    if (!track.found || track.format != pass2png::Format::Noaa) {
        std::fprintf(stderr, "tempcurve: %s: %s\n", capture.c_str(),
                     track.found ? "a METEOR pass carries no telemetry" : track.reason.c_str());
        return 1;
    }
    // On the calibration's scale, as pass2png reads the telemetry.
    pass2png::Picture grid;
    grid.width = pass2png::kGridWords;
    grid.height = int(track.last - track.first + 1);
    pass2png::draw_rows(env, track, pass2png::layout_of(track, false), false,
                        [&](const pass2png::RowInfo&, const float* v, int units) {
                            for (int x = 0; x < units; ++x)
                                grid.pixels.push_back(uint8_t(
                                    std::clamp(std::lround(pass2png::calibration_level(v[x])), 0L, 255L)));
                        });
    const pass2png::Calibration cal = pass2png::calibrate(grid, satellite);
    if (!cal.has_temperature()) {
        std::fprintf(stderr, "tempcurve: %s: %s\n", capture.c_str(),
                     cal.problem.empty() ? "no telemetry" : cal.problem.c_str());
        return 1;
    }
    // A library that is there keeps its other curves; a new one starts as tintset starts
    // one, every slot unused.
    CurveLibrary lib{};
    for (auto& name : lib.names) std::memcpy(name, kUnusedCurveName, std::strlen(kUnusedCurveName));
    std::ifstream old(library, std::ios::binary);
    if (old) {
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(old)), {});
        if (decode_curve_library(bytes.data(), bytes.size(), lib) == CurveFile::not_a_library) {
            std::fprintf(stderr, "tempcurve: %s is not a curve library\n", library.c_str());
            return 1;
        }
    }
    // skyvue shows the capture's own levels, which the decoder stretched from each line's
    // black to its white (steady over the pass): back through the pass's middle line.
    std::vector<float> blacks(track.black.begin() + long(track.first), track.black.begin() + long(track.last) + 1),
        whites(track.white.begin() + long(track.first), track.white.begin() + long(track.last) + 1);
    std::nth_element(blacks.begin(), blacks.begin() + long(blacks.size() / 2), blacks.end());
    std::nth_element(whites.begin(), whites.begin() + long(whites.size() / 2), whites.end());
    const double black = blacks[blacks.size() / 2], white = whites[whites.size() / 2];
    auto kelvin_of_capture = [&](int level) {
        const double g = pass2png::calibration_level(white > black ? (level - black) * 255.0 / (white - black) : level);
        if (g < 0 || g > 255) return 0.0;
        const int i = std::min(254, int(g));
        const double a = cal.kelvin[size_t(i)], b = cal.kelvin[size_t(i + 1)];
        return a > 0 && b > 0 ? a + (g - i) * (b - a) : 0.0;
    };
    EnhancementCurve& curve = lib.curves[slot - 1];
    double warmest = 0, coldest = 1e9;
    for (int level = 0; level < kCurveEntries; ++level) {
        const double k = kelvin_of_capture(level);
        if (k > 0) warmest = std::max(warmest, k), coldest = std::min(coldest, k);
        const auto rgb = k > 0 ? pass2png::temperature_rgb(k - 273.15) : std::array<uint8_t, 3>{0, 0, 0};
        for (int i = 0; i < 3; ++i) curve.rgb[3 * level + i] = rgb[size_t(i)];
    }
    const std::string name = "Temp N" + std::to_string(satellite);
    std::memset(lib.names[slot - 1], 0, kCurveNameBytes);
    std::memcpy(lib.names[slot - 1], name.data(), name.size());
    // Written beside the library and renamed, so a failed write leaves the old one whole.
    const std::vector<uint8_t> bytes = encode_curve_library(lib);
    const std::string partial = library + ".part";
    std::ofstream out(partial, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out || std::rename(partial.c_str(), library.c_str()) != 0) {
        std::remove(partial.c_str());
        std::fprintf(stderr, "tempcurve: cannot write %s\n", library.c_str());
        return 1;
    }
    std::printf("tempcurve: curve %d \"Temp N%d\" in %s: channels %s, from %.1f C to %.1f C\n",
                slot, satellite, library.c_str(), cal.channels().c_str(), warmest - 273.15,
                coldest - 273.15);
    return 0;
}
