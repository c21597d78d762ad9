// One modemsim card on its pty for the tests that run the built programs
// over real ttys: started with its arguments, its pty path read from its
// first line, ended (by its own pid) when the test is done with it. It dies
// with the test process, should the test die first.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/shell.h"
#include "tests/support/wall_priority.h"

namespace shell {

// The tools' lock files go to the build's lock folder, also where a test
// is run by hand and not by ctest (which sets it): never to the machine's.
inline void use_tests_lock_dir() {
    const char* dir = std::getenv("FWUPGRADE_LOCK_DIR");
    if (!dir || !*dir) setenv("FWUPGRADE_LOCK_DIR", FW_BUILD_DIR "/tests/locks", 1);
}

// A pty just made has no program on it: a lock file left for its name in
// the tests' lock folder (by a run an earlier test killed with SIGKILL, on
// an earlier pty of that number) is removed, so that no test is told of a
// stale lock it did not make.
inline void clear_lock_left_for(const std::string& pty) {
    const char* dir = std::getenv("FWUPGRADE_LOCK_DIR");
    if (!dir || !*dir || pty.rfind("/dev/", 0) != 0) return;
    std::string name = pty.substr(5);
    for (char& c : name)
        if (c == '/') c = '_';
    ::unlink((std::string(dir) + "/LCK.." + name).c_str());
}

class ModemsimCard {
  public:
    ModemsimCard() = default;
    ModemsimCard(const ModemsimCard&) = delete;
    ModemsimCard& operator=(const ModemsimCard&) = delete;
    ~ModemsimCard() { stop(); }

    // False when modemsim gave no pty within 5 s.
    bool start(const std::string& build_dir, const std::string& args) {
        use_tests_lock_dir();
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            wall_priority::raise();
            dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const std::string cmd = "exec " + shq(build_dir + "/modemsim") + " " + args;
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(out[1]);
        pollfd p{out[0], POLLIN, 0};
        char c;
        pty_.clear();
        while (poll(&p, 1, 5000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n')
            pty_.push_back(c);
        ::close(out[0]);
        clear_lock_left_for(pty_);
        return pty_.rfind("/dev/", 0) == 0;
    }
    const std::string& pty() const { return pty_; }
    pid_t pid() const { return pid_; }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    std::string pty_;
};

} // namespace shell
