#include <gtest/gtest.h>

#include "platform/port_bus.h"
#include "sim/sim_machine.h"

namespace {

struct Latch : pc::IoDevice {
    uint8_t regs[4]{};
    uint8_t read(uint16_t off) override { return regs[off]; }
    void write(uint16_t off, uint8_t v) override { regs[off] = v; }
};

TEST(PortBus, EmptyAddressReadsFFAndIgnoresWrites) {
    sim::SimMachine m;
    EXPECT_EQ(inportb(0x3FD), 0xFF);
    outportb(0x3F8, 0x12);
    EXPECT_EQ(inportb(0x3F8), 0xFF);
}

TEST(PortBus, MappedRangeSeesOffsetsAndLaterMappingWins) {
    sim::SimMachine m;
    Latch a, b;
    m.bus().map(0x2F8, 4, &a);
    outportb(0x2FA, 0x5A);
    EXPECT_EQ(a.regs[2], 0x5A);
    EXPECT_EQ(inportb(0x2FA), 0x5A);
    EXPECT_EQ(inportb(0x2FC), 0xFF); // past the range
    m.bus().map(0x2F8, 4, &b);
    outportb(0x2F8, 1);
    EXPECT_EQ(b.regs[0], 1);
    EXPECT_EQ(a.regs[0], 0);
    m.bus().unmap(&b);
    EXPECT_EQ(inportb(0x2FA), 0x5A);
}

TEST(Platform, EachCallCostsVirtualTime) {
    sim::SimMachine m;
    const uint64_t t0 = m.now_ns();
    for (int i = 0; i < 10; ++i)
        inportb(0x3FD);
    EXPECT_EQ(m.now_ns() - t0, 10000u);
}

TEST(Platform, DelayAdvancesVirtualTime) {
    sim::SimMachine m;
    const uint64_t t0 = m.now_ns();
    delay(3000);
    EXPECT_EQ(m.now_ns() - t0, 3000 * sim::NS_PER_MS);
}

} // namespace
