// The engine's texts on the status line. Every text the engine shows goes
// through modem_show, which also keeps the most recent ones so that the
// order of the texts of a transfer can be looked at afterwards.
#pragma once

constexpr int SHOWN_KEPT = 64;      // texts kept, the oldest dropped first
constexpr int SHOWN_TEXT_SIZE = 81; // one status line, terminating zero included

// Called by every part of the engine that tells the operator something:
// Low_Message(text, STATUS_ATTR, STATUS_LINE), and the text kept.
void modem_show(const char* text);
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
