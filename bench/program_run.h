// One run of a built program as a user starts it, timed from outside: its
// wall time from the start to its exit, its CPU time, its peak resident memory (the
// operating system's own count) and what it wrote on standard output.
// Standard input is empty, standard error is dropped. The history of
// passes it keeps as a user's run does goes to a folder of the bench's
// own (XDG_STATE_HOME), never to the user's, and is removed at exit.
//
// The peak counts the bench's own pages from before the program's exec
// (the kernel keeps the larger of the two), so a bench keeps itself small
// and prints own_peak_mib() beside the figures.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct ProgramRun {
    int status = -1; // exit status, -1 when it did not exit
    double wall_s = 0;
    double cpu_s = 0; // user + system
    double peak_mib = 0;
    std::string out;
};

// The bench's state folder, made on first use and removed at exit.
inline const char* state_dir() {
    static char dir[] = "/tmp/fw_bench_state_XXXXXX";
    static const bool made = [] {
        if (mkdtemp(dir) == nullptr) return false;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return true;
    }();
    return made ? dir : "/nonexistent";
}

inline ProgramRun run_program(const std::vector<std::string>& args) {
    ProgramRun r;
    char out_path[] = "/tmp/fw_bench_out_XXXXXX";
    const int out_fd = mkstemp(out_path);
    if (out_fd < 0) return r;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const char* state = state_dir();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_STATE_HOME", state, 1);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(out_fd, 1);
        dup2(null_fd, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    while (pid > 0 && wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (pid > 0 && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.peak_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;
    r.cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
              static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    lseek(out_fd, 0, SEEK_SET);
    if (std::FILE* f = fdopen(out_fd, "rb")) {
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            r.out.append(buf, n);
        std::fclose(f);
    } else {
        close(out_fd);
    }
    std::remove(out_path);
    return r;
}

// The bench's own peak so far: the floor of every peak it measures.
inline double own_peak_mib() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// The simulated time of a run of fwupgrade --json: the "t" of its last
// event, -1 when there is none.
inline double last_event_time_s(const std::string& jsonl) {
    const size_t at = jsonl.rfind("\"t\":");
    return at == std::string::npos ? -1 : std::atof(jsonl.c_str() + at + 4);
}

inline std::string build_dir() {
    const char* b = std::getenv("FW_BUILD_DIR");
    return b ? b : FW_BUILD_DIR;
}

} // namespace bench
