// libs: fw_host
// CPU used by the host machine while the tool waits: a loop polling the
// keyboard (as the message boxes and the modem waits do) and a plain delay.
// Printed as CPU time over wall time; a spinning loop would show 100 %.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "host/host_machine.h"
#include "platform/platform.h"
#include "tests/support/silent_console.h"

namespace {

using shell::SilentConsole;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void report(const char* what, double wall, double cpu, unsigned long calls) {
    std::printf("%-32s wall %.2f s  cpu %.3f s  cpu/wall %.2f %%", what, wall, cpu,
                100.0 * cpu / wall);
    if (calls) std::printf("  (%lu polls, %.0f a second)", calls, calls / wall);
    std::printf("\n");
}

} // namespace

int main() {
    SilentConsole console;
    host::HostMachine m(&console);
    constexpr uint64_t SECOND = 1000000000;

    double c0 = cpu_seconds();
    uint64_t t0 = m.now_ns();
    unsigned long calls = 0;
    while (m.now_ns() - t0 < 2 * SECOND && bioskey(1) == 0)
        ++calls;
    report("keyboard polling, no key", static_cast<double>(m.now_ns() - t0) / 1e9,
           cpu_seconds() - c0, calls);

    c0 = cpu_seconds();
    t0 = m.now_ns();
    delay(2000);
    report("delay(2000)", static_cast<double>(m.now_ns() - t0) / 1e9, cpu_seconds() - c0, 0);

    c0 = cpu_seconds();
    t0 = m.now_ns();
    calls = 0;
    while (m.now_ns() - t0 < 2 * SECOND) {
        inportb(0x21); // a register poll loop, as a driver waiting on a status bit
        ++calls;
    }
    report("port polling, nothing happens", static_cast<double>(m.now_ns() - t0) / 1e9,
           cpu_seconds() - c0, calls);
    c0 = cpu_seconds();
    t0 = m.now_ns();
    calls = 0;
    while (m.now_ns() - t0 < SECOND) {
        enable(); // a counted poll, as the driver's receive budget spends them
        ++calls;
    }
    report("counted polls (busy by design)", static_cast<double>(m.now_ns() - t0) / 1e9,
           cpu_seconds() - c0, calls);
    m.shutdown();
    return 0;
}
