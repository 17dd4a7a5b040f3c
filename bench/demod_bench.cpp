// Demodulating a 12-minute recording at 11025 Hz to the adaptor's 4800 Hz samples.
// Goal: at least 500 times faster than real time on one core (under 1.44 s).
#include <benchmark/benchmark.h>

#include "dsp/demod.h"
#include "dsp/line_rate.h"
#include "dsp/pass_levels.h"
#include "dsp/synth.h"
#include "sources/audio_file.h"
#include "sources/source.h"

namespace {

const std::vector<float>& twelve_minutes() {
    static const std::vector<float> audio = [] {
        apt::SynthOptions o;
        o.lines = 12 * 60 * 2;
        o.noise = 0.05;
        return apt::synth_audio(o, 11025);
    }();
    return audio;
}

void BM_DemodulateTwelveMinutes11025(benchmark::State& state) {
    const std::vector<float>& audio = twelve_minutes();
    for (auto _ : state) {
        std::vector<uint8_t> samples = apt::recording_to_samples(audio, 11025);
        benchmark::DoNotOptimize(samples.data());
    }
    // Real-time factor: seconds of recording per second of work.
    state.counters["x_real_time"] = benchmark::Counter(
        12.0 * 60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemodulateTwelveMinutes11025)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same at 48 kHz, where the filter has 240 taps: its dot products in SIMD lanes.
void BM_DemodulateTwoMinutes48000(benchmark::State& state) {
    static const std::vector<float> audio = [] {
        apt::SynthOptions o;
        o.lines = 2 * 60 * 2;
        o.noise = 0.05;
        return apt::synth_audio(o, 48000);
    }();
    for (auto _ : state) {
        std::vector<uint8_t> samples = apt::recording_to_samples(audio, 48000);
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["x_real_time"] = benchmark::Counter(
        2.0 * 60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemodulateTwoMinutes48000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Setting the demodulator up: the kernel table (513 phases of 240 taps at 48 kHz) and the
// mixer's table.
void BM_DemodulatorSetUp48000(benchmark::State& state) {
    for (auto _ : state) {
        apt::Demodulator d(48000);
        benchmark::DoNotOptimize(&d);
    }
}
BENCHMARK(BM_DemodulatorSetUp48000)->Unit(benchmark::kMillisecond);

// What the phase-locked clock adds to reading a recording: twelve minutes read locked.
void BM_LineLockedReadTwelveMinutes(benchmark::State& state) {
    static const std::vector<uint8_t> samples = apt::recording_to_samples(twelve_minutes(), 11025);
    for (auto _ : state) {
        auto source = apt::make_buffer_source(samples, apt::measure_line_period(samples));
        uint8_t v = 0;
        size_t n = 0;
        while (source->next(true, true, v) == apt::Pull::Sample) ++n;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_LineLockedReadTwelveMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
