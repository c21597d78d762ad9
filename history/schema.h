// The history's tables, version by version (doc/history.md describes
// them): each step takes a store from the version before it to its own.
#pragma once

#include <sqlite3.h>

#include <string>

// The statements of step n (1 .. HISTORY_SCHEMA), nullptr outside.
const char* history_migration(int version);
// Brings the tables of db up to HISTORY_SCHEMA in one write transaction,
// so that several processes opening a new file at once make them once.
// 0, or -1 with why (a store newer than this program is not touched).
// *found: the version the store had.
int history_migrate(sqlite3* db, int* found, std::string* why);
