#include "host/host_machine.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "host/end_signals.h"
#include "line/timer.h"
#include "platform/platform.h"

namespace {

// A console whose keys come through a pipe, one byte a key, and whose
// drawing is recorded.
struct FakeConsole : host::Console {
    int fds[2] = {-1, -1};
    std::vector<uint32_t> draws;
    int bells = 0;
    int restores = 0;
    bool colours = true;
    FakeConsole() { EXPECT_EQ(pipe(fds), 0); }
    ~FakeConsole() override {
        close(fds[0]);
        close(fds[1]);
    }
    void press(const std::string& keys) const {
        EXPECT_EQ(write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    int input_fd() const override { return fds[0]; }
    void read_keys(std::deque<int>& out) override {
        unsigned char buf[64];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        for (ssize_t i = 0; i < n; ++i)
            out.push_back(buf[i]);
    }
    void draw(const pc::Machine&, uint32_t rows) override { draws.push_back(rows); }
    void bell() override { ++bells; }
    bool colour() const override { return colours; }
    void restore() override {
        ++restores;
        std::fputs("terminal restored\n", stderr);
    }
};

// A source with its own pipe: service reads what has arrived.
struct FakeSource : host::HostSource {
    int fds[2] = {-1, -1};
    std::string got;
    int services = 0;
    int shutdowns = 0;
    FakeSource() { EXPECT_EQ(pipe(fds), 0); }
    ~FakeSource() override {
        close(fds[0]);
        close(fds[1]);
    }
    int poll_fd() const override { return fds[0]; }
    short poll_events() const override { return POLLIN; }
    void service(uint64_t) override {
        ++services;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 0) == 1) {
            char buf[64];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
        }
    }
    void shutdown() override { ++shutdowns; }
};

// Peeks until a key shows, for at most 100 ms: a peek sees a key pressed
// within KEY_PEEK_NS. The key, or 0.
int peek_soon(host::HostMachine& m) {
    const uint64_t t0 = m.now_ns();
    while (bioskey(1) == 0 && m.now_ns() - t0 < 100000000) {
    }
    EXPECT_LE(m.now_ns() - t0, host::HostMachine::KEY_PEEK_NS + 2000000) << "the key seen late";
    return bioskey(1);
}

TEST(HostMachine, KeysComeFromTheConsoleInOrderAndPeekDoesNotTake) {
    FakeConsole console;
    host::HostMachine m(&console);
    console.press("ab");
    EXPECT_EQ(bioskey(1), 'a') << "the first peek looks";
    EXPECT_EQ(bioskey(0), 'a');
    EXPECT_EQ(bioskey(1), 'b');
    EXPECT_EQ(bioskey(0), 'b');
    EXPECT_EQ(bioskey(1), 0);
    console.press("ab");
    EXPECT_EQ(peek_soon(m), 'a');
    EXPECT_EQ(bioskey(1), 'a');
    EXPECT_EQ(bioskey(0), 'a');
    EXPECT_EQ(bioskey(0), 'b');
    EXPECT_EQ(bioskey(1), 0);
}

// A peek looks at the keyboard only: a key peek a line (the paced
// upload's) does not serve the tty bridge each time; the machine's looks,
// once a millisecond at most while the program runs, do. Nor does it look
// at the keyboard each time: a key pressed is seen within KEY_PEEK_NS.
TEST(HostMachine, APeekLooksAtTheKeyboardNotAtTheSources) {
    FakeConsole console;
    host::HostMachine m(&console);
    FakeSource source;
    m.add_source(&source);
    const int services = source.services;
    const uint64_t looks = m.counts().ppolls;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(bioskey(1), 0);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    m.remove_source(&source);
    EXPECT_LE(source.services - services, ms + 2) << "served at every peek";
    EXPECT_LE(m.counts().ppolls - looks,
              static_cast<uint64_t>(ms) / (host::HostMachine::KEY_PEEK_NS / 1000000) + 2)
        << "a look at the keyboard at every peek";
    console.press("q");
    EXPECT_EQ(peek_soon(m), 'q');
}

TEST(HostMachine, AKeyReadWaitsForAKeyThatComesLater) {
    FakeConsole console;
    host::HostMachine m(&console);
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        console.press("k");
    });
    EXPECT_EQ(bioskey(0), 'k');
    later.join();
}

TEST(HostMachine, AnIdlePollingLoopStillSeesTheKey) {
    FakeConsole console;
    host::HostMachine m(&console);
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        console.press("z");
    });
    uint64_t polls = 0;
    while (bioskey(1) == 0)
        ++polls;
    later.join();
    EXPECT_EQ(bioskey(0), 'z');
    EXPECT_GT(polls, 0u);
}

TEST(HostMachine, WaitsFollowTheMonotonicClockAndTicksAdvance) {
    FakeConsole console;
    host::HostMachine m(&console);
    const uint64_t t0 = m.now_ns();
    const uint16_t ticks = peekw(0x40, 0x6C);
    delay(120);
    EXPECT_GE(m.now_ns() - t0, 120000000u);
    EXPECT_GE(static_cast<uint16_t>(peekw(0x40, 0x6C) - ticks), 2) << "18.2 ticks a second";
}

// A counted poll of the driver's wait loops may block: a budget of 20,000
// polls on a silent machine lasts its 20 ms in a few calls, each reporting
// the polls' worth of time it took.
TEST(HostMachine, ACountedPollBlocksAndReportsThePollsItTook) {
    FakeConsole console;
    host::HostMachine m(&console);
    const uint64_t t0 = m.now_ns();
    uint32_t left = 20000;
    int calls = 0;
    while (left > 0) {
        const uint32_t took = poll_point(left);
        ASSERT_GE(took, 1u);
        ASSERT_LE(took, left);
        left -= took;
        ++calls;
    }
    const uint64_t spent = m.now_ns() - t0;
    EXPECT_GE(spent, 20000 * uint64_t{POLL_NS} - POLL_NS);
    EXPECT_LE(calls, 8) << "one block, and one more per timer tick at most";
}

// A polling loop that found nothing for a while, so that the machine
// blocks in poll() from now on.
void poll_idle_for(host::HostMachine& m, uint64_t ns) {
    const uint64_t t0 = m.now_ns();
    while (m.now_ns() - t0 < ns)
        inportb(0x21);
}

// Timer edges between two readings of the clock, on the timer's default
// schedule (an edge every 65,536 clocks from 0).
uint64_t edges_between(uint64_t from_ns, uint64_t to_ns) {
    return pc::clocks_from_ns(to_ns) / 65536 - pc::clocks_from_ns(from_ns) / 65536;
}

// An idle loop sleeps across the timer's ticks when only the machine's own
// handler would take them: they are counted into the tick word on waking,
// before the program can look, and cost the wait no wake each.
TEST(HostMachine, AnIdleWaitSleepsAcrossTicksAndTheTickWordCountsThemAll) {
    FakeConsole console;
    host::HostMachine m(&console);
    poll_idle_for(m, 10000000);
    const uint64_t wakes = m.counts().ppolls;
    const uint64_t t0 = m.now_ns();
    const uint16_t ticks = peekw(0x40, 0x6C);
    poll_idle_for(m, 450000000);
    const auto counted = static_cast<uint16_t>(peekw(0x40, 0x6C) - ticks);
    const uint64_t edges = edges_between(t0, m.now_ns());
    // Idle blocks of up to 100 ms: five wakes, not one a tick.
    EXPECT_LE(m.counts().ppolls - wakes, 6u) << "a wake for each of the " << edges << " ticks";
    EXPECT_NEAR(counted, edges, 1);
}

std::vector<uint64_t> own_ticks;

void own_tick_handler() {
    own_ticks.push_back(pc::Machine::current().now_ns());
    outportb(0x20, 0x20);
}

// A tick handler of the program's own is called at each tick, on time.
TEST(HostMachine, AProgramsOwnTickHandlerIsCalledAtEachTickOfAnIdleWait) {
    FakeConsole console;
    host::HostMachine m(&console);
    own_ticks.clear();
    const isr_t old = getvect(8);
    setvect(8, own_tick_handler);
    const uint64_t t0 = m.now_ns();
    poll_idle_for(m, 450000000);
    const uint64_t edges = edges_between(t0, m.now_ns());
    setvect(8, old);
    EXPECT_NEAR(static_cast<double>(own_ticks.size()), static_cast<double>(edges), 1);
    for (const uint64_t at : own_ticks) {
        const uint64_t edge = pc::ns_from_clocks(pc::clocks_from_ns(at) / 65536 * 65536);
        // The clock leaves out a late wake beyond STALL_NS.
        EXPECT_LT(at - edge, 3 * host::HostMachine::STALL_NS) << "taken late";
    }
}

// The byte pauses of an upload (12 timer clocks, 10 us): each is lent to
// the clock at once, without a reading of it, and the pauses still last
// their time on the program's clock and, but for what it may run ahead,
// on the host's.
TEST(HostMachine, ShortPausesPassWithoutReadingTheClockAndLastTheirTime) {
    FakeConsole console;
    host::HostMachine m(&console);
    constexpr int PAUSES = 2000;
    const uint64_t reads = m.counts().clock_reads;
    const auto wall0 = std::chrono::steady_clock::now();
    const uint64_t t0 = m.now_ns();
    for (int k = 0; k < PAUSES; ++k)
        wait_after(12);
    const uint64_t spent = m.now_ns() - t0;
    const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - wall0)
                          .count();
    const uint64_t least = PAUSES * pc::ns_from_clocks(12);
    EXPECT_GE(spent, least);
    EXPECT_GE(static_cast<uint64_t>(wall) + host::HostMachine::MAX_AHEAD_NS, least);
    // The clock is read where the lent time runs out (10 ms in 20 ms) and
    // at the timer's ticks, not twice a pause.
    EXPECT_LT(m.counts().clock_reads - reads, uint64_t{PAUSES} / 4);
}

// Waits for the next timer tick: a few milliseconds of pauses from here
// meet none.
void from_just_after_a_tick() {
    const uint32_t next_tick = (readtimer() & 0xFFFF0000u) + 0x10000u;
    while (!istimeup(next_tick)) {
    }
}

// The calls of n bytes of a paced upload: each one queued, its status
// read, its pause.
void paced_bytes(int n) {
    for (int k = 0; k < n; ++k) {
        work_taken_hint();
        restore_flag(save_disable());
        wait_after(12);
    }
}

// A platform call takes no reading of the clock: a paced byte's calls
// (its status, its queueing) and its lent pause read it not at all.
TEST(HostMachine, APacedBytesCallsReadNoClock) {
    FakeConsole console;
    host::HostMachine m(&console);
    from_just_after_a_tick(); // none falls among the pauses
    const host::HostMachine::Counts before = m.counts();
    paced_bytes(400);
    const host::HostMachine::Counts after = m.counts();
    ASSERT_GE(after.calls - before.calls, 800u);
    EXPECT_LE(after.clock_reads - before.clock_reads, 4u);
}

// The lent pauses of a paced refill (900 bytes, 9 ms of the clock in a
// fraction of that on the host's) bring no look at the descriptors of
// their own: the machine looks once a millisecond of the host's time.
TEST(HostMachine, LentPausesBringNoLookAtTheDescriptors) {
    FakeConsole console;
    host::HostMachine m(&console);
    FakeSource source;
    m.add_source(&source);
    from_just_after_a_tick(); // none falls among the pauses
    const int services = source.services;
    const auto wall0 = std::chrono::steady_clock::now();
    paced_bytes(900);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - wall0)
                        .count();
    m.remove_source(&source);
    EXPECT_GE(m.ahead_ns(), 8000000u) << "the pauses were not lent";
    EXPECT_LE(source.services - services, ms + 2) << "a look a millisecond of lent time";
}

// The byte pauses of one refill of the tty bridge (507 bytes, 5.1 ms)
// are lent in full: they wait for no block of their own, and are taken
// back by the block that waits for the next refill.
TEST(HostMachine, ARefillsWorthOfBytePausesTakesNoBlockOfItsOwn) {
    FakeConsole console;
    host::HostMachine m(&console);
    from_just_after_a_tick(); // none falls among the pauses
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    for (int k = 0; k < 507; ++k)
        wait_after(12);
    getrusage(RUSAGE_THREAD, &after);
    EXPECT_EQ(after.ru_nvcsw - before.ru_nvcsw, 0) << "blocks to take back lent time";
}

// Once a wait is over the program goes on at full speed: its next calls
// (the next command, the next byte) are not held up one block each by
// blocks meant for the loop that polled.
TEST(HostMachine, CallsAfterAnIdleWaitAreNotHeldUp) {
    FakeConsole console;
    host::HostMachine m(&console);
    poll_idle_for(m, 30000000);
    const uint64_t t0 = m.now_ns();
    for (int i = 0; i < 20; ++i)
        inportb(0x21);
    EXPECT_LT(m.now_ns() - t0, host::HostMachine::MAX_IDLE_BLOCK_NS / 2);
}

// Line 3's vector set to handler, and the line unmasked.
void claim_line3(void (*handler)()) {
    setvect(0x0B, handler);
    outportb(0x21, static_cast<uint8_t>(inportb(0x21) & ~0x08));
}

// A receive interrupt's handler moves a burst of bytes with a call or two
// a byte; those are the handler's work, not the program polling. The
// program's next call, which has not looked at the bytes yet, must not
// block as an idle loop's would: a reader polling with a deadline (the
// answer readers' silence limit) would wake only at its deadline and end
// an answer whose rest waits in its buffer.
int g_handler_calls = 0;
// A handler of so many line status reads (one a byte, as the receive
// service does), then its end of interrupt.
template <int READS> void status_reads_handler() {
    for (int i = 0; i < READS; ++i)
        inportb(0x2FD);
    ++g_handler_calls;
    outportb(0x20, 0x20);
}

// Raises line 3 and takes its interrupt at the next call.
void take_line3(host::HostMachine& m) {
    m.pic().set_line(3, true);
    inportb(0x21); // the interrupt is taken here
    m.pic().set_line(3, false);
}

TEST(HostMachine, TheCallAfterABusyInterruptHandlerDoesNotBlock) {
    FakeConsole console;
    host::HostMachine m(&console);
    claim_line3(status_reads_handler<200>);
    g_handler_calls = 0;
    poll_idle_for(m, 30000000);
    // The reader's loop: it waits for the time of its deadline, 50 ms on.
    outportb(0x43, 0x00); // the timer's count latched and read, as a reading does
    inportb(0x40);
    inportb(0x40);
    timer_wait_hint(59659);
    take_line3(m);
    ASSERT_EQ(g_handler_calls, 1);
    const uint64_t t0 = m.now_ns();
    disable(); // the reader's next look (a timer reading)
    enable();
    EXPECT_LT(m.now_ns() - t0, 10000000u) << "blocked until the reader's deadline";
}

// A handler's long burst (the bytes of a refill of the tty bridge) takes
// no reading of the clock, though the program's loop was idle before it:
// its calls are counted, none of them blocks.
TEST(HostMachine, ALongHandlersCallsReadNoClock) {
    FakeConsole console;
    host::HostMachine m(&console);
    claim_line3(status_reads_handler<1000>);
    g_handler_calls = 0;
    poll_idle_for(m, 5000000);
    const host::HostMachine::Counts before = m.counts();
    take_line3(m);
    ASSERT_EQ(g_handler_calls, 1);
    const host::HostMachine::Counts after = m.counts();
    EXPECT_GE(after.calls - before.calls, 1000u);
    EXPECT_LE(after.clock_reads - before.clock_reads, 4u);
    EXPECT_EQ(after.ppolls, before.ppolls) << "a call of the handler blocked";
}

// A loop that polls for a time keeps polling for a few calls once its
// time has come, before it reads the time again: those calls must not
// block as if nothing were awaited, until a tick or a source's next due
// time.
TEST(HostMachine, ALoopWhoseTimeHasComeIsNotHeldUp) {
    FakeConsole console;
    host::HostMachine m(&console);
    poll_idle_for(m, 30000000);
    outportb(0x43, 0x00); // a reading, then the time it waits for: 2 ms on
    inportb(0x40);
    inportb(0x40);
    const uint64_t t0 = m.now_ns();
    timer_wait_hint(2386);
    while (m.now_ns() - t0 < 2000000)
        inportb(0x21);
    for (int i = 0; i < 300; ++i) // the loop's last calls before its next look
        inportb(0x21);
    EXPECT_LT(m.now_ns() - t0, 12000000u);
}

// Calls that read no clock still take a request raised between two of
// them at the next call the flag allows, and every call is counted.
int g_line3_calls = 0;
void line3_handler() {
    ++g_line3_calls;
    outportb(0x20, 0x20);
}

TEST(HostMachine, CallsTakeARequestAtOnceAndAreCounted) {
    FakeConsole console;
    host::HostMachine m(&console);
    claim_line3(line3_handler);
    for (const bool disabled : {false, true}) {
        g_line3_calls = 0;
        for (int i = 0; i < 5; ++i) // a few calls in a row
            inportb(0x21);
        const uint64_t calls = m.counts().calls;
        if (disabled) disable();
        m.pic().set_line(3, true);
        inportb(0x21);
        EXPECT_EQ(g_line3_calls, disabled ? 0 : 1) << "disabled " << disabled;
        if (disabled) enable();
        m.pic().set_line(3, false);
        EXPECT_EQ(g_line3_calls, 1) << "disabled " << disabled;
        for (int i = 0; i < 40; ++i)
            inportb(0x21);
        // The reads, the handler's end of interrupt, disable and enable.
        EXPECT_EQ(m.counts().calls - calls, disabled ? 44u : 42u) << "disabled " << disabled;
    }
}

// A disabled section is short on a PC, and a timer reading counts on it:
// here its clock moves one call's cost at a time however long the host
// takes, and catches up once the flag is set again.
TEST(HostMachine, TheClockHoldsStillInADisabledSection) {
    FakeConsole console;
    host::HostMachine m(&console);
    disable();
    const uint64_t t0 = m.now_ns();
    const uint64_t r0 = m.now_ns();
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(100)); // a slow host
        inportb(0x21);
    }
    const uint64_t held = m.now_ns() - t0;
    enable();
    EXPECT_LE(held, 51 * host::HostMachine::DISABLED_CALL_NS);
    EXPECT_GE(m.now_ns() - r0, 4000000u) << "the clock catches up";
}

// A delay takes its time on the clock even with the flag clear: the
// disabled section's held clock does not hold it up.
TEST(HostMachine, ADelayWithTheFlagClearTakesItsTime) {
    FakeConsole console;
    host::HostMachine m(&console);
    disable();
    inportb(0x21);
    const uint64_t t0 = m.now_ns();
    const auto wall0 = std::chrono::steady_clock::now();
    delay(20);
    const auto wall = std::chrono::steady_clock::now() - wall0;
    enable();
    EXPECT_GE(m.now_ns() - t0, 20000000u);
    EXPECT_GE(wall, std::chrono::milliseconds(20));
}

// Time the host takes from the program (descheduled, a slow terminal) is
// left out of its clock, so that a silence limit does not run out while
// the answer already waits in the tty. Waits still take their time.
TEST(HostMachine, AStallBetweenCallsIsLeftOutButWaitsAreNot) {
    FakeConsole console;
    host::HostMachine m(&console);
    inportb(0x21);
    const uint64_t t0 = m.now_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    inportb(0x21);
    EXPECT_LT(m.now_ns() - t0, 2 * host::HostMachine::STALL_NS + 1000000);
    const uint64_t t1 = m.now_ns();
    delay(30);
    EXPECT_GE(m.now_ns() - t1, 30000000u);
}

// A source with a due time is served by then, even while the program
// polls idly and the machine blocks.
struct DueSource : host::HostSource {
    uint64_t due = UINT64_MAX;
    uint64_t served_at = 0;
    const host::HostMachine* m = nullptr;
    int poll_fd() const override { return -1; }
    short poll_events() const override { return 0; }
    uint64_t next_due_ns() const override { return due; }
    void service(uint64_t now_ns) override {
        if (now_ns >= due && served_at == 0) {
            served_at = now_ns;
            due = UINT64_MAX;
        }
    }
};

TEST(HostMachine, ASourceIsServedAtItsDueTimeWhileTheLoopBlocks) {
    FakeConsole console;
    host::HostMachine m(&console);
    DueSource source;
    m.add_source(&source);
    poll_idle_for(m, 20000000);
    source.due = m.now_ns() + 3000000;
    const uint64_t due = source.due;
    poll_idle_for(m, 10000000);
    m.remove_source(&source);
    ASSERT_NE(source.served_at, 0u);
    // A late wake of a loaded host counts at most STALL_NS on the clock.
    EXPECT_LT(source.served_at - due, host::HostMachine::MAX_IDLE_BLOCK_NS / 10)
        << "no full idle block past the due time";
}

TEST(HostMachine, DrawsOnlyTheRowsThatChangedAtKeyReads) {
    FakeConsole console;
    host::HostMachine m(&console);
    console.press("12");
    bioskey(0);
    ASSERT_FALSE(console.draws.empty());
    EXPECT_EQ(console.draws.back(), (1u << 25) - 1) << "the first drawing is whole";
    screen_put(5, 10, 'X', 0x70);
    screen_put(7, 0, 'Y', 0x70);
    bioskey(0);
    EXPECT_EQ(console.draws.back(), (1u << 5) | (1u << 7));
}

TEST(HostMachine, ToneRingsTheBellOncePerTone) {
    FakeConsole console;
    host::HostMachine m(&console);
    sound(3000);
    sound(3000);
    nosound();
    sound(440);
    nosound();
    EXPECT_EQ(console.bells, 2);
}

TEST(HostMachine, MonochromeConsoleMakesAMonochromeDisplay) {
    FakeConsole console;
    console.colours = false;
    host::HostMachine m(&console);
    EXPECT_EQ(screen_is_vga(), 0);
}

TEST(HostMachine, SourcesArePolledAndServedAndPutBackAtTheEnd) {
    FakeConsole console;
    FakeSource source;
    host::HostMachine m(&console);
    m.add_source(&source);
    EXPECT_EQ(write(source.fds[1], "ATZ", 3), 3);
    delay(20);
    EXPECT_EQ(source.got, "ATZ");
    EXPECT_GT(source.services, 0);
    m.shutdown();
    m.shutdown();
    EXPECT_EQ(source.shutdowns, 1);
    EXPECT_EQ(console.restores, 1);
}

TEST(HostMachineDeathTest, EndingSignalRestoresTheTerminalAndExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FakeConsole console;
            host::HostMachine m(&console);
            host::catch_end_signals();
            std::raise(SIGTERM);
            delay(10);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "terminal restored");
}

TEST(HostMachineDeathTest, ProgramExitRestoresTheTerminal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FakeConsole console;
            host::HostMachine m(&console);
            sys_exit(3);
        },
        ::testing::ExitedWithCode(3), "terminal restored");
}

} // namespace
