// The script runner: one call per entry of the command table of `action`.
#pragma once

// modem_acmdd results.
enum : int {
    STEP_DONE = 0,    // go on with the next entry
    SCRIPT_END = -1,  // the script is finished
    STEP_FAILED = -2, // the step's answer did not pass
    WRONG_CHIP = -4,  // the card's loader reported "ABORT"
};

// Called by the upgrade loop for i = 0, 1, ... until it gives anything but
// STEP_DONE: entry i of the script of action run and judged.
int modem_acmdd(int i);
// Called by modem_acmdd at script_check_step: 1 when the upgrade file, and
// the init file where the script sends one, are regular text files that
// hold words and none longer than their protocol takes; otherwise 0 with
// the file's error and why on the status line. modem_acmdd looks before the
// step script_check_step gives: once the card's answers that decide what is
// sent are in, and before the first command that changes the card's flash.
int script_files_ok();
int script_check_step();
// Called by the batch report: 1 when the script of this pass failed on a
// file it refused (by the look before the card's flash is changed, or by an
// upload that could not use it); 0 from the script's first step on
// otherwise.
int script_file_refused();

// The room for a refusal: a path of any length and what is wrong.
constexpr int FILE_REFUSAL_SIZE = 4096 + 160;
// Called by the upgrade loop before the port is opened: this pass's files
// read into memory (the copies the uploads send) and, unless file_check_on
// is 0, their records checked in the format of the TYPE. 0 when they pass;
// -1 with the file's error on the status line and files_refusal saying why.
int files_check();
// Called by the batch report: "NAME:LINE: what is wrong" (or "NAME: why it
// cannot be used") for the last refusal of files_check; "" when it passed.
const char* files_refusal();
// Called by the upgrade loop: the same with the file's name without its
// directories, for one screen row.
const char* files_refusal_brief();
