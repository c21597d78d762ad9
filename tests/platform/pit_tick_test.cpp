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

// A count loaded mid-period starts a schedule of its own: the period under
// way before it brings no tick, else a tick would come while the count
// still shows the end of its period, and the time read from both would
// run a whole tick ahead. Table: a pause before the count, ticks taken or
// slept across (counted all at once) before the first look.
TEST(Tick, ATimerProgrammedMidPeriodTicksOnItsNewSchedule) {
    using pc::ns_from_clocks;
    for (const uint64_t loaded_at : {uint64_t{1}, uint64_t{4}, uint64_t{30000}}) {
        for (const bool idle : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "loaded at clock " << loaded_at << ", idle " << idle);
            sim::SimMachine m;
            m.set_call_cost_ns(0);
            m.run_for(ns_from_clocks(loaded_at));
            outportb(0x43, 0x34);
            outportb(0x40, 0x00);
            outportb(0x40, 0x00);
            const uint64_t origin = m.pit().origin();
            m.run_for(ns_from_clocks(1)); // the timer looked at on its new schedule
            // Up to the last clock of the fifth period: idle, its ticks
            // counted at once, or with code running, each taken in turn.
            const uint64_t fifth_end = ns_from_clocks(origin + 5 * 65536 - 1);
            if (!idle) {
                m.set_call_cost_ns(1000);
                while (m.now_ns() + 1000 < fifth_end) {
                    work_taken_hint(); // busy: no idle stretch
                    inportb(0x21);
                }
                m.set_call_cost_ns(0);
            }
            m.run_for(fifth_end - m.now_ns());
            EXPECT_EQ(m.tick_word(), 4);
            EXPECT_EQ(latch_count(), 1);
            m.run_for(ns_from_clocks(origin + 5 * 65536) - m.now_ns());
            EXPECT_EQ(m.tick_word(), 5);
            EXPECT_EQ(latch_count(), 0); // reloaded: 65536
        }
    }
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

namespace {

void program(uint8_t command, uint16_t count) {
    outportb(0x43, command);
    outportb(0x40, static_cast<uint8_t>(count));
    outportb(0x40, static_cast<uint8_t>(count >> 8));
}

// The count as the chip shows it, clocks after loading: mode 2 runs down by
// one; mode 3 by two through each half period, reloaded at each half (an
// odd count is high for (n + 1) / 2 clocks, low for (n - 1) / 2).
TEST(Pit, CountsAsTheChipInEachMode) {
    struct Case {
        uint8_t command;
        uint16_t count;
        uint64_t after;
        uint16_t shows;
        bool high;
    };
    const Case cases[] = {
        {0x34, 0, 1000, 65536 - 1000, true},
        {0x34, 100, 30, 70, true},
        {0x34, 100, 130, 70, true},
        {0x36, 0, 1000, 65536 - 2000, true},
        {0x36, 0, 32767, 2, true},
        {0x36, 0, 32768, 0, false},
        {0x36, 0, 33768, 65536 - 2000, false},
        {0x36, 0, 65536 + 10, 65536 - 20, true},
        {0x36, 100, 10, 80, true},
        {0x36, 100, 60, 80, false},
        {0x36, 101, 0, 101, true},
        {0x36, 101, 1, 100, true},
        {0x36, 101, 50, 2, true},
        {0x36, 101, 51, 101, false},
        {0x36, 101, 52, 98, false},
        {0x36, 101, 101, 101, true},
        {0x3E, 0, 1000, 65536 - 2000, true}, // mode 7 is mode 3
    };
    for (const Case& c : cases) {
        sim::SimMachine m;
        m.set_call_cost_ns(0);
        program(c.command, c.count);
        m.run_for(pc::ns_from_clocks(m.now_clocks() + c.after) - m.now_ns());
        EXPECT_EQ(m.pit().count_now(), c.shows)
            << "command " << int(c.command) << " count " << c.count << " after " << c.after;
        EXPECT_EQ(m.pit().output_high(), c.high) << "after " << c.after;
    }
}

TEST(Pit, OneShotModesAreRefused) {
    sim::SimMachine m;
    outportb(0x43, 0x30); // mode 0
    EXPECT_EQ(m.pit().mode(), 2);
    outportb(0x43, 0x36);
    outportb(0x43, 0x38); // mode 4
    EXPECT_EQ(m.pit().mode(), 3);
}

} // namespace
