// The DOS wildcard match of directory searches, shared by the machines'
// file layers.
#pragma once

// Called by the machines' directory searches (dir_first, dir_next): true
// when name fits pattern, case ignored: "*" any run, "?" one character, and a pattern "*.*"
// matches every name, with or without a dot.
bool wild_match(const char* pattern, const char* name);
