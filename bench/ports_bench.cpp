// The port bus: the cost of one IN or OUT as a polling program makes millions of them.
// The bus belongs to the program's thread (its tick handler runs there too).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pc/ports.h"

namespace {

// A device as cheap as can be, so that the bus itself is what is timed.
uint8_t device_read(void*, uint16_t p) {
    return static_cast<uint8_t>(p);
}
void device_write(void*, uint16_t, uint8_t v) {
    benchmark::DoNotOptimize(v);
}
struct Device {
    pc::PortHandle handle{0x300, 0x303, nullptr, device_read, device_write};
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
BENCHMARK(ports_in);

void ports_out(benchmark::State& state) {
    device();
    uint8_t v = 0;
    for (auto _ : state) outp(0x302, v++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ports_out);

void ports_in_unowned(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(inp(0x2F0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ports_in_unowned);

}  // namespace

BENCHMARK_MAIN();
