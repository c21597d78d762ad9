#include "win/console_events.h"

#include <windows.h>

#include <atomic>
#include <chrono>

namespace win {

namespace {

using clock = std::chrono::steady_clock;

std::atomic<int> g_event{0};
std::atomic<bool> g_ending{false};
bool g_warned = false;
clock::time_point g_warned_at;
bool (*g_hold_during)() = nullptr;
void (*g_hold_warn)() = nullptr;
void (*g_hold_over)() = nullptr;
void (*g_end_hook)(int) = nullptr;

// How long a close event keeps the process alive for its way out: Windows
// ends it when the handler returns, and at the latest after 5 s.
constexpr DWORD CLOSE_WAIT_MS = 4500;

double seconds_since(clock::time_point t) {
    return std::chrono::duration<double>(clock::now() - t).count();
}

int acted_on(int event) {
    if (event != 0 && g_end_hook != nullptr) {
        void (*hook)(int) = g_end_hook;
        g_end_hook = nullptr;
        hook(event);
    }
    return event;
}

BOOL WINAPI handler(DWORD code) {
    if (!take_control_code(code)) return FALSE;
    if (code == CTRL_CLOSE_EVENT || code == CTRL_LOGOFF_EVENT || code == CTRL_SHUTDOWN_EVENT) {
        // The main thread ends the program at its next platform call.
        for (DWORD waited = 0; waited < CLOSE_WAIT_MS && !g_ending; waited += 10)
            Sleep(10);
    }
    return TRUE;
}

} // namespace

bool take_control_code(unsigned long code) {
    int event = 0;
    switch (code) {
    case CTRL_C_EVENT:
        event = END_INTERRUPT;
        break;
    case CTRL_BREAK_EVENT:
        event = END_BREAK;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        event = END_CLOSED;
        break;
    default:
        return false;
    }
    // A close outranks a held Ctrl-C; a Ctrl-C does not undo a close.
    int seen = g_event.load();
    while ((seen == 0 || event == END_CLOSED) && !g_event.compare_exchange_weak(seen, event)) {
    }
    return true;
}

void catch_console_events() {
    SetConsoleCtrlHandler(handler, TRUE);
}

void on_end_event(void (*hook)(int event)) {
    g_end_hook = hook;
}

int pending_end_event() {
    const int event = g_event.load();
    if (g_warned && event == 0 && seconds_since(g_warned_at) > HOLD_SECONDS) {
        g_warned = false;
        if (g_hold_over) g_hold_over();
    }
    if (event != END_INTERRUPT || !g_hold_during || !g_hold_during()) return acted_on(event);
    if (g_warned && seconds_since(g_warned_at) <= HOLD_SECONDS) return acted_on(event);
    // The first Ctrl-C of a flash: warned, and taken back, so that the
    // next one is a new first.
    g_warned = true;
    g_warned_at = clock::now();
    int expected = END_INTERRUPT;
    g_event.compare_exchange_strong(expected, 0);
    if (g_hold_warn) g_hold_warn();
    return g_event.load() == END_CLOSED ? acted_on(END_CLOSED) : 0;
}

void hold_first_interrupt(bool (*during)(), void (*warn)(), void (*over)()) {
    g_hold_during = during;
    g_hold_warn = warn;
    g_hold_over = over;
}

void console_events_program_ending() {
    g_ending = true;
}

void console_events_reset_for_tests() {
    g_event = 0;
    g_ending = false;
    g_warned = false;
    g_hold_during = nullptr;
    g_hold_warn = nullptr;
    g_hold_over = nullptr;
    g_end_hook = nullptr;
}

void console_events_warned_ago_for_tests(int seconds) {
    g_warned_at -= std::chrono::seconds(seconds);
}

} // namespace win
