// The simulated PC locked to the wall clock, on a wall clock of the test's
// own: how often the lock reads it, how long it sleeps, when it looks at
// the terminal; and that the lines of such a machine keep no transcript.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/line_tap.h"
#include "platform/platform.h"
#include "sim/serial_line.h"
#include "sim/sim_machine.h"

namespace {

using sim::NS_PER_MS;
using sim::NS_PER_S;

constexpr double UNPACED = std::numeric_limits<double>::infinity();

// Each reading of the wall clock finds per_read more passed: what the host
// took since the reading before, at the least.
class FakeWall : public sim::SimMachine {
  public:
    uint64_t wall = 0;
    uint64_t per_read = 0;
    uint64_t reads = 0, looks = 0, sleeps = 0, slept = 0;

  protected:
    uint64_t wall_clock_ns() override {
        ++reads;
        wall += per_read;
        return wall;
    }
    void wall_sleep(uint64_t ns) override {
        ++sleeps;
        slept += ns;
        wall += ns;
    }
    void on_wall_pace() override { ++looks; }
};

// Busy code for virtual time span: platform calls one after another.
void busy_for(FakeWall& m, uint64_t span) {
    const uint64_t end = m.now_ns() + span;
    while (m.now_ns() < end)
        m.call_point();
}

struct Paced {
    const char* name;
    double speed;
    bool busy; // platform calls; else an idle wait
};

class WallLockPaced : public ::testing::TestWithParam<Paced> {};

// Virtual time keeps to the wall clock times the speed (within the 2 ms
// the lock lets it lead), reading the clock once a simulated millisecond
// at most; below speed 1 once a wall millisecond.
TEST_P(WallLockPaced, KeepsToTheSpeedReadingTheClockOnceAMillisecond) {
    const Paced& c = GetParam();
    FakeWall m;
    m.per_read = 1000;
    m.lock_to_wall(c.speed);
    const uint64_t span = 2 * NS_PER_S;
    if (c.busy)
        busy_for(m, span);
    else
        m.run_for(span);
    const double due_wall = static_cast<double>(m.now_ns()) / c.speed;
    EXPECT_GE(static_cast<double>(m.wall), due_wall - 2.0 * NS_PER_MS) << m.wall;
    EXPECT_LE(static_cast<double>(m.wall), due_wall + 11.0 * NS_PER_MS) << m.wall;
    const double step = static_cast<double>(NS_PER_MS) * std::min(1.0, c.speed);
    const double most_looks = static_cast<double>(m.now_ns()) / step + 1;
    // Besides the looks, a reading after each sleep.
    EXPECT_LE(static_cast<double>(m.reads), most_looks + static_cast<double>(m.sleeps) + 1);
    // The terminal is looked at every sleep's slice (10 ms) at the least.
    EXPECT_GE(static_cast<double>(m.looks), static_cast<double>(m.wall) / (12.0 * NS_PER_MS) - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WallLockPaced,
    ::testing::Values(Paced{"speed_1_busy", 1, true}, Paced{"speed_1_idle", 1, false},
                      Paced{"speed_50_busy", 50, true}, Paced{"speed_10000_busy", 10000, true},
                      Paced{"speed_10000_idle", 10000, false}, Paced{"speed_0_1_busy", 0.1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Unpaced, a fast host: the clock is read ever more rarely (one look at
// the terminal about every wall millisecond), and nothing sleeps.
TEST(WallLock, UnpacedOnAFastHostReadsTheClockRarelyAndNeverSleeps) {
    FakeWall m;
    m.per_read = 1000; // a microsecond of host time between two readings
    m.lock_to_wall(UNPACED);
    busy_for(m, 30 * NS_PER_S);
    EXPECT_EQ(m.slept, 0u);
    // 30 s of virtual time: some ten readings on the way to one a second.
    EXPECT_LE(m.reads, 40u);
}

// Unpaced, a slow host: a look at the terminal at least every two wall
// milliseconds or so, however slowly virtual time goes.
TEST(WallLock, UnpacedOnASlowHostStillLooksAtTheTerminalEveryFewMilliseconds) {
    FakeWall m;
    m.per_read = 3 * NS_PER_MS; // each look finds 3 ms of wall passed
    m.lock_to_wall(UNPACED);
    busy_for(m, 200 * NS_PER_MS);
    // The step stays at its shortest, a simulated millisecond.
    EXPECT_GE(m.reads, 190u);
    EXPECT_GE(m.looks, 190u);
    EXPECT_EQ(m.slept, 0u);
}

// An idle wait unpaced (a key wait an hour at a time) passes at no more
// than the bound times the wall clock: the clock does not race through
// the years while the operator is away.
TEST(WallLock, UnpacedIdleWaitKeepsWithinTheBound) {
    FakeWall m;
    m.lock_to_wall(UNPACED);
    const uint64_t hour = 3600 * NS_PER_S;
    m.run_for(hour);
    EXPECT_EQ(m.now_ns(), hour);
    const double due_wall = static_cast<double>(hour) / sim::SimMachine::UNPACED_BOUND;
    EXPECT_GE(static_cast<double>(m.wall), due_wall - 2.0 * NS_PER_MS);
    EXPECT_GE(m.looks, static_cast<uint64_t>(due_wall / (10.0 * NS_PER_MS)));
}

// A peer that answers nothing.
struct Quiet : sim::LinePeer {
    std::string got;
    void on_byte(uint8_t b) override { got.push_back(static_cast<char>(b)); }
};

// Counts the bytes a line tap sees.
struct CountingTap : pc::LineTap {
    int bytes = 0;
    void byte(uint64_t, bool, uint8_t) override { ++bytes; }
    void lines(uint64_t, const pc::ModemLines&) override {}
};

struct Kept {
    const char* name;
    bool locked;
};

class LineTranscript : public ::testing::TestWithParam<Kept> {};

// The tests' machines keep every byte in the transcript; the program's
// (locked to the wall clock) keep none, and a line tap (the trace) sees
// every byte on either.
TEST_P(LineTranscript, IsKeptOnTheTestsMachinesOnlyAndTheTapSeesEveryByte) {
    FakeWall m;
    if (GetParam().locked) m.lock_to_wall(UNPACED);
    CountingTap tap;
    pc::set_line_tap(&tap);
    sim::SerialLine line(m);
    Quiet peer;
    line.attach_peer(&peer);
    line.peer_send("OK\r\n");
    line.uart_sent('A');
    line.uart_sent('T');
    m.run_for(10 * NS_PER_MS);
    pc::set_line_tap(nullptr);
    EXPECT_EQ(peer.got, "AT");
    EXPECT_EQ(tap.bytes, 6);
    EXPECT_EQ(line.transcript().size(), GetParam().locked ? 0u : 6u);
}

INSTANTIATE_TEST_SUITE_P(Table, LineTranscript,
                         ::testing::Values(Kept{"test_machine", false},
                                           Kept{"locked_to_the_wall", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
