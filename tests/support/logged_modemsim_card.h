// A modemsim card for the tests that run a built program against it over
// a pty: started with its arguments and a line log, its pty's path read
// from its first line of output, ended (and reaped) on stop or at the end
// of its owner. It dies with the test process, should the test die first.
#pragma once

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "tests/support/shell.h"

namespace shell {

class LoggedModemsimCard {
  public:
    ~LoggedModemsimCard() { stop(); }
    // False (with the reason in error()) when modemsim gave no pty.
    bool start(const std::string& modemsim, const std::string& args, const std::string& log) {
        int out[2];
        if (pipe(out) != 0) return fail("pipe failed");
        pid_ = fork();
        if (pid_ < 0) return fail("fork failed");
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const std::string cmd = "exec " + shq(modemsim) + " " + args + " --log=" + shq(log);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(out[1]);
        pollfd p{out[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 5000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n')
            pty_.push_back(c);
        ::close(out[0]);
        if (pty_.rfind("/dev/", 0) != 0) return fail("modemsim gave no pty: " + pty_);
        return true;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            usleep(20000);
        }
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    const std::string& pty() const { return pty_; }
    const std::string& error() const { return error_; }

  private:
    bool fail(const std::string& e) {
        error_ = e;
        return false;
    }
    pid_t pid_ = -1;
    std::string pty_, error_;
};

} // namespace shell
