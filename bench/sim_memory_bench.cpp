// libs:
// The program's peak memory against the size of the firmware file: a TYPE 2
// upgrade on the simulated PC, run as a user runs it
//   fwupgrade --sim --batch --sim-speed=max TYPE=2 FILE=<file>
// with files of 64 KiB, 1 MiB and 8 MiB made of the sample's S-records
// (its data records over and over, the same bytes at the same addresses,
// so that each upgrade succeeds). Prints the peak resident memory per size,
// its growth per file byte, and the goal (8 MiB within 20 MB).
// Usage: sim_memory_bench [--sim-speed=X] [SIZE_KIB...]   (max by default)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/program_run.h"

namespace {

constexpr double GOAL_8MIB_MB = 20;

// Writes a TYPE 2 firmware file of about size bytes; false when it cannot.
bool write_firmware(const std::string& sample, const std::string& path, long size) {
    std::ifstream in(sample);
    std::vector<std::string> data;
    std::string head, end, line;
    while (std::getline(in, line)) {
        line += '\n'; // the CR stays at its end
        if (line.rfind("S0", 0) == 0) head = line;
        if (line.rfind("S3", 0) == 0) data.push_back(line);
        if (line.rfind("S7", 0) == 0) end = line;
    }
    if (head.empty() || end.empty() || data.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    long written = static_cast<long>(head.size() + end.size());
    std::fputs(head.c_str(), f);
    for (size_t i = 0; written < size; i = (i + 1) % data.size()) {
        std::fputs(data[i].c_str(), f);
        written += static_cast<long>(data[i].size());
    }
    std::fputs(end.c_str(), f);
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<long> kib;
    std::string speed = "--sim-speed=max";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--sim-speed=", 0) == 0)
            speed = argv[i];
        else
            kib.push_back(std::atol(argv[i]));
    }
    if (kib.empty()) kib = {64, 1024, 8192};
    const std::string sample = std::string(FW_SOURCE_DIR) + "/samples/RCFW.S37";
    const std::string path = "/tmp/fw_memory_bench_" + std::to_string(getpid()) + ".S37";
    std::printf("fwupgrade --sim --batch %s TYPE=2, peak resident memory:\n", speed.c_str());
    double first_mib = 0, first_bytes = 0;
    bool met = true;
    for (size_t k = 0; k < kib.size(); ++k) {
        const long bytes = kib[k] * 1024;
        if (!write_firmware(sample, path, bytes)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        const bench::ProgramRun r =
            bench::run_program({bench::build_dir() + "/fwupgrade", "--sim", "--batch", speed,
                                "TYPE=2", "FILE=" + path});
        std::remove(path.c_str());
        std::printf("  %6ld KiB  peak %7.1f MiB (%6.1f MB)  exit %d  %.2f s wall", kib[k],
                    r.peak_mib, r.peak_mib * 1.048576, r.status, r.wall_s);
        if (k == 0) {
            first_mib = r.peak_mib;
            first_bytes = static_cast<double>(bytes);
        } else {
            std::printf("  %+.2f bytes per file byte over %ld KiB",
                        (r.peak_mib - first_mib) * 1048576.0 / (bytes - first_bytes), kib[0]);
        }
        std::printf("\n");
        if (kib[k] == 8192) met = met && r.peak_mib * 1.048576 <= GOAL_8MIB_MB && r.status == 0;
    }
    std::printf("floor: the bench's own peak, %.1f MiB; goal: 8192 KiB within %.0f MB: %s\n",
                bench::own_peak_mib(), GOAL_8MIB_MB, met ? "met" : "not met");
    return 0;
}
