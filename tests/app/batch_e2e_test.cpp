// The unattended form of the built program over a real pty against a card
// that modemsim serves: started as a script would start it, with stdin
// from /dev/null, no controlling terminal at all (setsid) and the events
// on stdout. Each family is upgraded (exit 0, the card at its new
// version); a card killed in the middle of the transfer gives exit 1 within
// a bound, with the trace holding every byte up to the kill.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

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

struct Unattended : ::testing::Test {
    std::string dir, pty;
    shell::ModemsimCard card;
    pid_t program = -1;

    void SetUp() override {
        char tmpl[] = "/tmp/fw_batch_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (program > 0) {
            ::kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
            program = -1;
        }
        card.stop();
        run("rm -rf " + shq(dir));
    }

    // modemsim for a family, on the pty it prints.
    void start_card(int family) {
        ASSERT_TRUE(card.start(build_dir(), "--family=" + std::to_string(family)))
            << "modemsim gave no pty: " << card.pty();
        pty = card.pty();
    }

    // fwupgrade --batch --json --device=<pty> args as a script starts it:
    // its own session without a terminal, stdin /dev/null, stdout and
    // stderr into files of the run.
    void start_program(const std::string& name, const std::string& args) {
        program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const std::string cmd =
                "cd " + shq(FW_SOURCE_DIR) + " && exec " + shq(build_dir() + "/fwupgrade") +
                " --batch --json --device=" + shq(pty) + " " + args + " </dev/null >" +
                shq(dir + "/" + name + ".json") + " 2>" + shq(dir + "/" + name + ".err");
            execlp("setsid", "setsid", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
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
};

struct Family {
    int type;
    const char* args;
};

std::ostream& operator<<(std::ostream& o, const Family& f) {
    return o << "TYPE " << f.type;
}

class UpgradeOverPty : public Unattended, public ::testing::WithParamInterface<Family> {};

TEST_P(UpgradeOverPty, EndsWithExit0AndTheCardAtItsNewVersion) {
    const Family& f = GetParam();
    start_card(f.type);
    start_program("up", "--trace=" + shq(dir + "/up.trace") + " " + f.args);
    // A real transfer at 115,200 bit/s takes well under a minute; the
    // bound leaves room for a loaded machine. On a failure the end of the
    // line shows where it went wrong.
    ASSERT_EQ(wait_program(240), 0) << file("up.err") << shell::tail(file("up.trace"), 60);
    const std::string json = file("up.json");
    EXPECT_NE(json.find("\"event\":\"outcome\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"result\":\"success\""), std::string::npos);
    EXPECT_NE(json.find("\"event\":\"end\""), std::string::npos);
    // No terminal: nothing drawn, the operator's lines only.
    const std::string err = file("up.err");
    EXPECT_EQ(err.find('\033'), std::string::npos);
    EXPECT_NE(err.find(pty.substr(5) + ": success (exit 0)"), std::string::npos) << err;

    // The card at its new version: the probe's identification reads it.
    const std::string probe = run(shq(build_dir() + "/fwupgrade") +
                                  " --probe --json --device=" + shq(pty) + " </dev/null 2>&1");
    EXPECT_NE(probe.find("\"probe\":\"answered\""), std::string::npos) << probe;
    EXPECT_NE(probe.find("V2.10"), std::string::npos) << probe;
}

INSTANTIATE_TEST_SUITE_P(
    EveryFamily, UpgradeOverPty,
    ::testing::Values(Family{1, "TYPE=1 FILE=samples/TI_FW.HEX"},
                      Family{2, "TYPE=2 FILE=samples/RCFW.S37 IFILE=samples/RCLDR.S37"},
                      Family{3, "TYPE=3 FILE=samples/ISDNFW.ABS IFILE=samples/ISDNINI.ABS"},
                      Family{4, "TYPE=4 FILE=samples/LTFW.HEX IFILE=samples/FLASHLDR.HEX"}),
    [](const auto& info) { return "Type" + std::to_string(info.param.type); });

// Another program holds the tty: exit 3, and the reason on stderr.
TEST_F(Unattended, ABusyPortIsExit3) {
    start_card(2);
    const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    start_program("busy", "TYPE=2 FILE=samples/RCFW.S37");
    EXPECT_EQ(wait_program(60), 3) << file("busy.err");
    ::close(fd);
    EXPECT_NE(file("busy.json").find("\"exit\":3"), std::string::npos) << file("busy.json");
    EXPECT_NE(file("busy.err").find("(exit 3)"), std::string::npos) << file("busy.err");
}

// A signal ends the run the clean way: 128 + N, and the event stream and
// the trace are ended.
TEST_F(Unattended, SigtermEndsWith143AndTheStreamsAreEnded) {
    start_card(2);
    start_program("term", "--trace=" + shq(dir + "/term.trace") + " TYPE=2 FILE=samples/RCFW.S37");
    const auto t0 = Clock::now();
    while (since(t0) < 120 && file("term.json").find("\"event\":\"progress\"") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(file("term.json").find("\"event\":\"progress\""), std::string::npos)
        << file("term.err");
    ::kill(program, SIGTERM);
    EXPECT_EQ(wait_program(60), 143) << file("term.err");
    const std::string json = file("term.json");
    EXPECT_NE(json.find("\"event\":\"end\",\"port\":\"" + pty.substr(5) + "\",\"exit\":143}"),
              std::string::npos)
        << json.substr(json.size() > 600 ? json.size() - 600 : 0);
    EXPECT_NE(file("term.trace").find("* note end exit 143"), std::string::npos);
}

// The bytes of a trace one way, in order.
std::string traced(const std::string& trace, char dir) {
    std::string out;
    size_t at = 0;
    while (at < trace.size()) {
        const size_t end = trace.find('\n', at);
        const std::string l = trace.substr(at, end - at);
        at = end == std::string::npos ? trace.size() : end + 1;
        const size_t sp = l.find(' ');
        if (l.empty() || l[0] != '+' || sp == std::string::npos || l[sp + 1] != dir) continue;
        const std::string hex = l.substr(sp + 3, l.find("  |") - sp - 3);
        for (size_t i = 0; i + 1 < hex.size(); i += 3)
            out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

TEST_F(Unattended, AKilledCardEndsWithExit1AndTheTraceHoldsEveryByte) {
    start_card(1);
    start_program("kill", "--trace=" + shq(dir + "/line.trace") + " TYPE=1 FILE=samples/TI_FW.HEX");
    // Kill the card once a good part of the firmware has been sent.
    const auto t0 = Clock::now();
    long sent = 0;
    while (since(t0) < 120 && sent < 6000) {
        const std::string json = file("kill.json");
        const size_t p = json.rfind("\"role\":\"firmware\",\"bytes\":");
        if (p != std::string::npos) sent = std::atol(json.c_str() + p + 26);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(sent, 6000) << file("kill.err");
    // What the progress counts is queued to the driver: up to its ring's
    // worth of it (512 bytes) reaches the tty only at the bridge's next
    // refills, 44 ms apart. The card is killed once that has come.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(card.pid(), SIGKILL);
    card.stop();
    const auto killed = Clock::now();
    EXPECT_EQ(wait_program(90), 1) << file("kill.err");
    EXPECT_LT(since(killed), 90);

    // Everything the tool sent is in the trace: the firmware's words as the
    // streamed protocol sends them, CR LF after each, at least as far as
    // the progress had counted, and the trace ends with the run's end.
    const std::string trace = file("line.trace");
    const std::string out = traced(trace, '>');
    const size_t start = out.find("AT{A}\r");
    ASSERT_NE(start, std::string::npos);
    std::string words;
    {
        const std::string fw = slurp(std::string(FW_SOURCE_DIR) + "/samples/TI_FW.HEX");
        size_t a = 0;
        while ((a = fw.find_first_not_of(" \r\n\t", a)) != std::string::npos) {
            const size_t e = fw.find_first_of(" \r\n\t", a);
            words += fw.substr(a, e - a) + "\r\n";
            a = e;
        }
    }
    const size_t hex = out.find(':', start);
    ASSERT_NE(hex, std::string::npos);
    const std::string stream = out.substr(hex);
    EXPECT_GE(stream.size(), static_cast<size_t>(sent));
    EXPECT_EQ(stream, words.substr(0, stream.size()).substr(0, stream.size()))
        << "the trace's bytes depart from the file";
    EXPECT_NE(trace.find("* note end exit 1"), std::string::npos)
        << trace.substr(trace.size() - 500);
    EXPECT_FALSE(traced(trace, '<').empty());
}

} // namespace
