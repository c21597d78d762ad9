// The kinds of script step, one row per command prefix: the branch of the
// script runner that sends the command, and how check_resp judges its
// answer. The runner and the answer check both take the first row whose
// prefix begins the command, so a command is given its step here alone.
#pragma once

// How check_resp judges a step's answer.
enum : int {
    CHECK_HOLDS, // wants in the answer, else RESP_MISSING; no wants: it passes
    CHECK_BOOT,  // wants ("Boot"), else RESP_NO_BOOT and the box "ATGBOOT error!!"
    CHECK_ATH3,  // identification: "OK", else RESP_NO_OK, with a box when
    CHECK_ATI3,  // ath3 (ati3) is missing too
    CHECK_ATI5,  // passes; a lower-case s says the card's loader is the ROM variant
};

struct ScriptStep {
    const char* prefix; // compared over its whole length; "" begins every command
    int (*branch)();    // what the runner calls: RUN_CHECK or a result of its own
    int check;          // CHECK_HOLDS...
    const char* wants;  // the text the check looks for; nullptr where every answer passes
    int pause;          // an AT command's pause in hundredths before its answer is read
};

// Ordered so that no row's prefix begins with an earlier row's: each row is
// the first match of the commands it names. The last row's prefix is "".
extern const ScriptStep SCRIPT_STEPS[];
extern const int SCRIPT_STEP_COUNT;

// Called by the runner (modem_acmdd, step_at_command), check_resp and
// check_expects: the first row whose prefix begins cmd.
const ScriptStep& script_step(const char* cmd);
