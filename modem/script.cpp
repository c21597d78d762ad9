#include "modem/script.h"

#include <cstdio>
#include <cstring>

#include "line/modeme.h"
#include "modem/attach.h"
#include "modem/commands.h"
#include "modem/progress.h"
#include "modem/script_steps.h"
#include "modem/status.h"
#include "modem/steps_table.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

// The failed step and why, in the status line's words: the last text
// before the outcome.
void show_failure(const char* command, const char* why) {
    const bool blank = command[0] == '\0' || std::strspn(command, " ") == std::strlen(command);
    char text[MESSAGE_SIZE];
    std::snprintf(text, sizeof text, "%.20s failed: %.80s", blank ? "Blank line" : command, why);
    modem_show(text);
}

// Why the answer did not pass: what the check looked for and did not find.
void show_check_failure(const char* command) {
    const char* wanted = check_expects(at_cmd);
    char why[64];
    if (modem_say[0] == '\0')
        copy_text(why, sizeof why, "No answer");
    else
        std::snprintf(why, sizeof why, "No %.40s in the answer", wanted ? wanted : "pass");
    show_failure(command, why);
}

} // namespace

int modem_acmdd(int i) {
    const char* entry = script_entry(action, i);
    if (entry == nullptr) return SCRIPT_END;
    which_cmmd(entry, at_cmd);
    if (std::strcmp(at_cmd, "0") == 0) return SCRIPT_END;
    if (i == 0) file_refused = 0;
    // Nothing that changes the card's flash goes out for a file it cannot take.
    if (i == script_check_step() && !script_files_ok()) {
        file_refused = 1;
        return STEP_FAILED;
    }
    // With the plain loader variant the GO entry goes out as FL.
    if (l_type == 0 && std::strcmp(at_cmd, "AT&&FGO") == 0) copy_text(at_cmd, TEXT_SIZE, "AT&&FFL");

    copy_text(modem_say, MESSAGE_SIZE, at_cmd);
    char command[TEXT_SIZE]; // as written, for the reason of a failure
    copy_text(command, TEXT_SIZE, at_cmd);
    if (debug_on == 1) modem_show(at_cmd);
    progress_step(at_cmd);
    const size_t len = std::strlen(at_cmd);
    if (len + 1 < TEXT_SIZE) std::memcpy(at_cmd + len, "^", 2);

    step_failed = 0;
    const int r = script_step(at_cmd).branch();
    if (r != RUN_CHECK) return r;

    const int echo = check_resp(at_cmd, modem_say);
    if (echo != RESP_PASS || step_failed) {
        if (step_failed && step_reason()[0] != '\0')
            show_failure(command, step_reason());
        else
            show_check_failure(command);
        if (debug_on == 1) bioskey(0);
        return STEP_FAILED;
    }
    return isdn_on == 2 ? SCRIPT_END : STEP_DONE;
}
