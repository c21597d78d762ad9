// The history as `fwupgrade --history` prints it: a table cut to the
// terminal's width, JSON Lines (one object a row, for scripts) or CSV
// (for a spreadsheet).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/linux_options.h"
#include "history/record.h"

// The rows as a table with a heading; each line at most columns wide (0:
// as long as its texts).
std::string history_table(const std::vector<history_row>& rows, int columns);
// One row as a JSON object on one line, its files an array.
std::string history_json(const history_row& row);
// The rows as CSV (RFC 4180) with a heading line; the files as
// ROLE:PATH:SIZE:SHA256 joined by ";".
std::string history_csv(const std::vector<history_row>& rows);

// --history: the rows the options choose, to out; columns the terminal's
// width (0 when out is none). The exit status: 0, or 1 with why on err.
int history_main(const linux_options& o, std::FILE* out, std::FILE* err, int columns);
