// What the engine tells the operator: every text for the status line goes
// through modem_show, which also keeps the most recent ones so that the
// order of the texts of a transfer can be looked at afterwards; an error
// the operator is to see before the engine goes on; the identification
// read. The engine draws nothing itself: a view (the screen, set by the
// program) shows them, and without one they are only kept.
#pragma once

constexpr int SHOWN_KEPT = 64;      // texts kept, the oldest dropped first
constexpr int SHOWN_TEXT_SIZE = 81; // one status line, terminating zero included

struct status_view {
    void (*text)(const char* text);  // a status line text
    void (*error)(const char* text); // returns once the operator has seen it
    // The identification of a line (ID_BEFORE, ID_AFTER) as read.
    void (*identification)(int line, const char* ati, const char* ath);
};

// Called by the program's start (the screen as the engine's view) and the
// tests: the view; nullptr (the default) shows nothing. Not changed by the
// reset.
void modem_status_view(const status_view* view);

// Called by every part of the engine that tells the operator something: a
// status line text, shown by the view and kept.
void modem_show(const char* text);
// Called by the engine where the operator must see a fault: an error box;
// returns when the view has closed it.
void modem_error(const char* text);
// Called by check_modem: the identification rows of line.
void modem_show_id(int line, const char* ati, const char* ath);
// Called by the tests: texts shown since the last reset, at most
// SHOWN_KEPT.
int modem_shown_count();
// Called by the tests: the i-th of the kept texts, oldest first ("" outside
// the range).
const char* modem_shown(int i);
// Called by the upgrade loop for the outcome's reason: the text shown last
// ("" when none).
const char* modem_shown_last();
// Called by the tests' resets: nothing kept.
void modem_status_reset_for_tests();
