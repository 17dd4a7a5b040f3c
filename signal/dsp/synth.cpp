#include "dsp/synth.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "dsp/apt.h"
#include "dsp/telemetry.h"

namespace apt {
namespace {

// METEOR line, in samples (2400 a line). Built so that both kinds of METEOR search
// recognise it: a dark stretch, a train of ten bright pulses, a white bar (its rise
// ends the tenth pulse), then the picture, and the same dark stretch one line later.
namespace meteor {
constexpr int kDarkEnd = 60;  // [0, 60): dark
constexpr int kPulses = 10;
constexpr int kPulseHigh = 8;  // each pulse: 8 bright, 4 dark
constexpr int kPulseLow = 4;
constexpr int kTrainEnd = kDarkEnd + kPulses * (kPulseHigh + kPulseLow);  // 180
constexpr int kBarEnd = kTrainEnd + 20;                                   // white bar
constexpr uint8_t kDark = 16;
constexpr uint8_t kBright = 240;
}  // namespace meteor

uint64_t splitmix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double lattice(int64_t ix, int64_t iy, uint64_t salt) {
    uint64_t h = splitmix(static_cast<uint64_t>(ix) * 0x1F1F1F1Full ^ splitmix(iy + salt));
    return static_cast<double>(h >> 11) / 9007199254740992.0;
}

// Smooth value noise, 0..1.
double value_noise(double x, double y, uint64_t salt) {
    double fx = std::floor(x), fy = std::floor(y);
    auto ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
    double tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    double a = lattice(ix, iy, salt), b = lattice(ix + 1, iy, salt);
    double c = lattice(ix, iy + 1, salt), d = lattice(ix + 1, iy + 1, salt);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

double fbm(double x, double y, uint64_t salt, int octaves) {
    double sum = 0, amp = 0.5, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * value_noise(x, y, salt + i * 7919);
        norm += amp;
        amp *= 0.5;
        x *= 2.03;
        y *= 2.03;
    }
    return sum / norm;
}

struct ScenePoint {
    double land;    // 0 sea .. 1 land (soft edge)
    double relief;  // 0..1 texture of the land
    double cloud;   // 0 clear .. 1 thick
};

ScenePoint scene_at(uint32_t seed, double x, double y) {
    uint64_t s = splitmix(seed);
    ScenePoint p;
    double l = fbm(x / 260.0, y / 260.0, s, 5);
    p.land = std::clamp((l - 0.5) * 12.0 + 0.5, 0.0, 1.0);
    p.relief = fbm(x / 40.0, y / 40.0, s + 101, 3);
    double c = fbm(x / 120.0 + 17.0, y / 120.0, s + 202, 5);
    p.cloud = std::clamp((c - 0.52) * 4.0, 0.0, 1.0);
    return p;
}

uint8_t to_level(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Visible: dark sea, mid-grey land, bright cloud.
uint8_t visible_level(const ScenePoint& p) {
    double ground = 28 + p.land * (60 + 70 * p.relief);
    return to_level(ground + (235 - ground) * p.cloud);
}

// Infrared, grey rising with cold: warm land darker than the sea by day, cold cloud white.
uint8_t infrared_level(const ScenePoint& p) {
    double ground = 105 - p.land * (20 + 30 * p.relief);
    return to_level(ground + (225 - ground) * std::pow(p.cloud, 0.8));
}

// One wedge of the 16-wedge telemetry frame: eight grey steps, zero modulation, the
// thermistor and patch temperatures, back scan, and the channel's identifying step.
uint8_t wedge_level(long line, int channel_id_wedge, uint8_t back_scan) {
    static constexpr uint8_t kTemperatures[] = {104, 106, 105, 103, 92};
    int w = static_cast<int>((line / noaa::kWedgeLines) % 16);
    if (w < 8) return static_cast<uint8_t>(31 + 32 * w);
    if (w == 8) return 0;
    if (w < 14) return kTemperatures[w - 9];
    if (w == 14) return back_scan;
    return static_cast<uint8_t>(31 + 32 * (channel_id_wedge - 1));
}

// A scene's temperature: sea and land by day, cloud tops colder the thicker the cloud.
double scene_kelvin(const ScenePoint& p) {
    const double ground = 286 + p.land * (4 + 14 * p.relief);
    return ground + (215 - ground) * std::pow(p.cloud, 0.8);
}

uint8_t count_level(double count) { return to_level(ideal_level(count)); }

// A line as a real pass carries it: levels are the instrument's counts through an ideal
// grey scale, sync and space below full white, the telemetry the frame a satellite sends.
void real_noaa_line(const SynthOptions& o, long line, uint8_t* out) {
    using namespace noaa;
    constexpr uint8_t kSyncLow = 11, kSyncHigh = 244;
    constexpr double kVisibleSpace = 40, kPatch = 110;  // counts
    const SatelliteCoefficients& sat = *satellite_coefficients(o.satellite);
    const double prt[4] = {o.prt, o.prt, o.prt, o.prt};
    std::fill(out, out + kWordsPerLine, kSyncLow);
    for (int c = 0; c < 7; ++c) {
        out[kSyncA + 4 + 4 * c] = out[kSyncA + 5 + 4 * c] = kSyncHigh;
        for (int k = 0; k < 3; ++k) out[kSyncB + 4 + 5 * c + k] = kSyncHigh;
    }
    const bool marker = line % kMinuteLines < 2;
    const int w = static_cast<int>((line / kWedgeLines) % 16);
    const AvhrrChannel ids[2] = {o.channel_a, o.channel_b};
    for (int side = 0; side < 2; ++side) {
        const AvhrrChannel id = ids[side];
        const ThermalCoefficients* tc = thermal_coefficients(sat, id);
        const ThermalCalibration cal =
            tc ? ThermalCalibration(*tc, o.space, o.back_scan, blackbody_kelvin(sat, prt))
               : ThermalCalibration();
        uint8_t* space = out + (side ? kSpaceB : kSpaceA);
        const uint8_t view = count_level(tc ? o.space : kVisibleSpace);
        std::fill(space, space + (kChannelA - kSpaceA),
                  marker ? (side ? kSyncLow : kSyncHigh) : view);
        uint8_t* picture = out + (side ? kChannelB : kChannelA);
        for (int x = 0; x < kPictureWords; ++x) {
            const ScenePoint p = scene_at(o.seed, x, static_cast<double>(line));
            picture[x] = tc ? count_level(cal.count(scene_kelvin(p))) : visible_level(p);
        }
        uint8_t wedge;
        if (w < 8)
            wedge = static_cast<uint8_t>(31 + 32 * w);
        else if (w == 8)
            wedge = 0;
        else if (w < 13)
            wedge = count_level(prt[w - 9]);
        else if (w == 13)
            wedge = count_level(kPatch);
        else if (w == 14)
            wedge = count_level(tc ? o.back_scan : kVisibleSpace);
        else
            wedge = static_cast<uint8_t>(31 + 32 * (static_cast<int>(id) - 1));
        uint8_t* frame = out + (side ? kTelemetryB : kTelemetryA);
        std::fill(frame, frame + (kSyncB - kTelemetryA), wedge);
    }
}

void noaa_line(const SynthOptions& o, long line, uint8_t* out) {
    using namespace noaa;
    if (o.real_telemetry) return real_noaa_line(o, line, out);
    std::fill(out, out + kWordsPerLine, 0);
    for (int c = 0; c < 7; ++c) {
        out[kSyncA + 4 + 4 * c] = out[kSyncA + 5 + 4 * c] = 255;
        for (int k = 0; k < 3; ++k) out[kSyncB + 4 + 5 * c + k] = 255;
    }
    bool marker = line % kMinuteLines < 2;
    std::fill(out + kSpaceA, out + kChannelA, marker ? 255 : 0);
    std::fill(out + kSpaceB, out + kChannelB, marker ? 0 : 255);
    if (!o.scene.empty()) {
        const size_t rows = o.scene.size() / kPictureWords;
        const uint8_t* row = o.scene.data() + std::min(static_cast<size_t>(line), rows - 1) * kPictureWords;
        std::copy(row, row + kPictureWords, out + kChannelA);
        std::copy(row, row + kPictureWords, out + kChannelB);
    }
    for (int x = 0; x < kPictureWords && o.scene.empty(); ++x) {
        ScenePoint p = scene_at(o.seed, x, static_cast<double>(line));
        out[kChannelA + x] = visible_level(p);
        out[kChannelB + x] = infrared_level(p);
    }
    std::fill(out + kTelemetryA, out + kSyncB, wedge_level(line, 2, 0));
    std::fill(out + kTelemetryB, out + kWordsPerLine, wedge_level(line, 4, 160));
}

void meteor_line(const SynthOptions& o, long line, uint8_t* out) {
    using namespace meteor;
    std::fill(out, out + kLineSamples, kDark);
    for (int i = 0; i < kPulses; ++i) {
        int start = kDarkEnd + i * (kPulseHigh + kPulseLow);
        std::fill(out + start, out + start + kPulseHigh, kBright);
    }
    std::fill(out + kTrainEnd, out + kBarEnd, kBright);
    for (int u = kBarEnd; u < kLineSamples; ++u) {
        double x =
            (u - kBarEnd) * static_cast<double>(noaa::kPictureWords) / (kLineSamples - kBarEnd);
        out[u] = visible_level(scene_at(o.seed, x, static_cast<double>(line)));
    }
}

double gaussian(uint64_t& state) {
    state = splitmix(state);
    double u1 = (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    state = splitmix(state);
    double u2 = static_cast<double>(state >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

bool parse_number(std::string_view text, double& out) {
    std::string s(text);
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size() && std::isfinite(out);
}

}  // namespace

double synth_scene_kelvin(const SynthOptions& options, double x, double line) {
    return scene_kelvin(scene_at(options.seed, x, line));
}

double synth_doppler_time(const SynthOptions& o, double t) {
    if (o.doppler == 0) return t;
    // The rate's offset is -doppler * g(u) / g(3), g(u) = u / sqrt(1 + u^2) (the shape of
    // the range rate of a straight pass), u running from -3 to 3 over the pass and held
    // beyond; its integral has the closed form sqrt(1 + u^2).
    constexpr double kEdge = 3.0;
    const double g_edge = kEdge / std::sqrt(1.0 + kEdge * kEdge);
    const double pass =
        static_cast<double>(o.lines > 0 ? o.lines : 1400) / 2.0 / (1.0 + o.drift * 1e-6);
    const double width = pass / (2.0 * kEdge);
    const double inside = std::min(t, pass);
    const double u = (inside - pass / 2.0) / width;
    double shift =
        -o.doppler / g_edge * width * (std::sqrt(1.0 + u * u) - std::sqrt(1.0 + kEdge * kEdge));
    if (t > pass) shift -= o.doppler * (t - pass);
    return t + shift * 1e-6;
}

int synth_line_units(SynthFormat format) {
    return format == SynthFormat::Noaa ? kWordsPerLine : kLineSamples;
}

void synth_line(const SynthOptions& options, long line, uint8_t* out) {
    if (options.format == SynthFormat::Noaa)
        noaa_line(options, line, out);
    else
        meteor_line(options, line, out);
}

bool parse_synth_options(std::string_view text, SynthOptions& o, std::string& error) {
    size_t comma = text.find(',');
    std::string_view kind = text.substr(0, comma);
    if (kind.empty() || kind == "noaa") {
        o.format = SynthFormat::Noaa;
    } else if (kind == "meteor") {
        o.format = SynthFormat::Meteor;
    } else {
        error = "unknown synthetic format \"" + std::string(kind) + "\" (noaa or meteor)";
        return false;
    }
    while (comma != std::string_view::npos) {
        text = text.substr(comma + 1);
        comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        size_t eq = item.find('=');
        std::string name(item.substr(0, eq));
        if (name == "channel_a" || name == "channel_b") {
            const AvhrrChannel c = eq == std::string_view::npos ? AvhrrChannel::none
                                                                : parse_avhrr_channel(item.substr(eq + 1));
            if (c == AvhrrChannel::none) {
                error = "option " + std::string(item) + " names no channel (1, 2, 3A, 3B, 4, 5)";
                return false;
            }
            (name == "channel_a" ? o.channel_a : o.channel_b) = c;
            o.real_telemetry = true;
            continue;
        }
        double v = 0;
        if (eq == std::string_view::npos || !parse_number(item.substr(eq + 1), v)) {
            error = "option \"" + std::string(item) + "\" is not NAME=NUMBER";
            return false;
        }
        bool whole = v == std::floor(v);
        if (name == "lines" && whole && v >= 0 && v <= 1e9) {
            o.lines = static_cast<long>(v);
        } else if (name == "noise" && v >= 0 && v <= 1) {
            o.noise = v;
        } else if (name == "phase" && whole && v >= 0 && v < kLineSamples) {
            o.phase = static_cast<int>(v);
        } else if (name == "drift" && std::abs(v) <= 10000) {
            o.drift = v;
        } else if (name == "doppler" && std::abs(v) <= 10000) {
            o.doppler = v;
        } else if (name == "seed" && whole && v >= 0 && v <= 4294967295.0) {
            o.seed = static_cast<uint32_t>(v);
        } else if (name == "fade" && v >= 0 && v <= 60) {
            o.fade = v;
        } else if (name == "sat" && whole && v >= 0 && v <= 99 &&
                   satellite_coefficients(static_cast<int>(v))) {
            o.satellite = static_cast<int>(v);
            o.real_telemetry = true;
        } else if ((name == "prt" || name == "back_scan" || name == "space") && v >= 0 &&
                   v <= 1023) {
            (name == "prt" ? o.prt : name == "space" ? o.space : o.back_scan) = v;
            o.real_telemetry = true;
        } else if (name == "sat" || name == "prt" || name == "back_scan" || name == "space") {
            error = "option " + std::string(item) +
                    " is out of range (sat 15, 18 or 19; prt, back_scan and space 0..1023)";
            return false;
        } else if (name == "lines" || name == "noise" || name == "phase" || name == "drift" ||
                   name == "doppler" || name == "seed" || name == "fade") {
            error = "option " + std::string(item) +
                    " is out of range (lines >= 0, noise 0..1, phase 0..2399, drift and "
                    "doppler within +-10000 ppm, seed 0..4294967295, fade 0..60 dB, whole "
                    "numbers where counted)";
            return false;
        } else {
            error =
                "unknown option \"" + name +
                    "\" (lines, noise, phase, drift, doppler, seed, fade, channel_a, "
                    "channel_b, sat, prt, back_scan, space)";
            return false;
        }
    }
    return true;
}

SynthStream::SynthStream(const SynthOptions& options)
    : options_(options),
      units_(synth_line_units(options.format)),
      line_(units_),
      rng_(splitmix(options.seed ^ 0xA5A5A5A5ull)) {}

double SynthStream::position() const {
    double free = static_cast<double>(free_samples_);
    if (options_.doppler != 0)
        free = synth_doppler_time(options_, free / kSampleRate) * kSampleRate;
    return (options_.phase + static_cast<double>(locked_samples_) +
            free * (1.0 + options_.drift * 1e-6)) /
           kLineSamples;
}

double SynthStream::lines_done() const {
    return position() - options_.phase / double(kLineSamples);
}

uint8_t SynthStream::level_at(double line_pos) {
    double fl = std::floor(line_pos);
    long line = static_cast<long>(fl);
    if (line != cached_line_) {
        synth_line(options_, line, line_.data());
        cached_line_ = line;
    }
    int unit = std::min(units_ - 1, static_cast<int>((line_pos - fl) * units_));
    return line_[unit];
}

bool SynthStream::next(bool line_locked, uint8_t& out) {
    if (options_.lines > 0 && lines_done() >= static_cast<double>(options_.lines)) return false;
    double v = level_at(position());
    if (options_.noise > 0) v += gaussian(rng_) * options_.noise * 255.0;
    out = to_level(v);
    if (line_locked)
        ++locked_samples_;
    else
        ++free_samples_;
    return true;
}

std::vector<uint8_t> synth_ideal_samples(const SynthOptions& options) {
    std::vector<uint8_t> out;
    if (options.lines <= 0) return out;
    out.reserve(static_cast<size_t>(options.lines) * kLineSamples + 16);
    SynthStream stream(options);
    uint8_t v;
    while (stream.next(false, v)) out.push_back(v);
    return out;
}

std::vector<float> synth_audio(const SynthOptions& options, int rate) {
    std::vector<float> out;
    if (options.lines <= 0 || rate <= 0) return out;
    const int units = synth_line_units(options.format);
    const double scale = 1.0 + options.drift * 1e-6;
    const double seconds = options.lines / 2.0 / scale;
    const auto n = static_cast<size_t>(seconds * rate);
    out.resize(n);
    std::vector<uint8_t> line(units), next_line(units);
    long cached = -2;
    // Two lines at hand: interpolation near a line's end reaches into the next one.
    auto ensure = [&](long l) {
        if (l == cached) return;
        if (l == cached + 1)
            line.swap(next_line);
        else
            synth_line(options, l, line.data());
        synth_line(options, l + 1, next_line.data());
        cached = l;
    };
    auto level = [&](long global) {
        long u = global - cached * units;
        return u < units ? line[u] : next_line[u - units];
    };
    uint64_t rng = splitmix(options.seed ^ 0x5A5A5A5Aull);
    const double start = options.phase / static_cast<double>(kLineSamples) * units;
    const double units_per_second = 2.0 * units * scale;
    const double w = 6.283185307179586 * kSubcarrierHz * scale;
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        double sent = synth_doppler_time(options, t);
        // Interpolating between unit centres keeps the sidebands near the subcarrier,
        // as the satellite's own filtering does.
        double g = start + sent * units_per_second - 0.5;
        double fg = std::floor(std::max(g, 0.0));
        auto gi = static_cast<long>(fg);
        double frac = std::max(g, 0.0) - fg;
        ensure(gi / units);
        double lv = level(gi) * (1 - frac) + level(gi + 1) * frac;
        double amplitude = 0.07 + 0.93 * lv / 255.0;
        double s = 0.7 * amplitude * std::sin(w * sent);
        if (options.fade > 0) {
            // Linear in decibels over ten lines (five seconds) around the middle.
            double ramp = std::clamp((t - seconds / 2.0) / 5.0 + 0.5, 0.0, 1.0);
            s *= std::pow(10.0, -options.fade * ramp / 20.0);
        }
        if (options.noise > 0) s += gaussian(rng) * options.noise * 0.7;
        out[i] = static_cast<float>(std::clamp(s, -1.0, 1.0));
    }
    return out;
}

}  // namespace apt
