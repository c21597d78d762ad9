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
    void (*resend)(int line, const char* reason);        // a line goes again
};

// Observers; nullptr (the default) watches nothing.
void progress_observe(const progress_hooks* hooks);

// ---- called by the engine
void progress_step(const char* command);
// A transfer of fname (file2_name, file3_name; nullptr for the built-in
// loader), whose words were just counted by words_open.
void progress_file(const char* fname, int words);
// One word of the file taken to be sent (n characters).
void progress_word(int n);
// One line handed to the line.
void progress_line();
// n bytes of a line (its text, prefix or line end) put in the transmit ring.
void progress_queued(int n);
// A line refused (reason "NOK2", "NOK3") or unanswered ("no answer") goes
// again. True when, unattended, the same line has been refused
// RESENDS_UNATTENDED times in a row: with no operator to stop a card that
// never takes it, the transfer stops there as for an unacknowledged line.
constexpr int RESENDS_UNATTENDED = 5;
bool progress_resend(int line, const char* reason);

// The carrier wait after an upload ends on a key; unattended, nobody
// presses one, and it ends after CARRIER_WAIT_S instead.
constexpr int CARRIER_WAIT_S = 60;
void progress_unattended(bool on);
// Called by the carrier wait on every round: true when it is to end now.
bool progress_carrier_given_up();

void progress_reset_for_tests();
