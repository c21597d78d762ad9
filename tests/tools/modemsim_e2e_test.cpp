// The built program over a real pty against a card that modemsim serves,
// in a real terminal: tmux runs fwupgrade --device=<pty> in an 80 x 25 pane,
// the test types through the parameter screen and reads the pane. Then the
// host under fault: the card's pty vanishing mid-upload, the ending
// signals, the terminal closed, a second instance on the same tty.
//
// Every test has its own tmux server (-L), and kills it and modemsim at the
// end whatever happened.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/shell.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* COM_HELP = "Input => 1,2,3,4  [ ENTER:OK  ESC:QUIT ]";
constexpr const char* SURE = "Are your sure !!";
constexpr const char* SUCCESS = "UPGRADE SUCCESSFUL!!";
constexpr const char* FAILURE = "UPGRADE ERROR !!";

std::string build_dir() {
    const char* dir = std::getenv("FW_BUILD_DIR");
    return dir ? dir : FW_BUILD_DIR;
}

using shell::run;
using shell::shq;
using shell::slurp;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The pty's line settings as stty saves them.
std::string tty_settings(const std::string& path) {
    return run("stty -g -F " + shq(path) + " 2>&1");
}

// Whether a program could take the tty's lock now.
bool lock_free(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// A process that has ended (gone, or a zombie nobody reaps).
bool ended(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren + 2, 1, "Z") == 0;
}

struct OverPty : ::testing::Test {
    std::string socket, dir, pty;
    pid_t card = -1;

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
            dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const std::string cmd = "exec " + shq(build_dir() + "/modemsim") + " " + args +
                                    " --log=" + shq(dir + "/line");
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
    }
    void stop_card() {
        if (card <= 0) return;
        ::kill(card, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(card, nullptr, WNOHANG) == card) {
                card = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(card, SIGKILL);
        waitpid(card, nullptr, 0);
        card = -1;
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
    }
    pid_t program_pid(const std::string& w) const {
        return std::atoi(slurp(dir + "/pid." + w).c_str());
    }
    std::string pane(const std::string& w) const { return run(tmux("capture-pane -p -t :" + w)); }
    // Waits until the pane shows text; false after timeout_s, or as soon as
    // it shows unless (when given).
    bool shows(const std::string& w, const std::string& text, double timeout_s,
               const char* unless = nullptr) const {
        const auto t0 = Clock::now();
        while (seconds_since(t0) < timeout_s) {
            const std::string p = pane(w);
            if (p.find(text) != std::string::npos) return true;
            if (unless && p.find(unless) != std::string::npos) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
    void confirm_screen(const std::string& w) {
        ASSERT_TRUE(shows(w, COM_HELP, 10)) << pane(w);
        for (int i = 0; i < 5; ++i) {
            key(w, "Enter");
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        ASSERT_TRUE(shows(w, SURE, 10)) << pane(w);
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

struct Family {
    int type;
    const char* args;
};

std::ostream& operator<<(std::ostream& o, const Family& f) {
    return o << "TYPE " << f.type;
}

struct OverPtyUpgrade : OverPty, ::testing::WithParamInterface<Family> {};

TEST_P(OverPtyUpgrade, SucceedsOverThePtyAndNoEndsTheProgram) {
    const Family f = GetParam();
    start_card("--family=" + std::to_string(f.type));
    start_program("a", f.args);
    confirm_screen("a");
    const auto t0 = Clock::now();
    ASSERT_TRUE(shows("a", SUCCESS, 120, FAILURE)) << pane("a") << slurp(dir + "/line");
    std::printf("[ TYPE %d over a pty: upgrade %.1f s from YES to the outcome ]\n", f.type,
                seconds_since(t0));
    // The card now identifies itself by the sample files' version (TYPE 4
    // reads no new identification).
    if (f.type != 4) {
        EXPECT_NE(pane("a").find("│ V2.10"), std::string::npos) << pane("a");
    }
    key("a", "Enter"); // NO, the first button
    EXPECT_EQ(status("a", 10), 0);
    EXPECT_EQ(slurp(dir + "/err.a"), "");
    expect_terminal_restored("a");
}

INSTANTIATE_TEST_SUITE_P(EachFamily, OverPtyUpgrade,
                         ::testing::Values(Family{1, "TYPE=1 FILE=samples/TI_FW.HEX"},
                                           Family{2, "TYPE=2 FILE=samples/RCFW.S37"},
                                           Family{3, "TYPE=3 FILE=samples/ISDNFW.ABS"},
                                           Family{4, "TYPE=4 FILE=samples/LTFW.HEX "
                                                     "IFILE=samples/FLASHLDR.HEX"}),
                         [](const auto& i) { return "Type" + std::to_string(i.param.type); });

TEST_F(OverPty, ASilentModemGivesUpgradeError) {
    start_card("--family=2 --fault=silent");
    start_program("a", "TYPE=2 FILE=samples/RCFW.S37");
    confirm_screen("a");
    ASSERT_TRUE(shows("a", FAILURE, 90, SUCCESS)) << pane("a");
    key("a", "Enter");
    EXPECT_EQ(status("a", 10), 0);
    expect_terminal_restored("a");
}

// A streamed upload under way (the status line counts the lines sent).
void start_upload(OverPty& r) {
    r.start_card("--family=1");
    r.start_program("a", "TYPE=1 FILE=samples/TI_FW.HEX");
    r.confirm_screen("a");
    ASSERT_TRUE(r.shows("a", "Send line = ", 30, FAILURE)) << r.pane("a");
}

// The card's end of the pty closes (modemsim ends) while the firmware goes
// out: the pass ends in the error box, not in a hang, and the reason
// outlives the screen on standard error.
TEST_F(OverPty, TheTtyVanishingMidUploadGivesUpgradeError) {
    ASSERT_NO_FATAL_FAILURE(start_upload(*this));
    const std::string gone = pty;
    stop_card();
    const auto t0 = Clock::now();
    EXPECT_TRUE(shows("a", gone + " hung up", 5)) << "told on the status line at once";
    // About 45 s in a release build; the counted polls of the waits that
    // fail take longer in a sanitizer build, so the bound is generous.
    ASSERT_TRUE(shows("a", FAILURE, 240, SUCCESS)) << pane("a");
    std::printf("[ pty gone mid-upload: error box after %.1f s ]\n", seconds_since(t0));
    key("a", "Enter");
    EXPECT_EQ(status("a", 10), 0);
    EXPECT_EQ(slurp(dir + "/err.a"), "fwupgrade: " + gone + " hung up\n");
    expect_terminal_restored("a");
}

// An ending signal mid-upload: the program ends with 128 + the signal, and
// puts back the terminal, the tty's settings and the tty's lock. A first
// Ctrl-C (SIGINT) there only warns, and the transfer goes on; a second one
// within 5 s ends.
struct OverPtySignal : OverPty, ::testing::WithParamInterface<int> {};

TEST_P(OverPtySignal, MidUploadEndsWithTtyAndTerminalRestored) {
    const int sig = GetParam();
    start_card("--family=1");
    const std::string before = tty_settings(pty);
    start_program("a", "TYPE=1 FILE=samples/TI_FW.HEX");
    confirm_screen("a");
    ASSERT_TRUE(shows("a", "Send line = ", 30, FAILURE)) << pane("a");
    EXPECT_FALSE(lock_free(pty)) << "the program holds the tty";
    EXPECT_NE(tty_settings(pty), before) << "the program set its own line settings";
    if (sig == SIGINT) {
        ASSERT_EQ(::kill(program_pid("a"), sig), 0);
        EXPECT_TRUE(shows("a", "The modem is being written: ending now can leave it without", 10))
            << pane("a");
        // Still running: the progress goes on after the warning.
        const std::string progress = pane("a");
        const auto t0 = Clock::now();
        while (pane("a") == progress && seconds_since(t0) < 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_NE(pane("a"), progress);
        EXPECT_TRUE(slurp(dir + "/rc.a").empty()) << "the first Ctrl-C does not end";
    }
    ASSERT_EQ(::kill(program_pid("a"), sig), 0);
    EXPECT_EQ(status("a", 10), 128 + sig);
    expect_terminal_restored("a");
    EXPECT_EQ(tty_settings(pty), before);
    EXPECT_TRUE(lock_free(pty));
}

INSTANTIATE_TEST_SUITE_P(Ending, OverPtySignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1),
                         [](const auto& i) { return std::string(sigabbrev_np(i.param)); });

// The terminal itself goes away (its window is closed): the program still
// lets go of the tty as it found it.
TEST_F(OverPty, TheTerminalClosingMidUploadLetsGoOfTheTty) {
    start_card("--family=1");
    const std::string before = tty_settings(pty);
    start_program("a", "TYPE=1 FILE=samples/TI_FW.HEX");
    run(tmux("new-window -d -n b 'sleep 600'")); // keeps the server once window a is gone
    confirm_screen("a");
    ASSERT_TRUE(shows("a", "Send line = ", 30, FAILURE)) << pane("a");
    const pid_t pid = program_pid("a");
    run(tmux("kill-window -t :a"));
    for (int i = 0; i < 250 && !ended(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(ended(pid));
    EXPECT_EQ(tty_settings(pty), before);
    EXPECT_TRUE(lock_free(pty));
}

// While one program upgrades over the tty, a second one on the same tty is
// refused with a clear message, and the first one is not disturbed.
TEST_F(OverPty, ASecondInstanceOnTheSameTtyIsRefused) {
    ASSERT_NO_FATAL_FAILURE(start_upload(*this));
    start_program("b", "TYPE=1 FILE=samples/TI_FW.HEX");
    confirm_screen("b");
    ASSERT_TRUE(shows("b", FAILURE, 30)) << pane("b");
    key("b", "Enter");
    EXPECT_EQ(status("b", 10), 0);
    EXPECT_EQ(slurp(dir + "/err.b"), "fwupgrade: " + pty + " is in use by another program\n");
    ASSERT_TRUE(shows("a", SUCCESS, 60, FAILURE)) << pane("a");
    key("a", "Enter");
    EXPECT_EQ(status("a", 10), 0);
}

} // namespace
