// I/O port bus: in/out dispatched to the device that owns a port range.
//
// The bus belongs to the program's thread, like the rest of the machine: devices register
// and the program (and its timer handler, which runs on the same thread) does its IN and
// OUT there. A lookup is one table read and one call through a plain function pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace pc {

// The fast form a device registers with: plain functions and the device they serve.
using PortReadFn = uint8_t (*)(void* device, uint16_t port);
using PortWriteFn = void (*)(void* device, uint16_t port, uint8_t value);

// The convenient form, for tests and small devices; one extra call per access.
using PortRead = std::function<uint8_t(uint16_t port)>;
using PortWrite = std::function<void(uint16_t port, uint8_t value)>;

// Owns the registration of one port range; the handlers go away with it. A later
// registration of a port hides an earlier one until it goes away. Either handler may be
// null (reads give 0xFF, writes are dropped). Handlers may use the bus, and may register.
class PortHandle {
public:
    PortHandle() = default;
    PortHandle(uint16_t first, uint16_t last, void* device, PortReadFn read, PortWriteFn write);
    PortHandle(uint16_t first, uint16_t last, PortRead read, PortWrite write);
    ~PortHandle();
    PortHandle(PortHandle&& other) noexcept;
    PortHandle& operator=(PortHandle&& other) noexcept;
    PortHandle(const PortHandle&) = delete;
    PortHandle& operator=(const PortHandle&) = delete;

    struct Functions {
        PortRead read;
        PortWrite write;
    };

private:
    int id_ = -1;
    std::unique_ptr<Functions> functions_;  // the convenient form's handlers
};

}  // namespace pc

// A port nobody owns reads 0xFF; a write to it is dropped.
uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
// Low byte to port, high byte to port + 1 (as an x86 16-bit OUT does).
void outpw(uint16_t port, uint16_t value);
