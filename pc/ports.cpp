// The I/O port bus. A later registration of a port hides an earlier one until it goes
// away; a port nobody owns reads 0xFF and drops writes.
#include "pc/ports.h"

#include <array>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "machine_internal.h"

namespace {

struct Range {
    int id;
    uint16_t first, last;
    pc::PortRead read;
    pc::PortWrite write;
};

struct Bus {
    std::shared_mutex m;
    std::vector<Range> ranges;        // in order of registration
    std::array<int16_t, 65536> slot;  // index into ranges, -1 for none
    int next_id = 0;

    Bus() { slot.fill(-1); }

    void rebuild() {
        slot.fill(-1);
        for (size_t i = 0; i < ranges.size(); ++i)
            for (uint32_t p = ranges[i].first; p <= ranges[i].last; ++p)
                slot[p] = static_cast<int16_t>(i);
    }
};

// Never destroyed: devices may unregister from static destructors in any order.
Bus& bus() {
    static Bus* b = new Bus;
    return *b;
}

}  // namespace

namespace pc {

PortHandle::PortHandle(uint16_t first, uint16_t last, PortRead read, PortWrite write) {
    Bus& b = bus();
    std::unique_lock l(b.m);
    id_ = b.next_id++;
    b.ranges.push_back(Range{id_, first, last, std::move(read), std::move(write)});
    b.rebuild();
}

PortHandle::~PortHandle() {
    if (id_ < 0) return;
    Bus& b = bus();
    std::unique_lock l(b.m);
    for (auto it = b.ranges.begin(); it != b.ranges.end(); ++it) {
        if (it->id == id_) {
            b.ranges.erase(it);
            break;
        }
    }
    b.rebuild();
}

PortHandle::PortHandle(PortHandle&& other) noexcept : id_(other.id_) {
    other.id_ = -1;
}

PortHandle& PortHandle::operator=(PortHandle&& other) noexcept {
    if (this != &other) {
        PortHandle gone(std::move(*this));
        id_ = other.id_;
        other.id_ = -1;
    }
    return *this;
}

}  // namespace pc

// Handlers run under the shared lock, so they may use the bus but must not register.
uint8_t inp(uint16_t port) {
    Bus& b = bus();
    std::shared_lock l(b.m);
    int i = b.slot[port];
    if (i < 0 || !b.ranges[i].read) return 0xFF;
    // Reading a device other than the display (an adaptor) is work that needs no input.
    if (port < 0x3B0 || port > 0x3DF) pc::note_program_activity();
    return b.ranges[i].read(port);
}

void outp(uint16_t port, uint8_t value) {
    Bus& b = bus();
    std::shared_lock l(b.m);
    int i = b.slot[port];
    if (i < 0 || !b.ranges[i].write) return;
    b.ranges[i].write(port, value);
}

void outpw(uint16_t port, uint16_t value) {
    outp(port, value & 0xFF);
    outp(static_cast<uint16_t>(port + 1), value >> 8);
}
