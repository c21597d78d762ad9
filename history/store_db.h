// The open store's handle, for the module's own files (record, query).
#pragma once

#include <sqlite3.h>

#include <string>

sqlite3* history_db();
// "what: SQLite's message" for the last failure on the handle.
std::string history_error(const char* what);
