// The built program in a real terminal: tmux runs it in an 80 x 25 pane and
// the pane is read back.
#include <gtest/gtest.h>

#include "tests/support/shell.h"
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string binary() {
    const char* dir = std::getenv("FW_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/fwupgrade";
}

using shell::run;
using shell::shq;
using shell::slurp;

// One private tmux server per test, killed at the end.
struct Tmux : ::testing::Test {
    std::string socket, dir;
    void SetUp() override {
        socket = "fwtest" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        char tmpl[] = "/tmp/fw_e2e_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        run(tmux("kill-server") + " 2>/dev/null");
        run("rm -rf " + shq(dir));
    }
    std::string tmux(const std::string& args) const {
        return "tmux -L " + socket + " -f /dev/null " + args;
    }
    // Starts the program with args in a pane of the size given; its
    // standard error and exit status go to files.
    void start(const std::string& args, int cols = 80, int rows = 25,
               const std::string& lang = "C.UTF-8") {
        const std::string program = "echo $$ >" + shq(dir + "/pid") + "; exec env LANG=" + lang +
                                    " " + shq(binary()) + " " + args;
        const std::string cmd = "sh -c " + shq(program) + " 2>" + shq(dir + "/err") +
                                "; echo $? >" + shq(dir + "/rc") + "; sleep 60";
        run(tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
                 shq(cmd)));
    }
    std::vector<std::string> pane() const {
        std::vector<std::string> lines;
        std::stringstream s(run(tmux("capture-pane -p")));
        for (std::string line; std::getline(s, line);)
            lines.push_back(line);
        return lines;
    }
    std::string pane_text() const { return run(tmux("capture-pane -p")); }
    // Waits (up to 8 s) until the pane shows text.
    bool shows(const std::string& text) const {
        for (int i = 0; i < 160; ++i) {
            if (pane_text().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Waits (up to 8 s) for the program's exit status.
    int status() const {
        for (int i = 0; i < 160; ++i) {
            const std::string rc = slurp(dir + "/rc");
            if (!rc.empty()) return std::atoi(rc.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    void key(const std::string& k) const { run(tmux("send-keys " + k)); }
};

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

TEST(Program, UsageOnlyForAFirstArgumentOfSlashQuestionMark) {
    const std::string out = run(shq(binary()) + " /? COM=x; echo rc=$?");
    EXPECT_EQ(out.rfind("xxx.EXE [option] \noption :", 0), 0u);
    EXPECT_NE(out.find("         ERASE       ISDN erase boot block \n\nrc=0"), std::string::npos);
}

// --help: one layout (usage lines, examples, every keyword, the options by
// what they are for, the exit statuses), without the old usage text,
// which "/?" still prints word for word.
TEST(Program, HelpHasOneLayoutAndTheOldUsageTextStaysForSlashQuestionMark) {
    const std::string help = run(shq(binary()) + " --help");
    size_t at = 0;
    for (const char* part : {"Usage: fwupgrade [KEYWORD...]", "fwupgrade --batch TYPE=N FILE=PATH",
                             "fwupgrade --list-ports", "Examples:", "fwupgrade --sim TYPE=2",
                             "Keywords (any case", "The port:", "Unattended:", "Finding ports:",
                             "Simulation (no hardware):", "Other:", "Exit status:"}) {
        const size_t next = help.find(part, at);
        EXPECT_NE(next, std::string::npos) << part << " (in order)\n" << help;
        if (next != std::string::npos) at = next;
    }
    for (const char* keyword : {"TYPE=N", "FILE=PATH", "IFILE=PATH", "COM=N", "IRQ=N", "ATI3=",
                                "ATI0=", "ATH3=", "ACT=N", "PNP", "ID=", "ERASE", "TAVO", "DEBUG"})
        EXPECT_NE(help.find("\n  " + std::string(keyword)), std::string::npos) << keyword;
    EXPECT_EQ(help.find("xxx.EXE"), std::string::npos);
    EXPECT_EQ(help.find("Just for tavo"), std::string::npos);
    EXPECT_NE(help.find("(FLASHLDR.HEX)"), std::string::npos) << "TYPE 4 needs IFILE=";
    // Read in an 80-column terminal, every line whole.
    for (size_t from = 0, end; from < help.size(); from = end + 1) {
        end = help.find('\n', from);
        if (end == std::string::npos) end = help.size();
        EXPECT_LE(end - from, 80u) << help.substr(from, end - from);
    }
}

// Without a terminal and without --batch: a command line error (2), not
// a failed upgrade (1), and what to do instead.
TEST(Program, NoTerminalIsAClearError) {
    const std::string out = run(shq(binary()) + " TYPE=2 </dev/null 2>&1; echo rc=$?");
    EXPECT_NE(out.find("standard input is not a terminal: use --batch for unattended runs"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("rc=2"), std::string::npos) << out;
}

// A word no keyword takes is refused before anything is opened, with what
// it may have meant; the old reader ignored it and ran on the defaults
// (TPYE=2 ran TYPE 1's script into the card). -h and -V are --help and
// --version; --batch needs TYPE=.
TEST(Program, UnknownWordsAreRefusedWithWhatTheyMayMean) {
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"--batch TPYE=2 FILE=x", "unknown word TPYE=2 (did you mean TYPE=?); see --help"},
        {"--batch -p /dev/ttyS0 TYPE=2",
         "unknown word -p (did you mean COM=1..4 or --device=PATH?)"},
        {"--batch PORT=/dev/ttyS0 TYPE=2", "unknown word PORT=/dev/ttyS0 (did you mean COM=1..4"},
        {"help", "unknown word help (did you mean --help?)"},
        {"--batch TYPE=2 FIEL=a.s37", "(did you mean FILE=?)"},
        {"--batch TYPE=2 XYZZY", "unknown word XYZZY; see --help"},
        {"--batch FILE=samples/RCFW.S37", "--batch needs TYPE="},
    };
    for (const auto& c : cases) {
        const std::string out = run("cd " + shq(FW_SOURCE_DIR) + " && " + shq(binary()) + " " +
                                    c.args + " </dev/null 2>&1; echo rc=$?");
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
        EXPECT_NE(out.find("rc=2"), std::string::npos) << c.args << ": " << out;
    }
    EXPECT_NE(run(shq(binary()) + " -V").find("fwupgrade "), std::string::npos);
    EXPECT_NE(run(shq(binary()) + " -h").find("--batch"), std::string::npos);
    // Keywords in any case, and TAVO as a type, still run.
    EXPECT_EQ(run("cd " + shq(FW_SOURCE_DIR) + " && " + shq(binary()) +
                  " --sim --sim-speed=1000 --batch type=2 file=samples/RCFW.S37 </dev/null "
                  ">/dev/null 2>&1; echo $?"),
              "0\n");
}

// The parameter screen's first field help replaces " UPGRADE FIREWARE "
// on the status line as soon as the loop starts.
constexpr const char* COM_HELP = "Input => 1,2,3,4  [ ENTER:OK  ESC:QUIT ]";

TEST_F(Tmux, ShowsTheMainWindowThenTheParameterScreenAndEndsOnEsc) {
    start("");
    ASSERT_TRUE(shows(COM_HELP)) << pane_text();
    const auto lines = pane();
    ASSERT_GE(lines.size(), 22u);
    EXPECT_EQ(lines[2], "╔" + repeat("═", 78) + "╗");
    EXPECT_EQ(lines[3].rfind("║  FIRMWARE UPGRADE PROGRAM 1.7", 0), 0u);
    EXPECT_EQ(lines[13].rfind("║ OLD   │ ATI3 │", 0), 0u);
    EXPECT_EQ(lines[20], "╚" + repeat("═", 7) + "╧" + repeat("═", 6) + "╧" + repeat("═", 63) + "╝");
    EXPECT_NE(lines[21].find(COM_HELP), std::string::npos);
    key("Escape");
    EXPECT_EQ(status(), 0);
}

TEST_F(Tmux, OptionErrorShowsOnTheStatusLineThenOnStandardError) {
    start("COM=x");
    ASSERT_TRUE(shows("COM port error!?")) << pane_text();
    const auto lines = pane();
    ASSERT_GE(lines.size(), 22u);
    EXPECT_EQ(lines[21].find("COM port error!?"), 32u);
    EXPECT_EQ(lines[2].rfind("╔", 0), 0u) << "the screen stays drawn";
    key("Enter");
    EXPECT_NE(status(), 0);
    // The error, then the old usage text, word for word.
    EXPECT_EQ(slurp(dir + "/err").rfind("COM port error!?\nxxx.EXE [option] \noption :", 0), 0u)
        << slurp(dir + "/err");
    EXPECT_EQ(pane_text().find("╔"), std::string::npos) << "the terminal is out of screen mode";
}

TEST_F(Tmux, SmallTerminalGetsAMessageUntilItIsEnlarged) {
    start("", 60, 20);
    ASSERT_TRUE(shows("needs 80 x 25")) << pane_text();
    EXPECT_EQ(pane_text().find("╔"), std::string::npos);
    run(tmux("resize-window -x 80 -y 25"));
    ASSERT_TRUE(shows(COM_HELP)) << pane_text();
    EXPECT_EQ(pane()[2], "╔" + repeat("═", 78) + "╗");
    key("Escape");
    EXPECT_EQ(status(), 0);
}

// At 80 x 24 the message says how to leave, and ESC does (as Ctrl-C).
TEST_F(Tmux, SmallTerminalSaysHowToLeaveAndEscLeaves) {
    start("", 80, 24);
    ASSERT_TRUE(shows("Enlarge the window to go on; ESC or Ctrl-C quits.")) << pane_text();
    key("Escape");
    EXPECT_EQ(status(), 130);
}

TEST_F(Tmux, SigtermRestoresTheTerminal) {
    start("");
    ASSERT_TRUE(shows(COM_HELP));
    const int pid = std::atoi(slurp(dir + "/pid").c_str());
    ASSERT_GT(pid, 1);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(status(), 128 + SIGTERM);
    // Killed without clean-up, the pane would still show the screen.
    EXPECT_EQ(pane_text().find("╔"), std::string::npos) << pane_text();
}

} // namespace
