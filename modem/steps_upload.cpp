// The script branches that transfer a file.
#include <cstring>

#include "settings/settings.h"
#include "line/modeme.h"
#include "modem/progress.h"
#include "modem/script.h"
#include "modem/script_steps.h"
#include "modem/status.h"
#include "modem/upload.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

constexpr int PORT = 2;
constexpr const char* NO_PROMPT = "Modem response ERROR !!";

bool holds(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

void take_answer() {
    copy_text(modem_say, MESSAGE_SIZE, respstr);
}

void debug_show(const char* text) {
    if (debug_on == 1) modem_show(text);
}

// debug: the raw text; otherwise the progress text.
void show_or(const char* raw, const char* progress) {
    modem_show(debug_on == 1 ? raw : progress);
}

void no_prompt() {
    copy_text(modem_say, MESSAGE_SIZE, NO_PROMPT);
    step_failed = 1;
}

// The texts after an upload; true when it sent the whole file.
bool after_upload(int r, const char* over, const char* file_error, const char* send_error) {
    modem_show(over);
    if (r == UPLOAD_NO_FILE) modem_show(file_error);
    if (r == UPLOAD_NO_ROOM) modem_show(send_error);
    const bool whole = r == UPLOAD_OK && upload_stopped == 0;
    if (!whole) step_failed = 1;
    return whole;
}

bool after_firmware(int r, const char* over) {
    return after_upload(r, over, "Upgrade file error!!", "Upgrade error!!");
}

bool after_init(int r, const char* over) {
    return after_upload(r, over, "Initiate file error!!", "Initiate error!!");
}

// The card's sign that it took the transfer; without it the step fails.
void wait_confirmation(const char* text) {
    if (c_waits(PORT, text, 300, 0) != 0) step_failed = 1;
}

// The streamed firmware of TYPE 1 and 3: sent when the card's answer holds
// its prompt, then the card's confirmation is awaited.
void stream_firmware_after(const char* prompt, const char* confirmation) {
    if (!holds(modem_say, prompt)) {
        no_prompt();
        return;
    }
    const int r = upload(file3_name);
    after_firmware(r, "Upgrade over!! Wait for reset ...");
    wait_confirmation(confirmation);
    modem_show("End Upgrade ,Reseting card now please wait.....");
    delay(1000);
    take_answer();
}

// Sends the command and reads the echo and, after the card's 5 s of work,
// its answer.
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
        no_prompt();
        debug_show(modem_say);
        return RUN_CHECK;
    }
    const int r = loadini_on == 1 ? upload2(file2_name) : upload3();
    const bool loaded = after_init(r, "Initiate over!! Wait for upgrade...");
    delay(1000);
    if (loaded) {
        getmodemresp(PORT, "");
        take_answer();
        if (holds(respstr, "ABORT")) return WRONG_CHIP; // the loader does not fit this chip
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
        if (loaded && !holds(modem_say, "OK")) no_prompt();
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
        wait_confirmation("transmission");
        modem_show("End Initiate ,please wait for upgrade .....");
        delay(1000);
        take_answer();
    } else {
        no_prompt();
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
