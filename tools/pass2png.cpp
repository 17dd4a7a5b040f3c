// pass2png: recordings of passes to PNGs of the whole pass.
//
// Each recording is demodulated whole, its pass found and laid on its line format's grid
// (NOAA: 2080 words a line from sync A, as APT decoders commonly lay a pass out) by the
// decoder in pass2png/; this file is the command line and the picture file around it.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dsp/apt.h"
#include "pass2png/decoder.h"
#include "pass2png/input.h"
#include "pass2png/mapping.h"
#include "pass2png/output.h"
#include "pass2png/picture.h"
#include "pass2png/products/options.h"
#include "pass2png/products/products.h"

namespace {

// A level to its grey, rounded half away from zero as lround would, without a call a pixel.
// Not a number is black.
uint8_t grey(double v) { return v > 0 ? (v < 255 ? uint8_t(v + 0.5) : 255) : 0; }

using namespace pass2png;
namespace fs = std::filesystem;

// A row of levels to greys, as grey() gives them, four at a time in vectors (the same
// operations on each lane): the plain picture's rows pass through here one after another
// on one thread. With `calibrated`, of calibration_level() of each.
void greys(const float* v, int n, uint8_t* out, bool calibrated) {
    using Doubles = double __attribute__((vector_size(32)));
    using Ints = long long __attribute__((vector_size(32)));
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        Doubles d = {v[x], v[x + 1], v[x + 2], v[x + 3]};
        if (calibrated) to_calibration_level(d);
        // Clamped first (not a number to 0), so no lane converts a value out of range.
        const Doubles zero = {0, 0, 0, 0}, white = {255, 255, 255, 255};
        const Doubles c = d > 0 ? (d < 255 ? d : white) : zero;
        const Ints g = __builtin_convertvector(c + 0.5, Ints);
        for (int i = 0; i < 4; ++i) out[x + i] = uint8_t(g[i]);
    }
    for (; x < n; ++x) out[x] = grey(calibrated ? calibration_level(v[x]) : v[x]);
}

constexpr int kNoPicture = 1;
// Exit status for a wrong command line or a curve that does not load; other failures give 1, and a
// stopped run gives 130.
constexpr int kUsageError = 2;

struct Options {
    bool raw = false;
    char channel = 0;
    bool turn = false;
    bool keep_all = false;
    bool smooth = true;  // the picture smoothed as much as the pass's noise asks
    bool curve_given = false;
    std::string curve;
    std::string library;
    std::string folder;  // -d: every operand is an input, each PNG goes here
    std::string comment;  // the options as the PNG's Comment tells them
    MapOptions map;       // the map's options, read by their own table (pass2png/mapping.h)
    ProductOptions products;  // the calibrated products' (pass2png/products/options.h)
};

// One line of this table per option: getopt's tables, the usage text and the checks all
// come from it. `take` returns what is wrong with the argument, or nothing.
struct OptionSpec {
    const char* name;
    char letter;
    const char* arg;  // nullptr: takes none
    const char* help;
    std::function<std::string(Options&, const std::string&)> take;
};

void note(Options& o, const std::string& t) { o.comment += (o.comment.empty() ? "" : " ") + t; }

const std::vector<OptionSpec>& option_table() {
    static const std::vector<OptionSpec> table = {
        {"channel", 'c', "A|B", "one channel of the word grid (1040 words a line)",
         [](Options& o, const std::string& a) -> std::string {
             if (a.size() != 1 || std::string("AaBb").find(a[0]) == std::string::npos)
                 return "--channel takes A or B, not \"" + a + "\"";
             o.channel = char(a[0] & ~0x20);
             note(o, std::string("--channel=") + o.channel);
             return "";
         }},
        {"rotate", 'R', nullptr,
         "turn each channel by 180 degrees in place (an ascending\npass); with --raw or METEOR the whole picture",
         [](Options& o, const std::string&) -> std::string {
             o.turn = o.products.turn = true;
             note(o, "--rotate");
             return "";
         }},
        {"curve", 'k', "CURVE",
         "through an enhancement curve: its number 1..10 or its name;\n"
         "a coloured curve gives an RGB picture",
         [](Options& o, const std::string& a) -> std::string {
             if (a.empty()) return "--curve needs a curve's name or its number 1..10";
             o.curve = a;
             o.curve_given = true;
             note(o, "--curve=" + a);
             return "";
         }},
        {"library", 'L', "FILE",
         "the curve library (default CURVE.DAT here, else the\nstation's starting one)",
         [](Options& o, const std::string& a) -> std::string {
             if (a.empty()) return "--library needs a file";
             o.library = a;
             return "";
         }},
        {"raw", 'r', nullptr, "NOAA lines as 2400 samples from sync A, not 2080 words",
         [](Options& o, const std::string&) -> std::string {
             o.raw = true;
             note(o, "--raw");
             return "";
         }},
        {"all", 'a', nullptr, "every line of the recording, not only the pass",
         [](Options& o, const std::string&) -> std::string {
             o.keep_all = true;
             note(o, "--all");
             return "";
         }},
        {"no-smoothing", 's', nullptr,
         "no smoothing of the picture, however noisy the pass\n(every word as it was received)",
         [](Options& o, const std::string&) -> std::string {
             o.smooth = false;
             note(o, "--no-smoothing");
             return "";
         }},
        {"directory", 'd', "DIR", "every operand is an input; each PNG goes into DIR,\n"
                                  "named after its input, with a summary line for each",
         [](Options& o, const std::string& a) -> std::string {
             if (a.empty()) return "--directory needs a folder";
             o.folder = a;
             return "";
         }},
    };
    return table;
}

std::string usage() {
    std::string u =
        "usage: pass2png INPUT OUT.png [options]\n"
        "       pass2png -d DIR INPUT... [options]\n"
        "INPUT is a recording (an audio file libsndfile reads, e.g. WAV or FLAC), raw:PATH\n"
        "(unsigned 8-bit samples at 4800 per second), or a capture file (2400-sample\n"
        "lines, as streak and skyvue write them). pass2png demodulates it, finds the pass\n"
        "and writes it as a PNG; noise before and after the pass is left out.\n"
        "options:\n";
    for (const OptionSpec& s : option_table()) {
        std::string head = std::string("  -") + s.letter + ", --" + s.name;
        if (s.arg) head += std::string("=") + s.arg;
        head.resize(std::max<size_t>(head.size() + 1, 23), ' ');
        std::string help = s.help;
        for (size_t p = 0; (p = help.find('\n', p)) != std::string::npos; p += 24)
            help.insert(p + 1, 23, ' ');
        u += head + help + "\n";
    }
    u += "  -h, --help           this text\n"
         "  -V, --version        the version\n";
    return u + kProductUsage + kMapUsage;
}

bool say(const std::string& text) {
    std::fprintf(stderr, "pass2png: %s\n", text.c_str());
    return false;
}

std::string own_directory() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    return fs::path(path).parent_path().string();
}

// The library a station keeps here, else the starting one of the build or the install.
std::string default_library() {
    // The first readable file wins, so a library in the current directory goes before the one
    // beside the program, and that before the installed one.
    for (const std::string& p : {std::string("CURVE.DAT"), own_directory() + "/CURVE.DAT",
                                 own_directory() + "/../share/station/CURVE.DAT"})
        if (access(p.c_str(), R_OK) == 0) return p;
    // With none of them readable the plain name is handed on, and the failure comes out when the
    // curve is loaded.
    return "CURVE.DAT";
}

class Progress {
  public:
    explicit Progress(std::string name) : name_(std::move(name)), shown_(isatty(2) != 0) {}
    void show(double fraction) {
        const int percent = int(fraction * 100);
        if (!shown_ || percent == last_) return;
        last_ = percent;
        std::fprintf(stderr, "\r\033[Kpass2png: %s: demodulating, %d %%", name_.c_str(), percent);
        std::fflush(stderr);
        drawn_ = true;
    }
    ~Progress() {
        if (drawn_) std::fputs("\r\033[K", stderr);
    }

  private:
    std::string name_;
    bool shown_;
    int last_ = -1;
    bool drawn_ = false;
};

std::string clock_text(double seconds) {
    char t[32];
    const long tenths = std::lround(std::max(0.0, seconds) * 10);
    std::snprintf(t, sizeof t, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return t;
}

struct Outcome {
    int status = 0;
    std::string summary;  // lines, sync share, span; or why there is no picture
};

// A picture written whole through a working file, so nothing half-written is left.
bool write_whole(const std::string& output, const Picture& p, const TextChunks& text, std::string& error) {
    SafeOutput file;
    if (!file.open(output, error)) return false;
    PngStream png;
    png.begin(file.file(), p.width, p.height, p.channels, text, p.depth);
    const size_t stride = size_t(p.width) * size_t(p.channels) * size_t(p.depth / 8);
    for (int y = 0; y < p.height; ++y) png.row(p.pixels.data() + size_t(y) * stride);
    if (!png.end())
        return error = "cannot write " + output + ": " + std::strerror(png.error() ? png.error() : EIO), false;
    return file.commit(error);
}

// A NOAA pass on the word grid: the whole grid is drawn first, as its telemetry is read
// over the whole pass, then the products, the curve, the map, the turn and the channel.
Outcome grid_products(const Envelope& env, const PassTrack& track, const Layout& layout,
                      const Options& o, const Curve* curve, const MapPlan& mapped, TextChunks text,
                      Outcome r, const std::string& output) {
    Picture grid;
    grid.width = layout.units;
    grid.height = int(track.last - track.first + 1);
    grid.pixels.reserve(size_t(grid.width) * size_t(grid.height));
    Picture calibrated = grid;
    calibrated.pixels.reserve(grid.pixels.capacity());
    auto level = [](double v) { return grey(v); };
    draw_rows(env, track, layout, false, [&](const RowInfo&, const float* v, int units) {
        for (int x = 0; x < units; ++x) {
            grid.pixels.push_back(level(v[x]));
            calibrated.pixels.push_back(level(calibration_level(v[x])));
        }
    });
    Products p = make_products(std::move(grid), std::move(calibrated), o.products);
    if (!p.error.empty()) return {kNoPicture, p.error};
    r.summary += ", " + p.channels;
    if (o.folder.empty()) std::printf("pass2png: %s\n", p.channels.c_str());
    Picture picture = std::move(p.picture);
    if (curve) picture = apply_curve(picture, *curve);
    if (!o.map.tle.empty()) {
        if (picture.channels == 1) {
            Picture rgb = picture;
            rgb.channels = 3;
            rgb.pixels.clear();
            for (uint8_t v : picture.pixels) rgb.pixels.insert(rgb.pixels.end(), {v, v, v});
            picture = std::move(rgb);
        }
        for (int y = 0; y < picture.height; ++y)
            mapped.paint_row(size_t(y), &picture.pixels[size_t(y) * size_t(picture.width) * 3]);
        // The map is drawn on the pass as received; then each channel turns in place.
        if (o.turn || mapped.northbound) turn_channels(picture);
    }
    if (o.channel) picture = crop_columns(picture, o.channel == 'B' ? kGridWords / 2 : 0, kGridWords / 2);
    // The products' own layout and names; the map names the satellite as its TLE file does.
    for (auto& [key, value] : text)
        if (key == "Layout" && !p.layout.empty()) value = p.layout;
    for (const auto& entry : p.text)
        if (std::none_of(text.begin(), text.end(), [&](const auto& t) { return t.first == entry.first; }))
            text.push_back(entry);
    std::string error;
    if (!o.products.values_file.empty() && !write_whole(o.products.values_file, p.values, text, error))
        return {kNoPicture, error};
    if (!write_whole(output, picture, text, error)) return {kNoPicture, error};
    return r;
}

Outcome decode_one(const std::string& input, const std::string& output, const Options& o,
                   const Curve* curve, const std::string& curve_name) {
    Outcome r;
    Envelope env;
    InputFacts facts;
    std::string error;
    {
        Progress progress(fs::path(input).filename().string());
        if (!read_input(input, env, facts, [&](double f) { progress.show(f); }, error))
            return {kNoPicture, error};
    }
    const PassTrack track = find_pass(env, o.keep_all);
    if (!track.found) return {kNoPicture, track.reason};
    const bool meteor = track.format == Format::Meteor;
    if (meteor && (o.raw || o.channel))
        return {kNoPicture, "a METEOR pass has no word grid for --raw or --channel"};
    if (meteor && o.products.any())
        return {kNoPicture, "a METEOR pass carries no telemetry for the calibrated products"};

    Layout layout = layout_of(track, o.raw);
    layout.smooth = o.smooth;
    const int from = o.channel == 'B' ? layout.units / 2 : 0;
    const int width = o.channel ? layout.units / 2 : layout.units;
    // The map, planned before a row is drawn: each row's time from where its line begins.
    MapPlan mapped;
    if (!o.map.tle.empty()) {
        if (meteor) return {kNoPicture, "a METEOR pass is not mapped"};
        double start;
        std::string how;
        if (!pass_start(o.map, facts.path, facts.seconds, start, how, error)) return {kNoPicture, error};
        std::vector<double> seconds;
        for (size_t k = track.first; k <= track.last; ++k)
            seconds.push_back(track.lines[k].start / apt::kSampleRate);
        mapped = plan_map(o.map, seconds, start, how);
        if (!mapped.error.empty()) return {kNoPicture, mapped.error};
    }
    const bool map = !o.map.tle.empty();
    const bool turn = o.turn || mapped.northbound;
    const int channels = map || (curve && !curve_is_grey(*curve)) ? 3 : 1;
    const long rows = long(track.last - track.first + 1);
    const double first_s = track.lines[track.first].start / 4800.0;
    const double last_s = (track.lines[track.last].start + track.period) / 4800.0;
    const long share = std::lround(100.0 * double(track.pass_sync_lines) / double(rows));
    r.summary = std::to_string(rows) + " lines, sync on " + std::to_string(share) + " % of them, " +
                clock_text(first_s) + " to " + clock_text(std::min(last_s, facts.seconds)) +
                " of " + clock_text(facts.seconds) + ", noise " +
                std::to_string(std::lround(track.noise)) + " grey levels";

    TextChunks text = {
        {"Software", "pass2png " STATION_VERSION},
        {"Source", fs::path(facts.path).filename().string() + " (" + facts.kind + ")"},
        {"Comment", o.comment.empty() ? "no options" : o.comment},
        {"Lines", std::to_string(rows)},
        {"Sync", std::to_string(track.pass_sync_lines) + " of " + std::to_string(rows) +
                     (meteor ? " lines with their sync found" : " lines with sync A found")},
        {"Layout", meteor ? "METEOR, 2400 samples a line from the start of its sync"
                   : o.raw ? "2400 samples a line from sync A"
                           : "APT word grid, 2080 words a line from sync A"},
    };
    text.push_back({"Noise", std::to_string(std::lround(track.noise)) +
                                 " grey levels (the noise's standard deviation)"});
    if (o.channel) text.push_back({"Channel", std::string(1, o.channel)});
    if (curve) text.push_back({"Curve", curve_name});
    text.insert(text.end(), mapped.text.begin(), mapped.text.end());

    // Products and a turn of each channel in place need the whole grid; a plain picture
    // streams to the file in bounded memory, its channels named from the first frames.
    const bool grid = !meteor && !o.raw;
    if (grid && (o.products.any() || turn))
        return grid_products(env, track, layout, o, curve, mapped, text, r, output);
    constexpr int kNamingRows = 16 * 128;
    Picture head;
    head.width = layout.units;
    if (grid) head.pixels.reserve(size_t(layout.units) * size_t(std::min<long>(rows, kNamingRows)));

    SafeOutput file;
    if (!file.open(output, error)) return {kNoPicture, error};
    PngStream png;
    png.begin(file.file(), width, int(rows), channels, text);
    // Each row: levels to grey, through the curve, the map painted on (RGB), one channel
    // cut out, and turned for an ascending pass.
    std::vector<uint8_t> full(size_t(layout.units) * size_t(channels)), row(size_t(width) * size_t(channels));
    draw_rows(env, track, layout, turn, [&](const RowInfo& info, const float* v, int) {
        if (grid && head.height < kNamingRows) {
            const size_t at = head.pixels.size();
            head.pixels.resize(at + size_t(layout.units));
            uint8_t* to = head.pixels.data() + at;
            greys(v, layout.units, to, true);
            ++head.height;
        }
        if (channels == 1 && !curve) {  // the plain picture, the common case: grey alone
            greys(v, layout.units, full.data(), false);
        } else for (int x = 0; x < layout.units; ++x) {
            const uint8_t g = grey(v[x]);
            if (channels == 3) {
                const uint8_t* c = curve ? &(*curve)[size_t(3 * g)] : nullptr;
                for (int i = 0; i < 3; ++i) full[size_t(3 * x + i)] = c ? c[i] : g;
            } else {
                full[size_t(x)] = curve ? (*curve)[size_t(3 * g)] : g;
            }
        }
        if (map) mapped.paint_row(size_t(info.line - track.lines[track.first].line), full.data());
        std::copy_n(full.begin() + long(from) * channels, row.size(), row.begin());
        if (turn)
            for (int x = 0; x < width / 2; ++x)
                std::swap_ranges(&row[size_t(x * channels)], &row[size_t((x + 1) * channels)],
                                 &row[size_t((width - 1 - x) * channels)]);
        png.row(row.data());
    });
    TextChunks trailing;
    if (grid) {
        Products named;
        name_channels(head, o.products.satellite, named);
        r.summary += ", " + named.channels;
        if (o.folder.empty()) std::printf("pass2png: %s\n", named.channels.c_str());
        for (const auto& entry : named.text)
            if (std::none_of(text.begin(), text.end(), [&](const auto& t) { return t.first == entry.first; }))
                trailing.push_back(entry);
    }
    if (!png.end(trailing))
        return {kNoPicture, "cannot write " + output + ": " + std::strerror(png.error() ? png.error() : EIO)};
    if (!file.commit(error)) return {kNoPicture, error};
    return r;
}

std::string output_for(const std::string& folder, const std::string& input) {
    const std::string path = input.rfind("raw:", 0) == 0 ? input.substr(4) : input;
    return (fs::path(folder) / fs::path(path).stem()).string() + ".png";
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<OptionSpec>& table = option_table();
    std::vector<option> longs;
    std::string shorts;
    for (const OptionSpec& s : table) {
        longs.push_back({s.name, s.arg ? required_argument : no_argument, nullptr, s.letter});
        shorts += s.letter;
        if (s.arg) shorts += ':';
    }
    longs.insert(longs.end(), kMapLongOptions.begin(), kMapLongOptions.end());
    longs.insert(longs.end(), kProductLongOptions.begin(), kProductLongOptions.end());
    longs.push_back({"help", no_argument, nullptr, 'h'});
    longs.push_back({"version", no_argument, nullptr, 'V'});
    longs.push_back({nullptr, 0, nullptr, 0});
    shorts += kProductShortOptions;
    shorts += "hV";

    Options o;
    int c;
    while ((c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr)) != -1) {
        std::string map_error;
        if (const int taken = take_map_option(c, optarg, o.map, o.comment, map_error)) {
            if (taken > 0) continue;
            return say(map_error), kUsageError;
        }
        if (take_product_option(c, optarg, o.products, o.comment)) continue;
        if (c == 'h') return std::fputs(usage().c_str(), stdout), 0;
        if (c == 'V') return std::puts("pass2png " STATION_VERSION), 0;
        const auto s = std::find_if(table.begin(), table.end(),
                                    [&](const OptionSpec& t) { return t.letter == c; });
        if (s == table.end()) return std::fputs("Try 'pass2png --help'.\n", stderr), kUsageError;
        if (const std::string wrong = s->take(o, optarg ? optarg : ""); !wrong.empty())
            return say(wrong), kUsageError;
    }
    std::vector<std::string> operands(argv + optind, argv + argc);
    std::vector<std::pair<std::string, std::string>> jobs;  // input, output
    if (o.folder.empty()) {
        if (operands.size() != 2) return std::fputs(usage().c_str(), stderr), kUsageError;
        jobs.push_back({operands[0], operands[1]});
    } else {
        if (operands.empty()) return say("-d " + o.folder + " needs one input or more"), kUsageError;
        struct stat st;
        if (stat(o.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return say(o.folder + " is not a folder"), kUsageError;
        std::map<std::string, std::string> taken;
        for (const std::string& in : operands) {
            const std::string out = output_for(o.folder, in);
            if (taken.count(out))
                return say(taken[out] + " and " + in + " would both be written to " + out),
                       kUsageError;
            taken[out] = in;
            jobs.push_back({in, out});
        }
    }
    if (o.raw && o.channel)
        return say("--channel needs the word grid; it cannot go with --raw"), kUsageError;
    if (!o.products.values_file.empty() && jobs.size() > 1)
        return say("--temperature-values names one file; give it one input"), kUsageError;
    if (!o.curve_given && !o.library.empty()) return say("--library needs --curve"), kUsageError;
    if (const std::string why = map_conflict(o.map, o.raw); !why.empty()) return say(why), kUsageError;
    if (!o.map.tle.empty()) o.products.turn = false;  // the map is drawn first, then turned
    if (const std::string why = take_product_satellite(o.map.satellite, !o.map.tle.empty(), o.products);
        !why.empty())
        return say(why), kUsageError;
    if (const std::string why = product_conflict(o.products, o.raw, o.channel != 0, o.curve_given,
                                                 !o.map.tle.empty());
        !why.empty())
        return say(why), kUsageError;
    for (const auto& [in, out] : jobs) {
        const std::string path = in.rfind("raw:", 0) == 0 ? in.substr(4) : in;
        struct stat st;
        if (stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return say(out + " is a folder; give a file name for the picture (or -d " + out +
                       " for pictures named after their inputs)"),
                   kUsageError;
        if (same_file(path, out) || fs::path(path).lexically_normal() == fs::path(out).lexically_normal())
            return say(out + " is the input " + in + "; nothing written"), kUsageError;
    }
    // Checked before the long part, so a wrong name costs nothing.
    Curve curve{};
    std::string curve_name;
    if (o.curve_given) {
        std::string error;
        const std::string library = o.library.empty() ? default_library() : o.library;
        if (!load_curve(library, o.curve, curve, curve_name, error)) return say(error), kUsageError;
    }

    if (!o.map.tle.empty())
        if (const std::string why = check_map(o.map); !why.empty()) return say(why), kNoPicture;

    remove_working_file_on_interrupt();
    int status = 0;
    for (const auto& [in, out] : jobs) {
        const Outcome r = decode_one(in, out, o, o.curve_given ? &curve : nullptr, curve_name);
        status = std::max(status, r.status);
        if (!o.folder.empty())
            std::printf("%s: %s\n", in.c_str(),
                        (r.status ? "no picture: " + r.summary : r.summary + " -> " + out).c_str());
        else if (r.status)
            say(in + ": " + r.summary + "; no picture written");
        std::fflush(stdout);
    }
    return status;
}
