// I/O port bus: in/out dispatched to the device that owns a port range.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

using PortRead = std::function<uint8_t(uint16_t port)>;
using PortWrite = std::function<void(uint16_t port, uint8_t value)>;

// Owns the registration of one port range; the handlers go away with it. Lookups take no
// lock: once a handle is destroyed or assigned over, its handlers are running nowhere and
// are called no more, on any thread. A handler may use the bus but must not register.
class PortHandle {
public:
    PortHandle() = default;
    PortHandle(uint16_t first, uint16_t last, PortRead read, PortWrite write);
    ~PortHandle();
    PortHandle(PortHandle&& other) noexcept;
    PortHandle& operator=(PortHandle&& other) noexcept;
    PortHandle(const PortHandle&) = delete;
    PortHandle& operator=(const PortHandle&) = delete;

private:
    int id_ = -1;
};

}  // namespace pc

// A port nobody owns reads 0xFF; a write to it is dropped.
uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
// Low byte to port, high byte to port + 1 (as an x86 16-bit OUT does).
void outpw(uint16_t port, uint16_t value);
