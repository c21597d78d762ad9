// A harmless look at what answers on a tty: the tty at 115,200 bit/s 8N1,
// the attach's own first bytes ("A", a pause, "AT", a pause, CR), and when
// a modem answers "OK" its identification (ATH3, then ATI3, or ATI0 for
// the ISDN family, as the upgrade reads them); the chipset family is the
// one the answers name. Nothing is sent that starts, erases or answers
// anything on the card: a boot loader's or an erase offer's prompt is
// reported as it stands. The tty is held exclusively meanwhile and its
// former settings are put back.
#pragma once

#include <csignal>
#include <string>

namespace host {

// Command text as the tool writes it: "^" stands for CR, "~" for a pause.
constexpr const char* PROBE_TEXT = "A~AT~^";

struct ProbeTiming {
    int settle_ms = 200;    // after opening, before the first byte
    int pause_ms = 500;     // one "~"
    int answer_ms = 1000;   // the longest wait for the probe's answer
    int id_answer_ms = 350; // the same for each identification query
    int quiet_ms = 150;     // an answer is over after this long a silence
    int budget_ms = 3000;   // everything, from opening to closing
    // Set (by a signal handler) to end the probe at once: it closes the
    // tty, its settings and lock put back, with outcome "interrupted".
    const volatile std::sig_atomic_t* cancel = nullptr;
};

struct ProbeResult {
    // "answered", "no answer", "unknown answer", "boot loader",
    // "erase offer", "default driver", "in use", "cannot open",
    // "interrupted".
    std::string outcome;
    std::string answer; // the probe's answer, printable characters only
    std::string query;  // "ATI3" or "ATI0": the identification query sent
    std::string ident;  // its answer, without echo and "OK"
    std::string model;  // the answer to ATH3, the same way
    int family = 0;     // 1 TI, 2 ROCKWELL, 3 ISDN, 4 LUCENT; 0 not known
    std::string error;  // why it could not be opened
    std::string notice; // a stale lock file taken over at the open, or ""
    int elapsed_ms = 0;
};

// The chipset family an identification text names (0 for none).
int family_named(const std::string& text);
// "TI", "ROCKWELL", "ISDN", "LUCENT", or "" for 0.
const char* family_name(int family);
// The lines of an answer that carry something: printable characters only,
// the echo of command and "OK" left out, the rest joined by " ".
std::string answer_lines(const std::string& raw, const std::string& command);

ProbeResult probe_tty(const std::string& path, const ProbeTiming& timing = ProbeTiming());

} // namespace host
