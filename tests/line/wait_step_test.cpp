// Loops that poll the time reading on the simulated PC: however time passes
// inside them, each sees what it waits for at the time it comes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "line/timer.h"
#include "platform/platform.h"
#include "sim/sim_machine.h"

namespace {

constexpr uint64_t MS = sim::NS_PER_MS;
constexpr uint64_t S = sim::NS_PER_S;
constexpr uint32_t PER_S = 1193182; // timer clocks

// A silent 10 s wait ends at its deadline and counts every tick on the way.
TEST(WaitStep, ALongWaitEndsAtItsDeadlineWithEveryTickCounted) {
    sim::SimMachine m;
    const uint16_t ticks0 = m.tick_word();
    const uint32_t deadline = readtimer() + 10 * PER_S;
    const uint64_t t0 = m.now_ns();
    while (!istimeup(deadline)) {
    }
    const double waited_s = static_cast<double>(m.now_ns() - t0) / S;
    EXPECT_GE(waited_s, 10.0);
    EXPECT_LT(waited_s, 10.0 + 20e-6);
    EXPECT_EQ(static_cast<uint16_t>(m.tick_word() - ticks0), 182); // 10 s of 54.9 ms ticks
}

// Something the loop looks at besides the time (a key here) is seen when it
// comes, not at the deadline.
TEST(WaitStep, AKeyIsSeenWhenItComesDuringTheWait) {
    sim::SimMachine m;
    m.key_at(m.now_ns() + 3 * S, 0x011B);
    const uint32_t deadline = readtimer() + 10 * PER_S;
    const uint64_t t0 = m.now_ns();
    while (!istimeup(deadline) && bioskey(1) == 0) {
    }
    EXPECT_NEAR(static_cast<double>(m.now_ns() - t0) / S, 3.0, 50e-6);
    EXPECT_EQ(bioskey(0), 0x011B);
}

// A loop busy with work no device shows (bytes from its own ring) while it
// polls a deadline is not held up: each round takes its calls' time only.
TEST(WaitStep, WorkTakenEachRoundKeepsTheLoopAtFullSpeed) {
    sim::SimMachine m;
    const uint32_t deadline = readtimer() + 10 * PER_S;
    m.run_for(MS); // the loop has been idle before the work came
    int work = 2000;
    const uint64_t t0 = m.now_ns();
    while (!istimeup(deadline) && work > 0) {
        --work;
        work_taken_hint();
    }
    EXPECT_EQ(work, 0);
    // About ten calls a round at 1 us each.
    EXPECT_LT(m.now_ns() - t0, 2000 * 20 * 1000ull);
}

// A loop that waits for two times, the second set only once the first wait
// began (look at the keys half a second after the wait started), still
// sees a key soon after it comes.
TEST(WaitStep, ASecondDeadlineSetLateStillLetsTheKeyBeSeenWithinASecond) {
    sim::SimMachine m;
    m.key_at(m.now_ns() + 3 * S, 0x011B);
    const uint32_t deadline = readtimer() + 10 * PER_S;
    const uint64_t t0 = m.now_ns();
    bool waiting = false;
    uint32_t look_at = 0;
    while (!istimeup(deadline)) {
        if (!waiting) {
            waiting = true;
            look_at = readtimer() + PER_S / 2;
        } else if (istimeup(look_at) && bioskey(1) != 0) {
            break;
        }
    }
    const double at_s = static_cast<double>(m.now_ns() - t0) / S;
    EXPECT_GE(at_s, 3.0);
    EXPECT_LT(at_s, 4.0);
}

// An event every frame time (87 us) that no loop can see, as a card's own
// timer: no request, no register change. Counts into ran.
struct UnseenEvents {
    UnseenEvents(sim::SimMachine& m, int& ran) {
        tick = [&m, &ran, this] {
            ++ran;
            m.after(87 * 1000, tick);
        };
        m.after(87 * 1000, tick);
    }
    std::function<void()> tick;
};

// Device events the loop cannot see (a byte moving into a shift register, a
// card's own timer) are passed inside the wait: the loop comes round a few
// times, not at each of them, and still ends at its deadline.
TEST(WaitStep, EventsTheLoopCannotSeeCostItNoRounds) {
    sim::SimMachine m;
    int ran = 0;
    const UnseenEvents events(m, ran);
    const uint32_t deadline = readtimer() + PER_S; // 1 s: about 11,500 events
    const uint64_t t0 = m.now_ns();
    int rounds = 0;
    while (!istimeup(deadline))
        ++rounds;
    const double waited_s = static_cast<double>(m.now_ns() - t0) / S;
    EXPECT_GE(waited_s, 1.0);
    EXPECT_LT(waited_s, 1.0 + 20e-6);
    EXPECT_GT(ran, 11000);
    EXPECT_LT(rounds, 100);
}

// Among those events, one that changes what the loop reads and a key are
// each seen when they come.
TEST(WaitStep, AChangeOrAKeyAmongUnseenEventsIsSeenAtItsTime) {
    for (const bool by_key : {false, true}) {
        SCOPED_TRACE(by_key ? "a key" : "a device change");
        sim::SimMachine m;
        int ran = 0;
        const UnseenEvents events(m, ran);
        bool changed = false;
        const uint64_t t0 = m.now_ns();
        if (by_key) {
            m.key_at(t0 + 300 * MS, 0x011B);
        } else {
            m.at(t0 + 300 * MS, [&] {
                changed = true;
                m.note_device_change();
            });
        }
        const uint32_t deadline = readtimer() + PER_S;
        while (!istimeup(deadline) && !changed && bioskey(1) == 0) {
        }
        EXPECT_NEAR(static_cast<double>(m.now_ns() - t0) / S, 0.3, 50e-6);
    }
}

// A delay (code that only reads the time) lets its time pass at once, and
// every interrupt in it is still taken at its own time: here the timer's,
// through a handler of the program's own that chains to the machine's.
std::vector<uint64_t> tick_times;
sim::SimMachine* tick_machine = nullptr;
isr_t machine_tick = nullptr;
void record_tick() {
    tick_times.push_back(tick_machine->now_ns());
    machine_tick();
}

TEST(WaitStep, ADelayTakesEachInterruptAtItsTimeAndEndsAtItsDeadline) {
    sim::SimMachine m;
    tick_machine = &m;
    tick_times.clear();
    machine_tick = getvect(8);
    setvect(8, record_tick);
    const uint64_t t0 = m.now_ns();
    wait_after(PER_S);
    const double waited_s = static_cast<double>(m.now_ns() - t0) / S;
    EXPECT_GE(waited_s, 1.0);
    EXPECT_LT(waited_s, 1.0 + 20e-6);
    ASSERT_EQ(tick_times.size(), 18u); // 1 s of 54.9 ms ticks
    for (size_t i = 0; i < tick_times.size(); ++i) {
        const uint64_t edge = pc::ns_from_clocks(65536 * (i + 1));
        EXPECT_GE(tick_times[i], edge);
        EXPECT_LT(tick_times[i], edge + 2000) << "tick " << i;
    }
}

} // namespace
