// libs: fw_app
// Several ports at once against modemsim cards over ptys: for N = 1, 2, 4
// and 8 cards, each card upgraded alone (N single-port runs, one after the
// other), then all N at the same time through the multi-port parent.
//
//   figure = (sum of the N single-port wall times) / (parallel wall time) / N
//
// 1.0 means N ports take no longer than one; the goal is at least 0.9. The
// parent's own CPU (this process: the children are not counted) while it
// follows N children and redraws their rows is printed as a share of one
// core; the goal is under 1 %.
//
//   build/bench/multi_port_bench [FAMILY] [N...]     (default: 1, N = 1 2 4 8)
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "app/multi_port.h"
#include "tests/support/modemsim_card.h"

namespace {

const char* const FILES[] = {"", "TYPE=1 FILE=samples/TI_FW.HEX", "TYPE=2 FILE=samples/RCFW.S37",
                             "TYPE=3 FILE=samples/ISDNFW.ABS",
                             "TYPE=4 FILE=samples/LTFW.HEX IFILE=samples/FLASHLDR.HEX"};

double cpu_s() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double wall_s, cpu_s;
    int status;
};

Run run_ports(int family, const std::vector<std::string>& ptys, std::FILE* rows) {
    MultiPortRequest req;
    req.command = {FW_BUILD_DIR "/fwupgrade"};
    const std::string words = FILES[family];
    for (size_t start = 0; start < words.size();) {
        const size_t sp = words.find(' ', start);
        req.command.push_back(words.substr(start, sp - start));
        start = sp == std::string::npos ? words.size() : sp + 1;
    }
    req.devices = ptys;
    req.draw_in_place = true; // the rows are drawn as on a terminal
    req.err = rows;
    const double c0 = cpu_s();
    const auto t0 = std::chrono::steady_clock::now();
    const int status = run_multi_port(req);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {wall, cpu_s() - c0, status};
}

} // namespace

int main(int argc, char** argv) {
    if (chdir(FW_SOURCE_DIR) != 0) return 1;
    const int family = argc > 1 ? std::atoi(argv[1]) : 1;
    if (family < 1 || family > 4) return 2;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1, 2, 4, 8};
    std::FILE* rows = std::fopen("/dev/null", "w");
    std::printf("multi_port_bench: TYPE %d against modemsim over ptys\n", family);
    std::printf("%3s %12s %12s %8s %14s\n", "N", "sum single s", "parallel s", "figure",
                "parent CPU %");
    bool ok = true;
    for (int n : counts) {
        std::list<shell::ModemsimCard> cards;
        std::vector<std::string> ptys;
        for (int i = 0; i < n; ++i) {
            if (!cards.emplace_back().start(FW_BUILD_DIR, "--family=" + std::to_string(family))) {
                std::printf("modemsim gave no pty\n");
                return 1;
            }
            ptys.push_back(cards.back().pty());
        }
        double sum = 0;
        for (const std::string& p : ptys) {
            const Run r = run_ports(family, {p}, rows);
            ok = ok && r.status == 0;
            sum += r.wall_s;
        }
        const Run all = run_ports(family, ptys, rows);
        ok = ok && all.status == 0;
        std::printf("%3d %12.2f %12.2f %8.3f %14.3f\n", n, sum, all.wall_s, sum / all.wall_s / n,
                    100.0 * all.cpu_s / all.wall_s);
        std::fflush(stdout);
        cards.clear();
    }
    std::fclose(rows);
    if (!ok) std::printf("some upgrades did not succeed: the figures do not count\n");
    return ok ? 0 : 1;
}
