// What a run tells beside the screen: the JSON event stream (--json) and,
// in batch mode, the operator's lines on standard error (each prefixed by
// the port: "ttyUSB0: COM2 IRQ 3 OK !!"), fed by the engine's progress
// hooks, the status line's tap and the upgrade loop. Plain procedures over
// the module's state; nothing is written until report_begin.
#pragma once

#include <cstdint>
#include <string>

struct report_config {
    bool batch = false;                   // operator's lines on err_fd
    int err_fd = 2;                       // standard error
    bool err_is_tty = false;              // progress redrawn in place
    int json_fd = -1;                     // the event stream, -1 for none
    std::string port;                     // "ttyUSB0", "pts/3", "COM2", "sim"
    std::string path;                     // the tty's path, or "sim"
    const char* json_name = "stdout";     // the event stream, as a failure names it
    int (*err_columns)(int fd) = nullptr; // the terminal's width on fd, 0 unknown
};

// How a pass ended, as scripts read it.
struct pass_outcome {
    // success, current, error, wrong-ic, power-cycle, stopped
    const char* result = "error";
    std::string reason;
    int exit = 1;
    bool verified = false;
    // A failing outcome's cause (app/pass_cause.h) and the next step; ""
    // for success and current.
    const char* cause = "";
    std::string hint;
};

void report_begin(const report_config& c);
bool report_batch();

// ---- the upgrade loop's moments
void report_pass_start();    // "start": type, files, path, speed
void report_open(int modem); // "open" when the attach opened the port
void report_attach();        // "attach": the old identification
void report_identify();      // "identify": the new one
void report_outcome(const pass_outcome& o);
// The program is ended by a signal while the card is being written:
// an outcome "interrupted" with the phase it was in, and the warning.
void report_interrupted(int exit_status);
// What the card is left with when the program ends in the middle of a
// flash, for every channel.
inline constexpr const char INTERRUPTED_TEXT[] =
    "the card may be left without firmware: run the upgrade again";
void report_end(int exit_status); // "end", once
// The status the program ends with: an upgrade (0) whose reports were not
// all written whole becomes EXIT_REPORT_LOST, said on the channel that
// still works.
int report_final_status(int status);
// How report_final_status asks whether the line trace went out whole
// (nullptr: there is none).
void report_trace_by(bool (*ok)());
// What the screen program says on stderr once the terminal is back ("" for
// nothing): the reports that were not written whole.
const std::string& report_exit_text();
// A line for the operator (batch: on stderr, prefixed by the port).
void report_say(const std::string& text);

// ---- what this pass showed, for the outcome
int report_steps_in_pass();
bool report_user_break();       // "USER break" during a transfer
bool report_identity_refused(); // an ATI3/ATI0/ATH3 error box after the upgrade
// The last status text that tells why a pass failed, "" when none.
std::string report_last_reason();

// Marks for the line trace: each script step and each note (outcome...).
struct report_marks {
    void (*step)(const char* command);
    void (*note)(const char* text);
};
void report_mark_to(const report_marks* marks);
// Seconds since report_begin on the machine's clock.
double report_now();

void report_reset_for_tests();
