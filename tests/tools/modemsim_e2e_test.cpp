// The built program over a real pty against a card that modemsim serves,
// in a real terminal: tmux runs fwupgrade --device=<pty> in an 80 x 25 pane,
// the test types through the parameter screen and reads the pane. Then the
// host under fault: the card's pty vanishing mid-upload, the ending
// signals, the terminal closed, a second instance on the same tty.
#include "tests/tools/pty_rig.h"

namespace {

using namespace pty_e2e;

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
    ASSERT_TRUE(shows("a", SUCCESS, 120, {FAILURE, STOPPED})) << pane("a") << slurp(dir + "/line");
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

// A card that confirms its firmware late (it writes its last block before
// it answers) is still upgraded, and left running its new firmware: the
// tool waits for the confirmation and goes on with the script.
struct OverPtyLate : OverPty, ::testing::WithParamInterface<Family> {};

TEST_P(OverPtyLate, ALateConfirmationStillUpgradesTheCard) {
    const Family f = GetParam();
    start_card("--family=" + std::to_string(f.type) + " --fault=confirm-late=1500");
    start_program("a", f.args);
    confirm_screen("a");
    ASSERT_TRUE(shows("a", SUCCESS, 120, {FAILURE, STOPPED})) << pane("a") << slurp(dir + "/line");
    EXPECT_NE(pane("a").find("│ V2.10"), std::string::npos) << pane("a");
    key("a", "Enter");
    EXPECT_EQ(status("a", 10), 0);
}

INSTANTIATE_TEST_SUITE_P(Late, OverPtyLate,
                         ::testing::Values(Family{1, "TYPE=1 FILE=samples/TI_FW.HEX"},
                                           Family{3, "TYPE=3 FILE=samples/ISDNFW.ABS"}),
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
void start_upload(OverPty& r, const std::string& options = "") {
    r.start_card("--family=1");
    r.start_program("a", options + "TYPE=1 FILE=samples/TI_FW.HEX");
    r.confirm_screen("a");
    ASSERT_TRUE(r.shows("a", "Send line = ", 30, FAILURE)) << r.pane("a");
}

// The card's end of the pty closes (modemsim ends) while the firmware goes
// out: the pass ends in the error box, not in a hang, and the reason
// outlives the screen on standard error.
TEST_F(OverPty, TheTtyVanishingMidUploadGivesUpgradeError) {
    // Every status-line text goes to the events file as it is shown: the
    // reason may stand on the screen only until the next line's progress,
    // too short a time for a look at the pane on a busy machine.
    const std::string events = dir + "/events.a";
    ASSERT_NO_FATAL_FAILURE(start_upload(*this, "--json=" + shq(events) + " "));
    const std::string gone = pty;
    stop_card();
    const auto t0 = Clock::now();
    bool shown = false;
    while (!shown && seconds_since(t0) < 5) {
        std::istringstream lines(slurp(events));
        for (std::string l; !shown && std::getline(lines, l);)
            shown = l.find("\"event\":\"status\"") != std::string::npos &&
                    l.find("\"text\":\"" + gone + " hung up\"") != std::string::npos;
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown) << "told on the status line at once\n" << slurp(events);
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
        // Whole on row 23, where the reasons go.
        EXPECT_TRUE(shows(
            "a", "The card is being written: Ctrl-C again within 5 s ends and can leave it blank",
            10))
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
    EXPECT_EQ(slurp(dir + "/err.b"), "fwupgrade: " + pty + " is in use by PID " +
                                         std::to_string(program_pid("a")) + " (fwupgrade)\n");
    ASSERT_TRUE(shows("a", SUCCESS, 60, {FAILURE, STOPPED})) << pane("a");
    key("a", "Enter");
    EXPECT_EQ(status("a", 10), 0);
}

} // namespace
