// The DOS wildcard match of directory searches, shared by the machines'
// file layers.
#pragma once

// Case ignored: "*" any run, "?" one character, and a pattern "*.*"
// matches every name, with or without a dot.
bool wild_match(const char* pattern, const char* name);
