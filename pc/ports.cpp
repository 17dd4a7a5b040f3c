// The I/O port bus: one table of 65536 owners, rebuilt for the ports a registration
// touches. Every IN and OUT of a program comes through here, many millions in a pass,
// while registrations are a handful per run; both happen on the program's thread.
#include "pc/ports.h"

#include <algorithm>
#include <vector>

#include "machine_internal.h"

namespace pc {

namespace {

struct Range {
    int id;
    uint16_t first, last;
    void* device;
    PortReadFn read;
    PortWriteFn write;
};

// What a lookup needs of the port's owner, one table for each direction so that an entry
// is two words; null handlers for a port nobody owns.
struct ReadSlot {
    void* device;
    PortReadFn read;
};
struct WriteSlot {
    void* device;
    PortWriteFn write;
};

// The owner of each port; plain static data, so that a lookup needs no guard and the
// tables outlive every device.
ReadSlot g_reads[65536];
WriteSlot g_writes[65536];

struct Bus {
    std::vector<Range> ranges;  // in order of registration

    int next_id = 0;

    // The latest registration covering each port of first..last owns it.
    void rebuild(uint16_t first, uint16_t last) {
        for (uint32_t p = first; p <= last; ++p) {
            g_reads[p] = ReadSlot{nullptr, nullptr};
            g_writes[p] = WriteSlot{nullptr, nullptr};
        }
        for (const Range& r : ranges) {
            uint32_t lo = std::max<uint32_t>(r.first, first);
            uint32_t hi = std::min<uint32_t>(r.last, last);
            for (uint32_t p = lo; p <= hi; ++p) {
                g_reads[p] = ReadSlot{r.device, r.read};
                g_writes[p] = WriteSlot{r.device, r.write};
            }
        }
    }
};

// Never destroyed: devices may unregister from static destructors in any order.
Bus& bus() {
    static Bus* b = new Bus;
    return *b;
}

uint8_t call_read(void* f, uint16_t port) {
    auto* fn = static_cast<PortHandle::Functions*>(f);
    return fn->read ? fn->read(port) : 0xFF;
}

void call_write(void* f, uint16_t port, uint8_t value) {
    auto* fn = static_cast<PortHandle::Functions*>(f);
    if (fn->write) fn->write(port, value);
}

}  // namespace

PortHandle::PortHandle(uint16_t first, uint16_t last, void* device, PortReadFn read,
                       PortWriteFn write) {
    Bus& b = bus();
    id_ = b.next_id++;
    b.ranges.push_back(Range{id_, first, last, device, read, write});
    b.rebuild(first, last);
}

PortHandle::PortHandle(uint16_t first, uint16_t last, PortRead read, PortWrite write)
    : functions_(new Functions{std::move(read), std::move(write)}) {
    Bus& b = bus();
    id_ = b.next_id++;
    // Owned but without a handler: a read gives 0xFF, a write is dropped, as unowned.
    b.ranges.push_back(Range{id_, first, last, functions_.get(),
                             functions_->read ? call_read : nullptr,
                             functions_->write ? call_write : nullptr});
    b.rebuild(first, last);
}

PortHandle::~PortHandle() {
    if (id_ < 0) return;
    Bus& b = bus();
    for (auto it = b.ranges.begin(); it != b.ranges.end(); ++it) {
        if (it->id == id_) {
            Range gone = *it;
            b.ranges.erase(it);
            b.rebuild(gone.first, gone.last);
            break;
        }
    }
}

PortHandle::PortHandle(PortHandle&& other) noexcept
    : id_(other.id_), functions_(std::move(other.functions_)) {
    other.id_ = -1;
}

PortHandle& PortHandle::operator=(PortHandle&& other) noexcept {
    if (this != &other) {
        PortHandle gone(std::move(*this));
        id_ = other.id_;
        functions_ = std::move(other.functions_);
        other.id_ = -1;
    }
    return *this;
}

}  // namespace pc

namespace {

inline uint8_t read_port(uint16_t port) {
    const pc::ReadSlot r = pc::g_reads[port];
    return r.read ? r.read(r.device, port) : 0xFF;
}

inline void write_port(uint16_t port, uint8_t value) {
    const pc::WriteSlot w = pc::g_writes[port];
    if (w.write) w.write(w.device, port, value);
}

// A tick or frame is due: off the path that every access takes, so that path needs no
// stack frame and ends in a jump to the device.
[[gnu::noinline]] uint8_t inp_due(uint16_t port) {
    pc::service_interrupts();
    return read_port(port);
}

[[gnu::noinline]] void outp_due(uint16_t port, uint8_t value) {
    pc::service_interrupts();
    write_port(port, value);
}

}  // namespace

uint8_t inp(uint16_t port) {
    // Reading a device other than the display (an adaptor) is work that needs no input.
    if (port < 0x3B0 || port > 0x3DF) pc::note_program_activity();
    if (pc::interrupts_may_be_due()) return inp_due(port);
    return read_port(port);
}

void outp(uint16_t port, uint8_t value) {
    if (pc::interrupts_may_be_due()) return outp_due(port, value);
    write_port(port, value);
}

void outpw(uint16_t port, uint16_t value) {
    outp(port, value & 0xFF);
    outp(static_cast<uint16_t>(port + 1), value >> 8);
}
