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
