#include "line/timer.h"

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/platform.h"
#include "sim/sim_machine.h"

namespace {

constexpr uint64_t TICK_NS = 54925493; // 65536 timer clocks

TEST(Timer, ReadingJoinsTickWordAndComplementedCount) {
    sim::SimMachine m;
    m.set_call_cost_ns(0);
    m.run_for(3 * TICK_NS + pc::ns_from_clocks(1000));
    const uint32_t r = readtimer();
    EXPECT_EQ(r >> 16, 3u);
    EXPECT_NEAR(static_cast<double>(r & 0xFFFF), 1000, 2);
}

TEST(Timer, RegisterSequenceIsOcw3LatchIrrCountTickWord) {
    // Only the 8259 and timer ports, in this order.
    struct Spy : pc::IoDevice {
        std::vector<std::pair<char, uint8_t>> ops;
        uint8_t read(uint16_t off) override {
            ops.push_back({'r', static_cast<uint8_t>(off)});
            return 0;
        }
        void write(uint16_t off, uint8_t v) override {
            ops.push_back({'w', static_cast<uint8_t>(off | v << 4)});
        }
    };
    sim::SimMachine m;
    Spy pic, pit;
    m.bus().map(0x20, 2, &pic);
    m.bus().map(0x40, 4, &pit);
    readtimer();
    ASSERT_EQ(pic.ops.size(), 2u);
    EXPECT_EQ(pic.ops[0], (std::pair<char, uint8_t>{'w', 0xA0})); // 0x0A to 0x20
    EXPECT_EQ(pic.ops[1], (std::pair<char, uint8_t>{'r', 0}));
    ASSERT_EQ(pit.ops.size(), 3u);
    EXPECT_EQ(pit.ops[0], (std::pair<char, uint8_t>{'w', 0x03})); // 0x00 to 0x43
    EXPECT_EQ(pit.ops[1].first, 'r');
    EXPECT_EQ(pit.ops[2].first, 'r');
}

TEST(Timer, PendingTickJustReloadedCountsOneMore) {
    sim::SimMachine m;
    m.set_call_cost_ns(0);
    disable(); // the BIOS cannot count the tick that falls now
    m.run_for(TICK_NS + pc::ns_from_clocks(20));
    EXPECT_EQ(m.tick_word(), 0);
    const uint32_t r = readtimer();
    EXPECT_EQ(r >> 16, 1u);
    EXPECT_LT(r & 0xFFFF, 0x100u);
}

TEST(Timer, NoCorrectionWhenNoTickIsPending) {
    sim::SimMachine m;
    m.set_call_cost_ns(0);
    m.run_for(pc::ns_from_clocks(20));
    EXPECT_EQ(readtimer() >> 16, 0u);
}

TEST(Timer, DeadlineWrappingPast32BitsIsNotDueUntilReached) {
    sim::SimMachine m;
    m.set_tick_word(0xFFFF - 100); // reading about 5.5 s before the wrap
    const uint32_t deadline = readtimer() + 10 * TIMER_PER_SECOND;
    ASSERT_LT(deadline, 0x10000000u); // the sum wrapped
    EXPECT_EQ(istimeup(deadline), 0);
    m.run_for(5 * sim::NS_PER_S); // still before the wrap
    EXPECT_EQ(istimeup(deadline), 0);
    m.run_for(static_cast<uint64_t>(4.8 * sim::NS_PER_S)); // wrapped, not yet due
    EXPECT_LT(readtimer(), 0x80000000u);
    EXPECT_EQ(istimeup(deadline), 0);
    m.run_for(300 * sim::NS_PER_MS);
    EXPECT_EQ(istimeup(deadline), 1);
}

TEST(Timer, DelaysLastTheirUnits) {
    struct Case {
        void (*fn)(uint16_t);
        uint16_t n;
        double seconds;
    };
    const Case cases[] = {
        {&h_delay, 300, 3.0}, {&m_delay, 500, 0.5},  {&s_delay, 2, 2.0},
        {&d_delay, 7, 0.7},   {&u_delay, 100, 0.01},
    };
    for (const Case& c : cases) {
        sim::SimMachine m;
        m.run_for(TICK_NS / 3);
        const uint64_t t0 = m.now_ns();
        c.fn(c.n);
        const double took = static_cast<double>(m.now_ns() - t0) / sim::NS_PER_S;
        EXPECT_GE(took, c.seconds - 0.0001) << c.n;
        EXPECT_LT(took, c.seconds + 0.001) << c.n;
    }
}

TEST(Timer, ZeroDelayReturnsAfterOneReading) {
    sim::SimMachine m;
    const uint64_t t0 = m.now_ns();
    m_delay(0);
    EXPECT_LT(m.now_ns() - t0, 30000u); // a couple of readings' port accesses
}

TEST(Timer, ModesForChannelZero) {
    sim::SimMachine m;
    init_timer();
    EXPECT_EQ(m.pit().mode(), 2);
    EXPECT_EQ(m.pit().period(), 65536u);
    reset_timer();
    EXPECT_EQ(m.pit().mode(), 3);
}

} // namespace

namespace {

// The count 0 (65536, just reloaded) is the start of a tick: the reading
// must not jump to the end of the tick the BIOS has just counted.
TEST(Timer, CountJustReloadedReadsAsTheStartOfTheTick) {
    sim::SimMachine m;
    m.set_call_cost_ns(0);
    m.run_for(pc::ns_from_clocks(65536)); // the tick falls and is counted
    const uint32_t before = readtimer();
    EXPECT_EQ(before >> 16, 1u);
    EXPECT_LT(before & 0xFFFF, 0x100u);
}

} // namespace

namespace {

// A PC whose BIOS left channel 0 in mode 3: the reading steps back twice a
// tick until the program's set-up puts the channel in mode 2, and never
// after; the reset gives the BIOS its square wave back.
TEST(Timer, SoundOnAPcLeftInModeThreeOnceSetUp) {
    sim::SimMachine m;
    m.set_call_cost_ns(0);
    reset_timer(); // as the BIOS leaves it
    auto steps_back = [&m] {
        int back = 0;
        uint32_t last = readtimer();
        for (int i = 0; i < 400; ++i) { // two ticks in steps of 330 clocks
            m.run_for(pc::ns_from_clocks(330));
            const uint32_t r = readtimer();
            if (static_cast<int32_t>(r - last) < 0) ++back;
            last = r;
        }
        return back;
    };
    EXPECT_GT(steps_back(), 0);
    init_timer();
    EXPECT_EQ(m.pit().mode(), 2);
    EXPECT_EQ(steps_back(), 0);
    reset_timer();
    EXPECT_EQ(m.pit().mode(), 3);
}

// Deadlines across the wrap of the reading (once an hour): a deadline just
// past 2^32 is still ahead of a reading just below it, and one that is not
// polled for a long while (up to half the range) is still seen as reached.
TEST(Timer, DeadlinesSurviveTheWrapOfTheReading) {
    sim::SimMachine m;
    m.set_call_cost_ns(0);
    m.set_tick_word(0xFFFF);
    const uint32_t now = readtimer();
    ASSERT_GE(now, 0xFFFF0000u);
    EXPECT_EQ(istimeup(now + 20 * TIMER_PER_HUNDREDTH / 10), 0); // 2 ms past the wrap
    EXPECT_EQ(istimeup(now - 1000), 1);
    const uint32_t deadline = now + TIMER_PER_SECOND; // 1 s ahead
    m.run_for(2 * sim::NS_PER_S);
    EXPECT_EQ(istimeup(deadline), 1) << "passed, across the wrap";
    m.set_tick_word(static_cast<uint16_t>(m.tick_word() + 0x7000)); // not polled for 26 minutes
    EXPECT_EQ(istimeup(deadline), 1);
    // The reading crossing the middle of its range, from below to above.
    m.set_tick_word(0x7FFF);
    const uint32_t mid = readtimer() + TIMER_PER_HUNDREDTH;
    EXPECT_EQ(istimeup(mid), 0);
    m.run_for(sim::NS_PER_S / 10);
    EXPECT_EQ(istimeup(mid), 1) << "reached just past the middle";
}

} // namespace

namespace {

// An emulated timer raises its request some time after its count has been
// reloaded: for that while the count has started a period that neither the
// tick word nor the request register shows. Once the program has set up
// channel 0 the reading goes on from the last one instead of stepping back
// a tick (a deadline taken then would fall a tick early), and meets the
// tick word again once the tick is counted.
TEST(Timer, CountReloadedAheadOfItsRequestDoesNotStepBack) {
    struct Requests : pc::IoDevice { // the 8259's request register
        uint8_t irr = 0;
        uint8_t read(uint16_t) override { return irr; }
        void write(uint16_t, uint8_t) override {}
    };
    struct Count : pc::IoDevice { // channel 0's count, low byte first
        uint16_t count = 0;
        bool high = false;
        uint8_t read(uint16_t) override {
            const uint8_t b = static_cast<uint8_t>(high ? count >> 8 : count);
            high = !high;
            return b;
        }
        void write(uint16_t, uint8_t) override { high = false; }
    };
    struct Step {
        uint16_t tick_word;
        uint16_t count; // runs down; 0 just after the reload
        uint8_t irr;
        uint32_t reading;
    };
    const Step steps[] = {
        {5, 0x0100, 0, 0x0005FEFF}, // the end of tick 5
        {5, 0x0000, 0, 0x00060000}, // reloaded, no request yet
        {5, 0xF000, 0, 0x00060FFF},
        {5, 0xE000, 1, 0x00061FFF}, // requested, not yet counted
        {6, 0xD000, 0, 0x00062FFF}, // counted: the tick word agrees again
        {6, 0x8000, 0, 0x00067FFF},
        // A tick counted just ahead of its reload puts the reading a tick
        // on, where it stays: a later request that comes late must not
        // take it back two.
        {7, 0x0002, 0, 0x0007FFFD},
        {7, 0x0000, 0, 0x00080000},
        {7, 0x8000, 0, 0x00087FFF},
        {7, 0x0000, 0, 0x00090000}, // reloaded, no request yet
        {8, 0x7000, 0, 0x00098FFF},
    };
    sim::SimMachine m;
    m.set_call_cost_ns(0);
    Requests pic;
    Count pit;
    m.bus().map(0x20, 2, &pic);
    m.bus().map(0x40, 4, &pit);
    init_timer();
    for (const Step& s : steps) {
        m.set_tick_word(s.tick_word);
        pic.irr = s.irr;
        pit.count = s.count;
        EXPECT_EQ(readtimer(), s.reading) << std::hex << s.tick_word << ":" << s.count;
    }
    reset_timer();
}

} // namespace
