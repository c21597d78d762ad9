#include "modem/steps_table.h"

#include "modem/script_steps.h"
#include "modem/text_search.h"

namespace {

constexpr int AT_PAUSE = 10;    // 0.1 s
constexpr int ATGM_PAUSE = 400; // the firmware just started takes a while to answer

} // namespace

const ScriptStep SCRIPT_STEPS[] = {
    {"AT{A}", step_hex_upload, CHECK_HOLDS, nullptr, AT_PAUSE},
    {"AT**", step_loader_upload, CHECK_HOLDS, "OK", AT_PAUSE},
    {"ATGBOOT5", step_boot_entry, CHECK_BOOT, "Boot", AT_PAUSE},
    // The runner takes any ATGBOOT command into the boot loader; only
    // ATGBOOT5's answer must hold "Boot".
    {"ATGBOOT", step_boot_entry, CHECK_HOLDS, "OK", AT_PAUSE},
    {"ATUPG", step_upgrade_request, CHECK_HOLDS, "<Y/N>", AT_PAUSE},
    {"SENDAPO", step_ack_upload, CHECK_HOLDS, "OK", AT_PAUSE},
    {"N", step_answer_n, CHECK_HOLDS, "OK", AT_PAUSE},
    {"*ERASE", step_erase_upload, CHECK_HOLDS, "transmission", AT_PAUSE},
    {"Y", step_answer_y, CHECK_HOLDS, nullptr, AT_PAUSE},
    {"AT&&FFL", step_at_command, CHECK_HOLDS, nullptr, AT_PAUSE},
    // Without "Code" the flash just written did not start.
    {"ATGM", step_at_command, CHECK_HOLDS, "Code", ATGM_PAUSE},
    {"ATH3", step_at_command, CHECK_ATH3, "OK", AT_PAUSE},
    {"ATI3", step_at_command, CHECK_ATI3, "OK", AT_PAUSE},
    {"ATI5", step_at_command, CHECK_ATI5, nullptr, AT_PAUSE},
    {"AT!0000EM", step_at_command, CHECK_HOLDS, ":", AT_PAUSE},
    {"AT", step_at_command, CHECK_HOLDS, "OK", AT_PAUSE},
    {"00", step_memory_byte, CHECK_HOLDS, "0", AT_PAUSE},
    // What step_upgrade_request sends to a card on its default driver.
    {"*DEFAULT", step_plain_text, CHECK_HOLDS, nullptr, AT_PAUSE},
    {"", step_plain_text, CHECK_HOLDS, "OK", AT_PAUSE},
};
const int SCRIPT_STEP_COUNT = sizeof SCRIPT_STEPS / sizeof SCRIPT_STEPS[0];

const ScriptStep& script_step(const char* cmd) {
    int i = 0;
    while (i < SCRIPT_STEP_COUNT - 1 && !starts(cmd, SCRIPT_STEPS[i].prefix))
        ++i;
    return SCRIPT_STEPS[i];
}
