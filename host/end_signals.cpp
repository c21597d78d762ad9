#include "host/end_signals.h"

#include "host/port_lock.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace host {
namespace {

constexpr int END_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM, SIGUSR1,
                               SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, 0};

volatile std::sig_atomic_t g_signal = 0;

// The emergency restore's data, written before the descriptor is set, so
// that the handler never sees a half-filled slot.
constexpr size_t LEAVE_MAX = 256;
struct TermSlot {
    volatile std::sig_atomic_t fd = -1;
    struct termios modes {};
    char leave[LEAVE_MAX] = {};
    size_t leave_len = 0;
};
TermSlot g_terminal;

constexpr int TTY_SLOTS = 8;
struct TtySlot {
    volatile std::sig_atomic_t fd = -1;
    struct termios modes {};
};
TtySlot g_ttys[TTY_SLOTS];

bool (*g_hold_during)() = nullptr;
void (*g_hold_warn)() = nullptr;
void (*g_hold_over)() = nullptr;
bool g_warned = false;
timespec g_warned_at{};

void emergency_restore() {
    for (TtySlot& t : g_ttys) {
        const int fd = t.fd;
        if (fd < 0) continue;
        tcsetattr(fd, TCSANOW, &t.modes);
        ioctl(fd, TIOCNXCL);
    }
    drop_port_locks_now();
    const int fd = g_terminal.fd;
    if (fd >= 0) {
        if (g_terminal.leave_len) {
            const ssize_t n = write(1, g_terminal.leave, g_terminal.leave_len);
            (void)n;
        }
        tcsetattr(fd, TCSANOW, &g_terminal.modes);
    }
}

extern "C" void note_signal(int sig) {
    if (g_signal != 0) {
        // The first one is still being acted on: the way out is stuck, or
        // running. Put back what must be put back, and end.
        const int first = g_signal;
        emergency_restore();
        _exit(128 + first);
    }
    g_signal = sig;
}

double seconds_since(const timespec& t) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - t.tv_sec) +
           static_cast<double>(now.tv_nsec - t.tv_nsec) / 1e9;
}

} // namespace

void catch_end_signals() {
    struct sigaction sa {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    // One handler at a time: a signal coming during the handler waits.
    for (const int* s = END_SIGNALS; *s; ++s)
        sigaddset(&sa.sa_mask, *s);
    sa.sa_flags = 0;
    for (const int* s = END_SIGNALS; *s; ++s)
        sigaction(*s, &sa, nullptr);
}

void default_end_signals() {
    for (const int* s = END_SIGNALS; *s; ++s)
        std::signal(*s, SIG_DFL);
}

namespace {

void (*g_end_hook)(int) = nullptr;

// The signal is acted on: the hook, once.
int acted_on(int sig) {
    if (sig != 0 && g_end_hook != nullptr) {
        void (*hook)(int) = g_end_hook;
        g_end_hook = nullptr;
        hook(sig);
    }
    return sig;
}

} // namespace

void on_end_signal(void (*hook)(int sig)) {
    g_end_hook = hook;
}

int pending_end_signal() {
    // A warning whose time has passed is taken away, once.
    if (g_warned && g_signal == 0 && seconds_since(g_warned_at) > HOLD_SECONDS) {
        g_warned = false;
        if (g_hold_over) g_hold_over();
    }
    const int sig = g_signal;
    if (sig != SIGINT || !g_hold_during || !g_hold_during()) return acted_on(sig);
    if (g_warned && seconds_since(g_warned_at) <= HOLD_SECONDS) return acted_on(sig);
    // The first Ctrl-C of a flash: the card would be left without
    // firmware. Warned, and taken back, so the next one is a new first.
    g_warned = true;
    clock_gettime(CLOCK_MONOTONIC, &g_warned_at);
    g_signal = 0;
    if (g_hold_warn) g_hold_warn();
    return 0;
}

void hold_first_interrupt(bool (*during)(), void (*warn)(), void (*over)()) {
    g_hold_during = during;
    g_hold_warn = warn;
    g_hold_over = over;
}

void keep_terminal_for_emergency(int fd, const struct termios& found, const std::string& leave) {
    g_terminal.fd = -1;
    g_terminal.modes = found;
    g_terminal.leave_len = leave.size() < LEAVE_MAX ? leave.size() : 0;
    std::memcpy(g_terminal.leave, leave.data(), g_terminal.leave_len);
    g_terminal.fd = fd;
}

void forget_terminal_for_emergency() {
    g_terminal.fd = -1;
}

void keep_tty_for_emergency(int fd, const struct termios& found) {
    for (TtySlot& t : g_ttys) {
        if (t.fd >= 0) continue;
        t.modes = found;
        t.fd = fd;
        return;
    }
}

void forget_tty_for_emergency(int fd) {
    for (TtySlot& t : g_ttys)
        if (t.fd == fd) t.fd = -1;
}

const int* end_signal_list() {
    return END_SIGNALS;
}

void end_signals_warned_ago_for_tests(int seconds) {
    g_warned_at.tv_sec -= seconds;
}

void end_signals_reset_for_tests() {
    g_signal = 0;
    g_end_hook = nullptr;
    g_hold_during = nullptr;
    g_hold_warn = nullptr;
    g_hold_over = nullptr;
    g_warned = false;
    forget_terminal_for_emergency();
    for (TtySlot& t : g_ttys)
        t.fd = -1;
}

} // namespace host
