// The command line: the usage text and the option reader.
#pragma once

#include <cstdint>
#include <cstdio>

// Whether the command line asks for the usage text ("/?" first, exactly).
bool wants_usage(int argc, const char* const* argv);
// The usage text, line by line, each line ended by a line feed and the last
// by two.
void print_usage(std::FILE* out);

// Reads arguments 1 to argc - 1 into the run settings, each through every
// keyword test in order. 0 when all were read; -1 when a value failed its
// digit test: the error text is then on the status line and in *error, and
// the arguments after it were not read.
int16_t read_options(int argc, const char* const* argv, const char** error);
