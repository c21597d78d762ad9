// The history of passes: one SQLite file, shared by every run of the tool
// on the machine (and by every child of a multi-port run at once). Plain
// procedures over the module's state: which file, and the open handle.
//
// The store is opened when it is first needed (a row to write, a question
// for --skip-current), its folder made and its tables made or brought up
// to HISTORY_SCHEMA; WAL journal and a busy timeout let many writers take
// turns instead of failing.
#pragma once

#include <string>

// The version of the tables this program writes (PRAGMA user_version).
constexpr int HISTORY_SCHEMA = 2;
// How long a writer waits for another one before the store counts as busy.
constexpr int HISTORY_BUSY_MS = 30000;

enum : int {
    HISTORY_OK = 0,
    HISTORY_NONE = 1,    // no store in use (--no-history)
    HISTORY_FAILED = -1, // the store cannot be opened, read or written
};

// The store of $XDG_STATE_HOME (else $HOME/.local/state)/fwupgrade/
// history.sqlite3; "" when neither variable is set.
std::string history_default_path();

// The file this run uses from now on; "" for none. Closes one open.
void history_use(const std::string& path);
const std::string& history_path();

// HISTORY_OK once the store is open and its tables current, HISTORY_NONE
// when none is in use; HISTORY_FAILED with why in *why.
int history_open(std::string* why);
// The version the open store's tables had before it was opened (0 for a
// new file).
int history_found_schema();
void history_close();

void history_reset_for_tests();
