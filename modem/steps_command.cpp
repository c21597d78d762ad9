// The script branches that send a command and read its answer.
#include <cstring>

#include "line/modeme.h"
#include "modem/attach.h"
#include "modem/script_steps.h"
#include "modem/status.h"
#include "modem/steps_table.h"
#include "modem/text_search.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "settings/settings.h"

char at_cmd[TEXT_SIZE];
char modem_say[MESSAGE_SIZE];
int step_failed = 0;
int file_refused = 0;

namespace {

constexpr int REASON_SIZE = 81; // one status line
char reason[REASON_SIZE];

constexpr int PORT = 2;

// Called by the command steps: in debug mode text on the status line, and
// 10 ms to read it.
void debug_show_pause(const char* text) {
    if (debug_on != 1) return;
    modem_show(text);
    delay(10);
}

// Called by the steps that send no "^": at_cmd again without it, the
// command text kept in modem_say.
void command_as_written() {
    copy_text(at_cmd, TEXT_SIZE, modem_say);
}

} // namespace

void take_answer() {
    copy_text(modem_say, MESSAGE_SIZE, respstr);
}

void debug_show(const char* text) {
    if (debug_on == 1) modem_show(text);
}

void step_fail(const char* why) {
    if (step_failed == 0 || reason[0] == '\0') copy_text(reason, REASON_SIZE, why);
    step_failed = 1;
}

int script_file_refused() {
    return file_refused;
}

const char* step_reason() {
    return step_failed ? reason : "";
}

int step_boot_entry() {
    sendat(PORT, at_cmd, 0);
    debug_show(respcmd);
    debug_show(respstr);
    take_answer();
    if (!holds(respstr, "Boot")) {
        // No "Boot" yet: a bare AT asks the card once more.
        sendat(PORT, "AT^", 0);
        debug_show(respcmd);
        debug_show(respstr);
        take_answer();
    }
    return RUN_CHECK;
}

int step_upgrade_request() {
    if (isdn_on == 1) return 0; // the card already offers to erase
    if (isdn_on == 2) {
        // A card on its default driver takes *DEFAULT and restarts; it has
        // nothing to answer.
        copy_text(at_cmd, TEXT_SIZE, "*DEFAULT^");
        debug_show("*DEFAULT");
        sendtomodem(PORT, at_cmd);
        delay(500);
        return RUN_CHECK;
    }
    sendat(PORT, at_cmd, 0);
    debug_show(respstr);
    take_answer();
    return RUN_CHECK;
}

int step_answer_n() {
    sendtomodem(PORT, at_cmd);
    delay(4000);
    getmodemresp(PORT, "");
    debug_show(respstr);
    take_answer();
    return RUN_CHECK;
}

int step_at_command() {
    const int pause = script_step(at_cmd).pause;
    purgeinbuf(PORT);
    sendat(PORT, at_cmd, pause);
    take_answer();
    debug_show_pause(modem_say);
    return RUN_CHECK;
}

int step_memory_byte() {
    command_as_written();
    sendtomodem(PORT, at_cmd);
    delay(30);
    getmdmresp(PORT, 1, 0);
    take_answer();
    debug_show_pause(modem_say);
    return RUN_CHECK;
}

int step_plain_text() {
    command_as_written();
    sendat(PORT, at_cmd, 0);
    take_answer();
    debug_show_pause(modem_say);
    return RUN_CHECK;
}
