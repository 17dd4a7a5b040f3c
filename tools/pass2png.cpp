// pass2png: a recording of a pass (or a capture file) to a PNG of the whole pass.
//
// A recording goes through the station's own demodulation, NOAA line search and capture,
// in virtual time; the captured lines are then laid on the APT word grid, 2080 words a
// line from sync A, as APT decoders commonly lay a pass out.
#include <getopt.h>
#include <png.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "pass2png/capture_adapter.h"
#include "pass2png/mapping.h"
#include "pass2png/picture.h"
#include "pass2png/products/options.h"
#include "pass2png/products/products.h"

namespace {

using namespace pass2png;
namespace fs = std::filesystem;

constexpr int kUsageError = 2;

const char kUsage[] =
    "usage: pass2png INPUT OUT.png [options]\n"
    "INPUT is a recording (an audio file libsndfile reads, e.g. WAV or FLAC; or\n"
    "raw:PATH, unsigned 8-bit samples at 4800 per second), which the station\n"
    "demodulates, syncs on NOAA lines and captures as streak FILE /n would; or a\n"
    "capture file (2400-sample lines, as streak and skyvue write them), taken as it is.\n"
    "options:\n"
    "  -r, --raw            the 2400-sample lines as captured, not the word grid\n"
    "  -c, --channel=A|B    one channel of the word grid (1040 words a line)\n"
    "  -R, --rotate         turn each channel by 180 degrees in place (an ascending\n"
    "                       pass); with --raw the whole picture\n"
    "  -k, --curve=CURVE    through an enhancement curve: its number 1..10 or its name;\n"
    "                       a coloured curve gives an RGB picture\n"
    "  -L, --library=FILE   the curve library (default CURVE.DAT here, else the\n"
    "                       station's starting one)\n"
    "  -h, --help           this text\n"
    "  -V, --version        the version\n"
    "%s";

struct Options {
    bool raw = false;
    char channel = 0;
    bool turn = false;
    std::string curve;
    std::string library;
    ProductOptions products;
    MapOptions map;
};

bool fail(const std::string& text) {
    std::fprintf(stderr, "pass2png: %s\n", text.c_str());
    return false;
}

// The library a station keeps here, else the starting one of the build or the install.
std::string default_library() {
    for (const std::string& p : {std::string("CURVE.DAT"), own_directory() + "/CURVE.DAT",
                                 own_directory() + "/../share/station/CURVE.DAT"})
        if (access(p.c_str(), R_OK) == 0) return p;
    return "CURVE.DAT";
}

// Seconds of audio in a file libsndfile reads; negative when it is not one.
double recording_seconds(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    return info.samplerate > 0 ? double(info.frames) / info.samplerate : -1;
}

class Progress {
  public:
    explicit Progress(long expected) : expected_(expected), shown_(isatty(2) != 0) {}
    void show(long lines) {
        if (!shown_ || lines == last_) return;
        last_ = lines;
        if (lines == 0)
            std::fputs("\rpass2png: demodulating, looking for the line sync ", stderr);
        else if (expected_ > 0)
            std::fprintf(stderr, "\r\033[Kpass2png: line %ld of about %ld ", lines, expected_);
        else
            std::fprintf(stderr, "\rpass2png: line %ld ", lines);
        std::fflush(stderr);
        drawn_ = true;
    }
    ~Progress() {
        if (drawn_) std::fputs("\r\033[K", stderr);
    }

  private:
    long expected_;
    bool shown_;
    long last_ = -1;
    bool drawn_ = false;
};

bool write_png(const std::string& path, const Picture& p,
               const std::vector<std::pair<std::string, std::string>>& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return fail("cannot write " + path + ": " + std::strerror(errno));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return fail("cannot write " + path);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), p.depth,
                 p.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_text> chunks(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char*>(text[i].first.c_str());
        chunks[i].text = const_cast<char*>(text[i].second.c_str());
    }
    png_set_text(png, info, chunks.data(), int(chunks.size()));
    png_write_info(png, info);
    for (int y = 0; y < p.height; ++y)
        png_write_row(png, p.pixels.data() + size_t(y) * size_t(p.width) * size_t(p.channels) *
                               size_t(p.depth / 8));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) return fail("cannot write " + path + ": " + std::strerror(errno));
    return true;
}

// Written beside the target and renamed, so a failed run leaves no half picture.
bool write_picture(const std::string& output, const Picture& picture,
                   const std::vector<std::pair<std::string, std::string>>& text) {
    const std::string partial = output + ".part";
    if (!write_png(partial, picture, text)) {
        std::remove(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
        std::remove(partial.c_str());
        return fail("cannot write " + output + ": " + std::strerror(errno));
    }
    return true;
}

int run(const std::string& input, const std::string& output, const Options& o,
        const std::string& option_text) {
    // Checked before the long part, so a wrong name costs nothing.
    Curve curve{};
    std::string curve_name;
    if (!o.curve.empty()) {
        std::string error;
        const std::string library = o.library.empty() ? default_library() : o.library;
        if (!load_curve(library, o.curve, curve, curve_name, error)) return fail(error), kUsageError;
    }
    if (!o.map.tle.empty())
        if (const std::string why = check_map(o.map); !why.empty()) return fail(why), 1;

    std::vector<uint8_t> stream;
    std::string kind;
    const bool replay = input.rfind("raw:", 0) == 0;
    const std::string path = replay ? input.substr(4) : input;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("cannot read " + path + ": " + (errno ? std::strerror(errno) : "not a file")), 1;
    const double seconds = replay ? double(st.st_size) / 4800 : recording_seconds(path);
    if (replay || seconds >= 0) {
        kind = replay ? "raw samples at 4800/s" : "recording";
        std::error_code ec;
        const std::string absolute = fs::absolute(path, ec).string();
        Progress progress(long(seconds * 2));
        CaptureRun run = capture_pass((replay ? "raw:" : "") + absolute,
                                      [&](long lines) { progress.show(lines); });
        if (run.status == CaptureStatus::stopped)
            return fail(input + ": stopped; no picture written"), 130;
        if (run.status != CaptureStatus::ok)
            return fail(input + ": " + run.message + "; no picture written"), 1;
        stream = std::move(run.rows);
    } else {
        if (st.st_size == 0 || st.st_size % kRowSamples != 0)
            return fail(input + " is neither a recording libsndfile reads nor a capture file "
                                "(its size is not a whole number of 2400-sample lines)"),
                   1;
        kind = "capture file";
        std::ifstream in(path, std::ios::binary);
        stream.assign(std::istreambuf_iterator<char>(in), {});
    }

    const SyncTrack track = track_sync_a(stream);
    const long lines = long(stream.size() / kRowSamples);
    // Fewer than a quarter of the lines with their sync: noise, not a pass. A real pass
    // that fades at both horizons still holds sync A in well over half its lines, and a
    // weak carrier the search locked on by chance in a few lines does not.
    if (lines == 0 || track.locked * 4 < lines)
        return fail(input + ": no APT line sync in " + std::to_string(track.locked) + " of " +
                    std::to_string(lines) + " lines; no picture written"),
               1;

    Picture picture = o.raw ? raw_rows(stream) : word_grid(stream, track);
    if (picture.height == 0) return fail(input + ": not one whole line; no picture written"), 1;
    Products products;
    if (!o.raw) {
        products = make_products(std::move(picture), o.products);
        if (!products.error.empty()) return fail(input + ": " + products.error + "; no picture written"), 1;
        picture = std::move(products.picture);
        std::puts(products.summary.c_str());
    }
    if (!o.curve.empty()) picture = apply_curve(picture, curve);
    MapPlan mapped;
    if (!o.map.tle.empty()) {
        double start;
        std::string how, error;
        const double length = kind == "capture file" ? double(lines) / 2 : double(stream.size()) / 4800;
        if (!pass_start(o.map, path, length, start, how, error)) return fail(error), 1;
        mapped = plan_map(o.map, row_seconds(track.starts, picture.height), start, how);
        if (!mapped.error.empty()) return fail(input + ": " + mapped.error + "; no picture written"), 1;
        draw_map(mapped, picture);
        // The map is drawn on the pass as received; then each channel turns in place.
        if (o.turn || mapped.northbound) turn_channels(picture);
    }
    if (o.channel) picture = crop_columns(picture, o.channel == 'A' ? 0 : kGridWords / 2, kGridWords / 2);
    if (o.turn && o.raw) turn_half(picture);

    std::vector<std::pair<std::string, std::string>> text = {
        {"Software", "pass2png " STATION_VERSION},
        {"Source", fs::path(path).filename().string() + " (" + kind + ")"},
        {"Comment", option_text.empty() ? "no options" : option_text},
        {"Lines", std::to_string(picture.height)},
        {"Sync", std::to_string(track.locked) + " of " + std::to_string(lines) +
                     " lines locked on sync A"},
        {"Layout", o.raw                      ? "2400 samples a line as captured"
                   : !products.layout.empty() ? products.layout
                                              : "APT word grid, 2080 words a line from sync A"},
    };
    if (o.channel) text.push_back({"Channel", std::string(1, o.channel)});
    if (!o.curve.empty()) text.push_back({"Curve", curve_name});
    text.insert(text.end(), mapped.text.begin(), mapped.text.end());
    // The map names the satellite as its TLE file does; otherwise the calibration's name.
    for (const auto& entry : products.text)
        if (std::none_of(text.begin(), text.end(), [&](const auto& t) { return t.first == entry.first; }))
            text.push_back(entry);
    if (!o.products.values_file.empty() && !write_picture(o.products.values_file, products.values, text))
        return 1;

    return write_picture(output, picture, text) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static const option kOwn[] = {
        {"raw", no_argument, nullptr, 'r'},      {"channel", required_argument, nullptr, 'c'},
        {"rotate", no_argument, nullptr, 'R'},     {"curve", required_argument, nullptr, 'k'},
        {"library", required_argument, nullptr, 'L'}, {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'}};
    std::vector<option> long_options(std::begin(kOwn), std::end(kOwn));
    long_options.insert(long_options.end(), kMapLongOptions.begin(), kMapLongOptions.end());
    long_options.insert(long_options.end(), kProductLongOptions.begin(), kProductLongOptions.end());
    long_options.push_back({nullptr, 0, nullptr, 0});
    Options o;
    std::string option_text;
    auto note = [&](const std::string& t) { option_text += (option_text.empty() ? "" : " ") + t; };
    int c;
    const std::string short_options = std::string("rc:Rk:L:hV") + kProductShortOptions;
    while ((c = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr)) != -1) {
        std::string error;
        int taken = take_map_option(c, optarg, o.map, option_text, error);
        if (!taken) taken = take_product_option(c, optarg, o.products, option_text);
        if (taken) {
            if (taken > 0) continue;
            std::fprintf(stderr, "pass2png: %s\n", error.c_str());
            return kUsageError;
        }
        switch (c) {
            case 'r':
                o.raw = true;
                note("--raw");
                break;
            case 'c':
                if ((optarg[0] != 'A' && optarg[0] != 'a' && optarg[0] != 'B' && optarg[0] != 'b') ||
                    optarg[1]) {
                    std::fprintf(stderr, "pass2png: --channel takes A or B, not \"%s\"\n", optarg);
                    return kUsageError;
                }
                o.channel = char(optarg[0] & ~0x20);
                note(std::string("--channel=") + o.channel);
                break;
            case 'R':
                o.turn = o.products.turn = true;
                note("--rotate");
                break;
            case 'k':
                o.curve = optarg;
                note("--curve=" + o.curve);
                break;
            case 'L':
                o.library = optarg;
                break;
            case 'h':
                std::printf(kUsage, kProductUsage);
                std::fputs(kMapUsage, stdout);
                return 0;
            case 'V':
                std::puts("pass2png " STATION_VERSION);
                return 0;
            default:
                std::fputs("Try 'pass2png --help'.\n", stderr);
                return kUsageError;
        }
    }
    if (argc - optind != 2) {
        std::fprintf(stderr, kUsage, kProductUsage);
        return kUsageError;
    }
    if (o.raw && o.channel) {
        std::fputs("pass2png: --channel needs the word grid; it cannot go with --raw\n", stderr);
        return kUsageError;
    }
    if (!o.map.tle.empty()) o.products.turn = false;  // the map is drawn first, then turned
    std::string why = map_conflict(o.map, o.raw);
    if (why.empty()) why = take_product_satellite(o.map.satellite, !o.map.tle.empty(), o.products);
    if (why.empty())
        why = product_conflict(o.products, o.raw, o.channel != 0, !o.curve.empty(), !o.map.tle.empty());
    if (!why.empty()) {
        std::fprintf(stderr, "pass2png: %s\n", why.c_str());
        return kUsageError;
    }
    if (o.curve.empty() && !o.library.empty()) {
        std::fputs("pass2png: --library needs --curve\n", stderr);
        return kUsageError;
    }
    return run(argv[optind], argv[optind + 1], o, option_text);
}
