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

// The first of arguments 1 to argc - 1 that no keyword takes, or nullptr
// ("/?" first is the usage text's). *hint: what the word may have meant
// ("TYPE=", "--device=PATH"), "" when nothing is near.
const char* unknown_word(int argc, const char* const* argv, const char** hint);
// Whether one of arguments 1 to argc - 1 is the keyword (a "KEY=" begins
// it, a bare word is it), in any case.
bool has_word(int argc, const char* const* argv, const char* keyword);
