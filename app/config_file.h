// Bench defaults: a file of the words the command line takes (keywords and
// options), one a line, read before the command line, whose own words win.
//
// Where it is: --config=FILE; else $XDG_CONFIG_HOME/fwupgrade/config
// ($HOME/.config/fwupgrade/config when XDG_CONFIG_HOME is unset), else
// /etc/fwupgrade.conf ($FWUPGRADE_SYSTEM_CONFIG names another file, as the
// tests do): the first of the two that exists, the other not read.
// --no-config reads none.
#pragma once

#include <string>
#include <vector>

// The user's file and the machine's, in the order they are looked for.
std::string user_config_path();
std::string system_config_path();

// Reads the words of a configuration file: each line one word, the blanks
// around it dropped; blank lines and lines whose first character that is
// not a blank is '#' are left out. Each word must be one the command line
// takes; --config, --no-config, --help, --version and --history alone (the
// commands that print and end) have no place there.
// 0, or -1 with *error "FILE:LINE: why" ("FILE: why" when it cannot be
// read).
int read_config_file(const std::string& path, std::vector<std::string>& words, std::string* error);

// The command line the program runs with: argv[0], the words of the
// configuration file (when one is read) that the command line does not
// give again (a word is given again when it has the same name: the option
// before its "=", the keyword with its "=", any case), then argv[1...].
// 0, or -1 with *error set. *read_from: the file read, "" for none.
int command_line_with_config(int argc, const char* const* argv, std::vector<std::string>& words,
                             std::string* read_from, std::string* error);
