#include "modem/progress.h"

#include <cstring>

#include "line/timer.h"
#include "modem/load4in1.h"
#include "modem/words.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

constexpr int PROGRESS_PORT = 2; // the uploads' slot
const progress_hooks* hooks = nullptr;
long taken = 0; // characters of the words taken from the file
long sent = 0;  // of those, the ones whose line has gone to the line
int lines = 0;
long queued = 0;     // bytes of the file's lines put in the transmit ring
int resent_line = 0; // the line last sent again, and how often in a row
int resent_times = 0;
bool unattended = false;
bool waiting = false; // a carrier wait is under way
uint32_t wait_end = 0;

// Called by progress_file: what the transfer of fname sends (ROLE_*).
int role_of(const char* fname) {
    if (fname == nullptr) return ROLE_LOADER;
    if (fname == file2_name) return action == 1 ? ROLE_LOADER : ROLE_INIT;
    return ROLE_FIRMWARE;
}

// Called by progress_file for the built-in loader: its characters, and its
// lines into *words, as upload3 sends them.
long loader_bytes(int* words) {
    long n = 0;
    *words = 0;
    for (const char* entry : LOAD4IN1) {
        if (std::strcmp(entry, "0") == 0) break;
        n += static_cast<long>(std::strlen(entry));
        ++*words;
    }
    return n;
}

// Called on every count that changes: the counts to the observer, with
// the transmit ring's bytes, which are queued, not yet on the wire.
void tell() {
    if (!hooks || !hooks->advance) return;
    hooks->advance(sent, lines, queued, com_slots[PROGRESS_PORT - 1].bytesintx());
}

} // namespace

void progress_observe(const progress_hooks* h) {
    hooks = h;
}

// Called by progress_file and the reset: the counts of one file's transfer
// back at their start.
static void clear_counts() {
    resent_line = 0;
    resent_times = 0;
    taken = 0;
    sent = 0;
    lines = 0;
    queued = 0;
    waiting = false;
}

void progress_step(const char* command) {
    waiting = false;
    if (hooks && hooks->step) hooks->step(command);
}

void progress_file(const char* fname, int words) {
    clear_counts();
    if (!hooks || !hooks->file) return;
    long total = words_bytes();
    if (fname == nullptr) total = loader_bytes(&words);
    hooks->file(role_of(fname), total, words);
}

void progress_word(int n) {
    // A word is taken just before its line goes out: the words before it
    // are on their way. The end of the file (n 0) finishes the count.
    sent = taken;
    taken += n;
    if (n == 0) tell();
}

void progress_line() {
    ++lines;
    tell();
}

void progress_queued(int n) {
    queued += n;
}

bool progress_resend(int line, const char* reason) {
    if (hooks && hooks->resend) hooks->resend(line, reason);
    resent_times = line == resent_line ? resent_times + 1 : 1;
    resent_line = line;
    return unattended && resent_times >= RESENDS_UNATTENDED;
}

void progress_unattended(bool on) {
    unattended = on;
}

bool progress_carrier_given_up() {
    if (!unattended) return false;
    if (!waiting) {
        waiting = true;
        wait_end = readtimer() + static_cast<uint32_t>(CARRIER_WAIT_S) * TIMER_PER_SECOND;
        return false;
    }
    if (!istimeup(wait_end)) return false;
    waiting = false;
    return true;
}

void progress_reset_for_tests() {
    hooks = nullptr;
    clear_counts();
    unattended = false;
}
