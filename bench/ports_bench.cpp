// The port bus: the cost of one IN or OUT as a polling program makes millions of them,
// alone and with a second thread (the tick's interrupt handler) on the bus at once.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pc/ports.h"

namespace {

// A device as cheap as can be, so that the bus itself is what is timed.
struct Device {
    pc::PortHandle handle{0x300, 0x303, [](uint16_t p) { return static_cast<uint8_t>(p); },
                          [](uint16_t, uint8_t v) { benchmark::DoNotOptimize(v); }};
};

Device& device() {
    static Device* d = new Device;
    return *d;
}

void ports_in(benchmark::State& state) {
    device();
    uint16_t port = 0x301;
    for (auto _ : state) benchmark::DoNotOptimize(inp(port));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ports_in)->Threads(1)->Threads(2);

void ports_out(benchmark::State& state) {
    device();
    uint8_t v = 0;
    for (auto _ : state) outp(0x302, v++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ports_out)->Threads(1)->Threads(2);

void ports_in_unowned(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(inp(0x2F0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ports_in_unowned);

}  // namespace

BENCHMARK_MAIN();
