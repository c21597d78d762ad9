// The rig of the end-to-end tests over a pty: modemsim serves a card on a
// pty, tmux runs the built fwupgrade --device=<pty> in an 80 x 25 pane, and
// the test types and reads the pane. Every test has its own tmux server
// (-L), and kills it and modemsim at the end whatever happened.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/modemsim_card.h"
#include "tests/support/shell.h"
#include "tests/support/wall_priority.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

namespace pty_e2e {

using Clock = std::chrono::steady_clock;

inline constexpr const char* COM_HELP = "Input => 1,2,3,4  [ ENTER:OK  ESC:QUIT ]";
inline constexpr const char* SURE = "Are your sure !!";
// The help of the parameter screen's other fields, in their order.
inline constexpr const char* IRQ_HELP = "Input => 3,4,5,7,8,9,10,11,12";
inline constexpr const char* TYPE_HELP = "Input => 1...4 (1:TI";
inline constexpr const char* FILE_HELP = "Input => Upgrade file name";
inline constexpr const char* INIT_HELP = "Input => Initialize file name";
inline constexpr const char* SUCCESS = "UPGRADE SUCCESSFUL!!";
inline constexpr const char* FAILURE = "UPGRADE ERROR !!";
// A transfer that stopped on an answer without OK waits for a key, and the
// outcome then is FAILURE: a wait for success ends on either at once.
inline constexpr const char* STOPPED = "Stop!! Press any key";

inline std::string build_dir() {
    const char* dir = std::getenv("FW_BUILD_DIR");
    return dir ? dir : FW_BUILD_DIR;
}

using shell::run;
using shell::shq;
using shell::slurp;

inline double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The pty's line settings as stty saves them.
inline std::string tty_settings(const std::string& path) {
    return run("stty -g -F " + shq(path) + " 2>&1");
}

// Whether a program could take the tty's lock now.
inline bool lock_free(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// A process that has ended (gone, or a zombie nobody reaps).
inline bool ended(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren + 2, 1, "Z") == 0;
}

struct OverPty : ::testing::Test {
    std::string socket, dir, pty;
    pid_t card = -1;
    int card_status = -1; // modemsim's wait status once it has ended

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        socket = "fwpty" + std::to_string(getpid()) + "_" + info->name();
        for (char& c : socket)
            if (c == '/') c = '_';
        char tmpl[] = "/tmp/fw_pty_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        run(tmux("kill-server") + " 2>/dev/null");
        // A program the hang-up did not end is ended here.
        for (const char* w : {"a", "b"}) {
            const pid_t pid = program_pid(w);
            if (pid <= 1) continue;
            for (int i = 0; i < 100 && !ended(pid); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!ended(pid)) ::kill(pid, SIGKILL);
        }
        stop_card();
        // A failed test leaves its files (the line's log, the card's and the
        // program's errors) for a look at what happened.
        if (HasFailure())
            std::printf("[ kept %s ]\n", dir.c_str());
        else
            run("rm -rf " + shq(dir));
    }

    std::string tmux(const std::string& args) const {
        return "tmux -L " + socket + " -f /dev/null " + args;
    }

    // modemsim with args; its pty path is its first line of output. It
    // dies with the test process, should the test die first.
    void start_card(const std::string& args) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        card = fork();
        ASSERT_GE(card, 0);
        if (card == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            wall_priority::raise();
            dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const std::string cmd = "exec " + shq(build_dir() + "/modemsim") + " " + args +
                                    " --log=" + shq(dir + "/line") + " 2>" + shq(dir + "/card.err");
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(out[1]);
        pollfd p{out[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 5000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n')
            pty.push_back(c);
        ::close(out[0]);
        ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << "modemsim gave no pty: " << pty;
        shell::use_tests_lock_dir();
        shell::clear_lock_left_for(pty);
    }
    void stop_card() {
        if (card <= 0) return;
        ::kill(card, SIGTERM);
        if (!reap_card(2.0)) {
            ::kill(card, SIGKILL);
            waitpid(card, &card_status, 0);
            card = -1;
        }
    }
    // Waits up to timeout_s for modemsim to end by itself; true when it did.
    bool reap_card(double timeout_s) {
        const auto t0 = Clock::now();
        while (card > 0 && seconds_since(t0) < timeout_s) {
            if (waitpid(card, &card_status, WNOHANG) == card) {
                card = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return card <= 0;
    }

    // fwupgrade --device=<pty> args in tmux window w (a new server for the
    // first), from the source tree so that samples/ is at hand. Its pid,
    // standard error, exit status and the terminal's settings after it go
    // to files named for the window.
    void start_program(const std::string& w, const std::string& args) {
        const std::string program = "echo $$ >" + shq(dir + "/pid." + w) + "; cd " +
                                    shq(FW_SOURCE_DIR) + " && exec env LANG=C.UTF-8 " +
                                    shq(build_dir() + "/fwupgrade") + " --device=" + shq(pty) +
                                    " " + args;
        const std::string cmd = "sh -c " + shq(program) + " 2>" + shq(dir + "/err." + w) +
                                "; rc=$?; stty -a >" + shq(dir + "/stty." + w) + "; echo $rc >" +
                                shq(dir + "/rc." + w) + "; sleep 600";
        if (w == "a")
            run(tmux("new-session -d -x 80 -y 25 -n a " + shq(cmd)));
        else
            run(tmux("new-window -d -n " + w + " " + shq(cmd)));
        // The shell execs the program under the pid it wrote.
        for (int i = 0; i < 250 && program_pid(w) <= 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (program_pid(w) > 1) wall_priority::raise(program_pid(w));
    }
    pid_t program_pid(const std::string& w) const {
        return std::atoi(slurp(dir + "/pid." + w).c_str());
    }
    std::string pane(const std::string& w) const { return run(tmux("capture-pane -p -t :" + w)); }
    // Waits until the pane shows text; false after timeout_s, or as soon as
    // it shows unless (when given).
    bool shows(const std::string& w, const std::string& text, double timeout_s,
               const char* unless = nullptr) const {
        return unless ? shows(w, text, timeout_s, {unless}) : shows(w, text, timeout_s, {});
    }
    // The same with several texts that end the wait: outcomes after which
    // text can no longer come.
    bool shows(const std::string& w, const std::string& text, double timeout_s,
               std::initializer_list<const char*> unless, int poll_ms = 100) const {
        const auto t0 = Clock::now();
        while (seconds_since(t0) < timeout_s) {
            const std::string p = pane(w);
            if (p.find(text) != std::string::npos) return true;
            for (const char* u : unless)
                if (p.find(u) != std::string::npos) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
        }
        return false;
    }
    // The program's exit status, -1 if it has not ended within timeout_s.
    int status(const std::string& w, double timeout_s) const {
        const auto t0 = Clock::now();
        while (seconds_since(t0) < timeout_s) {
            const std::string rc = slurp(dir + "/rc." + w);
            if (!rc.empty()) return std::atoi(rc.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    void key(const std::string& w, const std::string& k) const {
        run(tmux("send-keys -t :" + w + " " + k));
    }
    // Enter through the five fields, then YES to "Are your sure !!".
    // Each Enter goes once the next field's help (or the question) is up,
    // as an operator waits to see the field: 20 ms looks where a fixed
    // 150 ms went by after each key.
    void confirm_screen(const std::string& w) {
        ASSERT_TRUE(shows(w, COM_HELP, 10)) << pane(w);
        for (const char* next : {IRQ_HELP, TYPE_HELP, FILE_HELP, INIT_HELP, SURE}) {
            key(w, "Enter");
            ASSERT_TRUE(shows(w, next, 10, {}, 20)) << pane(w);
        }
        key(w, "Enter");
    }
    // The program has ended and left the terminal as a shell needs it:
    // out of screen mode, line editing and echo back on.
    void expect_terminal_restored(const std::string& w) {
        const std::string stty = slurp(dir + "/stty." + w);
        EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
        EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
        EXPECT_EQ(run(tmux("display-message -p -t :" + w + " '#{alternate_on}'")), "0\n");
        EXPECT_EQ(pane(w).find("╔"), std::string::npos) << pane(w);
    }
};

} // namespace pty_e2e
