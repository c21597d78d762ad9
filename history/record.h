// One row of the history: what a pass was given, what it found, how it
// ended. history_record_pass is the one way a row goes in.
#pragma once

#include <string>
#include <vector>

struct history_file {
    std::string role; // firmware, init, loader
    std::string path; // as the file system names it
    long long size = -1;
    std::string sha256; // "" when the file could not be read
};

struct history_row {
    long long id = 0;           // given by the store
    std::string started, ended; // UTC, 2027-01-04T21:20:06Z
    std::string host;
    std::string port;       // ttyUSB0, COM2, sim
    std::string path;       // /dev/ttyUSB0
    std::string by_id;      // /dev/serial/by-id/... or ""
    std::string usb_id;     // VID:PID, "0403:6001", or ""
    std::string usb_serial; // the adapter's serial number, or ""
    int type = 0;           // TYPE 1 to 4
    std::vector<history_file> files;
    // The identification as the pass read it (ATI3, or ATI0 for TYPE 3;
    // and ATH3) at the attach and after the upgrade ("" when not read).
    std::string ati3_before, ath3_before, ati3_after, ath3_after;
    std::string result; // success, current, error, wrong-ic, power-cycle, stopped, interrupted
    std::string reason, cause, hint;
    int exit = 0;
    double duration = 0; // seconds
    std::string trace;   // the line trace's file, or ""
    int card = 0;        // the card's number in a station run, 0 outside one
};

// Writes the row (and its files) in one transaction, opening the store
// first when it is not open. HISTORY_OK, HISTORY_NONE (no store in use),
// or HISTORY_FAILED with why.
int history_record_pass(const history_row& row, std::string* why);
