#include "app/batch.h"

#include <cstdio>
#include <cstring>

#include "app/exit_status.h"
#include "app/pass_cause.h"
#include "app/pass_history.h"
#include "app/upgrade_loop.h"
#include "modem/family.h"
#include "modem/progress.h"
#include "modem/script.h"
#include "platform/platform.h"
#include "screens/field_text.h"
#include "screens/main_screen.h"
#include "screens/param_screen.h"
#include "settings/settings.h"

namespace {

int passes = 0;
pass_outcome last_outcome;

// The field texts the parameter screen would show for the settings.
void fill_fields() {
    std::snprintf(scom_port, FIELD_SIZE, "%d", com_port);
    std::snprintf(scom_irq, FIELD_SIZE, "%d", com_irq);
    std::snprintf(stype, FIELD_SIZE, "%d", saction);
    copy_text(sifname, TEXT_SIZE, file2_name);
    copy_text(sfname, TEXT_SIZE, file3_name);
}

std::string trimmed(const char* text) {
    char buf[TEXT_SIZE];
    copy_trimmed(buf, TEXT_SIZE, text);
    return buf;
}

} // namespace

int batch_fields(std::string* why) {
    fill_fields();
    get_st field{13, nullptr};
    if (com_port < 1 || com_port > 4) {
        *why = "COM=" + std::to_string(com_port) + ": the port is 1 to 4";
        return -1;
    }
    field.data = scom_irq;
    if (check_irq(&field) != 0) {
        *why = "IRQ=" + std::to_string(com_irq) + ": the line is one of 3,4,5,7,8,9,10,11,12";
        return -1;
    }
    field.data = stype;
    if (check_word(&field) != 0) {
        *why = "TYPE=" + std::to_string(saction) +
               ": the type is 1 to 4 (1:TI 2:ROCKWELL 3:ISDN 4:LUCENT)";
        return -1;
    }
    field.data = sfname;
    if (trimmed(sfname).empty()) {
        *why = "FILE= is missing: batch mode needs the upgrade file";
        return -1;
    }
    if (check_file(&field) != 0) {
        *why = "FILE=" + trimmed(sfname) + ": File open error!? (no readable file of that name)";
        return -1;
    }
    field.data = sifname;
    if (check_file2(&field) != 0) {
        *why = "IFILE=" + trimmed(sifname) + ": File open error!? (no readable file of that name)";
        return -1;
    }
    // What the screen makes of its fields once they are confirmed.
    action = atoi16(stype);
    if (action < 3) --action;
    if (action == 3 && loadini_on == 0) l_type = 2;
    copy_trimmed(file3_name, TEXT_SIZE, sfname);
    copy_trimmed(file2_name, TEXT_SIZE, sifname);
    chang_title(saction);
    return 0;
}

pass_outcome classify_pass(int16_t status) {
    pass_outcome o;
    const std::string why = report_last_reason();
    auto because = [&](const char* head) {
        o.reason = why.empty() || why == head ? head : std::string(head) + ": " + why;
    };
    int family = 0;
    if (pass_files_refused()) {
        o.exit = EXIT_BAD_FILE;
        o.reason = files_refusal();
        o.cause = CAUSE_FILE_REFUSED;
    } else if (Modem == 1) {
        o.exit = EXIT_NO_PORT;
        // The host's own words say why and what to do.
        if (*pass_host_reason())
            o.reason = std::string("the port cannot be opened: ") + pass_host_reason();
        else
            because("the port cannot be opened");
        o.cause = port_cause(pass_host_reason());
    } else if (Modem != 0) {
        o.exit = EXIT_NO_MODEM;
        because("no modem answered");
        o.cause = CAUSE_NO_ANSWER;
    } else if (report_user_break()) {
        o.result = "stopped";
        o.exit = EXIT_STOPPED;
        o.reason = "USER break";
        o.cause = CAUSE_INTERRUPTED;
    } else if (isdn_on == 2) {
        o.result = "power-cycle";
        o.exit = EXIT_POWER_CYCLE;
        o.reason = "Please Turn Power Off .. On";
        o.cause = CAUSE_POWER_CYCLE;
    } else if (status == PASS_CURRENT) {
        o.result = "current";
        o.exit = EXIT_UPGRADED;
        o.verified = true;
        o.reason = pass_current_reason();
    } else if (status == -4) {
        o.result = "wrong-ic";
        o.exit = EXIT_WRONG_IC;
        because("Wrong IC TYPE !!");
        o.cause = CAUSE_WRONG_FAMILY;
        family = family_of_text(n_ath3);
        if (family == 0) family = family_of_text(n_ati3);
    } else if (status == -2 && (report_steps_in_pass() == 0 || script_file_refused())) {
        o.exit = EXIT_BAD_FILE;
        because("file refused");
        o.cause = CAUSE_FILE_REFUSED;
    } else if (status == -1 && report_identity_refused()) {
        o.exit = EXIT_FAILED;
        o.cause = CAUSE_CARD_REFUSED;
        o.reason = "UPGRADE SUCCESSFUL!! but the card's identification lacks the expected text";
        // Which text, as given and as read.
        const bool ati_lacks = std::strstr(n_ati3, ati3) == nullptr;
        const std::string given = trimmed(ati_lacks ? ati3 : ath3);
        const std::string read = trimmed(ati_lacks ? n_ati3 : n_ath3);
        o.reason += std::string(": ") + (ati_lacks ? (action == 3 ? "ATI0" : "ATI3") : "ATH3") +
                    "=" + given + " expected, " + (read.empty() ? "nothing" : read) + " read";
    } else if (status == -1) {
        o.result = "success";
        o.exit = EXIT_UPGRADED;
        o.verified = action < 4;
        o.reason = o.verified ? "UPGRADE SUCCESSFUL!!"
                              : "UPGRADE SUCCESSFUL!! (not verified: this card reports no new "
                                "identification)";
    } else {
        o.exit = EXIT_FAILED;
        because("UPGRADE ERROR !!");
        o.cause = script_cause(why);
    }
    if (*o.cause) o.hint = cause_hint(o.cause, family);
    return o;
}

void pass_over(int16_t status) {
    ++passes;
    const pass_outcome o = classify_pass(status);
    last_outcome = o;
    // Every pass has its row, a power-cycle pass that goes on among them.
    pass_history_end(o);
    const bool again = report_batch() && o.exit == EXIT_POWER_CYCLE && passes < BATCH_PASSES;
    if (!again) report_outcome(o);
    if (!report_batch() || again) return;
    upgrade_end_status(o.exit);
}

void batch_run(const report_config& c) {
    keys_unattended(true);
    progress_unattended(true);
    std::string why;
    if (batch_fields(&why) != 0) {
        std::fprintf(stderr, "fwupgrade: %s\n", why.c_str());
        upgrade_end_status(EXIT_REFUSED);
    }
    report_begin(c);
    set_on = 0;
    while (upgrade_pass() == 0) {
    }
    upgrade_end_status(EXIT_FAILED); // not reached: every batch pass ends the program
}

const pass_outcome& last_pass_outcome() {
    return last_outcome;
}

void batch_reset_for_tests() {
    passes = 0;
    last_outcome = pass_outcome{};
    keys_unattended(false);
    progress_unattended(false);
}
