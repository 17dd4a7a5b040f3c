#include "pc/ports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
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

// Another thread (as the tick's interrupt handler does) uses the bus while devices come
// and go: it always reaches a live device or none, never one whose handle is gone.
TEST(Ports, AHandlerIsNeverCalledOnceItsHandleIsGone) {
    std::atomic<bool> stop{false};
    std::atomic<int> stale{0}, reached{0};
    std::thread reader([&] {
        while (!stop.load()) {
            uint8_t v = inp(0x2E0);
            if (v == 0xEE) ++stale;
            if (v == 0x11) ++reached;
            outp(0x2E0, 0);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        auto alive = std::make_unique<std::atomic<bool>>(true);
        auto* flag = alive.get();
        {
            pc::PortHandle h(
                0x2E0, 0x2E0, [flag](uint16_t) { return uint8_t(flag->load() ? 0x11 : 0xEE); },
                [flag](uint16_t, uint8_t) {
                    if (!flag->load()) std::abort();
                });
            if (i % 4 == 0) std::this_thread::yield();
        }
        // The handle is gone: from here its handlers must not run, so its state may go.
        flag->store(false);
        alive.reset();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(stale.load(), 0);
    EXPECT_GT(reached.load(), 0) << "the reader never met a registered device";
    EXPECT_EQ(inp(0x2E0), 0xFF);
}
