// The program in real terminals as operators have them: sizes, terminal
// types, signals, devices. tmux runs it; panes are read back with their
// attributes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shell.h"

namespace {

using shell::run;
using shell::shq;
using shell::slurp;
using Clock = std::chrono::steady_clock;

std::string binary() {
    return std::string(FW_BUILD_DIR) + "/fwupgrade";
}

std::string samples() {
    return std::string(FW_SOURCE_DIR) + "/samples";
}

constexpr const char* COM_HELP = "Input => 1,2,3,4  [ ENTER:OK  ESC:QUIT ]";

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Term : ::testing::Test {
    std::string socket, dir;
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
        socket = "fwterm" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : socket)
            if (c == '/') c = '_';
        char tmpl[] = "/tmp/fw_term_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        run(tmux("kill-server") + " 2>/dev/null");
        if (!dir.empty()) run("rm -rf " + shq(dir));
    }
    std::string tmux(const std::string& args) const {
        return "tmux -L " + socket + " -f /dev/null " + args;
    }
    // args are shell words (expanded by sh in the pane).
    void start(const std::string& args, int cols = 80, int rows = 25,
               const std::string& term = "xterm") {
        const std::string program = "echo $$ >" + shq(dir + "/pid") +
                                    "; exec env LANG=C.UTF-8 TERM=" + term + " " + shq(binary()) +
                                    " " + args;
        const std::string cmd = "sh -c " + shq(program) + " 2>" + shq(dir + "/err") +
                                "; echo $? >" + shq(dir + "/rc") + "; sleep 60";
        run(tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
                 " -c " + shq(dir) + " " + shq(cmd)));
    }
    std::string text() const { return run(tmux("capture-pane -p")); }
    std::vector<std::string> lines(bool attrs = false) const {
        std::vector<std::string> out;
        std::stringstream s(run(tmux(attrs ? "capture-pane -p -e" : "capture-pane -p")));
        for (std::string l; std::getline(s, l);)
            out.push_back(l);
        return out;
    }
    bool shows(const std::string& t, double timeout_s = 10) const {
        const auto t0 = Clock::now();
        while (since(t0) < timeout_s) {
            if (text().find(t) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    int status(double timeout_s = 10) const {
        const auto t0 = Clock::now();
        while (since(t0) < timeout_s) {
            const std::string rc = slurp(dir + "/rc");
            if (!rc.empty()) return std::atoi(rc.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    bool ended() const { return !slurp(dir + "/rc").empty(); }
    void key(const std::string& k) const { run(tmux("send-keys " + k)); }
    int pid() const { return std::atoi(slurp(dir + "/pid").c_str()); }
    bool rang() const {
        const auto t0 = Clock::now();
        while (since(t0) < 10) {
            if (run(tmux("display-message -p '#{window_bell_flag}'")) == "1\n") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Enter through the five fields, then YES.
    void confirm(int enters = 5) const {
        for (int i = 0; i < enters; ++i) {
            key("Enter");
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        ASSERT_TRUE(shows("Are your sure !!")) << text();
        key("Enter");
    }
};

TEST_F(Term, KeysInATooSmallTerminalAreDroppedWithOneBell) {
    start("--sim", 80, 24);
    ASSERT_TRUE(shows("needs 80 x 25")) << text();
    // Six Enters would confirm the screen and run a whole pass unseen.
    key("Enter Enter Enter Enter Enter Enter");
    ASSERT_TRUE(rang()) << "the keys were read and refused";
    run(tmux("resize-window -x 80 -y 25"));
    ASSERT_TRUE(shows(COM_HELP)) << text();
    EXPECT_FALSE(ended());
    // The screen is whole again and takes keys.
    EXPECT_EQ(lines()[2].rfind("╔", 0), 0u);
    key("Escape");
    EXPECT_EQ(status(), 0);
}

TEST_F(Term, AResizeBelowTheScreenDuringAnUploadDoesNotDisturbIt) {
    start("--sim --sim-speed=5 TYPE=2 FILE=" + shq(samples() + "/RCFW.S37"));
    ASSERT_TRUE(shows(COM_HELP)) << text();
    ASSERT_NO_FATAL_FAILURE(confirm());
    ASSERT_TRUE(shows("Caution", 20)) << text();
    run(tmux("resize-window -x 80 -y 24"));
    ASSERT_TRUE(shows("needs 80 x 25")) << text();
    run(tmux("resize-window -x 80 -y 25"));
    ASSERT_TRUE(shows("UPGRADE SUCCESSFUL!!", 120)) << text();
    key("Enter"); // NO
    EXPECT_EQ(status(), 0);
}

// The fields and the field being edited must stand out on every usual
// terminal: 0x30 (black on cyan) idle, 0x07 while edited, in 0x70.
TEST_F(Term, UsualTerminalTypesGetColour) {
    const std::string base = socket;
    for (const char* term : {"xterm", "xterm-256color", "screen", "linux"}) {
        SCOPED_TRACE(term);
        run(tmux("kill-server") + " 2>/dev/null");
        socket = base + "_" + term; // a server of its own for each
        run("rm -f " + shq(dir + "/rc"));
        start("--sim", 80, 25, term);
        ASSERT_TRUE(shows(COM_HELP)) << text();
        const std::string row = lines(true)[5]; // COM PORT and IRQ
        EXPECT_NE(row.find("47m"), std::string::npos) << "main window on white: " << row;
        EXPECT_NE(row.find("46m3 "), std::string::npos) << "IRQ field on cyan";
        key("Escape");
        EXPECT_EQ(status(), 0);
    }
}

TEST_F(Term, MonochromeTerminalShowsFieldsReversed) {
    start("--sim", 80, 25, "xterm-mono");
    ASSERT_TRUE(shows(COM_HELP)) << text();
    const std::string row = lines(true)[5];
    for (const char* bg : {"46m", "47m"})
        EXPECT_EQ(row.find(bg), std::string::npos) << "no colours: " << row;
    const size_t irq = row.find("\x1b[7m3 ");
    EXPECT_NE(irq, std::string::npos) << "the idle IRQ field reversed: " << row;
    EXPECT_EQ(row.find("\x1b[7m2"), std::string::npos) << "the COM field being edited is not";
    key("Escape");
    EXPECT_EQ(status(), 0);
}

TEST_F(Term, TerminalWithoutCursorAddressingIsRefusedUntouched) {
    start("--sim", 80, 25, "dumb");
    EXPECT_EQ(status(), 1);
    EXPECT_NE(slurp(dir + "/err").find("cannot place the cursor"), std::string::npos)
        << slurp(dir + "/err");
    EXPECT_EQ(text().find("FIRMWARE"), std::string::npos);
}

TEST_F(Term, OptionErrorStaysThreeSecondsOfWallTimeAtAnySimSpeed) {
    // From the start: a busy machine can only make the run longer.
    const auto t0 = Clock::now();
    start("--sim --sim-speed=20 COM=x");
    ASSERT_TRUE(shows("COM port error!?")) << text();
    EXPECT_NE(status(), -1);
    EXPECT_GE(since(t0), 2.9) << "the reading time is the operator's";
}

TEST_F(Term, OwnTerminalAsDeviceIsRefused) {
    start("--device=\"$(tty)\"");
    EXPECT_EQ(status(), 2);
    EXPECT_NE(slurp(dir + "/err").find("is the terminal this program runs in"), std::string::npos)
        << slurp(dir + "/err");
}

TEST(OwnTerminal, DevTtyIsRefusedBeforeAnythingIsDrawn) {
    const std::string out = run(shq(binary()) + " --device=/dev/tty </dev/null 2>&1; echo rc=$?");
    EXPECT_NE(out.find("--device=/dev/tty is the terminal this program runs in"), std::string::npos)
        << out;
    EXPECT_NE(out.find("rc=2"), std::string::npos) << out;
}

TEST_F(Term, WhyAnAttachFailedStaysOnRow23WithTheOutcomeBox) {
    start("--device=" + dir + "/ttyNONE FILE=" + shq(samples() + "/TI_FW.HEX"));
    ASSERT_TRUE(shows(COM_HELP)) << text();
    ASSERT_NO_FATAL_FAILURE(confirm());
    ASSERT_TRUE(shows("UPGRADE ERROR !!", 30)) << text();
    const auto l = lines();
    ASSERT_GE(l.size(), 24u);
    EXPECT_NE(l[23].find("no such port " + dir + "/ttyNONE; serial ports here: "),
              std::string::npos)
        << l[23];
    EXPECT_NE(l[21].find("Left & Right"), std::string::npos) << "the status line as it was";
    key("Enter");
    EXPECT_EQ(status(), 0);
    EXPECT_NE(slurp(dir + "/err").find("no such port"), std::string::npos) << "and on stderr";
}

// Type 4 reads no new identification: the outcome says so on row 23.
TEST_F(Term, TypeFourSuccessIsMarkedNotVerified) {
    start("--sim --sim-speed=20 TYPE=4 FILE=" + shq(samples() + "/LTFW.HEX") +
          " IFILE=" + shq(samples() + "/FLASHLDR.HEX"));
    ASSERT_TRUE(shows(COM_HELP)) << text();
    ASSERT_NO_FATAL_FAILURE(confirm());
    ASSERT_TRUE(shows("UPGRADE SUCCESSFUL!!", 120)) << text();
    EXPECT_NE(lines()[23].find("Not verified: this card reports no new identification."),
              std::string::npos)
        << text();
    key("Enter");
    EXPECT_EQ(status(), 0);
}

// Without --sim=N the demo card is of the family the pass runs.
TEST_F(Term, DemoCardFollowsTheTypeOfThePass) {
    start("--sim --sim-speed=20 FILE=" + shq(samples() + "/RCFW.S37"));
    ASSERT_TRUE(shows(COM_HELP)) << text();
    key("Enter Enter 2"); // COM, IRQ, then TYPE 2 typed over the 1
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_NO_FATAL_FAILURE(confirm(3));
    ASSERT_TRUE(shows("UPGRADE SUCCESSFUL!!", 120)) << text();
    key("Enter");
    EXPECT_EQ(status(), 0);
}

TEST_F(Term, SigquitEndsThroughTheCleanWayOut) {
    start("--sim");
    ASSERT_TRUE(shows(COM_HELP)) << text();
    ASSERT_EQ(::kill(pid(), SIGQUIT), 0);
    EXPECT_EQ(status(), 128 + SIGQUIT);
    EXPECT_EQ(text().find("╔"), std::string::npos) << text();
    EXPECT_EQ(run(tmux("display-message -p '#{alternate_on}'")), "0\n");
}

} // namespace
