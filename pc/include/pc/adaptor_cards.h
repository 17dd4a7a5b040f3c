// The two APT adaptor cards behind their ports, apart from the machine's clock and bus,
// so that they can be driven sample by sample. adaptors.cpp puts them on the bus.
//
// WAVELOCK, an 8255 at base..base+3 in front of a sample FIFO:
//   base+0  port A  in   the FIFO byte presented by the last read strobe
//   base+1  port B  in   status: bit 6 (0x40) while the FIFO holds a sample
//   base+2  port C  out  bit 7 read strobe (a 1->0 edge presents the next byte),
//                        bit 6 run (0 empties the FIFO and holds it empty),
//                        bit 0 phase lock of the sample clock to the signal's line rate
//   base+3  control word (0x92: mode 0, A and B in, C out; setting a mode clears C)
//           Setting a mode is how a program sets the card up for a run: a recording or a
//           stored capture then plays again from its start, so a run gets the whole pass.
// Until port C is set as an output its lines float high: the FIFO runs, unlocked.
//
// A&M DESIGNS, fixed ports:
//   0x34C  in   next FIFO byte
//   0x34D  in   status: bit 7 (0x80) while a byte is ready
//   0x34D  out  0 empties the FIFO
// It sends each 4800 Hz sample as a pair of bytes, both the sample, so that a reader
// that keeps either byte of a pair (wherever its count of bytes started) stores samples.
// Its only write is that clear, which programs also use to drop a backlog, so it does not
// rewind; the programs set up the WAVELOCK's 8255 for either card.
//
// Both cards see the same signal through one sampler, whose clock the WAVELOCK phase
// lock sets. Samples arrive by the machine's sample clock and go to the card the program
// uses (the one whose ports it touched last); the FIFO is brought up to date lazily at
// every port access, on the program's thread (a live source with nothing more to give is
// asked again once the clock has moved). A sample that finds the FIFO full is lost
// and counted on that card.
// A status poll that finds a FIFO empty lets virtual time run on to the next sample; where
// time cannot move (inside an interrupt handler) the card runs a sample ahead instead.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "sources/source.h"

namespace pc {

// What the cards need from the machine. Tests give a fake one.
class CardClock {
  public:
    virtual ~CardClock() = default;
    virtual uint64_t now() = 0;  // samples since the machine started
    virtual bool virtual_time() = 0;
    // A poll found the FIFO empty: let time run on to the given sample count.
    virtual void idle_until(uint64_t samples) = 0;
    // The source is exhausted: tell the operator's keyboard (one Esc).
    virtual void end_of_signal() = 0;
    // Optional: a value that changes whenever now() may have, read without a call, so
    // that the many port accesses between two moves of time cost no clock read.
    virtual const uint64_t* time_stamp() { return nullptr; }
    // Whether a key can still come to end a level meter: a person at the window, or a
    // key script with events left. A level meter hears a recording again only while one
    // can.
    virtual bool operator_present() { return true; }
};

class AdaptorCards {
  public:
    static constexpr size_t kFifoSamples = 2048;  // about 0.4 s, several timer ticks
    static constexpr uint16_t kAmData = 0x34C;
    static constexpr uint16_t kAmStatus = 0x34D;

    // `source` may be null: a silent signal.
    AdaptorCards(std::unique_ptr<apt::SampleSource> source, CardClock& clock);

    uint8_t wavelock_in(int offset);  // offset 0..3 from the base
    void wavelock_out(int offset, uint8_t value);
    uint8_t am_in(uint16_t port);
    void am_out(uint16_t port, uint8_t value);

    // The bus's view: both cards' ports, the WAVELOCK at `wavelock_base` (device: this).
    void set_wavelock_base(uint16_t base) { wavelock_base_ = base; }
    static uint8_t port_read(void* cards, uint16_t port);
    static void port_write(void* cards, uint16_t port, uint8_t value);
    // The same, port by port: a sampling program makes several accesses per sample, so
    // the ports it polls answer without a dispatch on the port number.
    struct PortFns {
        uint8_t (*read)(void* cards, uint16_t port);
        void (*write)(void* cards, uint16_t port, uint8_t value);
    };
    static PortFns wavelock_port(int offset);  // 0..3
    static PortFns am_port(uint16_t port);     // kAmData or kAmStatus

    // Samples lost at the full FIFO of the card the program uses, and those the source
    // dropped before they came to it (a live backlog nobody read), since the WAVELOCK's
    // 8255 was last set up for a run (or since the start).
    uint64_t lost_samples() const;
    uint64_t wavelock_lost() const;
    uint64_t am_lost() const;
    // The signal source's own account (position, length, squelch); empty when silent.
    apt::SourceStatus source_status() const;

  private:
    enum class Card { None, Wavelock, Am };
    // A fixed ring of bytes.
    template <size_t N>
    struct Fifo {
        std::array<uint8_t, N> bytes{};
        size_t head = 0, count = 0;
        bool empty() const { return count == 0; }
        size_t room() const { return N - count; }
        void clear() { head = count = 0; }
        void push(uint8_t v) { bytes[(head + count++) % N] = v; }
        // n <= room(): in at most two pieces, where the ring wraps.
        void push(const uint8_t* v, size_t n) {
            const size_t tail = (head + count) % N;
            const size_t first = std::min(n, N - tail);
            std::memcpy(bytes.data() + tail, v, first);
            std::memcpy(bytes.data(), v + first, n - first);
            count += n;
        }
        uint8_t pop() {
            uint8_t v = bytes[head];
            head = (head + 1) % N;
            --count;
            return v;
        }
    };

    // The program touched this card's ports: it is fed from now.
    void use(Card card) {
        used_ = card;
        catch_up();
    }
    // Most accesses come between two moves of time and find nothing to do.
    bool stale() const { return !stamp_ || *stamp_ != caught_up_at_; }
    void catch_up() {
        if (stale()) catch_up_slow();
    }
    void catch_up_slow();
    void deliver(uint8_t sample);
    void deliver(const uint8_t* samples, size_t n);
    // What port C shows: the latch, with lines set as inputs floating high.
    uint8_t port_c() const { return latch_c_ | c_float_; }
    void set_port_c(uint8_t latch);
    void poll_empty();
    void rewind();
    uint64_t source_dropped() const;
    bool play_again();
    static uint8_t wavelock_data(void* cards, uint16_t port);
    static uint8_t wavelock_status(void* cards, uint16_t port);
    static void wavelock_c(void* cards, uint16_t port, uint8_t value);
    static uint8_t am_read(void* cards, uint16_t port);

    std::unique_ptr<apt::SampleSource> source_;
    CardClock& clock_;
    uint64_t taken_;  // samples taken from the source (or skipped when silent)
    uint64_t not_yet_at_ = ~uint64_t{0};  // the clock when a live source last had no more
    uint64_t dropped_before_ = 0;  // the source's drops when the card was last set up
    bool ended_ = false;
    bool esc_sent_ = false;
    // The program has thrown the FIFO away since it set the card up, as only a level
    // meter does: a recording that ends then plays again (see play_again). `played_`
    // says the source gave samples since it last started.
    bool metering_ = false;
    bool played_ = false;

    // WAVELOCK
    uint8_t control_word_ = 0x9B;  // power-up: every port an input
    uint8_t c_float_ = 0xFF;       // the port C lines the control word makes inputs
    uint8_t latch_c_ = 0;
    uint8_t port_a_ = 0xFF;
    Fifo<kFifoSamples> wl_fifo_;
    uint64_t wl_lost_ = 0;

    // A&M DESIGNS
    Fifo<2 * kFifoSamples> am_fifo_;
    uint8_t am_last_ = 0xFF;
    uint64_t am_lost_ = 0;

    Card used_ = Card::None;
    uint16_t wavelock_base_ = 0x300;
    bool virtual_time_;
    const uint64_t* stamp_;         // see CardClock::time_stamp
    uint64_t caught_up_at_ = ~uint64_t{0};  // the stamp when the FIFO was last brought up
};

}  // namespace pc
