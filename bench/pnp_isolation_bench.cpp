// libs: fw_pnp fw_sim_pnp fw_sim
// Virtual time the Plug and Play step takes on the simulated PC, by number
// of cards, beside the figures the waits give: the reset before isolation
// about 1.4 s, each isolated card about 1.1 s, the last, empty pass about
// 65 ms, each picked card at least 132 ms more and the closing write 12 ms.
#include <cstdio>

#include "pnp/pnp.h"
#include "sim/pnp_bus.h"
#include "sim/sim_machine.h"

namespace {

struct Run {
    double reset_s;     // start to the first Wake[0]
    double last_pass_s; // last Wake[0] to the end of the run
    double run_s;       // the whole isolation run
    double pnp_s;       // pnp with every card picked
};

Run measure(int cards) {
    Run r{};
    {
        sim::SimMachine m;
        sim::PnpBus bus(m);
        pnp_reset_for_tests();
        for (int i = 0; i < cards; ++i)
            bus.add("ABC", 0x1234, static_cast<uint32_t>(i + 1));
        isolate_cards();
        r.run_s = static_cast<double>(m.now_ns()) / 1e9;
        uint64_t first_wake = 0, last_wake = 0;
        const auto& t = bus.transcript();
        for (size_t i = 0; i + 1 < t.size(); ++i)
            if (!t[i].read && t[i].port == sim::PNP_ADDRESS_PORT && t[i].value == 0x03 &&
                t[i + 1].port == sim::PNP_WRITE_DATA_PORT && t[i + 1].value == 0) {
                if (!first_wake) first_wake = t[i].t_ns;
                last_wake = t[i].t_ns;
            }
        r.reset_s = static_cast<double>(first_wake) / 1e9;
        r.last_pass_s = static_cast<double>(m.now_ns() - last_wake) / 1e9;
    }
    {
        sim::SimMachine m;
        sim::PnpBus bus(m);
        pnp_reset_for_tests();
        for (int i = 0; i < cards; ++i)
            bus.add("ABC", 0x1234, static_cast<uint32_t>(i + 1));
        pnp(2, 0, " ", " ");
        r.pnp_s = static_cast<double>(m.now_ns()) / 1e9;
    }
    return r;
}

} // namespace

int main() {
    std::printf("Plug and Play step, virtual time on the simulated PC\n");
    std::printf("%5s  %8s %8s  %9s  %10s %10s %6s  %8s %8s\n", "cards", "reset", "expect",
                "last pass", "isolation", "expected", "ratio", "pnp", "expected");
    for (int n = 0; n <= 4; ++n) {
        const Run r = measure(n);
        const double expect_run = 1.4 + 1.1 * n;
        const double expect_pnp = n ? expect_run + 0.132 * n + 0.012 : expect_run;
        std::printf("%5d  %7.3fs %7.1fs  %8.3fs  %9.3fs %9.1fs %6.3f  %7.3fs %7.2fs\n", n,
                    r.reset_s, 1.4, r.last_pass_s, r.run_s, expect_run, r.run_s / expect_run,
                    r.pnp_s, expect_pnp);
    }
    const Run one = measure(1);
    std::printf("\none card: isolation run %.3f s (expected about 1.4 s + 1.1 s = 2.5 s), "
                "ratio %.3f; the card itself %.3f s (expected about 1.1 s)\n",
                one.run_s, one.run_s / 2.5, one.run_s - one.reset_s - one.last_pass_s);
    return 0;
}
