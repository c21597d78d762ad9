// One program at a time on a port, with the built program against a
// modemsim card on a pty: real lock files in a lock folder of the test's
// own (FWUPGRADE_LOCK_DIR), real second processes (one with a live lock
// file, a cat reading the pty). A live lock or a reader refuses the port
// with exit 3 and the card hears nothing; a stale lock is taken over, said,
// and the upgrade runs; the program's own lock file names it while it runs
// and is gone after its exit and after SIGTERM; --list-ports names the
// holders.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/modemsim_card.h"
#include "tests/support/shell.h"

namespace {

using Clock = std::chrono::steady_clock;
using shell::run;
using shell::shq;
using shell::slurp;

std::string build_dir() {
    const char* dir = std::getenv("FW_BUILD_DIR");
    return dir ? dir : FW_BUILD_DIR;
}

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string pid_text(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A process started with sh -c, ended (by its pid) with the test.
struct Started {
    pid_t pid = -1;
    explicit Started(const std::string& cmd) {
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Started() { stop(); }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// A process named name that runs until killed, holding nothing.
pid_t named_sleeper(const char* name) {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, name);
        for (;;)
            pause();
    }
    return pid;
}

struct PortLockE2e : ::testing::Test {
    std::string dir, locks, pty, lock;
    shell::ModemsimCard card;
    pid_t program = -1;
    pid_t other = -1;

    void SetUp() override {
        char tmpl[] = "/tmp/fw_port_lock_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        locks = dir + "/locks";
        ASSERT_EQ(mkdir(locks.c_str(), 0755), 0);
        ASSERT_TRUE(card.start(build_dir(), "--family=1 --log=" + shq(dir + "/card.log")))
            << "modemsim gave no pty: " << card.pty();
        pty = card.pty();
        lock = locks + "/LCK..pts_" + pty.substr(9);
    }
    void TearDown() override {
        for (pid_t* p : {&program, &other})
            if (*p > 0) {
                ::kill(*p, SIGKILL);
                waitpid(*p, nullptr, 0);
                *p = -1;
            }
        card.stop();
        if (!HasFailure()) run("rm -rf " + shq(dir));
    }

    std::string command(const std::string& args) const {
        return "cd " + shq(FW_SOURCE_DIR) + " && FWUPGRADE_LOCK_DIR=" + shq(locks) + " exec " +
               shq(build_dir() + "/fwupgrade") + " " + args;
    }
    // fwupgrade --batch --json --device=<pty> args, unattended: stdin
    // /dev/null, events and errors into files of the run.
    void start_upgrade(const std::string& name, const std::string& args) {
        program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const std::string cmd = command("--batch --json --device=" + shq(pty) + " " + args) +
                                    " </dev/null >" + shq(dir + "/" + name + ".json") + " 2>" +
                                    shq(dir + "/" + name + ".err");
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Its exit status; -1 when it did not end within timeout_s.
    int wait_program(double timeout_s) {
        const auto t0 = Clock::now();
        while (since(t0) < timeout_s) {
            int st = 0;
            if (waitpid(program, &st, WNOHANG) == program) {
                program = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    std::string file(const std::string& name) const { return slurp(dir + "/" + name); }
    // Whether no byte went either way on the line: the card's log holds
    // notes only.
    bool card_heard_nothing() const {
        std::istringstream log(file("card.log"));
        for (std::string line; std::getline(log, line);) {
            const size_t sp = line.find(' ');
            if (line[0] == '+' && sp != std::string::npos && sp + 1 < line.size() &&
                (line[sp + 1] == '>' || line[sp + 1] == '<'))
                return false;
        }
        return true;
    }
    // A process that is not this one holding a live lock file of the pty.
    void lock_by(const char* name) {
        other = named_sleeper(name);
        ASSERT_GT(other, 0);
        std::FILE* f = std::fopen(lock.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(pid_text(other).c_str(), f);
        std::fclose(f);
    }
};

TEST_F(PortLockE2e, ALiveLockRefusesThePortWithExit3AndTheCardHearsNothing) {
    lock_by("minicom");
    start_upgrade("up", "TYPE=1 FILE=samples/TI_FW.HEX");
    EXPECT_EQ(wait_program(60), 3) << file("up.err");
    const std::string why = pty + " is in use by PID " + std::to_string(other) + " (minicom)";
    EXPECT_NE(file("up.err").find("fwupgrade: " + why + "\n"), std::string::npos) << file("up.err");
    EXPECT_NE(file("up.json").find("\"text\":\"" + why + "\""), std::string::npos)
        << file("up.json");
    EXPECT_NE(file("up.json").find("\"reason\":\"the port cannot be opened"), std::string::npos)
        << file("up.json");
    EXPECT_EQ(slurp(lock), pid_text(other)) << "the holder's lock file is left as it was";
    EXPECT_TRUE(card_heard_nothing()) << file("card.log");
}

TEST_F(PortLockE2e, AStaleLockIsTakenOverSaidOnceAndTheUpgradeRuns) {
    const pid_t gone = named_sleeper("gone");
    ::kill(gone, SIGKILL);
    waitpid(gone, nullptr, 0);
    std::FILE* f = std::fopen(lock.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(pid_text(gone).c_str(), f);
    std::fclose(f);
    start_upgrade("up", "TYPE=1 FILE=samples/TI_FW.HEX");
    ASSERT_EQ(wait_program(240), 0) << file("up.err");
    const std::string err = file("up.err");
    const std::string line = pty.substr(5) + ": took over the stale lock file " + lock + " (PID " +
                             std::to_string(gone) + " is not running)\n";
    const size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "said once: " << err;
    EXPECT_NE(err.find(pty.substr(5) + ": success (exit 0)"), std::string::npos) << err;
    EXPECT_FALSE(card_heard_nothing()) << "the card was upgraded";
    EXPECT_FALSE(exists(lock)) << "the lock file goes with the program";
    EXPECT_TRUE(run("ls -A " + shq(locks)).empty()) << run("ls -A " + shq(locks));
}

// A stale lock taken over is told, but it is no reason for a pass that
// fails: a silent card's outcome says what went wrong.
TEST_F(PortLockE2e, AStaleLockTakenOverIsNoReasonForAFailedPass) {
    card.stop();
    ASSERT_TRUE(card.start(build_dir(), "--family=1 --fault=silent")) << card.pty();
    pty = card.pty();
    lock = locks + "/LCK..pts_" + pty.substr(9);
    std::FILE* f = std::fopen(lock.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("junk\n", f);
    std::fclose(f);
    start_upgrade("up", "TYPE=1 FILE=samples/TI_FW.HEX");
    EXPECT_EQ(wait_program(120), 4) << file("up.err");
    EXPECT_NE(file("up.err").find(pty.substr(5) + ": took over the stale lock file " + lock +
                                  " (it names no process)\n"),
              std::string::npos)
        << file("up.err");
    const std::string json = file("up.json");
    const size_t outcome = json.find("\"event\":\"outcome\"");
    ASSERT_NE(outcome, std::string::npos) << json;
    EXPECT_EQ(json.find("took over", outcome), std::string::npos) << json.substr(outcome);
    EXPECT_FALSE(exists(lock));
}

// While it runs the lock file names the program, ten characters and a
// newline; it is gone after a SIGTERM as after a normal end.
TEST_F(PortLockE2e, TheProgramsOwnLockNamesItWhileItRunsAndGoesWithSigterm) {
    start_upgrade("up", "TYPE=1 FILE=samples/TI_FW.HEX");
    const auto t0 = Clock::now();
    while (since(t0) < 120 && file("up.json").find("\"event\":\"progress\"") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(file("up.json").find("\"event\":\"progress\""), std::string::npos) << file("up.err");
    EXPECT_EQ(slurp(lock), pid_text(program));
    EXPECT_EQ(slurp(lock).size(), 11u);
    // A second instance on the port is told which one has it.
    std::string out;
    EXPECT_EQ(shell::run_status(
                  command("--batch --device=" + shq(pty) + " TYPE=1 FILE=samples/TI_FW.HEX") +
                      " </dev/null 2>" + shq(dir + "/second.err"),
                  &out),
              3);
    EXPECT_NE(file("second.err")
                  .find("fwupgrade: " + pty + " is in use by PID " + std::to_string(program) +
                        " (fwupgrade)\n"),
              std::string::npos)
        << file("second.err");
    EXPECT_EQ(slurp(lock), pid_text(program));
    ::kill(program, SIGTERM);
    EXPECT_EQ(wait_program(60), 143) << file("up.err");
    EXPECT_FALSE(exists(lock));
    EXPECT_TRUE(run("ls -A " + shq(locks)).empty()) << run("ls -A " + shq(locks));
}

// A plain reader of the pty, with no lock file: exit 3 naming it, and the
// card hears nothing.
TEST_F(PortLockE2e, AReaderHoldingThePtyRefusesThePortWithExit3) {
    Started reader("exec cat " + shq(pty) + " >/dev/null");
    ASSERT_GT(reader.pid, 0);
    const auto t0 = Clock::now();
    while (since(t0) < 5 && slurp("/proc/" + std::to_string(reader.pid) + "/comm") != "cat\n")
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // cat has opened it
    start_upgrade("up", "TYPE=1 FILE=samples/TI_FW.HEX");
    EXPECT_EQ(wait_program(60), 3) << file("up.err");
    const std::string why = pty + " is in use by PID " + std::to_string(reader.pid) + " (cat)";
    EXPECT_NE(file("up.err").find("fwupgrade: " + why + "\n"), std::string::npos) << file("up.err");
    EXPECT_TRUE(card_heard_nothing()) << file("card.log");
    EXPECT_FALSE(exists(lock));
}

// --list-ports tells the same holders; a free pty is free.
TEST_F(PortLockE2e, ListPortsNamesTheReaderAndTheLockHolder) {
    auto listing = [&](const std::string& form) {
        return run(command("--list-ports " + form + "--device=" + shq(pty)) + " 2>&1");
    };
    EXPECT_EQ(listing(""), pty + " free\n");
    {
        Started reader("exec cat " + shq(pty) + " >/dev/null");
        const auto t0 = Clock::now();
        while (since(t0) < 5 && listing("") == pty + " free\n")
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string who = "opened by pid " + std::to_string(reader.pid) + " (cat)";
        EXPECT_EQ(listing(""), pty + " in-use=\"" + who + "\"\n");
        EXPECT_NE(listing("--json ").find("\"in_use\":true,\"held_by\":\"" + who + "\""),
                  std::string::npos)
            << listing("--json ");
    }
    lock_by("picocom");
    const std::string who = "lock file " + lock + " of pid " + std::to_string(other) + " (picocom)";
    EXPECT_NE(listing("--json ").find("\"in_use\":true,\"held_by\":\"" + who + "\""),
              std::string::npos)
        << listing("--json ");
}

// --probe opens the port as the upgrade does: a stale lock is taken over,
// said, and gone after.
TEST_F(PortLockE2e, TheProbeTakesOverAStaleLockAndLeavesNone) {
    std::FILE* f = std::fopen(lock.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("junk\n", f);
    std::fclose(f);
    const std::string out = run(command("--probe --device=" + shq(pty)) + " 2>&1");
    EXPECT_NE(
        out.find("fwupgrade: took over the stale lock file " + lock + " (it names no process)\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find(" free probe=answered"), std::string::npos) << out;
    EXPECT_FALSE(exists(lock));
}

} // namespace
