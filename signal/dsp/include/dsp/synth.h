// A synthetic satellite pass: a generated scene sent in the NOAA or METEOR line format.
//
// The pass exists in two forms: the ideal samples an adaptor would digitise at
// 4800 per second (for tests and the synth: source), and the audio a receiver hands
// the adaptor, a 2400 Hz subcarrier amplitude-modulated by the line (for files).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/calibration.h"

namespace apt {

enum class SynthFormat { Noaa, Meteor };

struct SynthOptions {
    SynthFormat format = SynthFormat::Noaa;
    long lines = 0;      // length of the pass in lines; 0: endless
    double noise = 0.0;  // Gaussian noise, standard deviation as a fraction of full scale
    int phase = 0;       // the pass starts this many samples into a line (0..2399)
    double drift = 0.0;  // ppm by which the satellite's line rate exceeds the nominal two
                         // lines per second, as an unlocked adaptor clock sees it
    double doppler = 0.0;  // ppm: the line rate swings smoothly from this much above the
                           // nominal at the start of the pass through it at the middle to
                           // this much below at the end, as a satellite passing overhead
                           // sends it (over `lines`, or 1400 lines for an endless pass)
    uint32_t seed = 1;   // chooses the scene and the noise
    double fade = 0.0;   // dB by which the received signal fades halfway through the pass
                         // (over ten lines; recordings only, the noise stays as it was)
    // A scene of one's own for NOAA: rows of 909 levels, sent in both channels, line n
    // showing row n (the last row again after the end). Empty: the generated scene.
    std::vector<uint8_t> scene;
    // A NOAA pass as a real one carries it: its channels named in the telemetry, sync and
    // space below full white, the thermal channel's counts from the scene's temperature
    // through the satellite's calibration, over the generated scene. Set by any of the
    // options after it.
    bool real_telemetry = false;
    AvhrrChannel channel_a = AvhrrChannel::ch2, channel_b = AvhrrChannel::ch4;
    int satellite = 19;
    double prt = 290;        // the four thermometers' count
    double back_scan = 380;  // a thermal channel's view of its blackbody, in counts
    double space = 988;      // a thermal channel's space view, in counts
};

// Parses "noaa" or "meteor" (or nothing: noaa), then options after commas:
// "noaa,lines=300,noise=0.05,phase=700,drift=40,doppler=100,seed=7,fade=10", and for a
// pass with real telemetry "channel_a=2,channel_b=4,sat=19,prt=290,back_scan=380,space=988"
// (channels 1, 2, 3A, 3B, 4, 5; counts 0..1023). On failure
// returns false and sets `error` to what is wrong; `options` may then be partly changed.
bool parse_synth_options(std::string_view text, SynthOptions& options, std::string& error);

// How far into the pass, in seconds of the satellite's own timing, the signal is once
// `seconds` have passed at the receiver: the integral of the Doppler-shifted rate
// (`seconds` itself without Doppler).
double synth_doppler_time(const SynthOptions& options, double seconds);

// The scene's temperature in kelvin at word x (0..908) of a line's picture: what a
// thermal channel of a pass with real telemetry shows.
double synth_scene_kelvin(const SynthOptions& options, double x, double line);

// Units per line: NOAA words (2080), METEOR samples (2400). Either way two lines a second.
int synth_line_units(SynthFormat format);

// The levels (0 black .. 255 white) of one line of the pass, synth_line_units() of them.
void synth_line(const SynthOptions& options, long line, uint8_t* out);

// A noise-free or noisy stream of adaptor samples, sample by sample. The position in the
// pass advances by one sample of the adaptor's own clock (drift and Doppler show) or of a
// clock locked to the line rate (exactly 2400 samples a line).
class SynthStream {
  public:
    explicit SynthStream(const SynthOptions& options);
    // False once the pass is over.
    bool next(bool line_locked, uint8_t& out);
    // Position in the pass in lines since its start (not counting the start phase).
    double lines_done() const;

  private:
    double position() const;  // in lines, including the start phase
    uint8_t level_at(double line_pos);

    SynthOptions options_;
    int units_;
    uint64_t free_samples_ = 0;
    uint64_t locked_samples_ = 0;
    long cached_line_ = -1;
    std::vector<uint8_t> line_;
    uint64_t rng_;
};

// Every sample of a finite pass (options.lines > 0) at 4800 per second, unlocked clock.
std::vector<uint8_t> synth_ideal_samples(const SynthOptions& options);

// The pass as audio at `rate` samples per second, in -1..1: the 2400 Hz subcarrier
// amplitude-modulated by the line (87 % depth), noise added to the audio. Drift acts on
// the recorder's clock, Doppler on the whole signal. options.lines must be > 0.
std::vector<float> synth_audio(const SynthOptions& options, int rate);

}  // namespace apt
