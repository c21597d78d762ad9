// The exit status macros for the tests' shell helpers, on Windows, where
// pclose gives the command's exit code as it is.
#pragma once

#define WIFEXITED(status) ((void)(status), 1)
#define WEXITSTATUS(status) (status)
