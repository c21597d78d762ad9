// The script branches that transfer a file.
#include <cstdio>
#include <cstring>

#include "line/modeme.h"
#include "modem/progress.h"
#include "modem/script.h"
#include "modem/script_steps.h"
#include "modem/status.h"
#include "modem/text_search.h"
#include "modem/upload.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

constexpr int PORT = 2;
constexpr const char* NO_PROMPT = "Modem response ERROR !!";

// Called by the upload steps: in debug mode the raw text, otherwise the
// progress text, on the status line.
void show_or(const char* raw, const char* progress) {
    modem_show(debug_on == 1 ? raw : progress);
}

// Called by the upload steps when the prompt (or answer) they go on from
// did not come: the step fails for why.
void no_prompt(const char* why) {
    copy_text(modem_say, MESSAGE_SIZE, NO_PROMPT);
    step_fail(why);
}

// Called by after_firmware and after_init: the texts after an upload; true
// when it sent the whole file. what names the file in the reason ("Upgrade
// file", "Initiate file").
bool after_upload(int r, const char* over, const char* file_error, const char* send_error,
                  const char* what) {
    modem_show(over);
    if (r == UPLOAD_NO_FILE) {
        modem_show(file_error);
        file_refused = 1;
    }
    if (r == UPLOAD_NO_ROOM) modem_show(send_error);
    const bool whole = r == UPLOAD_OK && upload_stopped == 0;
    if (!whole) {
        char why[81];
        std::snprintf(why, sizeof why, "%s %s", what, upload_reason());
        step_fail(why);
    }
    return whole;
}

// Called by the upload steps after a firmware upload: as after_upload.
bool after_firmware(int r, const char* over) {
    return after_upload(r, over, "Upgrade file error!!", "Upgrade error!!", "Upgrade file");
}

// Called by the upload steps after an init or loader upload: as
// after_upload.
bool after_init(int r, const char* over, const char* what = "Initiate file") {
    return after_upload(r, over, "Initiate file error!!", "Initiate error!!", what);
}

// A card writes the last block of a transfer before it confirms it: the
// confirmation gets the time that takes, and the script goes on the
// moment it has come.
constexpr int32_t CONFIRM_MS = 10000;

// Called by the upload steps after a whole transfer: returns once the
// card's sign that it took it has come, else the step fails.
void wait_confirmation(const char* text, const char* after) {
    if (c_waits_until(PORT, text, CONFIRM_MS) == 0) return;
    char why[64];
    std::snprintf(why, sizeof why, "No %s after the %s", text, after);
    step_fail(why);
}

// Called by the AT{A} and Y steps: the streamed firmware of TYPE 1 and 3,
// sent when the card's answer holds its prompt, then the card's
// confirmation awaited; the answer left in modem_say.
void stream_firmware_after(const char* prompt, const char* confirmation) {
    if (!holds(modem_say, prompt)) {
        char why[64];
        std::snprintf(why, sizeof why, "No %s prompt", prompt);
        no_prompt(why);
        return;
    }
    const int r = upload(file3_name);
    // A card that did not get the whole file has nothing to confirm.
    if (after_firmware(r, "Upgrade over!! Wait for reset ..."))
        wait_confirmation(confirmation, "firmware");
    modem_show("End Upgrade ,Reseting card now please wait.....");
    delay(1000);
    take_answer();
}

// Called by the *ERASE and Y steps: sends the command and reads the echo
// and, after the card's 5 s of work, its answer into modem_say.
void send_and_read_late_answer() {
    sendtomodem(PORT, at_cmd);
    delay(50);
    getmdmresp(PORT, 1, 0);
    debug_show(respstr);
    delay(5000);
    getmdmresp(PORT, 3, 0);
    debug_show(respstr);
    take_answer();
}

} // namespace

void carrier_wait() {
    for (;;) {
        msr.msr_char = com2_msr_state;
        if (!msr.msr_bit.dcd) return;
        if (progress_carrier_given_up()) return; // unattended: nobody will press a key
        if (bioskey(1) != 0) {
            debug_show("USER break");
            bioskey(0);
            return;
        }
    }
}

int step_hex_upload() {
    sendat(PORT, at_cmd, 0);
    take_answer();
    show_or(modem_say, "Start Upgrade....");
    stream_firmware_after("HEX>", "Boot>");
    debug_show(modem_say);
    return RUN_CHECK;
}

int step_loader_upload() {
    sendat(PORT, at_cmd, 30);
    take_answer();
    show_or(modem_say, "Start initiated.....");
    if (!holds(modem_say, "initiated")) {
        no_prompt("No initiated answer");
        debug_show(modem_say);
        return RUN_CHECK;
    }
    const int r = loadini_on == 1 ? upload2(file2_name) : upload3();
    const bool loaded = after_init(r, "Initiate over!! Wait for upgrade...",
                                   loadini_on == 1 ? "Initiate file" : "Built-in loader");
    delay(1000);
    if (loaded) {
        getmodemresp(PORT, "");
        take_answer();
        // The loader's ABORT says its check failed: a loader for another
        // chip, or one that a damaged byte on the line spoilt. The step
        // names itself first, as every failed step does.
        if (holds(respstr, "ABORT")) {
            modem_show("AT** failed: card refused the loader: not for this chip, or damaged on "
                       "the line");
            return WRONG_CHIP;
        }
        // Without its "code" the loader takes no firmware: none is sent, and
        // the memory steps after it would pass on a card never upgraded.
        if (!holds(respstr, "code")) step_fail("No code from the loader");
        if (holds(respstr, "code")) {
            show_or(modem_say, "Start loading .....");
            const int r2 = upload2(file3_name);
            // The card holds DCD up while it programs the flash.
            if (after_firmware(r2, "Upgrade over!! Wait for reset ...")) carrier_wait();
            getmodemresp(PORT, "");
            take_answer();
            show_or(modem_say, "End upgrade,Reseting card now please wait.....");
            if (holds(respstr, "programmed")) copy_text(respstr, RESPSTR_SIZE, "OK");
            delay(3000);
            purgeinbuf(PORT);
        }
    }
    take_answer();
    debug_show(modem_say);
    return RUN_CHECK;
}

int step_ack_upload() {
    if (loadini_on == 0 || l_type != 0) {
        const int r = upload4(file3_name, 1);
        if (after_firmware(r, "Upgrade over!! Wait for reset ... ")) carrier_wait();
        modem_show("End upgrade,Be sure to reset your card. ");
        copy_text(respstr, RESPSTR_SIZE, "OK");
        delay(3000);
        purgeinbuf(PORT);
    } else {
        debug_show("Initiate begin!!");
        const int r = upload4(file2_name, 0);
        const bool loaded = after_init(r, "Initiate over!! Wait for upgrade...");
        delay(2000);
        if (loaded) take_answer();
        // The firmware goes only to a loader that acknowledged its last line.
        if (loaded && !holds(modem_say, "OK")) no_prompt("No OK after the init file");
        if (loaded && !step_failed) {
            show_or("OK", "Start loading .....");
            const int r2 = upload4(file3_name, 1);
            const bool sent = after_firmware(r2, "Upgrade over!! Wait for reset ...");
            if (r2 != UPLOAD_OK) bioskey(0); // the operator reads the error first
            if (sent) carrier_wait();
            modem_show("End upgrade,Be sure to reboot your card. ");
            copy_text(respstr, RESPSTR_SIZE, "OK");
            delay(3000);
            purgeinbuf(PORT);
        }
    }
    take_answer();
    return RUN_CHECK;
}

int step_erase_upload() {
    if (loadini_on == 0) return 0; // no initialisation file: nothing to erase for
    send_and_read_late_answer();
    if (holds(modem_say, "exit now")) {
        modem_show("Start initiated.....");
        const int r = upload(file2_name);
        after_init(r, "initiate over!! Wait for upgrade..");
        delay(3000);
        if (!step_failed) wait_confirmation("transmission", "init file");
        modem_show("End Initiate ,please wait for upgrade .....");
        delay(1000);
        take_answer();
    } else {
        no_prompt("No exit now prompt");
    }
    debug_show(modem_say);
    return RUN_CHECK;
}

int step_answer_y() {
    send_and_read_late_answer();
    stream_firmware_after("exit now", "<Y/N>");
    debug_show(modem_say);
    take_answer();
    return RUN_CHECK;
}
