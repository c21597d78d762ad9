// The unattended form of the program (--batch): one pass with the values
// of the command line, no operator. The parameter screen is not shown; its
// field tests run on the values as given. The confirmation is YES; a wait
// for a key is answered at once with Enter; the carrier wait ends after
// CARRIER_WAIT_S at the latest; a message box is told on stderr and the
// pass goes on as after its key. The outcome ends the program with its
// exit status. A card that asks for a power cycle gets up to
// BATCH_PASSES passes in all, as the loop gives it, then exit 8.
#pragma once

#include <cstdint>
#include <string>

#include "app/report.h"

constexpr int BATCH_PASSES = 3;

// The field tests of the parameter screen on the settings as the command
// line left them, and the settings the screen would then make of them.
// 0 when all pass; else -1 with why the value is refused.
int batch_fields(std::string* why);

// Runs the batch pass(es) and ends the program. Call after start_program.
[[noreturn]] void batch_run(const report_config& c);

// How the pass that just ended ended, from the script's result (the upgrade
// loop's g_status: -1 done, -2 failed, -4 wrong chip, PASS_CURRENT the card
// already current) and what it showed.
pass_outcome classify_pass(int16_t status);

// Called by the upgrade loop when a pass is over, before the outcome box:
// reports the outcome; in batch mode ends the program unless the loop is to
// go on (a card that asks for a power cycle, passes left).
void pass_over(int16_t status);
// The outcome of the pass that ended last.
const pass_outcome& last_pass_outcome();

void batch_reset_for_tests();
