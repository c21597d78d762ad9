#include "host/end_signals.h"

#include <csignal>

namespace host {
namespace {

volatile std::sig_atomic_t g_signal = 0;
constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void note_signal(int sig) {
    g_signal = sig;
}

} // namespace

void catch_end_signals() {
    struct sigaction sa {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND; // a second one ends the program at once
    for (int sig : END_SIGNALS)
        sigaction(sig, &sa, nullptr);
}

void default_end_signals() {
    for (int sig : END_SIGNALS)
        std::signal(sig, SIG_DFL);
}

int pending_end_signal() {
    return g_signal;
}

} // namespace host
