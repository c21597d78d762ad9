// The script runner: one call per entry of the command table of `action`.
#pragma once

// modem_acmdd results.
enum : int {
    STEP_DONE = 0,    // go on with the next entry
    SCRIPT_END = -1,  // the script is finished
    STEP_FAILED = -2, // the step's answer did not pass
    WRONG_CHIP = -4,  // the card's loader reported "ABORT"
};

int modem_acmdd(int i);
// 1 when the upgrade file, and the init file where the script sends one,
// open, hold words and none longer than their protocol takes; otherwise 0
// with the file's error on the status line. Looked at before the first
// step, so that no command reaches the card for a file it cannot take.
int script_files_ok();
