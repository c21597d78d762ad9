// The end signals: the hold of a first Ctrl-C during a flash, and the
// emergency way out when a second signal comes before the first is acted on.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "host/end_signals.h"

namespace {

bool g_during = false;
int g_warnings = 0;
bool during() {
    return g_during;
}
void warn() {
    ++g_warnings;
}

struct EndSignals : ::testing::Test {
    void SetUp() override {
        host::end_signals_reset_for_tests();
        g_during = false;
        g_warnings = 0;
        host::catch_end_signals();
    }
    void TearDown() override {
        host::default_end_signals();
        host::end_signals_reset_for_tests();
    }
};

TEST_F(EndSignals, FirstInterruptDuringAFlashOnlyWarns) {
    host::hold_first_interrupt(during, warn);
    g_during = true;
    std::raise(SIGINT);
    EXPECT_EQ(host::pending_end_signal(), 0);
    EXPECT_EQ(g_warnings, 1);
    std::raise(SIGINT); // within the hold: this one ends
    EXPECT_EQ(host::pending_end_signal(), SIGINT);
    EXPECT_EQ(g_warnings, 1);
}

// The warning's time passes without a second Ctrl-C: it is taken away,
// once, and the next Ctrl-C is a first one again.
TEST_F(EndSignals, AWarningIsOverOnceItsSecondsHavePassed) {
    static int overs;
    overs = 0;
    host::hold_first_interrupt(during, warn, [] { ++overs; });
    g_during = true;
    std::raise(SIGINT);
    EXPECT_EQ(host::pending_end_signal(), 0);
    EXPECT_EQ(host::pending_end_signal(), 0);
    EXPECT_EQ(overs, 0);
    host::end_signals_warned_ago_for_tests(host::HOLD_SECONDS + 1);
    EXPECT_EQ(host::pending_end_signal(), 0);
    EXPECT_EQ(host::pending_end_signal(), 0);
    EXPECT_EQ(overs, 1);
    std::raise(SIGINT);
    EXPECT_EQ(host::pending_end_signal(), 0);
    EXPECT_EQ(g_warnings, 2);
}

TEST_F(EndSignals, OutsideAFlashAndForOtherSignalsNothingIsHeld) {
    host::hold_first_interrupt(during, warn);
    std::raise(SIGINT);
    EXPECT_EQ(host::pending_end_signal(), SIGINT);
    host::end_signals_reset_for_tests();
    host::hold_first_interrupt(during, warn);
    g_during = true;
    std::raise(SIGTERM);
    EXPECT_EQ(host::pending_end_signal(), SIGTERM);
    EXPECT_EQ(g_warnings, 0);
}

// Every signal that ends a process by default and can be caught is noted.
TEST_F(EndSignals, EveryEndingSignalIsNoted) {
    for (const int* s = host::end_signal_list(); *s; ++s) {
        SCOPED_TRACE(*s);
        host::end_signals_reset_for_tests();
        std::raise(*s);
        EXPECT_EQ(host::pending_end_signal(), *s);
    }
}

// A program stuck with its first signal not acted on: the second one puts
// the tty back as found and ends with the first one's status.
TEST(EndSignalsEmergency, SecondSignalRestoresTheTtyAndEnds) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios found{};
    ASSERT_EQ(tcgetattr(slave, &found), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        host::keep_tty_for_emergency(slave, found);
        termios raw = found;
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        ioctl(slave, TIOCEXCL);
        host::catch_end_signals();
        std::raise(SIGQUIT); // noted, never acted on: the program hangs
        std::raise(SIGUSR1);
        _exit(0); // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGQUIT);
    termios now{};
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), found.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(now.c_iflag & ICRNL, found.c_iflag & ICRNL);
    close(master);
    close(slave);
}

} // namespace
