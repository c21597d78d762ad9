#include <gtest/gtest.h>

#include "platform/machine.h"
#include "sim/sim_machine.h"

namespace {

uint16_t latch_count() {
    outportb(0x43, 0x00);
    const uint8_t lo = inportb(0x40);
    const uint8_t hi = inportb(0x40);
    return static_cast<uint16_t>(lo | hi << 8);
}

TEST(Pit, CountsDownFrom65536AtTimerRate) {
    sim::SimMachine m;
    m.set_call_cost_ns(0);
    m.run_for(pc::ns_from_clocks(1000));
    EXPECT_EQ(latch_count(), 65536 - 1000);
}

TEST(Pit, LatchHoldsUntilBothBytesRead) {
    sim::SimMachine m;
    m.set_call_cost_ns(0);
    m.run_for(pc::ns_from_clocks(100));
    outportb(0x43, 0x00);
    m.run_for(pc::ns_from_clocks(5000));
    const uint8_t lo = inportb(0x40);
    const uint8_t hi = inportb(0x40);
    EXPECT_EQ(lo | hi << 8, 65536 - 100);
}

TEST(Pit, ModeCommandAndCountReloadRestartThePeriod) {
    sim::SimMachine m;
    m.set_call_cost_ns(0);
    m.run_for(pc::ns_from_clocks(30000));
    outportb(0x43, 0x34);
    outportb(0x40, 0x00);
    outportb(0x40, 0x00);
    EXPECT_EQ(m.pit().mode(), 2);
    m.run_for(pc::ns_from_clocks(10));
    EXPECT_EQ(latch_count(), 65536 - 10);
}

TEST(Tick, BiosHandlerCountsTicksAndSendsEoi) {
    sim::SimMachine m;
    m.run_for(10 * pc::ns_from_clocks(65536));
    EXPECT_EQ(peekw(0x0040, 0x006C), 10);
    EXPECT_EQ(m.pic().master().isr, 0);
}

TEST(Tick, MaskedOrDisabledTicksAreLostNotQueued) {
    sim::SimMachine m;
    disable();
    m.run_for(5 * pc::ns_from_clocks(65536));
    EXPECT_EQ(m.tick_word(), 0);
    enable(); // only one edge was latched
    EXPECT_EQ(m.tick_word(), 1);
}

} // namespace
