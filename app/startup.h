// The start of the program once the usage test has passed: the screen is
// built, the settings get their start texts and the options are read.
#pragma once

#include <cstdint>

// 0 when the options were read (set_on is then 1); -1 when one failed its
// digit test, with the error text on the status line and in *error.
int16_t start_program(int argc, const char* const* argv, const char** error);
