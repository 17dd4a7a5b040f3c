// Writes the synthetic pass as a recording, the 2400 Hz subcarrier modulated as a
// satellite sends it, so it can be fed back in as STATION_SIGNAL=FILE.WAV.
//
//   aptsynth OUT.WAV [RATE] [noaa|meteor][,lines=N,noise=X,phase=P,drift=PPM,doppler=PPM,seed=S,
//            fade=DB,
//            channel_a=C,channel_b=C,sat=N,prt=COUNT,back_scan=COUNT,space=COUNT,scene=RAW]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "aptsynth/impairments.h"
#include "dsp/apt.h"
#include "dsp/synth.h"
#include "sources/audio_file.h"
#include "tool_options.h"

namespace {

const char kUsage[] =
        "usage: aptsynth OUT.WAV [RATE] [FORMAT]\n"
        "  RATE    samples per second, 8000 or more (default 11025)\n"
        "  FORMAT  noaa or meteor, then options after commas (default noaa):\n"
        "          lines=N (default 1400), noise=0..1 (fraction of full scale),\n"
        "          phase=0..2399 (start inside a line), drift=PPM,\n"
        "          doppler=PPM (the line rate swings from +PPM to -PPM over the pass),\n"
        "          seed=S, fade=DB (the signal fades by DB decibels, 0..60, halfway);\n"
        "          a pass with real telemetry: channel_a=1|2|3A|3B|4|5 (default 2),\n"
        "          channel_b=... (default 4), sat=15|18|19 (default 19), and the counts\n"
        "          (0..1023) of the thermometers prt= (290), the thermal channel's\n"
        "          back_scan= (380) and space view space= (988);\n"
        "          and what a receiver adds: tone=HZ (a tone in the band),\n"
        "          tonedb=DB (its level against the subcarrier at white, default 0),\n"
        "          clip=DB (gain before clipping), silence=S (seconds of silence\n"
        "          before the pass), pad=S (seconds of noise before and after it),\n"
        "          rise=S (the pass rises out of the noise over its first S seconds),\n"
        "          dip=DB (a fade that comes back: down straight in dB over half of\n"
        "          diplen=S seconds, default 4, and back over the rest, from dipat=S\n"
        "          seconds into the pass, default 60);\n"
        "          truth=FILE.pgm writes the lines as sent beside the recording;\n"
        "          scene=FILE (NOAA: rows of 909 bytes sent in both channels;\n"
        "          last, as the path may hold commas)\n"
        "  e.g.    aptsynth pass.wav 20800 noaa,lines=300,noise=0.05\n"
        "  -h, --help, -V, --version\n";

// The pass's lines as sent, one row each, as a binary PGM.
bool write_truth(const std::string& path, const apt::SynthOptions& o, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    const int units = apt::synth_line_units(o.format);
    std::fprintf(f, "P5\n%d %ld\n255\n", units, o.lines);
    std::vector<uint8_t> line(static_cast<size_t>(units));
    for (long l = 0; l < o.lines; ++l) {
        apt::synth_line(o, l, line.data());
        std::fwrite(line.data(), 1, line.size(), f);
    }
    if (std::fclose(f) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (int status = tool_options(argc, argv, "aptsynth", kUsage); status >= 0) return status;
    argc -= optind - 1;
    argv += optind - 1;
    if (argc < 2 || argc > 4) return usage();
    std::string out = argv[1];
    int rate = 11025;
    std::string format;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        char* end = nullptr;
        long r = std::strtol(a.c_str(), &end, 10);
        if (!a.empty() && *end == '\0') {
            if (r < apt::kMinAudioRate || r > 384000) {
                std::fprintf(stderr, "aptsynth: rate %s is outside 8000..384000 Hz\n", a.c_str());
                return 2;
            }
            rate = static_cast<int>(r);
        } else {
            format = a;
        }
    }
    apt::SynthOptions options;
    options.lines = 1400;
    std::string error;
    // The scene is a file, read here: the synthesiser itself touches none.
    if (const size_t at = format.find(",scene="); at != std::string::npos) {
        const std::string path = format.substr(at + 7);
        format.erase(at);
        std::ifstream in(path, std::ios::binary);
        options.scene.assign(std::istreambuf_iterator<char>(in), {});
        if (options.scene.empty() || options.scene.size() % apt::noaa::kPictureWords != 0) {
            std::fprintf(stderr, "aptsynth: scene %s is not rows of %d bytes\n", path.c_str(), apt::noaa::kPictureWords);
            return 2;
        }
    }
    aptsynth::Impairments impairments;
    // truth=FILE.pgm: the lines as sent, for measuring a decoder against.
    std::string truth;
    if (const size_t t = format.find("truth="); t != std::string::npos) {
        const size_t end = format.find(',', t);
        truth = format.substr(t + 6, end == std::string::npos ? std::string::npos : end - t - 6);
        // With the comma before it, or (first of all) the one after it.
        const size_t from = t ? t - 1 : 0;
        const size_t to = end == std::string::npos ? format.size() : (t ? end : end + 1);
        format.erase(from, to - from);
    }
    if (!aptsynth::take_impairments(format, impairments, error) ||
        !apt::parse_synth_options(format, options, error)) {
        std::fprintf(stderr, "aptsynth: %s\n", error.c_str());
        return 2;
    }
    if (options.lines == 0) {
        std::fputs("aptsynth: a recording needs lines=1 or more\n", stderr);
        return 2;
    }
    if (!truth.empty() && !write_truth(truth, options, error)) {
        std::fprintf(stderr, "aptsynth: %s\n", error.c_str());
        return 1;
    }
    if (!apt::write_wav_file(out, aptsynth::impaired_audio(options, impairments, rate), rate, error)) {
        std::fprintf(stderr, "aptsynth: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
