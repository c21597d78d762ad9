// What guards the card, tried on the built program as a user starts it:
// closed standard descriptors never become the modem's tty, a name that is
// no tty is said to be one, a file the check refuses is sent only when the
// operator says so.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/modemsim_card.h"
#include "tests/support/shell.h"

namespace {

using Clock = std::chrono::steady_clock;
using shell::run;
using shell::run_status;
using shell::shq;
using shell::slurp;

std::string build_dir() {
    const char* dir = std::getenv("FW_BUILD_DIR");
    return dir ? dir : FW_BUILD_DIR;
}

std::string program() {
    return shq(build_dir() + "/fwupgrade");
}

struct Guard : ::testing::Test {
    std::string dir;
    shell::ModemsimCard card;
    void SetUp() override {
        char tmpl[] = "/tmp/fw_guard_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        card.stop();
        run("rm -rf " + shq(dir));
    }
    // The program in a session of its own without a terminal, as a script
    // starts it, with the redirections given; its exit status.
    int batch(const std::string& args, const std::string& redirect, std::string* out = nullptr) {
        std::string o;
        const std::string cmd = "cd " + shq(FW_SOURCE_DIR) + " && setsid sh -c " +
                                shq("exec " + program() + " --batch " + args + " " + redirect);
        const int st = run_status(cmd, &o);
        if (out) *out = o;
        return st;
    }
    std::string file(const std::string& name) const { return slurp(dir + "/" + name); }
    std::string probe() const {
        return run(program() + " --probe --json --device=" + shq(card.pty()) + " </dev/null 2>&1");
    }
};

// A program started with stdout or stderr closed opened the tty as that
// descriptor, and wrote its events and progress to the card: a TYPE 1 card
// took them as firmware lines. Now the tty gets a descriptor of its own,
// the trace holds only the trace, and the card runs the new firmware. One
// upgrade (some 17 s of wall) for each descriptor closed, side by side.
struct ClosedFd {
    const char* name;
    const char* redirect;
};

std::ostream& operator<<(std::ostream& o, const ClosedFd& c) {
    return o << c.redirect;
}

struct GuardClosed : Guard, ::testing::WithParamInterface<ClosedFd> {};

TEST_P(GuardClosed, ClosedStandardDescriptorsNeverReachTheCard) {
    const char* closed = GetParam().redirect;
    ASSERT_TRUE(card.start(build_dir(), "--family=1"));
    const std::string trace = dir + "/up.trace";
    const int st = batch("--json --trace=" + shq(trace) + " --device=" + shq(card.pty()) +
                             " TYPE=1 FILE=samples/TI_FW.HEX",
                         std::string("</dev/null ") + closed);
    EXPECT_EQ(st, 0) << closed;
    const std::string t = file("up.trace");
    EXPECT_EQ(t.rfind("# fwupgrade trace", 0), 0u) << closed;
    EXPECT_EQ(t.find("{\"v\":1"), std::string::npos) << closed;
    EXPECT_EQ(t.find("7b 22 76 22"), std::string::npos) << closed << ": JSON on the line";
    EXPECT_NE(probe().find("V2.10"), std::string::npos) << closed;
}

INSTANTIATE_TEST_SUITE_P(EachClosed, GuardClosed,
                         ::testing::Values(ClosedFd{"Stdout", ">&-"}, ClosedFd{"Stderr", "2>&-"},
                                           ClosedFd{"Both", ">&- 2>&-"}),
                         [](const auto& i) { return std::string(i.param.name); });

// stdin on /dev/null made --device=/dev/null "the terminal this program
// runs in"; it is no tty at all.
TEST_F(Guard, DevNullIsNoTty) {
    std::string out;
    const int st =
        batch("--device=/dev/null TYPE=2 FILE=samples/RCFW.S37", "</dev/null 2>&1", &out);
    EXPECT_EQ(st, 3) << out;
    EXPECT_NE(out.find("/dev/null is not a tty"), std::string::npos) << out;
    EXPECT_EQ(out.find("terminal this program runs in"), std::string::npos) << out;
}

// A file the check refuses: exit 6 with its name and line, nothing opened;
// with --no-file-check it is sent, with a warning and the start event
// saying so.
TEST_F(Guard, RefusedFileIsSentOnlyWithNoFileCheck) {
    const std::string noend = dir + "/NOEND.HEX";
    run("sed '$d' " + shq(std::string(FW_SOURCE_DIR) + "/samples/TI_FW.HEX") + " > " + shq(noend));
    const std::string args = "--sim --sim-speed=1000 --json TYPE=1 FILE=" + shq(noend);
    std::string out;
    EXPECT_EQ(batch(args, "</dev/null 2>" + shq(dir + "/err"), &out), 6);
    EXPECT_NE(file("err").find(noend + ":"), std::string::npos) << file("err");
    EXPECT_NE(out.find("\"exit\":6"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"event\":\"open\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"file_check\":true"), std::string::npos) << out;

    batch("--no-file-check " + args, "</dev/null 2>" + shq(dir + "/err"), &out);
    EXPECT_NE(out.find("\"file_check\":false"), std::string::npos) << out;
    EXPECT_NE(file("err").find("Warning: Upgrade file records sent unchecked"), std::string::npos)
        << file("err");
    EXPECT_NE(out.find("\"event\":\"open\""), std::string::npos) << out;
}

// FILE= of 180 characters was cut to 179, and the file of that name beside
// it was flashed with exit 0: now the name is refused whole, exit 2.
TEST_F(Guard, ALongFileNameIsRefusedNotCutToAnotherFile) {
    std::string cut = dir + "/";
    cut += std::string(179 - cut.size() - 4, 'a') + ".S37";
    ASSERT_EQ(cut.size(), 179u);
    run("cp " + shq(std::string(FW_SOURCE_DIR) + "/samples/RCFW.S37") + " " + shq(cut));
    run("cp " + shq(cut) + " " + shq(cut + "X"));
    std::string out;
    EXPECT_EQ(batch("--sim --sim-speed=1000 --json TYPE=2 FILE=" + shq(cut + "X"),
                    "</dev/null 2>&1", &out),
              2)
        << out;
    EXPECT_NE(out.find("FILE=: a file name of more than 179 characters is refused"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("\"event\":\"open\""), std::string::npos) << out;
    // The name that fits is taken whole.
    EXPECT_EQ(batch("--sim --sim-speed=1000 TYPE=2 FILE=" + shq(cut), "</dev/null >/dev/null 2>&1"),
              0);
}

// A UTF-8 file name: the start event carries it as the file system has it
// (the screen's code page turned back), with the file's real size.
TEST_F(Guard, AUtf8FileNameIsReportedAsTheFileSystemHasIt) {
    const std::string name = dir + "/\u041f\u0440\u043e\u0448\u0438\u0432\u043a\u0430_\u00fc.S37";
    run("cp " + shq(std::string(FW_SOURCE_DIR) + "/samples/RCFW.S37") + " " + shq(name));
    std::string out;
    EXPECT_EQ(batch("--sim --sim-speed=1000 --json TYPE=2 FILE=" + shq(name),
                    "</dev/null 2>/dev/null", &out),
              0);
    EXPECT_NE(out.find("\"path\":\"" + dir +
                       "/\\u041f\\u0440\\u043e\\u0448\\u0438\\u0432\\u043a\\u0430_\\u00fc.S37\","
                       "\"size\":21552}"),
              std::string::npos)
        << out.substr(0, 400);
}

// A report that cannot be written never stops the flash, and is never
// silent: an upgrade with its events or its operator's lines cut short
// ends with 9, said on the channel that still works.
TEST_F(Guard, ReportsThatCannotBeWrittenAreSaidAndEndWithNine) {
    const std::string args = "--sim --sim-speed=1000 TYPE=2 FILE=samples/RCFW.S37";
    const struct {
        const char* name;
        std::string args, redirect, said_in, says;
    } cases[] = {
        {"json file", "--json=/dev/full " + args, "</dev/null 2>" + shq(dir + "/said"), "said",
         "upgraded, but the JSON file could not be written whole"},
        {"stdout", "--json " + args, "</dev/null >/dev/full 2>" + shq(dir + "/said"), "said",
         "upgraded, but stdout could not be written whole"},
        {"stderr", "--json " + args, "</dev/null >" + shq(dir + "/said") + " 2>/dev/full", "said",
         "stderr could not be written"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(batch(c.args, c.redirect), 9) << c.name << ": " << file(c.said_in);
        EXPECT_NE(file(c.said_in).find(c.says), std::string::npos)
            << c.name << ": " << file(c.said_in);
    }
    // The same run with every report written: 0.
    EXPECT_EQ(batch("--json " + args, "</dev/null >/dev/null 2>&1"), 0);
}

// A signal in the middle of the transfer: 143, and the outcome says the
// card may be left without firmware, with the phase it came in.
TEST_F(Guard, SigtermDuringTheTransferSaysTheCardMayBeLeftWithoutFirmware) {
    const std::string events = dir + "/events", err = dir + "/err";
    const std::string cmd = "cd " + shq(FW_SOURCE_DIR) + " && exec " + program() +
                            " --sim --batch --json TYPE=2 FILE=samples/RCFW.S37 </dev/null >" +
                            shq(events) + " 2>" + shq(err);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto t0 = Clock::now();
    while (file("events").find("\"progress\",\"port\":\"sim\",\"role\":\"firmware\"") ==
               std::string::npos &&
           Clock::now() - t0 < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 143);
    const std::string json = file("events");
    EXPECT_NE(json.find("\"result\":\"interrupted\",\"reason\":\"the card may be left without "
                        "firmware: run the upgrade again\",\"exit\":143,\"verified\":false,"
                        "\"phase\":\"firmware transfer\""),
              std::string::npos)
        << json.substr(json.size() > 800 ? json.size() - 800 : 0);
    EXPECT_NE(file("err").find("interrupted (exit 143) in the firmware transfer: the card may be "
                               "left without firmware"),
              std::string::npos)
        << file("err");
}

} // namespace
