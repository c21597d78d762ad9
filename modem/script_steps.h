// The branches of the script runner, one per kind of command. Each is
// called by modem_acmdd through its command's row of SCRIPT_STEPS, works on
// at_cmd (the command with its "^"), leaves in modem_say the text the
// answer check judges and gives RUN_CHECK, or a runner result of its own.
#pragma once

#include "settings/settings.h"

// The step being run: its command with the "^", and the text the answer
// check judges (the command as written until an answer is taken).
extern char at_cmd[TEXT_SIZE];
extern char modem_say[MESSAGE_SIZE];

// A branch's result: go on to the answer check, or a runner result.
constexpr int RUN_CHECK = 1;

// Set by a branch whose transfer did not go through: its prompt did not
// come, its upload failed or was stopped, or the card did not confirm the
// end. The step then fails whatever the answer check says.
extern int step_failed;
// Called by the steps where they find a fault: fails the step for the
// reason why, which the runner shows on the status line once the step has
// ended; the first reason given is the one kept.
void step_fail(const char* why);
// Called by modem_acmdd for the status line: the reason of the step that
// failed last ("" when none was given).
const char* step_reason();
// Called by the steps after each reading: the answer (respstr) as the text
// the check judges (modem_say).
void take_answer();
// Called by the steps: text on the status line in debug mode.
void debug_show(const char* text);
// Set when a file was refused; script_file_refused reports it.
extern int file_refused;

int step_hex_upload();      // AT{A}: family 0 firmware after "HEX>"
int step_loader_upload();   // AT**: family 1 loader, then firmware
int step_boot_entry();      // ATGBOOT5: into the boot loader
int step_upgrade_request(); // ATUPG: family 3 asks to upgrade
int step_ack_upload();      // SENDAPO: family 4 initialisation and firmware
int step_answer_n();        // N to a prompt
int step_erase_upload();    // *ERASE: family 3 erase and initialisation
int step_answer_y();        // Y to a prompt: family 3 firmware
int step_at_command();      // any other AT command
int step_memory_byte();     // 00: a byte for family 1's memory editor
int step_plain_text();      // anything else, sent as it stands

// Called by the AT** and SENDAPO steps after the firmware: returns once
// slot 2's DCD drops or a key is pressed (unattended: after
// CARRIER_WAIT_S).
void carrier_wait();
