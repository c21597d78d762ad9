// Reading the history back: the rows an operator asks for, and whether a
// file is known to give a card the identification it has.
#pragma once

#include <string>
#include <vector>

#include "history/record.h"

struct history_filter {
    std::string since;   // rows started at or after this UTC time ("2027-01-04", "...T21:20")
    std::string port;    // only this port (its name, path or by-id link); "" for all
    bool failed = false; // only passes that did not end in success or current
};

// 0 when text is a date as --since takes it (YYYY-MM-DD, optionally
// THH:MM or THH:MM:SS), else -1.
int history_since_ok(const std::string& text);

// The rows that pass the filter, newest first, each with its files.
// HISTORY_OK, HISTORY_NONE, or HISTORY_FAILED with why.
int history_rows(const history_filter& filter, std::vector<history_row>* rows, std::string* why);

// Whether a successful pass sent firmware of this SHA-256 and then read
// this identification: 1 yes, 0 no (or no store), HISTORY_FAILED with why.
int history_gave(const std::string& sha256, const std::string& ati3, const std::string& ath3,
                 std::string* why);
