// The port probe sends what the attach sends first: the same bytes in the
// same bursts, with the attach's pauses between them. The attach runs on
// the simulated PC; the probe over a real pty, read from its far end.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/port_probe.h"
#include "tests/modem/rig.h"

namespace {

struct Burst {
    std::string bytes;
    double gap_before_s; // silence before it (0 for the first)
};

constexpr double BURST_GAP_S = 0.2;

// The bursts up to and including the first CR.
std::vector<Burst> bursts_to_cr(const std::vector<std::pair<double, char>>& bytes) {
    std::vector<Burst> out;
    double last = -1;
    for (const auto& [t, c] : bytes) {
        if (out.empty() || t - last > BURST_GAP_S) out.push_back({"", out.empty() ? 0 : t - last});
        out.back().bytes.push_back(c);
        last = t;
        if (c == '\r') break;
    }
    return out;
}

TEST(ProbeBytes, TheProbeSendsWhatTheAttachSendsFirst) {
    std::vector<std::pair<double, char>> attach;
    {
        rig::LineRig r(false);
        open_modem(2); // a silent modem: the probe's bytes, then nothing
        for (const auto& e : r.line.transcript())
            if (e.to_modem) attach.push_back({static_cast<double>(e.t_ns) / 1e9, char(e.byte)});
    }

    int master = -1, slave = -1;
    char name[128];
    // The slave stays open here as well, so the far end never reads a
    // hang-up before the probe has opened it.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    host::ProbeTiming timing;
    timing.answer_ms = 300;
    host::ProbeResult result;
    std::thread probe([&] { result = host::probe_tty(name, timing); });
    std::vector<std::pair<double, char>> probed;
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 3000) != 1) break;
        char buf[64];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (ssize_t i = 0; i < n; ++i)
            probed.push_back({t, buf[i]});
        if (std::string(buf, size_t(n)).find('\r') != std::string::npos) break;
    }
    probe.join();
    ::close(slave);
    ::close(master);

    const std::vector<Burst> a = bursts_to_cr(attach), b = bursts_to_cr(probed);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].bytes, a[i].bytes) << i;
        if (i > 0) {
            EXPECT_GE(a[i].gap_before_s, 0.45) << i;
            EXPECT_GE(b[i].gap_before_s, 0.45) << i;
        }
    }
    EXPECT_EQ(result.outcome, "no answer");
}

} // namespace
