// libs: fw_sim
// Host cost of the simulated PC's core: a platform call on the busy path
// (port reads of an empty address, a timer reading as the line code does
// it), the same while the code only polls (calls stretched), and events
// (a chain of events, and a timeout armed and cancelled with every event,
// as a receiver does for every byte).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "platform/platform.h"
#include "sim/sim_machine.h"

namespace {

double wall_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void report(const char* what, uint64_t n, double host_s, uint64_t virt_ns) {
    std::printf("%-44s %10llu  %7.1f ns each  %7.1f M/s  virtual/host %8.0f\n", what,
                static_cast<unsigned long long>(n), host_s * 1e9 / static_cast<double>(n),
                static_cast<double>(n) / host_s / 1e6, static_cast<double>(virt_ns) / 1e9 / host_s);
}

// Port reads with something always about to happen, so no call is stretched.
void busy_reads() {
    sim::SimMachine m;
    constexpr uint64_t N = 5000000;
    std::function<void()> tick;
    tick = [&] { m.after(20000, tick); }; // an event every 20 calls
    m.after(20000, tick);
    volatile uint8_t sink = 0;
    const uint64_t v0 = m.now_ns();
    const double w0 = wall_s();
    for (uint64_t i = 0; i < N; ++i)
        sink = static_cast<uint8_t>(sink + inportb(0x80));
    report("busy inportb, event every 20 calls", N, wall_s() - w0, m.now_ns() - v0);
}

// Polling for a change that does not come: the calls are stretched.
void idle_reads() {
    sim::SimMachine m;
    constexpr uint64_t N = 5000000;
    volatile uint8_t sink = 0;
    const uint64_t v0 = m.now_ns();
    const double w0 = wall_s();
    for (uint64_t i = 0; i < N; ++i)
        sink = static_cast<uint8_t>(sink + inportb(0x80));
    report("idle inportb (stretched)", N, wall_s() - w0, m.now_ns() - v0);
}

// A timer reading: request register, channel 0 latched, tick word, seven calls.
void timer_readings() {
    sim::SimMachine m;
    constexpr uint64_t N = 1000000;
    volatile uint32_t sink = 0;
    const uint64_t v0 = m.now_ns();
    const double w0 = wall_s();
    for (uint64_t i = 0; i < N; ++i) {
        disable();
        outportb(0x20, 0x0A);
        outportb(0x43, 0x00);
        const uint8_t irr = inportb(0x20);
        const uint8_t lo = inportb(0x40);
        const uint8_t hi = inportb(0x40);
        const uint16_t ticks = peekw(0x0000, 0x046C);
        enable();
        sink = sink + irr + lo + hi + ticks;
    }
    report("timer reading (7 platform calls)", N, wall_s() - w0, m.now_ns() - v0);
}

// Devices schedule callbacks that hold only their own pointer, as these do.
struct Chain {
    sim::SimMachine m;
    uint64_t n = 0;
    uint64_t ran = 0;
    uint64_t timeouts = 0;
    sim::EventQueue::Id timeout = 0;
    void step() {
        if (++ran < n) m.after(1000, [this] { step(); });
    }
    void step_rearming() {
        m.cancel(timeout);
        timeout = m.after(4000000, [this] { ++timeouts; });
        if (++ran < n) m.after(1000, [this] { step_rearming(); });
    }
};

void event_chain() {
    Chain c;
    c.n = 2000000;
    c.m.after(1000, [&c] { c.step(); });
    const uint64_t v0 = c.m.now_ns();
    const double w0 = wall_s();
    c.m.run_for(c.n * 1000 + 1000);
    report("event chain (each schedules the next)", c.ran, wall_s() - w0, c.m.now_ns() - v0);
}

void timeout_rearm() {
    Chain c;
    c.n = 2000000;
    c.m.after(1000, [&c] { c.step_rearming(); });
    const uint64_t v0 = c.m.now_ns();
    const double w0 = wall_s();
    c.m.run_for(c.n * 1000 + 1000);
    report("event re-arming a cancelled timeout", c.ran, wall_s() - w0, c.m.now_ns() - v0);
    if (c.timeouts != 0)
        std::printf("  (a cancelled timeout ran %llu times)\n",
                    static_cast<unsigned long long>(c.timeouts));
}

} // namespace

int main() {
    std::printf("simulated PC core, host cost\n");
    busy_reads();
    idle_reads();
    timer_readings();
    event_chain();
    timeout_rearm();
    return 0;
}
