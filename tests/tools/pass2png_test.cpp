// pass2png end to end: synthetic passes (or their ideal samples written as capture files)
// go in, and the PNG that comes out is read back and held against the scene the
// synthesiser sent, line for line; and what pass2png does with its files when a run is
// wrong, interrupted or shares its output with another.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <csignal>
#include <unistd.h>

#include "dsp/apt.h"
#include "dsp/synth.h"
#include "sources/audio_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Png {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y, int c = 0) const {
        return pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)];
    }
};

Png read_png(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Png p;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    p.width = int(image.width);
    p.height = int(image.height);
    p.channels = colour ? 3 : 1;
    p.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr)) p = Png{};
    return p;
}

double correlation(const uint8_t* a, const uint8_t* b, int n) {
    double ma = 0, mb = 0;
    for (int i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= n;
    mb /= n;
    double ab = 0, aa = 0, bb = 0;
    for (int i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

class Pass2Png : public ::testing::Test {
  protected:
    // Status of pass2png run in `dir` with `args` (words as on a command line); its
    // standard output and error are kept in out and err.
    int run(const std::string& args) {
        const support::RunResult r =
            support::run({.program = "pass2png", .args = support::words(args), .dir = dir});
        out = r.out;
        err = r.err;
        return r.status;
    }
    void make_recording(const std::string& name, const apt::SynthOptions& o, int rate = 11025) {
        std::string error;
        ASSERT_TRUE(
            apt::write_wav_file((dir / name).string(), apt::synth_audio(o, rate), rate, error))
            << error;
    }
    void write_bytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The synthetic line that picture row 0 shows, from the fit of all rows together
    // (one line of the scene alone looks much like its neighbours); each row's fit in `fits`.
    static long first_line(const apt::SynthOptions& o, const Png& p, std::vector<double>& fits) {
        std::vector<std::vector<uint8_t>> words(size_t(o.lines), std::vector<uint8_t>(2080));
        for (long l = 0; l < o.lines; ++l) apt::synth_line(o, l, words[size_t(l)].data());
        long best = -1;
        double best_total = -1e9;
        // Rows past the pass's end (the line the recording ends in) are not held against it.
        for (long l0 = 0; l0 + p.height <= o.lines + 1; ++l0) {
            std::vector<double> f;
            double total = 0;
            for (int y = 0; y < p.height && l0 + y < o.lines; ++y) {
                f.push_back(
                    correlation(words[size_t(l0 + y)].data(), &p.pixels[size_t(y) * 2080], 2080));
                total += f.back();
            }
            if (total > best_total) best_total = total, best = l0, fits = f;
        }
        return best;
    }

    const support::TempDir scratch{"pass2png"};
    const fs::path dir = scratch.path();
    std::string out, err;
};

// The word grid for passes that start anywhere inside a line, with noise, and with the
// satellite's clock off the nominal: every row is one whole line from its sync A on,
// the rows follow one another, and the sync A pulses sit at words 4..31 of every row.
TEST_F(Pass2Png, LaysEachLineOnTheWordGridFromSyncA) {
    struct Case {
        const char* name;
        int rate;
        long lines;
        double noise;
        int phase;
        double drift;
    };
    for (const Case c : {Case{"clean", 11025, 30, 0.0, 0, 0.0},
                         Case{"late start, noisy", 20800, 30, 0.05, 1700, 0.0},
                         Case{"drifting clock", 11025, 80, 0.02, 300, 300.0}}) {
        SCOPED_TRACE(c.name);
        apt::SynthOptions o;
        o.lines = c.lines;
        o.noise = c.noise;
        o.phase = c.phase;
        o.drift = c.drift;
        o.seed = 5;
        make_recording("pass.wav", o, c.rate);
        ASSERT_EQ(run("pass.wav pass.png"), 0) << err;
        const Png p = read_png(dir / "pass.png");
        ASSERT_EQ(p.width, 2080);
        ASSERT_EQ(p.channels, 1);
        // Every line, the one the recording starts in first; one more where the recording
        // ends inside a line.
        EXPECT_GE(p.height, c.lines);
        EXPECT_LE(p.height, c.lines + 1);
        std::vector<double> fits;
        ASSERT_EQ(first_line(o, p, fits), 0);
        // The line the recording starts in: black where it was not recorded.
        const int unrecorded = c.phase * 2080 / 2400;
        for (int x = 0; x + 8 < unrecorded; ++x) ASSERT_EQ(p.at(x, 0), 0) << "word " << x;
        for (int y = 1; y + 1 < std::min<int>(p.height, int(c.lines)); ++y) {
            EXPECT_GT(fits[size_t(y)], 0.9) << "row " << y;
            // Sync A: 4 low words, then 7 cycles of two high and two low.
            int high = 255, low = 0;
            for (int w = 4; w < 32; ++w) {
                const uint8_t v = p.at(w, y);
                if ((w - 4) % 4 == 0 || (w - 4) % 4 == 3) continue;  // edges share a sample
                if ((w - 4) % 4 == 1)
                    high = std::min<int>(high, v);
                else
                    low = std::max<int>(low, v);
            }
            EXPECT_GT(high - low, 60) << "row " << y << " sync A not at words 4..31";
        }
    }
}

// A capture file and a raw replay go through the same line search as a recording; their
// ideal samples come back as the synthetic words, or with --raw as 2400 samples a line.
TEST_F(Pass2Png, TakesCaptureFilesAndRawReplays) {
    apt::SynthOptions o;
    o.lines = 12;
    o.seed = 3;
    std::vector<uint8_t> samples = apt::synth_ideal_samples(o);
    write_bytes("PASS.DAT", samples);
    ASSERT_EQ(run("PASS.DAT pass.png"), 0) << err;
    Png p = read_png(dir / "pass.png");
    ASSERT_EQ(p.width, 2080);
    ASSERT_GE(p.height, 12);
    std::vector<uint8_t> words(2080);
    for (int y = 0; y < 12; ++y) {
        apt::synth_line(o, y, words.data());
        long within = 0;
        for (int x = 0; x < 2080; ++x)
            within += std::abs(int(p.at(x, y)) - int(words[size_t(x)])) <= 8;
        EXPECT_GT(within, 2080 * 85 / 100) << "row " << y;  // only word edges blur and ring
    }

    ASSERT_EQ(run("PASS.DAT raw.png --raw"), 0) << err;
    p = read_png(dir / "raw.png");
    ASSERT_EQ(p.width, 2400);
    ASSERT_GE(p.height, 12);
    for (int y = 0; y < 12; ++y) {
        long within = 0;
        for (int x = 0; x < 2400; ++x)
            within += std::abs(int(p.at(x, y)) - int(samples[size_t(y * 2400 + x)])) <= 8;
        EXPECT_GT(within, 2400 * 85 / 100) << "row " << y;
    }

    o.phase = 1234;
    o.lines = 40;
    write_bytes("replay.u8", apt::synth_ideal_samples(o));
    ASSERT_EQ(run("raw:replay.u8 replay.png"), 0) << err;
    p = read_png(dir / "replay.png");
    ASSERT_GE(p.height, 39);
    std::vector<double> fits;
    EXPECT_EQ(first_line(o, p, fits), 0);
    for (size_t y = 1; y + 1 < fits.size(); ++y) EXPECT_GT(fits[y], 0.95) << "row " << y;

    write_bytes("short.DAT", std::vector<uint8_t>(3000, 128));
    EXPECT_EQ(run("short.DAT short.png"), 1);
    EXPECT_NE(err.find("2400-sample lines"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "short.png"));
}

// Channels, the half turn and curves are views of the same word grid.
TEST_F(Pass2Png, ChannelsTurnAndCurves) {
    apt::SynthOptions o;
    o.lines = 16;
    o.seed = 9;
    write_bytes("PASS.DAT", apt::synth_ideal_samples(o));
    fs::copy_file(fs::path(STATION_BIN_DIR) / "CURVE.DAT", dir / "CURVE.DAT");
    ASSERT_EQ(run("PASS.DAT full.png"), 0) << err;
    const Png full = read_png(dir / "full.png");
    ASSERT_EQ(full.width, 2080);

    for (const char* channel : {"A", "b"}) {
        ASSERT_EQ(run(std::string("PASS.DAT ch.png --channel=") + channel), 0) << err;
        const Png p = read_png(dir / "ch.png");
        ASSERT_EQ(p.width, 1040);
        ASSERT_EQ(p.height, full.height);
        const int first = channel[0] == 'A' ? 0 : 1040;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < 1040; x += 7) ASSERT_EQ(p.at(x, y), full.at(first + x, y));
    }

    // Each channel's picture turns in place; sync, space and telemetry stay where they were,
    // channel A on the left.
    ASSERT_EQ(run("PASS.DAT turned.png -R"), 0) << err;
    const Png turned = read_png(dir / "turned.png");
    ASSERT_EQ(turned.pixels.size(), full.pixels.size());
    for (int y = 0; y < full.height; ++y)
        for (int x = 0; x < full.width; x += 5) {
            const int area = x >= 1126 && x < 2035 ? 1126 : x >= 86 && x < 995 ? 86 : -1;
            if (area < 0)
                ASSERT_EQ(turned.at(x, y), full.at(x, y)) << x;
            else
                ASSERT_EQ(turned.at(2 * area + 908 - x, full.height - 1 - y), full.at(x, y)) << x;
        }

    // The starting library: curve 1 is grey, Thermal coloured.
    std::ifstream lib(dir / "CURVE.DAT", std::ios::binary);
    std::vector<uint8_t> library((std::istreambuf_iterator<char>(lib)), {});
    auto slot_of = [&](const std::string& name) {
        for (int k = 0; k < 10; ++k)
            if (std::string(reinterpret_cast<const char*>(&library[size_t(7684 + 13 * k)])) == name)
                return k;
        return -1;
    };
    const int thermal = slot_of("Thermal");
    ASSERT_GE(thermal, 0);
    for (const std::string& which : {std::string("thermal"), std::to_string(thermal + 1)}) {
        ASSERT_EQ(run("PASS.DAT rgb.png --curve=" + which), 0) << err;
        const Png rgb = read_png(dir / "rgb.png");
        ASSERT_EQ(rgb.channels, 3);
        ASSERT_EQ(rgb.width, 2080);
        for (int y = 0; y < full.height; ++y)
            for (int x = 0; x < full.width; x += 3)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(rgb.at(x, y, c),
                              library[size_t(4 + 768 * thermal + 3 * full.at(x, y) + c)]);
    }
    ASSERT_EQ(run("PASS.DAT grey.png -k 1"), 0) << err;
    EXPECT_EQ(read_png(dir / "grey.png").channels, 1);

    EXPECT_EQ(run("PASS.DAT none.png --curve=Nonesuch"), 2);
    EXPECT_NE(err.find("Thermal"), std::string::npos) << "the error lists the curves: " << err;
    EXPECT_FALSE(fs::exists(dir / "none.png"));
}

// What the picture was made from is in its text chunks, as another reader sees them.
TEST_F(Pass2Png, SaysWhatItWasMadeFrom) {
    apt::SynthOptions o;
    o.lines = 10;
    write_bytes("PASS.DAT", apt::synth_ideal_samples(o));
    ASSERT_EQ(run("PASS.DAT out.png --channel=B --rotate"), 0) << err;
    ASSERT_EQ(run("--version"), 0);
    const std::string version = out.substr(0, out.find('\n'));
    EXPECT_EQ(version.rfind("pass2png ", 0), 0u) << version;
    const support::RunResult facts =
        support::run({.program = "/usr/bin/python3",
                      .args = {STATION_SOURCE_DIR "/tests/tools/png_facts.py", "text",
                               (dir / "out.png").string()}});
    ASSERT_EQ(facts.status, 0) << facts.err;
    const std::string& text = facts.out;
    const Png p = read_png(dir / "out.png");
    for (const std::string& part :
         {"Software=" + version, std::string("Source=PASS.DAT (capture file)"),
          std::string("Comment=--channel=B --rotate"), "Lines=" + std::to_string(p.height),
          std::string("Channel=B"), std::string("Noise=")})
        EXPECT_NE(text.find(part), std::string::npos) << part << " not in " << text;
}

// Under heavy noise the picture is smoothed, unless --no-smoothing asks for every word as
// it was received: then it holds the noise's fine grain and less of the scene's likeness.
// The line the recording starts inside, black where it was not recorded, darkens no other.
TEST_F(Pass2Png, SmoothsANoisyPassUnlessAskedNotTo) {
    apt::SynthOptions o;
    o.lines = 40;
    o.noise = 0.6;
    o.seed = 3;
    o.phase = 1800;
    make_recording("pass.wav", o);
    ASSERT_EQ(run("pass.wav smooth.png"), 0) << err;
    ASSERT_EQ(run("pass.wav sharp.png --no-smoothing"), 0) << err;
    struct Seen {
        double grain = 0;  // mean square of each word less its neighbours' mean
        double likeness = 0;
        double second_row = 0;  // the mean of row 1's channels, less that of rows 2..5
    };
    auto seen = [&](const char* name) {
        const Png p = read_png(dir / name);
        Seen s;
        std::vector<double> fits;
        EXPECT_EQ(first_line(o, p, fits), 0) << name;
        s.likeness = std::accumulate(fits.begin(), fits.end(), 0.0) / double(fits.size());
        double n = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = apt::noaa::kChannelA + 1; x + 1 < apt::noaa::kTelemetryA; ++x) {
                const double d = p.at(x, y) - 0.5 * (p.at(x - 1, y) + p.at(x + 1, y));
                s.grain += d * d, n += 1;
            }
        s.grain /= n;
        auto row_mean = [&](int y) {
            double sum = 0;
            for (int x = apt::noaa::kChannelA; x < apt::noaa::kTelemetryA; ++x) sum += p.at(x, y);
            for (int x = apt::noaa::kChannelB; x < apt::noaa::kTelemetryB; ++x) sum += p.at(x, y);
            return sum / (2 * (apt::noaa::kTelemetryA - apt::noaa::kChannelA));
        };
        s.second_row = row_mean(1) - (row_mean(2) + row_mean(3) + row_mean(4) + row_mean(5)) / 4;
        return s;
    };
    const Seen smooth = seen("smooth.png"), sharp = seen("sharp.png");
    EXPECT_GT(sharp.grain, 2 * smooth.grain);
    EXPECT_LT(sharp.likeness, smooth.likeness);
    EXPECT_GT(sharp.likeness, 0.25) << "the scene is still there";
    EXPECT_LT(std::abs(smooth.second_row), 4) << "the first row's unrecorded part blurred in";

    // A clean pass is not smoothed at all: the same picture either way.
    o.noise = 0;
    make_recording("clean.wav", o);
    ASSERT_EQ(run("clean.wav a.png"), 0) << err;
    ASSERT_EQ(run("clean.wav b.png -s"), 0) << err;
    EXPECT_EQ(read_png(dir / "a.png").pixels, read_png(dir / "b.png").pixels);
}

// Noise gives no picture: a line that says so, a non-zero status, no file.
TEST_F(Pass2Png, RefusesNoise) {
    std::mt19937 random(4);
    std::normal_distribution<float> gauss(0.0f, 0.2f);
    std::vector<float> audio(11025 * 8);
    for (float& v : audio) v = std::clamp(gauss(random), -1.0f, 1.0f);
    std::string error;
    ASSERT_TRUE(apt::write_wav_file((dir / "noise.wav").string(), audio, 11025, error)) << error;
    EXPECT_EQ(run("noise.wav noise.png"), 1);
    EXPECT_NE(err.find("line sync"), std::string::npos) << err;
    EXPECT_NE(err.find("no picture written"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    std::vector<uint8_t> noise(2400 * 20);
    for (uint8_t& v : noise) v = uint8_t(random());
    write_bytes("NOISE.DAT", noise);
    EXPECT_EQ(run("NOISE.DAT noise.png"), 1);
    EXPECT_NE(err.find("line sync"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "noise.png"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2) << "only the two inputs";
}

// 16-bit grey, as --temperature-values writes it.
std::vector<uint16_t> read_png16(const fs::path& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint16_t> v;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return v;
    image.format = PNG_FORMAT_LINEAR_Y;
    width = int(image.width);
    height = int(image.height);
    v.resize(PNG_IMAGE_SIZE(image) / 2);
    // The simplified reader would linearise a gamma; the file has none, so values pass as they are.
    if (!png_image_finish_read(&image, nullptr, v.data(), 0, nullptr)) v.clear();
    return v;
}

// From a recording with real telemetry: the channels it names, and temperatures that are
// the scene's within a kelvin.
TEST_F(Pass2Png, NamesTheChannelsAndReadsTheScenesTemperature) {
    for (const char* pair : {"channel_a=1,channel_b=4", "channel_a=2,channel_b=4",
                             "channel_a=3b,channel_b=5"}) {
        SCOPED_TRACE(pair);
        apt::SynthOptions o;
        std::string error;
        ASSERT_TRUE(apt::parse_synth_options(std::string("noaa,lines=300,seed=4,") + pair, o, error)) << error;
        make_recording("pass.wav", o);
        ASSERT_EQ(run("pass.wav pass.png"), 0) << err;
        const std::string names = std::string("A=") + apt::avhrr_channel_name(o.channel_a) +
                                  " B=" + apt::avhrr_channel_name(o.channel_b);
        EXPECT_NE(out.find("channels " + names), std::string::npos) << out;
        const support::RunResult facts = support::run(
            {.program = "/usr/bin/python3",
             .args = {(fs::path(STATION_SOURCE_DIR) / "tests/tools/png_facts.py").string(), "text",
                      (dir / "pass.png").string()}});
        EXPECT_NE(facts.out.find("Channels=" + names), std::string::npos) << facts.out;
        EXPECT_NE(facts.out.find("Satellite=NOAA 19"), std::string::npos) << facts.out;
    }

    apt::SynthOptions o;
    o.lines = 400;
    o.seed = 6;
    o.real_telemetry = true;
    o.satellite = 18;
    make_recording("pass.wav", o);
    ASSERT_EQ(run("pass.wav t.png --satellite=NOAA-18 --temperature-values=k.png"), 0) << err;
    int w = 0, h = 0;
    const std::vector<uint16_t> k = read_png16(dir / "k.png", w, h);
    ASSERT_EQ(w, 909);
    ASSERT_GT(h, 390);
    // The rows are the recording's lines from the first; a row is held against the line
    // of the scene it fits best, near its own number, where the scene is even over a few
    // words and lines (the receiver's filters soften a sharper edge, as a real one's do).
    auto flat = [&](int x, int l) {
        const double t = apt::synth_scene_kelvin(o, x, l);
        for (int d = -3; d <= 3; ++d)
            for (int dl = -1; dl <= 1; ++dl)
                if (std::abs(apt::synth_scene_kelvin(o, x + d, l + dl) - t) > 0.5) return false;
        return true;
    };
    std::vector<double> error;
    for (int y = 2; y < h - 2; y += 5) {
        double best = 1e9;
        std::vector<double> best_row;
        for (int l = y - 2; l <= y + 2; ++l) {
            std::vector<double> e;
            for (int x = 5; x < 904; x += 4)
                if (flat(x, l)) e.push_back(std::abs(k[size_t(y) * 909 + size_t(x)] / 100.0 - apt::synth_scene_kelvin(o, x, l)));
            const double sum = std::accumulate(e.begin(), e.end(), 0.0);
            if (sum < best) best = sum, best_row = e;
        }
        error.insert(error.end(), best_row.begin(), best_row.end());
    }
    ASSERT_GT(error.size(), 3000u);
    std::sort(error.begin(), error.end());
    EXPECT_LT(error[error.size() / 2], 0.5);
    EXPECT_LT(error.back(), 1.0);
}

// Without a thermal channel, or on a pass too short for a telemetry frame, the calibrated
// products say why and write nothing; the plain picture still comes, naming no channels.
TEST_F(Pass2Png, SaysWhyThereIsNoTemperature) {
    apt::SynthOptions o;
    o.lines = 60;
    o.real_telemetry = true;
    make_recording("short.wav", o);
    EXPECT_EQ(run("short.wav t.png -T"), 1);
    EXPECT_NE(err.find("too short for one frame"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "t.png"));
    ASSERT_EQ(run("short.wav plain.png"), 0) << err;
    EXPECT_NE(out.find("channels not named"), std::string::npos) << out;

    o.lines = 300;
    o.channel_b = apt::AvhrrChannel::ch2;
    make_recording("day.wav", o);
    EXPECT_EQ(run("day.wav t.png --false-colour"), 1);
    EXPECT_NE(err.find("no thermal channel"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "t.png"));
}

// The station's curve from a capture's telemetry colours each level as pass2png's
// temperature picture colours the same level.
TEST_F(Pass2Png, TemperatureCurveForTheStation) {
    apt::SynthOptions o;
    o.lines = 300;
    o.real_telemetry = true;
    write_bytes("PASS.DAT", apt::synth_ideal_samples(o));
    const support::RunResult r = support::run({.program = "tempcurve", .args = {"PASS.DAT", "CURVE.DAT", "7"}, .dir = dir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("channels A=2 B=4"), std::string::npos) << r.out;
    std::ifstream lib(dir / "CURVE.DAT", std::ios::binary);
    const std::vector<uint8_t> library((std::istreambuf_iterator<char>(lib)), {});
    ASSERT_EQ(library.size(), 7814u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&library[size_t(7684 + 13 * 6)])), "Temp N19");

    // The curve is indexed by the capture's own levels, as skyvue shows them: where the
    // scene is even, a level's colour is the colour pass2png's temperature picture gives
    // the same place (a unit of the scale is about a tenth of a kelvin). pass2png sets the
    // levels of each line on its own, a curve only the whole pass's, so a few lines differ
    // by a kelvin or so.
    ASSERT_EQ(run("PASS.DAT grid.png"), 0) << err;
    ASSERT_EQ(run("PASS.DAT t.png -T"), 0) << err;
    const Png grid = read_png(dir / "grid.png"), t = read_png(dir / "t.png");
    ASSERT_EQ(t.channels, 3);
    std::vector<double> fits;
    const long l0 = first_line(o, grid, fits);
    std::vector<uint8_t> sent(2080);
    int near = 0, close = 0, total = 0;
    for (int y = 2; y + 2 < t.height; y += 7) {
        apt::synth_line(o, l0 + y, sent.data());
        for (int x = 5; x < 904; x += 9) {
            bool even = true;
            for (int d = -3; d <= 3 && even; ++d)
                for (int dl = -1; dl <= 1; ++dl)
                    even = even && std::abs(apt::synth_scene_kelvin(o, x + d, l0 + y + dl) -
                                            apt::synth_scene_kelvin(o, x, l0 + y)) < 0.5;
            if (!even) continue;
            const uint8_t* e = &library[size_t(4 + 768 * 6 + 3 * sent[size_t(1126 + x)])];
            int off = 0;
            for (int c = 0; c < 3; ++c) off = std::max(off, std::abs(t.at(x, y, c) - e[c]));
            near += off <= 8;
            close += off <= 32;
            ++total;
        }
    }
    ASSERT_GT(total, 300);
    EXPECT_GT(near, total * 80 / 100) << near << " of " << total;
    EXPECT_EQ(close, total);
    EXPECT_EQ(support::run({.program = "tempcurve", .args = {"PASS.DAT", "CURVE.DAT", "11"}, .dir = dir}).status, 2);

    // Into the station's starting library: the other nine curves stay as they were.
    fs::copy_file(fs::path(STATION_BIN_DIR) / "CURVE.DAT", dir / "START.DAT");
    std::ifstream start_in(dir / "START.DAT", std::ios::binary);
    const std::vector<uint8_t> before((std::istreambuf_iterator<char>(start_in)), {});
    ASSERT_EQ(support::run({.program = "tempcurve", .args = {"PASS.DAT", "START.DAT"}, .dir = dir}).status, 0);
    std::ifstream after_in(dir / "START.DAT", std::ios::binary);
    const std::vector<uint8_t> after((std::istreambuf_iterator<char>(after_in)), {});
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 4 + 768 * 9, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 7684, before.begin() + 7684 + 13 * 9, after.begin() + 7684));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[size_t(7684 + 13 * 9)])), "Temp N19");
}

// Wrong use writes nothing and says what is wrong; --help is not an input.
TEST_F(Pass2Png, WrongUse) {
    apt::SynthOptions o;
    o.lines = 4;
    write_bytes("PASS.DAT", apt::synth_ideal_samples(o));
    fs::create_directory(dir / "a.png.d");
    write_bytes("OTHER.DAT", apt::synth_ideal_samples(o));
    for (const char* args :
         {"", "PASS.DAT", "PASS.DAT a.png extra", "PASS.DAT a.png --bogus",
          "PASS.DAT a.png --channel=C", "PASS.DAT a.png --raw --channel=A",
          "PASS.DAT a.png --library=CURVE.DAT", "PASS.DAT a.png -k ''", "PASS.DAT a.png.d",
          "-d nowhere PASS.DAT", "-d a.png.d", "-d a.png.d PASS.DAT ./PASS.DAT",
           "PASS.DAT a.png --satellite=17", "PASS.DAT a.png -T -F", "PASS.DAT a.png -T --channel=A",
           "PASS.DAT a.png --raw -E", "PASS.DAT a.png --crop-telemetry -c B",
           "-d a.png.d --temperature-values=k.png PASS.DAT OTHER.DAT"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(run(args), 2);
        EXPECT_FALSE(err.empty());
        EXPECT_FALSE(fs::exists(dir / "a.png"));
        EXPECT_TRUE(fs::is_empty(dir / "a.png.d"));
    }
    EXPECT_EQ(run("missing.wav a.png"), 1);
    EXPECT_NE(err.find("missing.wav"), std::string::npos) << err;
    ASSERT_EQ(run("--help"), 0);
    EXPECT_NE(out.find("usage: pass2png INPUT OUT.png"), std::string::npos);
    EXPECT_TRUE(err.empty());
}

// The input is never the output: by the same name, another spelling or a hard link it is
// refused before anything is read, and the recording is left as it was.
TEST_F(Pass2Png, NeverWritesOverItsInput) {
    apt::SynthOptions o;
    o.lines = 20;
    make_recording("pass.wav", o);
    const auto before = fs::file_size(dir / "pass.wav");
    fs::create_hard_link(dir / "pass.wav", dir / "link.png");
    for (const char* args : {"pass.wav pass.wav", "pass.wav ./pass.wav", "pass.wav link.png",
                             "raw:pass.wav pass.wav"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(run(args), 2);
        EXPECT_NE(err.find("is the input"), std::string::npos) << err;
        EXPECT_EQ(fs::file_size(dir / "pass.wav"), before);
    }
    const Png untouched = read_png(dir / "pass.wav");
    EXPECT_EQ(untouched.width, 0) << "the recording became a picture";
}

// A disk that fills up while the picture is written: pass2png says so, and the picture
// that was there before is left as it was, with no part of the new one beside it.
TEST_F(Pass2Png, AFullDiskLeavesTheOldPictureAsItWas) {
    apt::SynthOptions o;
    o.lines = 60;
    o.noise = 0.1;
    make_recording("pass.wav", o);
    write_bytes("out.png", {1, 2, 3});
    {
        const support::FileSizeLimit limit(20000);
        ASSERT_TRUE(limit.ok());
        EXPECT_EQ(run("pass.wav out.png"), 1);
    }
    EXPECT_NE(err.find("cannot write out.png: File too large"), std::string::npos) << err;
    EXPECT_EQ(fs::file_size(dir / "out.png"), 3u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2) << "no working files";
}

// Several inputs into one folder: a picture for each that has a pass, named after it, and
// a summary line for each, saying what it held or why it got no picture.
TEST_F(Pass2Png, DecodesSeveralInputsIntoAFolder) {
    apt::SynthOptions o;
    o.lines = 30;
    make_recording("one.wav", o);
    o.seed = 2;
    make_recording("two.wav", o, 20800);
    write_bytes("noise.u8", std::vector<uint8_t>(2400 * 30, 128));
    fs::create_directory(dir / "out");
    EXPECT_EQ(run("-d out one.wav raw:noise.u8 two.wav"), 1) << "one input got no picture";
    EXPECT_EQ(read_png(dir / "out/one.png").width, 2080);
    EXPECT_EQ(read_png(dir / "out/two.png").width, 2080);
    EXPECT_FALSE(fs::exists(dir / "out/noise.png"));
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> l;
        for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
            l.push_back(out.substr(at, end - at));
        return l;
    }();
    ASSERT_EQ(lines.size(), 3u) << out;
    EXPECT_EQ(lines[0].rfind("one.wav: 30 lines, sync on 100 % of them, 0:00.0 to 0:15.0", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("-> out/one.png"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("raw:noise.u8: no picture: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("line sync"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("two.wav: 3", 0), 0u) << lines[2];  // 30 lines, or 31 with the one it ends in
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), {}), 2) << "no working files";
}

// Two runs writing one picture at once each write their own and the last to finish puts
// it in place: both succeed, and the picture is whole.
TEST_F(Pass2Png, RunsSharingAnOutputKeepOutOfEachOthersWay) {
    apt::SynthOptions o;
    o.lines = 200;
    make_recording("a.wav", o);
    o.seed = 9;
    make_recording("b.wav", o);
    support::Background first({.program = support::bin_path("pass2png"),
                               .args = {"a.wav", "same.png"}, .dir = dir});
    support::Background second({.program = support::bin_path("pass2png"),
                                .args = {"b.wav", "same.png"}, .dir = dir});
    ASSERT_TRUE(first.started() && second.started());
    EXPECT_EQ(first.wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(second.wait(std::chrono::seconds(60)), 0);
    const Png p = read_png(dir / "same.png");
    EXPECT_EQ(p.width, 2080);
    EXPECT_GE(p.height, 200);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 3) << "no working files";
}

// A run stopped by an interrupt or killed outright while it reads leaves no file behind,
// neither beside its output nor in its working folder, and no process.
TEST_F(Pass2Png, LeavesNothingWhenInterruptedOrKilled) {
    apt::SynthOptions o;
    o.lines = 2000;  // past the samples kept in memory, so a working file is in use
    const std::vector<uint8_t> samples = apt::synth_ideal_samples(o);
    fs::create_directory(dir / "work");
    for (int sig : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(sig);
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        support::Background run({.program = support::bin_path("pass2png"),
                                 .args = {"raw:/dev/stdin", "out.png"},
                                 .env = {"TMPDIR=work"},
                                 .dir = dir},
                                pipe_fds[0]);
        close(pipe_fds[0]);
        ASSERT_TRUE(run.started()) << run.error();
        // Most of the pass, then nothing more: pass2png waits for the rest.
        const size_t part = samples.size() * 9 / 10;
        for (size_t at = 0; at < part;) {
            const ssize_t w = write(pipe_fds[1], samples.data() + at, part - at);
            ASSERT_GT(w, 0);
            at += size_t(w);
        }
        run.signal(sig);
        EXPECT_EQ(run.wait(std::chrono::seconds(20)), 128 + sig);
        close(pipe_fds[1]);
        EXPECT_FALSE(fs::exists(dir / "out.png"));
        EXPECT_TRUE(fs::is_empty(dir / "work"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "only the working folder";
    }
}

}  // namespace
