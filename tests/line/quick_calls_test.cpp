// Platform calls that can meet nothing only take their time on the
// simulated PC. Whatever a loop of calls meets in the middle of such a run
// (an event a write of its own scheduled, a request unmasked, the timer
// reprogrammed, a key, the time it polls for) it meets at the same call
// and the same time as when every call takes the machine's full pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "line/timer.h"
#include "platform/platform.h"
#include "sim/sim_machine.h"

namespace {

constexpr uint64_t US = 1000;

// A device at 0x300: a write of n schedules an event n us later that
// counts itself and raises request line 5 (vector 0x0D) when asked to; a
// read gives the count.
class Probe : public pc::IoDevice {
  public:
    explicit Probe(sim::SimMachine& m) : m_(m) { m.bus().map(0x300, 1, this); }
    bool raise = false;
    uint8_t read(uint16_t) override { return runs_; }
    void write(uint16_t, uint8_t v) override {
        m_.after(v * US, [this] {
            ++runs_;
            if (raise) {
                m_.pic().set_line(5, false);
                m_.pic().set_line(5, true);
            }
        });
    }

  private:
    sim::SimMachine& m_;
    uint8_t runs_ = 0;
};

uint64_t handler_at_ns = 0;
void probe_isr() {
    handler_at_ns = sim::SimMachine::current().now_ns();
    outportb(0x20, 0x20);
}

// What a run shows: the call at which the loop saw its thing, the times.
struct Seen {
    long calls = -1;
    uint64_t at_ns = 0;
    uint64_t handler_ns = 0;
    uint64_t end_ns = 0;
};

// The loop the program runs, given the machine and the probe; returns its
// calls until it saw what it waits for, or -1.
using Program = std::function<long(sim::SimMachine&, Probe&)>;

Seen run(const Program& program, bool quick) {
    sim::SimMachine m;
    m.set_quick_calls(quick);
    Probe probe(m);
    handler_at_ns = 0;
    Seen s;
    s.calls = program(m, probe);
    s.at_ns = m.now_ns();
    s.handler_ns = handler_at_ns;
    m.run_for(US);
    s.end_ns = m.now_ns();
    return s;
}

void idle_calls(int n) {
    for (int i = 0; i < n; ++i)
        inportb(0x80);
}

// Polls the probe's count for at most n calls, after idle calls first (to
// reach the stretched part of an idle run).
long poll_probe(int idle_first, int n) {
    idle_calls(idle_first);
    outportb(0x300, 7);
    for (long i = 0; i < n; ++i)
        if (inportb(0x300) != 0) return i;
    return -1;
}

struct Case {
    const char* name;
    Program program;
};

const Case CASES[] = {
    {"an event the loop's own write scheduled",
     [](sim::SimMachine&, Probe&) { return poll_probe(0, 100); }},
    {"the same event deep in an idle run",
     [](sim::SimMachine&, Probe&) { return poll_probe(400, 100); }},
    {"a request the event raises, taken by its handler",
     [](sim::SimMachine&, Probe& p) {
         p.raise = true;
         setvect(0x0D, probe_isr);
         outportb(0x21, static_cast<uint8_t>(inportb(0x21) & ~0x20));
         return poll_probe(0, 100);
     }},
    {"a request raised while interrupts are off, taken when they are on",
     [](sim::SimMachine&, Probe& p) {
         p.raise = true;
         setvect(0x0D, probe_isr);
         outportb(0x21, static_cast<uint8_t>(inportb(0x21) & ~0x20));
         disable();
         outportb(0x300, 2);
         for (int i = 0; i < 20; ++i)
             inportb(0x80);
         enable();
         for (long i = 0; i < 100; ++i)
             if (handler_at_ns != 0) return i;
         return -1L;
     }},
    {"the timer reprogrammed to a short period",
     [](sim::SimMachine&, Probe&) {
         const uint16_t ticks = peekw(0x40, 0x6C);
         outportb(0x43, 0x34);
         outportb(0x40, 100);
         outportb(0x40, 0);
         for (long i = 0; i < 1000; ++i)
             if (peekw(0x40, 0x6C) != ticks) return i;
         return -1L;
     }},
    {"a key that comes while the loop polls",
     [](sim::SimMachine& m, Probe&) {
         idle_calls(5);
         m.key_at(m.now_ns() + 37 * US + 500, 'k'); // between two calls' ends
         for (long i = 0; i < 1000; ++i)
             if (bioskey(1) != 0) return i;
         return -1L;
     }},
    {"the time a loop busy with its own work polls for",
     [](sim::SimMachine&, Probe&) {
         const uint32_t deadline = readtimer() + 100;
         long i = 0;
         while (!istimeup(deadline)) {
             work_taken_hint();
             ++i;
         }
         return i;
     }},
    {"the deadline of a timer wait",
     [](sim::SimMachine&, Probe&) {
         const uint32_t deadline = readtimer() + 100;
         long i = 0;
         while (!istimeup(deadline))
             ++i;
         return i;
     }},
    {"the time limit",
     [](sim::SimMachine& m, Probe&) {
         idle_calls(5);
         m.set_time_limit_ns(m.now_ns() + 50 * US);
         long i = 0;
         try {
             for (;; ++i)
                 inportb(0x80);
         } catch (const sim::TimeLimit&) {
         }
         m.set_time_limit_ns(UINT64_MAX);
         return i;
     }},
};

TEST(QuickCalls, ALoopMeetsEachThingAtTheSameCallAndTime) {
    for (const Case& c : CASES) {
        const Seen quick = run(c.program, true);
        const Seen full = run(c.program, false);
        EXPECT_GE(full.calls, 0) << c.name; // the loop saw it at all
        EXPECT_EQ(quick.calls, full.calls) << c.name;
        EXPECT_EQ(quick.at_ns, full.at_ns) << c.name;
        EXPECT_EQ(quick.handler_ns, full.handler_ns) << c.name;
        EXPECT_EQ(quick.end_ns, full.end_ns) << c.name;
    }
}

} // namespace
