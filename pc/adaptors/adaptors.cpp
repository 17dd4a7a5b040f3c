// Puts the two adaptor cards on the I/O bus, fed by the source STATION_SIGNAL names.
#include "pc/adaptors.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "../machine_internal.h"
#include "dsp/apt.h"
#include "pc/adaptor_cards.h"
#include "pc/cpu.h"
#include "pc/keyboard.h"
#include "pc/ports.h"

namespace pc {
namespace {

constexpr uint16_t kDefaultWavelockBase = 0x300;  // as the card is jumpered

class MachineClock : public CardClock {
  public:
    uint64_t now() override {
        // Every port access asks; in virtual time the answer only changes when time moves.
        if (g_tick_gate.virt) {
            const uint64_t pit = g_tick_gate.pit_now;
            if (pit != last_pit_) {
                last_pit_ = pit;
                last_samples_ = sample_clock();
            }
            return last_samples_;
        }
        return sample_clock();
    }
    bool virtual_time() override { return pc::virtual_time(); }
    void idle_until(uint64_t samples) override {
        if (pc::virtual_time()) {
            advance_to((samples * 1193182ull + apt::kSampleRate - 1) / apt::kSampleRate);
            return;
        }
        // The handler polls and returns; it must not sleep through the program's time.
        if (in_interrupt()) return;
        // A DOS program spins here, one sample at a time. The host sleeps until the
        // sample is due, and at least 4 ms, so a polling program wakes some 250 times a
        // second rather than 4800 (the FIFO holds far more than 4 ms of samples); never
        // more than 50 ms, so a key is never waited out. A tick due meanwhile runs.
        const uint64_t now = sample_clock();
        if (samples <= now) return;
        const double factor = speed_factor() > 0 ? speed_factor() : 1.0;
        const double seconds =
            std::clamp((samples - now) / (apt::kSampleRate * factor), 0.004, 0.05);
        idle_until_wall(monotonic_ns() + static_cast<uint64_t>(seconds * 1e9));
    }
    bool operator_present() override { return keyboard_operator_present(); }
    const uint64_t* time_stamp() override {
        return g_tick_gate.virt ? &g_tick_gate.pit_now : nullptr;
    }
    uint64_t last_pit_ = ~uint64_t{0}, last_samples_ = 0;

  public:
    void end_of_signal() override {
        // The programs only see the Esc; a person at the terminal should know why.
        std::fprintf(stderr, "station: the signal has ended; Esc sent to the program\n");
        bios_push_key(key::Escape);
    }
};

struct Bus {
    MachineClock clock;
    std::unique_ptr<AdaptorCards> cards;
    PortHandle wavelock[4];  // one port each, so that a polled port needs no dispatch
    PortHandle am[2];
};

std::unique_ptr<Bus> bus;

bool wavelock_base(uint16_t& base, std::string& error) {
    base = kDefaultWavelockBase;
    const char* text = std::getenv("STATION_WAVELOCK_BASE");
    if (!text || !*text) return true;
    char* end = nullptr;
    long v = std::strtol(text, &end, 16);
    if (*end || v < 0x100 || v > 0x3FC || (v & 3) || (v + 3 >= 0x34C && v <= 0x34D)) {
        error = std::string("STATION_WAVELOCK_BASE=") + text +
                ": not a port base (hexadecimal, 100..3FC, a multiple of 4, clear of "
                "34C..34D)";
        return false;
    }
    base = static_cast<uint16_t>(v);
    return true;
}

void cards_shutdown();

std::string g_setting;

bool cards_boot(std::string& error) {
    cards_shutdown();
    uint16_t base;
    if (!wavelock_base(base, error)) return false;
    const char* setting = std::getenv("STATION_SIGNAL");
    std::string_view signal = setting && *setting ? setting : "synth";
    g_setting = std::string(signal);
    if ((signal == "audio" || signal.starts_with("audio:")) && virtual_time()) {
        error = "STATION_SIGNAL=" + std::string(signal) +
                ": a sound card runs in real time only (not with STATION_SPEED=max)";
        return false;
    }
    std::unique_ptr<apt::SampleSource> source = apt::open_source(signal, error, virtual_time());
    if (!source && !error.empty()) return false;
    // A pipe that stalls in virtual time holds the card inside the tick handler, where
    // the program cannot take a stop signal as its Esc.
    if (source) source->give_up_waits_when(stop_signal_seen);
    auto b = std::make_unique<Bus>();
    b->cards = std::make_unique<AdaptorCards>(std::move(source), b->clock);
    AdaptorCards* cards = b->cards.get();
    cards->set_wavelock_base(base);
    for (int i = 0; i < 4; ++i) {
        const auto port = static_cast<uint16_t>(base + i);
        const AdaptorCards::PortFns f = AdaptorCards::wavelock_port(i);
        b->wavelock[i] = PortHandle(port, port, cards, f.read, f.write);
    }
    for (int i = 0; i < 2; ++i) {
        const auto port = static_cast<uint16_t>(AdaptorCards::kAmData + i);
        const AdaptorCards::PortFns f = AdaptorCards::am_port(port);
        b->am[i] = PortHandle(port, port, cards, f.read, f.write);
    }
    bus = std::move(b);
    return true;
}

void cards_shutdown() {
    if (!bus) return;
    // Drops before a run set the card up are no run's to count: the whole is told here.
    if (const uint64_t dropped = bus->cards->source_status().dropped)
        std::fprintf(stderr, "station: STATION_SIGNAL=%s: %llu samples dropped in all\n",
                     g_setting.c_str(), static_cast<unsigned long long>(dropped));
    for (PortHandle& h : bus->wavelock) h = PortHandle();
    for (PortHandle& h : bus->am) h = PortHandle();
    bus.reset();
}

uint64_t cards_lost_samples() {
    return bus ? bus->cards->lost_samples() : 0;
}

bool cards_status(CardStatus& out) {
    if (!bus) return false;
    const apt::SourceStatus s = bus->cards->source_status();
    out.source = g_setting;
    out.position = s.position;
    out.length = s.length;
    out.squelch = s.squelch == apt::Squelch::Open ? 1 : s.squelch == apt::Squelch::Closed ? 0 : -1;
    out.lost = bus->cards->lost_samples();
    return true;
}

const AdaptorPart kPart{cards_boot, cards_shutdown, cards_lost_samples, cards_status};
[[maybe_unused]] const bool installed = (install_adaptor_part(&kPart), true);

}  // namespace
}  // namespace pc

// Named at the link of the programs that use the cards, so that this part (and with it
// the installation above) is taken from the library.
extern "C" void station_pc_adaptor_part() {}
