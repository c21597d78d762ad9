// The command scripts of the four chipset families. An entry is a command,
// a ';' and a number ("ATZ;2"); each script ends with the entry "0".
#pragma once

#include <array>

constexpr int CMMD_WORK_SIZE = 60; // which_cmmd's work buffer

extern const std::array<const char*, 7> COMMAND_AT;    // action 0: TI
extern const std::array<const char*, 273> COMMAND1_AT; // action 1: ROCKWELL
extern const std::array<const char*, 7> COMMAND3_AT;   // action 3: ISDN
extern const std::array<const char*, 6> COMMAND4_AT;   // action 4: LUCENT

// Called by modem_acmdd: entry i of the script of a selector; nullptr for a
// selector without a script or an index outside its table.
const char* script_entry(int selector, int i);

// Called by modem_acmdd for each entry: splits it at ';' (leading ';'
// skipped): cmd, which holds at least CMMD_WORK_SIZE bytes, receives the
// text before it; the result is the number after it, 0 when there is none.
// An entry longer than the work buffer is cut to CMMD_WORK_SIZE - 1
// characters first.
int which_cmmd(const char* str, char* cmd);
