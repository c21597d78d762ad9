// fwupgrade --batch with several ports against modemsim cards over ptys,
// with no terminal: four cards at once (one silent, one that refuses a
// line once), a child killed from outside while the others go on, and
// several simulated cards with --sim. Each run's results, summary, exit
// status, JSON events and traces are read back.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/modemsim_card.h"
#include "tests/support/shell.h"

namespace {

using namespace std::chrono_literals;
using shell::slurp;

std::string build_dir() {
    const char* dir = std::getenv("FW_BUILD_DIR");
    return dir ? dir : FW_BUILD_DIR;
}

struct SeveralPorts : ::testing::Test {
    std::string dir;
    std::vector<std::unique_ptr<shell::ModemsimCard>> cards;
    pid_t parent = -1;

    void SetUp() override {
        char tmpl[] = "/tmp/fw_several_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (parent > 0) {
            ::kill(parent, SIGKILL);
            waitpid(parent, nullptr, 0);
        }
        cards.clear();
        std::filesystem::remove_all(dir);
    }
    std::string card(const std::string& args) {
        cards.push_back(std::make_unique<shell::ModemsimCard>());
        EXPECT_TRUE(cards.back()->start(build_dir(), args)) << args;
        return cards.back()->pty();
    }
    // fwupgrade with args from the source tree, no terminal at all: its
    // own session, standard input from /dev/null, its output into files.
    void start(const std::string& args) {
        parent = fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            setsid();
            const std::string cmd = "cd " + shell::shq(FW_SOURCE_DIR) + " && exec " +
                                    shell::shq(build_dir() + "/fwupgrade") + " " + args +
                                    " </dev/null >" + shell::shq(dir + "/out") + " 2>" +
                                    shell::shq(dir + "/err");
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // The exit status, or -1 when it has not ended within timeout_s.
    int status(double timeout_s) {
        const auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(timeout_s)) {
            int st = 0;
            if (waitpid(parent, &st, WNOHANG) == parent) {
                parent = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }
    std::string err() const { return slurp(dir + "/err"); }
    // The summary row of a port: the line that begins with its name.
    std::string summary_row(const std::string& port) const {
        const std::string text = err();
        const size_t table = text.rfind("\nport ");
        if (table == std::string::npos) return "";
        const size_t at = text.find("\n" + port + " ", table);
        if (at == std::string::npos) return "";
        return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    }
};

std::string name_of(const std::string& pty) {
    return pty.substr(5); // "pts/N"
}

bool row_has(const std::string& row, const std::vector<std::string>& words) {
    size_t at = 0;
    for (const std::string& w : words) {
        at = row.find(w, at);
        if (at == std::string::npos) return false;
        at += w.size();
    }
    return true;
}

TEST_F(SeveralPorts, FourCardsAtOnceOneSilentOneRefusingALine) {
    const std::string a = card("--family=4"), b = card("--family=4 --fault=silent"),
                      c = card("--family=4 --fault=nok3=20"), d = card("--family=4");
    start("--batch --json=" + shell::shq(dir + "/events") +
          " --trace=" + shell::shq(dir + "/line") + " --device=" + a + "," + b + " --device=" + c +
          " --device=" + d + " TYPE=4 FILE=samples/LTFW.HEX IFILE=samples/FLASHLDR.HEX");
    // The silent card costs its attach; the others their upgrade.
    EXPECT_EQ(status(180), 4) << err();
    EXPECT_TRUE(row_has(summary_row(name_of(a)), {"V1.00", "success", "UPGRADE SUCCESSFUL!!"}))
        << err();
    EXPECT_TRUE(row_has(summary_row(name_of(b)), {"-", "error (4)"})) << err();
    EXPECT_TRUE(row_has(summary_row(name_of(c)), {"V1.00", "success"})) << err();
    EXPECT_TRUE(row_has(summary_row(name_of(d)), {"V1.00", "success"})) << err();
    EXPECT_NE(err().find("1 of 4 ports failed: exit status 4 from " + name_of(b) +
                         ", the first port that failed"),
              std::string::npos)
        << err();
    const std::string events = slurp(dir + "/events");
    EXPECT_NE(events.find("\"event\":\"resend\",\"port\":\"" + name_of(c) + "\""),
              std::string::npos);
    for (const std::string& p : {a, b, c, d}) {
        EXPECT_NE(events.find("\"event\":\"end\",\"port\":\"" + name_of(p) + "\""),
                  std::string::npos)
            << p;
        const std::string trace = slurp(dir + "/line.pts_" + name_of(p).substr(4));
        EXPECT_EQ(trace.rfind("# fwupgrade trace 1\n", 0), 0u) << p;
    }
}

TEST_F(SeveralPorts, AChildKilledFromOutsideIsReportedAndTheOthersFinish) {
    const std::string a = card("--family=1"), b = card("--family=1"), c = card("--family=1");
    start("--batch --json=" + shell::shq(dir + "/events") + " --device=" + a + "," + b + "," + c +
          " TYPE=1 FILE=samples/TI_FW.HEX");
    // Once b's child is writing its card, it is killed.
    const std::string step = "\"event\":\"step\",\"port\":\"" + name_of(b) + "\"";
    for (int i = 0; i < 600 && slurp(dir + "/events").find(step) == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(slurp(dir + "/events").find(step), std::string::npos) << err();
    pid_t victim = -1;
    const std::string kids =
        slurp("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    for (size_t at = 0; at < kids.size();) {
        const pid_t pid = std::atoi(kids.c_str() + at);
        std::string cmdline = slurp("/proc/" + std::to_string(pid) + "/cmdline");
        for (char& ch : cmdline)
            if (ch == '\0') ch = ' ';
        // The whole device name: /dev/pts/1 is also the start of /dev/pts/16.
        if ((cmdline + " ").find("--device=" + b + " ") != std::string::npos) victim = pid;
        at = kids.find(' ', at);
        at = at == std::string::npos ? kids.size() : at + 1;
    }
    ASSERT_GT(victim, 0) << kids;
    ::kill(victim, SIGKILL);
    EXPECT_EQ(status(120), 128 + SIGKILL) << err();
    EXPECT_TRUE(row_has(summary_row(name_of(a)), {"V1.00", "V2.10", "success"})) << err();
    EXPECT_TRUE(row_has(summary_row(name_of(b)), {"V1.00", "-", "ended by signal 9"})) << err();
    EXPECT_TRUE(row_has(summary_row(name_of(c)), {"V1.00", "V2.10", "success"})) << err();
}

TEST_F(SeveralPorts, SigintWhileWritingAsksOnceThenEveryPortEndsWithItsTtyAndLockBack) {
    const std::string a = card("--family=1"), b = card("--family=1");
    const std::string before_a = shell::run("stty -g -F " + shell::shq(a)),
                      before_b = shell::run("stty -g -F " + shell::shq(b));
    start("--batch --json=" + shell::shq(dir + "/events") + " --device=" + a + "," + b +
          " TYPE=1 FILE=samples/TI_FW.HEX");
    for (const std::string& p : {a, b}) {
        const std::string step = "\"event\":\"step\",\"port\":\"" + name_of(p) + "\"";
        for (int i = 0; i < 600 && slurp(dir + "/events").find(step) == std::string::npos; ++i)
            std::this_thread::sleep_for(50ms);
    }
    ::kill(parent, SIGINT);
    for (int i = 0; i < 200 && err().find("Ctrl-C again") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(err().find("fwupgrade: 2 of 2 ports are being written; Ctrl-C again stops every "
                         "port"),
              std::string::npos)
        << err();
    ::kill(parent, SIGINT);
    EXPECT_EQ(status(30), 130) << err();
    EXPECT_TRUE(row_has(summary_row(name_of(a)), {"V1.00", "-", "(130)"})) << err();
    EXPECT_TRUE(row_has(summary_row(name_of(b)), {"V1.00", "-", "(130)"})) << err();
    EXPECT_EQ(shell::run("stty -g -F " + shell::shq(a)), before_a);
    EXPECT_EQ(shell::run("stty -g -F " + shell::shq(b)), before_b);
    for (const std::string& p : {a, b}) {
        const int fd = ::open(p.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << p << ": its lock is still held";
        ::close(fd);
    }
}

TEST_F(SeveralPorts, AllProbedTakesEveryPortWhereAModemOfTheTypeAnswered) {
    const std::string a = card("--family=1"), b = card("--family=2"),
                      c = card("--family=1 --fault=silent"), d = card("--family=1");
    start("--batch --all-probed --device=" + a + "," + b + "," + c + "," + d +
          " TYPE=1 FILE=samples/TI_FW.HEX");
    EXPECT_EQ(status(120), 0) << err();
    // The probe's rows first, then the upgrades of the two TI cards only.
    EXPECT_NE(err().find(b + " free probe=answered ath3=\"RC56 DATA/FAX/VOICE\""),
              std::string::npos)
        << err();
    EXPECT_TRUE(row_has(summary_row(name_of(a)), {"V1.00", "V2.10", "success"})) << err();
    EXPECT_TRUE(row_has(summary_row(name_of(d)), {"V1.00", "V2.10", "success"})) << err();
    EXPECT_EQ(summary_row(name_of(b)), "");
    EXPECT_EQ(summary_row(name_of(c)), "");
    EXPECT_NE(err().find("all 2 ports upgraded"), std::string::npos) << err();
}

TEST_F(SeveralPorts, AllProbedWithNoModemOfTheTypeUpgradesNothing) {
    const std::string b = card("--family=2");
    start("--batch --all-probed --device=" + b + " TYPE=1 FILE=samples/TI_FW.HEX");
    EXPECT_EQ(status(30), 4) << err();
    EXPECT_NE(err().find("fwupgrade: no port answered with a modem of TYPE 1"), std::string::npos)
        << err();
}

TEST_F(SeveralPorts, SeveralSimulatedCards) {
    start("--sim --sim-speed=50 --batch --device=sim1,sim2,sim3 TYPE=2 FILE=samples/RCFW.S37");
    EXPECT_EQ(status(120), 0) << err();
    for (const char* port : {"sim1", "sim2", "sim3"})
        EXPECT_TRUE(row_has(summary_row(port), {"V1.00", "V2.10", "success"})) << err();
    EXPECT_NE(err().find("all 3 ports upgraded: exit status 0"), std::string::npos) << err();
}

} // namespace
