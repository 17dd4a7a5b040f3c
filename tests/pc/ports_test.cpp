#include "pc/ports.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(Ports, UnownedPortReadsFFAndLaterRangeHidesEarlierUntilItGoes) {
    EXPECT_EQ(inp(0x2F0), 0xFF);
    outp(0x2F0, 1);  // dropped, must not crash

    std::vector<int> writes;
    pc::PortHandle outer(
        0x2F0, 0x2F7, [](uint16_t p) { return uint8_t(p & 0x0F); },
        [&](uint16_t p, uint8_t v) { writes.push_back(p << 8 | v); });
    EXPECT_EQ(inp(0x2F3), 0x03);
    {
        pc::PortHandle inner(
            0x2F2, 0x2F2, [](uint16_t) { return uint8_t(0xA5); }, nullptr);
        EXPECT_EQ(inp(0x2F2), 0xA5);
        EXPECT_EQ(inp(0x2F3), 0x03);
        outp(0x2F2, 9);  // the inner range owns the port and takes no writes
    }
    EXPECT_EQ(inp(0x2F2), 0x02);
    outpw(0x2F4, 0xBEEF);
    EXPECT_EQ(writes, (std::vector<int>{0x2F4EF, 0x2F5BE}));

    pc::PortHandle moved = std::move(outer);
    EXPECT_EQ(inp(0x2F1), 0x01);
    moved = pc::PortHandle();
    EXPECT_EQ(inp(0x2F1), 0xFF);
}

// A handler may register and unregister while the bus is calling it (a device set up or
// taken down from inside a handler): the port goes to the new owner at once, and a handle
// once gone is never reached again.
TEST(Ports, RegistrationsFromInsideAHandlerTakeEffectAtOnce) {
    std::unique_ptr<pc::PortHandle> inner;
    int inner_reads = 0;
    pc::PortHandle outer(
        0x2E0, 0x2E1, [](uint16_t) { return uint8_t(0x11); },
        [&](uint16_t, uint8_t v) {
            if (v == 1) {
                inner = std::make_unique<pc::PortHandle>(
                    0x2E1, 0x2E1,
                    [&](uint16_t) {
                        ++inner_reads;
                        return uint8_t(0x22);
                    },
                    nullptr);
            } else {
                inner.reset();
            }
        });
    outp(0x2E0, 1);
    EXPECT_EQ(inp(0x2E1), 0x22);
    EXPECT_EQ(inp(0x2E0), 0x11);
    outp(0x2E0, 0);
    EXPECT_EQ(inp(0x2E1), 0x11);
    EXPECT_EQ(inner_reads, 1);
}
