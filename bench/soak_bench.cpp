// libs: fw_app fw_screens fw_settings fw_sim fw_sim_pc
// Load: one run of the program on the simulated PC doing a TYPE 2 upgrade
// and then AGAIN after every outcome box, the card keeping its flash.
// Prints the passes that succeeded, host and virtual time per pass, and
// the heap in use and peak resident size after the first and the last
// pass (with their ratio).
//
//   soak_bench [--passes N]      N AGAIN passes after the first (200)
//   soak_bench --valgrind [...]  the same under valgrind's memcheck: its
//                                count of lost and reachable bytes after
//                                the first and the last pass, and its
//                                leak summary at the end
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define SOAK_MEMCHECK 1
#endif

#include "tests/app/loop_rig.h"

namespace {

constexpr int ENTER = 13;

std::string samples_dir() {
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/bench/")) + "/samples";
}

double wall_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool under_valgrind = false;

// Bytes in use on the heap (large blocks are mapped apart from it).
size_t heap_in_use() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// What the simulation itself records as the passes go by (the card's
// command lines, the speaker's tones): vectors filled one entry at a time,
// whose storage doubles. It grows with the run; the program's memory is
// the heap beyond it.
size_t recorded_bytes(LoopRig& r) {
    return std::bit_ceil(r.pc->card().state().commands.size()) * sizeof(std::string) +
           std::bit_ceil(r.m.tones().size()) * sizeof(sim::SimMachine::Tone);
}

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Leaks {
    unsigned long lost = 0, dubious = 0, reachable = 0, suppressed = 0;
};

// Memcheck's own count of what is lost and what is still reachable.
Leaks memcheck_leaks() {
    Leaks l;
#ifdef SOAK_MEMCHECK
    if (under_valgrind) {
        VALGRIND_DO_QUICK_LEAK_CHECK;
        VALGRIND_COUNT_LEAKS(l.lost, l.dubious, l.reachable, l.suppressed);
    }
#endif
    return l;
}

struct Pass {
    bool ok = false;
    double host_s = 0;
    double virtual_s = 0;
    size_t heap = 0;
    size_t recorded = 0;
    long peak_rss_kib = 0;
    Leaks leaks;
};

int run(int again_passes) {
    LoopRig r;
    const std::string file = "FILE=" + samples_dir() + "/RCFW.S37";
    if (r.start({"TYPE=2", file}) != 0) {
        std::fprintf(stderr, "soak_bench: the command line was refused\n");
        return 1;
    }
    sim::SimPcConfig cfg;
    cfg.card_type = 2;
    r.add_pc(cfg);
    r.pc->line().set_logging(false);
    r.m.keys({ENTER, ENTER, ENTER, ENTER, ENTER, ENTER});

    std::vector<Pass> passes;
    passes.reserve(static_cast<size_t>(again_passes) + 1);
    double pass_start_wall = wall_s();
    uint64_t pass_start_virtual = r.m.now_ns();
    int keys_in_box = 0;
    r.m.on_no_key = [&]() -> int {
        if (keys_in_box == 0) {
            Pass p;
            p.host_s = wall_s() - pass_start_wall;
            p.virtual_s = static_cast<double>(r.m.now_ns() - pass_start_virtual) / 1e9;
            // Memory first, before this pass's own look at the card copies
            // its state.
            p.heap = heap_in_use();
            p.recorded = recorded_bytes(r);
            p.peak_rss_kib = peak_rss_kib();
            const bool first_or_last =
                passes.empty() || passes.size() == static_cast<size_t>(again_passes);
            if (first_or_last) p.leaks = memcheck_leaks();
            bool success = false;
            for (int row = 0; row < 25; ++row)
                if (r.m.row_text(row).find("UPGRADE SUCCESSFUL!!") != std::string::npos)
                    success = true;
            const sim::CardState st = r.pc->card().state();
            p.ok = success && st.firmware_valid && st.version == "V2.10";
            passes.push_back(p);
            if (passes.size() > static_cast<size_t>(again_passes)) return ENTER; // NO
        }
        // AGAIN is the third button.
        if (++keys_in_box < 3) return KEY_RIGHT_CODE;
        keys_in_box = 0;
        pass_start_wall = wall_s();
        pass_start_virtual = r.m.now_ns();
        return ENTER;
    };
    const int status = r.run();
    if (status != 0 || passes.empty()) {
        std::fprintf(stderr, "soak_bench: the program ended with %d after %zu passes\n", status,
                     passes.size());
        return 1;
    }

    int ok = 0;
    double host = 0, virt = 0;
    for (const Pass& p : passes) {
        ok += p.ok ? 1 : 0;
        host += p.host_s;
        virt += p.virtual_s;
    }
    const Pass& first = passes.front();
    const Pass& last = passes.back();
    const double n = static_cast<double>(passes.size());
    std::printf("soak: %zu passes (the first and %d AGAIN), %d successful%s\n", passes.size(),
                again_passes, ok, under_valgrind ? ", under valgrind memcheck" : "");
    std::printf("host time per pass: first %.1f ms, mean %.1f ms, last %.1f ms\n",
                first.host_s * 1e3, host / n * 1e3, last.host_s * 1e3);
    std::printf("virtual time per pass: mean %.2f s (virtual/host %.0f)\n", virt / n, virt / host);
    if (under_valgrind) {
        // Memcheck keeps freed blocks aside for a while, which its allocator
        // statistics count as in use: its leak check is the measure here.
        const auto own = [](const Pass& p) {
            return static_cast<double>(p.leaks.reachable) - static_cast<double>(p.recorded);
        };
        std::printf("memcheck after the first pass: %lu B lost, %lu B possibly lost, %lu B "
                    "reachable\n",
                    first.leaks.lost, first.leaks.dubious, first.leaks.reachable);
        std::printf("memcheck after the last pass:  %lu B lost, %lu B possibly lost, %lu B "
                    "reachable\n",
                    last.leaks.lost, last.leaks.dubious, last.leaks.reachable);
        std::printf("reachable beyond the simulation's records (%zu B, %zu B): %.0f B and %.0f B "
                    "(last/first %.3f)\n",
                    first.recorded, last.recorded, own(first), own(last), own(last) / own(first));
    } else {
        const auto own = [](const Pass& p) { return static_cast<double>(p.heap - p.recorded); };
        std::printf("heap in use: %zu B after the first pass, %zu B after the last; beyond the "
                    "simulation's records (%zu B, %zu B): %.0f B and %.0f B (last/first %.3f)\n",
                    first.heap, last.heap, first.recorded, last.recorded, own(first), own(last),
                    own(last) / own(first));
        std::printf("peak resident size: %ld KiB after the first pass, %ld KiB after the last "
                    "(last/first %.3f)\n",
                    first.peak_rss_kib, last.peak_rss_kib,
                    static_cast<double>(last.peak_rss_kib) /
                        static_cast<double>(first.peak_rss_kib));
    }
    return ok == static_cast<int>(passes.size()) ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    int again = 200;
    bool valgrind = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
            again = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--valgrind") == 0) {
            valgrind = true;
        } else if (std::strcmp(argv[i], "--under-valgrind") == 0) {
            under_valgrind = true;
        } else {
            std::fprintf(stderr, "usage: %s [--passes N] [--valgrind]\n", argv[0]);
            return 64;
        }
    }
    if (again < 1) again = 1;
    if (valgrind) {
        const std::string passes = std::to_string(again);
        std::vector<const char*> cmd = {
            "valgrind", "--tool=memcheck", "--leak-check=full", "--error-exitcode=3",
            argv[0],    "--passes",        passes.c_str(),      "--under-valgrind"};
        std::printf("running:");
        for (const char* c : cmd)
            std::printf(" %s", c);
        std::printf("\n");
        std::fflush(stdout);
        cmd.push_back(nullptr);
        execvp(cmd[0], const_cast<char* const*>(cmd.data()));
        std::perror("soak_bench: valgrind");
        return 1;
    }
    return run(again);
}
