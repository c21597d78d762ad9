// libs:
// The simulated PC's speed in the program itself, run as a user runs it:
//   fwupgrade --sim --batch --json --sim-speed=SPEED TYPE=n FILE=... [IFILE=...]
// for each family with the sample files. Per family: the simulated time of
// the whole upgrade (the last event's "t"), the wall time from the start to
// the exit (start-up included; the median of RUNS) and their ratio, against
// the goals: TYPE 2 >= 3000 x, every family >= 2500 x. The CPU time (user +
// system, median) and its ratio beside: on a loaded host the wall time
// also holds the waits for a processor. And what start-up and exit take
// alone: a static program that does nothing (bench/start_floor: the
// machine's floor), /bin/true (a dynamically linked one) and fwupgrade
// --version, with the ratio over the wall time less fwupgrade --version's.
// Usage: sim_speed_bench [SPEED [RUNS]]   (SPEED max by default, RUNS 9)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/program_run.h"

namespace {

struct Family {
    int type;
    const char* firmware;
    const char* init;
};

const Family FAMILIES[] = {
    {1, "TI_FW.HEX", ""},
    {2, "RCFW.S37", ""},
    {3, "ISDNFW.ABS", "ISDNINI.ABS"},
    {4, "LTFW.HEX", "FLASHLDR.HEX"},
};

constexpr double GOAL_TYPE2 = 3000;
constexpr double GOAL_EVERY = 2500;

} // namespace

int main(int argc, char** argv) {
    const std::string speed = argc > 1 ? argv[1] : "max";
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 9);
    const std::string samples = std::string(FW_SOURCE_DIR) + "/samples/";
    std::printf("fwupgrade --sim --batch --json --sim-speed=%s, median wall of %d runs:\n",
                speed.c_str(), runs);
    // What start-up and exit take alone: no loader (start_floor), any
    // program (/bin/true), and this one (fwupgrade --version). A program
    // that is not there is left out (start_floor in a sanitizer build).
    auto median_wall = [runs](const std::vector<std::string>& args) {
        std::vector<double> w;
        for (int i = 0; i < runs; ++i) {
            const bench::ProgramRun r = bench::run_program(args);
            if (r.status != 0) return -1.0;
            w.push_back(r.wall_s);
        }
        std::sort(w.begin(), w.end());
        return w[w.size() / 2];
    };
    const double static_s = median_wall({bench::build_dir() + "/bench/start_floor"});
    const double floor_s = median_wall({"/bin/true"});
    const double start_s = median_wall({bench::build_dir() + "/fwupgrade", "--version"});
    std::printf("  start-up and exit alone:");
    if (static_s >= 0) std::printf(" a static program %.2f ms,", static_s * 1e3);
    std::printf(" /bin/true %.2f ms, fwupgrade --version %.2f ms wall\n", floor_s * 1e3,
                start_s * 1e3);
    bool met = true;
    for (const Family& f : FAMILIES) {
        std::vector<std::string> args = {bench::build_dir() + "/fwupgrade",
                                         "--sim",
                                         "--batch",
                                         "--json",
                                         "--sim-speed=" + speed,
                                         "TYPE=" + std::to_string(f.type),
                                         "FILE=" + samples + f.firmware};
        if (*f.init) args.push_back(std::string("IFILE=") + samples + f.init);
        std::vector<double> walls, cpus;
        double virt = -1;
        for (int i = 0; i < runs; ++i) {
            const bench::ProgramRun r = bench::run_program(args);
            if (r.status != 0) {
                std::fprintf(stderr, "TYPE %d: exit %d\n", f.type, r.status);
                return 1;
            }
            virt = bench::last_event_time_s(r.out);
            walls.push_back(r.wall_s);
            cpus.push_back(r.cpu_s);
        }
        std::sort(walls.begin(), walls.end());
        std::sort(cpus.begin(), cpus.end());
        const double cpu = cpus[cpus.size() / 2];
        const double wall = walls[walls.size() / 2];
        const double ratio = virt / wall;
        const double goal = f.type == 2 ? GOAL_TYPE2 : GOAL_EVERY;
        met = met && ratio >= goal;
        std::printf("  TYPE %d %-12s %7.3f s simulated  %6.2f ms wall (%.2f to %.2f)  %5.0f x"
                    "  (goal >= %.0f x)   %6.2f ms CPU  %5.0f x   past start-up %5.0f x\n",
                    f.type, f.firmware, virt, wall * 1e3, walls.front() * 1e3, walls.back() * 1e3,
                    ratio, goal, cpu * 1e3, virt / cpu,
                    wall > start_s ? virt / (wall - start_s) : 0.0);
    }
    std::printf("goals %s\n", met ? "met" : "not met");
    return 0;
}
