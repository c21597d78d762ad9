#include "modem/commands.h"

#include <cstring>

#include "settings/settings.h"

namespace {

// The memory editor of family 1 takes 265 bytes "00" in a row.
constexpr int MEMORY_BYTES = 265;

// Called for the start value of COMMAND1_AT: the ROCKWELL script.
constexpr std::array<const char*, 273> rockwell_script() {
    std::array<const char*, 273> t{};
    size_t i = 0;
    t[i++] = "AT**;2";
    t[i++] = "AT!0000EM;2";
    for (int n = 0; n < MEMORY_BYTES; ++n)
        t[i++] = "00;2";
    t[i++] = " ;2";
    t[i++] = "AT&F&W&W1Z;2";
    t[i++] = "ATI3;2";
    t[i++] = "ATH3;2";
    t[i++] = "ATZ;2";
    t[i++] = "0";
    return t;
}

// Called by script_entry: entry i of t, nullptr outside it.
template <size_t N> const char* entry_of(const std::array<const char*, N>& t, int i) {
    if (i < 0 || static_cast<size_t>(i) >= N) return nullptr;
    return t[static_cast<size_t>(i)];
}

} // namespace

const std::array<const char*, 7> COMMAND_AT = {
    "ATGBOOT5;2", "AT{A};2", "ATGM;2", "ATI3;2", "ATH3;2", "ATZ;2", "0",
};
const std::array<const char*, 273> COMMAND1_AT = rockwell_script();
const std::array<const char*, 7> COMMAND3_AT = {
    "ATUPG;2", "*ERASE;2", "Y;2", "N;2", "ATI0;2", "ATZ;2", "0",
};
const std::array<const char*, 6> COMMAND4_AT = {
    "AT&&F;2", "ATI5;2", "AT&&FFL;2", "AT&&FGO;2", "SENDAPO;2", "0",
};

const char* script_entry(int selector, int i) {
    switch (selector) {
    case 0:
        return entry_of(COMMAND_AT, i);
    case 1:
        return entry_of(COMMAND1_AT, i);
    case 3:
        return entry_of(COMMAND3_AT, i);
    case 4:
        return entry_of(COMMAND4_AT, i);
    default:
        return nullptr;
    }
}

int which_cmmd(const char* str, char* cmd) {
    char work[CMMD_WORK_SIZE];
    copy_text(work, CMMD_WORK_SIZE, str);
    // Separators before the command are skipped, as a tokenizer does.
    const char* p = work;
    while (*p == ';')
        ++p;
    size_t n = 0;
    while (p[n] != '\0' && p[n] != ';') {
        cmd[n] = p[n];
        ++n;
    }
    cmd[n] = '\0';
    if (p[n] != ';') return 0;
    const char* num = p + n;
    while (*num == ';')
        ++num;
    if (*num == '\0') return 0;
    return atoi16(num);
}
