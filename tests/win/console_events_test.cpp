// The console's end events: which control codes end the program with which
// status, and the hold of a first Ctrl-C during a flash, as on Linux.
#include <windows.h>

#include <gtest/gtest.h>

#include "win/console_events.h"

namespace {

// Feeds control codes to win::take_control_code and reads the outcome from win::pending_end_event,
// while callbacks registered in SetUp record their calls in these globals. A test raises
// g_flashing to turn the hold on, then checks the pending event together with the warning, over
// and hook records. The order of takes and reads matters, since a read between two Ctrl-Cs is part
// of what is tested.
bool g_flashing = false;
int g_warnings = 0;
int g_overs = 0;
// -1 means the hook has not run; the events expected here are 1 to 3.
int g_hooked = -1;

struct ConsoleEvents : ::testing::Test {
    void SetUp() override {
        win::console_events_reset_for_tests();
        g_flashing = false;
        g_warnings = 0;
        g_overs = 0;
        g_hooked = -1;
        // The flag is read when the callback runs, so a test can set g_flashing after SetUp.
        win::hold_first_interrupt([] { return g_flashing; }, [] { ++g_warnings; },
                                  [] { ++g_overs; });
        win::on_end_event([](int e) { g_hooked = e; });
    }
    void TearDown() override { win::console_events_reset_for_tests(); }
};

TEST_F(ConsoleEvents, EachControlCodeEndsWithTheStatusOfItsLinuxSignal) {
    struct Case {
        DWORD code;
        int event;
    };
    const Case cases[] = {{CTRL_C_EVENT, 2},
                          {CTRL_BREAK_EVENT, 3},
                          {CTRL_CLOSE_EVENT, 1},
                          {CTRL_LOGOFF_EVENT, 1},
                          {CTRL_SHUTDOWN_EVENT, 1}};
    for (const Case& c : cases) {
        // The fixture runs SetUp once per test, not per case; without this call the previous
        // case's event would still be pending and the check for 0 would fail.
        SetUp();
        EXPECT_EQ(win::pending_end_event(), 0);
        EXPECT_TRUE(win::take_control_code(c.code));
        EXPECT_EQ(win::pending_end_event(), c.event) << c.code;
        EXPECT_EQ(g_hooked, c.event) << "the hook runs for the event acted on";
    }
    SetUp();
    EXPECT_FALSE(win::take_control_code(99)) << "a code it does not know is left to others";
    EXPECT_EQ(win::pending_end_event(), 0);
}

TEST_F(ConsoleEvents, AFirstCtrlCDuringAFlashWarnsAndASecondWithinTheHoldEnds) {
    g_flashing = true;
    win::take_control_code(CTRL_C_EVENT);
    EXPECT_EQ(win::pending_end_event(), 0);
    EXPECT_EQ(g_warnings, 1);
    EXPECT_EQ(g_hooked, -1) << "nothing ends yet";
    // Reading again must not turn the held Ctrl-C into an end; only another key press may.
    EXPECT_EQ(win::pending_end_event(), 0) << "the first one is taken back";
    win::take_control_code(CTRL_C_EVENT);
    EXPECT_EQ(win::pending_end_event(), win::END_INTERRUPT);
    EXPECT_EQ(g_warnings, 1);
    EXPECT_EQ(g_hooked, win::END_INTERRUPT);
}

TEST_F(ConsoleEvents, TheWarningGoesAfterTheHoldAndTheNextCtrlCIsAFirstAgain) {
    g_flashing = true;
    win::take_control_code(CTRL_C_EVENT);
    EXPECT_EQ(win::pending_end_event(), 0);
    // Ages the warning to one second past the hold without sleeping, so the next read finds it
    // expired.
    win::console_events_warned_ago_for_tests(win::HOLD_SECONDS + 1);
    EXPECT_EQ(win::pending_end_event(), 0);
    EXPECT_EQ(g_overs, 1);
    win::take_control_code(CTRL_C_EVENT);
    EXPECT_EQ(win::pending_end_event(), 0);
    EXPECT_EQ(g_warnings, 2);
}

TEST_F(ConsoleEvents, TheCloseButtonIsNeverHeldEvenAfterAWarning) {
    g_flashing = true;
    win::take_control_code(CTRL_C_EVENT);
    EXPECT_EQ(win::pending_end_event(), 0);
    win::take_control_code(CTRL_CLOSE_EVENT);
    EXPECT_EQ(win::pending_end_event(), win::END_CLOSED);
    // A Ctrl-C after the close does not make it a held interrupt.
    win::take_control_code(CTRL_C_EVENT);
    // The flash and the warning both still stand here, yet the close stays pending.
    EXPECT_EQ(win::pending_end_event(), win::END_CLOSED);
}

TEST_F(ConsoleEvents, CtrlCOutsideAFlashEndsAtOnce) {
    win::take_control_code(CTRL_C_EVENT);
    EXPECT_EQ(win::pending_end_event(), win::END_INTERRUPT);
    EXPECT_EQ(g_warnings, 0);
}

} // namespace
