// libs: fw_trace
// What the line trace and the JSON event stream cost: the host CPU (user +
// system) of the built program per MiB sent, in batch mode over a pty to
// a TYPE 1 card that modemsim serves, without them, with --trace=FILE, and
// with --trace=FILE --json=FILE; the runs alternate, the best of each kind
// is kept, and the ratios to the plain run are printed (goal: <= 1.05).
// Usage: batch_report_bench [ROUNDS]   (run from the build directory)
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/modemsim_card.h"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// CPU seconds of one run of the program, -1 when it did not end with 0.
double run(const std::string& build, const std::string& pty, const std::string& file,
           const std::string& extra) {
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string cmd = "exec " + build + "/fwupgrade --batch --device=" + pty +
                                " TYPE=1 FILE=" + file + " " + extra +
                                " </dev/null >/dev/null 2>/dev/null";
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const char* b = std::getenv("FW_BUILD_DIR");
    const std::string build = b ? b : ".";
    const std::string file = std::string(FW_SOURCE_DIR) + "/samples/TI_FW.HEX";
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return 1;
    const double mib = static_cast<double>(st.st_size) / (1024.0 * 1024.0);
    const std::string tmp = "/tmp/fw_batch_bench_" + std::to_string(getpid());
    const char* names[] = {"plain", "trace", "trace+json"};
    const std::string extras[] = {"", "--trace=" + tmp + ".trace",
                                  "--trace=" + tmp + ".trace --json=" + tmp + ".jsonl"};
    double best[3] = {1e9, 1e9, 1e9};
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 3; ++k) {
            shell::ModemsimCard c;
            if (!c.start(build, "--family=1")) return 1;
            const double cpu = run(build, c.pty(), file, extras[k]);
            c.stop();
            if (cpu < 0) {
                std::fprintf(stderr, "run %s failed\n", names[k]);
                return 1;
            }
            if (cpu < best[k]) best[k] = cpu;
        }
    std::remove((tmp + ".trace").c_str());
    std::remove((tmp + ".jsonl").c_str());
    std::printf("batch upgrade of %s (%.3f MiB) over a pty, best of %d:\n", file.c_str(), mib,
                rounds);
    for (int k = 0; k < 3; ++k)
        std::printf("  %-11s %7.3f CPU s/MiB  ratio %.3f\n", names[k], best[k] / mib,
                    best[k] / best[0]);
    return 0;
}
