// Attaching to the modem on a port slot, reading its identification, and
// the answer check applied to every script step.
#pragma once

#include <cstdint>

#include "settings/settings.h"

// open_modem results.
enum : int {
    ATTACH_OK = 0,
    ATTACH_NO_PORT = 1,  // no UART at the slot's address; nothing opened
    ATTACH_UNKNOWN = -3, // the slot is open, the answer was not recognised
};

// check_resp results.
enum : int {
    RESP_PASS = 0,
    RESP_NO_BOOT = 1, // "Boot" missing after ATGBOOT5
    RESP_MISSING = 3, // the step's expected text is missing
    RESP_NO_OK = 4,   // "OK" missing from an identification answer
};

// The last attach's result, as the upgrade loop keeps it (0 before any).
extern int16_t Modem;
// The kind of card the attach met: 0 an ordinary modem, 1 one that asked
// "<Y/N>", 2 one in "*DEFAULT" (an ISDN adapter that is to be switched off
// and on after the pass). Cleared by the loop before each attach.
extern int16_t isdn_on;

// The identification check_modem read last: the answers to ATI3 (ATI0 for
// TYPE 3) and ATH3.
extern char n_ati3[TEXT_SIZE];
extern char n_ath3[TEXT_SIZE];

// Which identification rows check_modem fills.
enum : int { ID_BEFORE = 3, ID_AFTER = 4 };

// Called by the upgrade pass: opens the slot at 115200 bit/s 8N1, wakes and
// probes the modem and records in isdn_on which kind of card answered;
// ATTACH_OK or another result above.
int open_modem(int port);
// Called by the upgrade pass at its end: the slot closed (deinitport).
void close_modem(int port);
// Called by the upgrade pass before and after the script: reads the
// identification into n_ati3 and n_ath3 and shows it in the rows of line;
// after the upgrade (ID_AFTER) a mismatch with ati3/ath3 shows an error
// box.
void check_modem(int line);
// Called by check_modem and the tests: cleans n_ati3 and n_ath3, printable
// bytes 0x20..0x7F only, up to and including the second CR (which is
// itself dropped).
void check_string();
// Called by modem_acmdd after each step's branch: the answer rsp to the
// command cmd (as sent) judged by its row of SCRIPT_STEPS, RESP_PASS or
// another result above.
int check_resp(const char* cmd, const char* rsp);
// Called by modem_acmdd for a failed step's reason: the text check_resp
// looks for in the answer to cmd; nullptr where every answer passes.
const char* check_expects(const char* cmd);
