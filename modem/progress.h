// What a program watching a run (the batch reporter, the event stream, the
// line trace) learns from the engine: the script step being run, the start
// of each file transfer with its size, the words taken from it, the lines
// sent, the lines sent again. The engine calls these procedures; they do
// nothing until an observer is set. Also the unattended carrier wait.
#pragma once

#include <cstdint>

// What is being sent.
enum : int {
    ROLE_INIT = 0,     // an initialisation file
    ROLE_LOADER = 1,   // a loader (the TYPE 2 init file, or the built-in image)
    ROLE_FIRMWARE = 2, // the upgrade file
};

struct progress_hooks {
    void (*step)(const char* command);                   // a script step begins
    void (*file)(int role, long total_bytes, int words); // a transfer begins
    // So far: characters of the words whose line went out, lines, every
    // byte handed to the line (line ends and prefixes too), and of those the
    // ones still in the transmit ring, which have not left the UART yet.
    void (*advance)(long bytes, int lines, long wire, long pending);
    void (*resend)(int line, const char* reason); // a line goes again
};

// Called by the reports at start: the observers; nullptr (the default)
// watches nothing.
void progress_observe(const progress_hooks* hooks);

// ---- called by the engine
// Called by modem_acmdd as each step begins.
void progress_step(const char* command);
// Called by each upload once its file is open: a transfer of fname
// (file2_name, file3_name; nullptr for the built-in loader), whose words
// were just counted by words_open.
void progress_file(const char* fname, int words);
// Called by words_next and the built-in loader's upload: one word taken to
// be sent (n characters).
void progress_word(int n);
// Called by the line sender: one line handed to the line.
void progress_line();
// Called by the line sender: n bytes of a line (its text, prefix or line
// end) put in the transmit ring.
void progress_queued(int n);
// Called by the acknowledged upload: a line refused (reason "NOK2", "NOK3")
// or unanswered ("no answer") goes again. True when, unattended, the same
// line has been refused RESENDS_UNATTENDED times in a row: with no operator
// to stop a card that never takes it, the transfer stops there as for an
// unacknowledged line.
constexpr int RESENDS_UNATTENDED = 5;
bool progress_resend(int line, const char* reason);

// The carrier wait after an upload ends on a key; unattended, nobody
// presses one, and it ends after CARRIER_WAIT_S instead.
constexpr int CARRIER_WAIT_S = 60;
// Called by the batch mode before its pass: whether nobody is at the keys.
void progress_unattended(bool on);
// Called by the carrier wait on every round: true when it is to end now.
bool progress_carrier_given_up();

// Called by the tests' resets: no observer, attended, nothing counted.
void progress_reset_for_tests();
