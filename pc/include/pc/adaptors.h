// The APT interface adaptor cards on the I/O bus and the signal that feeds them.
//
// Both cards (WAVELOCK: 8255 at 0x300 as jumpered, or STATION_WAVELOCK_BASE in hex;
// A&M DESIGNS: ports 0x34C/0x34D) are always present and see the same signal, chosen by
// STATION_SIGNAL (see signal/source.h). The FIFO of the card the program uses fills by
// emulated time (sample_clock);
// a sample arriving at a full FIFO is lost and counted. When the signal is exhausted the
// card goes quiet and, once a program finds its FIFO empty, the keyboard gets one Esc.
// The card logic itself is in adaptor_cards.h.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// Reads STATION_SIGNAL, opens the source and puts both cards on the bus. On a bad
// setting returns false and sets `error` to one line naming the setting and why.
bool adaptors_boot(std::string& error);
void adaptors_shutdown();

// Samples lost at a full FIFO of the card the program uses (the one whose ports it
// touched last), since the program last set the card up for a run (or since boot); 0
// before it has touched either.
uint64_t adaptor_lost_samples();

// What the cards hear, for the window's title. Program's thread.
struct CardStatus {
    std::string source;    // the STATION_SIGNAL setting ("synth" when unset)
    uint64_t position = 0;  // samples of the pass played since its start (4800 a second)
    uint64_t length = 0;    // samples in the whole pass; 0 when not known (a stream)
    int squelch = -1;       // 1 open, 0 closed, -1 the source has none
    uint64_t lost = 0;      // as adaptor_lost_samples()
};
// False when the program has no cards (it was built without them) or none is set up.
bool adaptor_status(CardStatus& out);

// The cards live in a part of the machine of their own (pc_adaptors, with the signal side
// and its sound libraries), linked only into the programs that use a card; without it the
// adaptor ports float and boot does not look at STATION_SIGNAL. The part installs itself.
struct AdaptorPart {
    bool (*boot)(std::string& error);
    void (*shutdown)();
    uint64_t (*lost_samples)();
    bool (*status)(CardStatus& out);
};
void install_adaptor_part(const AdaptorPart* part);

}  // namespace pc
