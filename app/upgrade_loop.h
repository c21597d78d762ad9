// The loop of upgrade passes: parameter screen, Plug and Play, attach,
// script, close, outcome dialog, until the operator stops.
#pragma once

#include <cstdint>

// Runs passes until the operator ends the program; ends through w4exit(0).
[[noreturn]] void upgrade_loop();

// One pass. Returns 0 to go on with another pass, 1 when the program is to
// end (the caller then runs upgrade_end).
int upgrade_pass();
// Closes what is still open, removes the windows, ends with status 0.
[[noreturn]] void upgrade_end();
// The same with an exit status (batch mode: the outcome's).
[[noreturn]] void upgrade_end_status(int status);

// Base address of a COM number, 0 when the number is not 1 to 4.
uint16_t com_address(int port);

// hook runs in every pass once its settings are known (after the parameter
// screen), before any modem work: the demo puts the card of the pass's
// chipset type on the line. nullptr for none.
void before_modem_work(void (*hook)());
// Whether the card is being written now: from the script's first command
// to the end of its programming.
bool flash_under_way();
// A reason the host gives for this pass's failure (a tty that cannot be
// opened): shown on row 23 with the outcome, before the engine's own text.
void note_pass_reason(const char* text);
// The files of this pass were refused before the port was opened.
bool pass_files_refused();
// What the host said of this pass (a tty that cannot be opened), "" for
// nothing.
const char* pass_host_reason();

// The result of a pass whose card already runs the file (--skip-current):
// nothing was written to it.
constexpr int16_t PASS_CURRENT = -5;
// --skip-current: a card whose identification at the attach shows it runs
// this pass's file already is left as it is.
void skip_current_cards(bool on);
// By what the last pass found its card current ("" when it did not).
const char* pass_current_reason();

// Clears the loop's own state (last status, last answer).
void upgrade_loop_reset_for_tests();
