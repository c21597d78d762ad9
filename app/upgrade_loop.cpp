#include "app/upgrade_loop.h"

#include <cstdio>
#include <cstring>

#include "app/pass_history.h"
#include "app/report.h"
#include "line/modeme.h"
#include "modem/attach.h"
#include "modem/family.h"
#include "modem/image_text.h"
#include "modem/script.h"
#include "modem/status.h"
#include "platform/platform.h"
#include "pnp/pnp.h"
#include "screens/kit.h"
#include "screens/main_screen.h"
#include "screens/param_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

constexpr int SLOT = 2;
constexpr int ANSWER_NO = 0;
constexpr int ANSWER_YES = 1;
constexpr int ANSWER_AGAIN = 2;

// The result that decides a pass's outcome; see upgrade_pass.
int16_t g_status = 0;

// Run once the settings of a pass are known, before any modem work.
void (*g_before_modem_work)() = nullptr;

// Run when a pass is over, before the outcome box.
const pass_outcome& (*g_after_pass)(int16_t status) = nullptr;

// From the script's first command to the end of the card's programming.
bool g_flashing = false;

// A reason the host gave during this pass (a tty that cannot be opened),
// or the refusal of a file, which may name a long path.
char g_host_reason[FILE_REFUSAL_SIZE];

// The files of this pass were refused before the port was opened.
bool g_files_refused = false;

// --skip-current, and by what this pass found its card current.
bool g_skip_current = false;
char g_current_reason[MESSAGE_SIZE];

// The file an unverified pass sent, kept when the operator answered AGAIN:
// the next pass looks for the identification it reads among that file's
// data. "" otherwise.
char g_unverified_file[TEXT_SIZE];

const char NOT_VERIFIED[] = "Not verified: this card reports no new identification.";
const char NOT_FROM_FILE[] = "Identification differs from the file: ";
constexpr int ROW_WIDTH = 80;

// Type 4 reads no new identification: nothing shows the card took it.
bool unverified(bool attached) {
    return g_status == -1 && attached && action >= 4 && isdn_on < 2;
}

// Why the pass ended as it did, for row 23 while the outcome box is up;
// "" when there is nothing to say.
void pass_reason(char* out, int size, bool attached) {
    out[0] = '\0';
    if (g_status == PASS_CURRENT) {
        copy_text(out, size, g_current_reason);
        return;
    }
    if (g_status == -1) {
        if (unverified(attached)) copy_text(out, size, NOT_VERIFIED);
        return;
    }
    // A host reason is the cause itself (a tty that cannot be opened).
    if (g_host_reason[0]) {
        copy_text(out, size, g_host_reason);
        return;
    }
    const char* detail = modem_shown_last();
    if (!attached) {
        copy_text(out, size, "Modem error !!");
        if (detail[0] && std::strcmp(detail, "Modem error !!") != 0) {
            const size_t n = std::strlen(out);
            copy_text(out + n, size - static_cast<int>(n), "  ");
            copy_text(out + n + 2, size - static_cast<int>(n) - 2, detail);
        }
        return;
    }
    copy_text(out, size, detail);
}

void show_reason(bool attached) {
    char reason[MESSAGE_SIZE];
    pass_reason(reason, MESSAGE_SIZE, attached);
    reason_line(reason);
}

// Row 23 once the pass is judged: the hint of a failing outcome follows
// its reason where both fit in the row; the reason is never cut for it.
void show_hint(const pass_outcome& o, bool attached) {
    if (o.hint.empty()) return;
    char reason[MESSAGE_SIZE];
    pass_reason(reason, MESSAGE_SIZE, attached);
    const size_t n = std::strlen(reason);
    if (n + (n ? 2 : 0) + o.hint.size() > ROW_WIDTH) return;
    const std::string row = std::string(reason) + (n ? "  " : "") + o.hint;
    reason_line(row.c_str());
}

// --skip-current, once the attach has read the card: the card is left as
// it is when it runs this pass's file already.
bool card_current() {
    g_current_reason[0] = '\0';
    if (!g_skip_current) return false;
    std::string how;
    if (pass_history_current(&how) != 1) return false;
    copy_text(g_current_reason, MESSAGE_SIZE, ("Already current: " + how).c_str());
    return true;
}

// text without its leading and trailing blanks, into out.
void trimmed(char* out, const char* text) {
    while (*text == ' ')
        ++text;
    copy_text(out, TEXT_SIZE, text);
    blank_cut(out);
}

// The pass after an unverified one: a card's firmware holds the
// identification it answers, so an answer that the file sent last does not
// hold shows the card is not running that file; row 23 says so. A file that
// cannot be read through, or holds no data records, tells nothing.
void check_identification_against(const char* file) {
    char texts[TEXTS_MOST_TEXTS][TEXT_SIZE];
    trimmed(texts[0], n_ati3);
    trimmed(texts[1], n_ath3);
    const char* const list[TEXTS_MOST_TEXTS] = {texts[0], texts[1]};
    bool found[TEXTS_MOST_TEXTS] = {};
    if (image_text_find(file, list, TEXTS_MOST_TEXTS, found) != TEXTS_READ) return;
    for (int i = 0; i < TEXTS_MOST_TEXTS; ++i) {
        if (texts[i][0] == '\0' || found[i]) continue;
        // The answer cut so that the sentence fits the row.
        constexpr int room = ROW_WIDTH - static_cast<int>(sizeof NOT_FROM_FILE - 1) - 1;
        char warning[ROW_WIDTH + 1];
        std::snprintf(warning, sizeof warning, "%s%.*s.", NOT_FROM_FILE, room, texts[i]);
        reason_line(warning);
        return;
    }
}

void copy_field_names() {
    copy_text(file2_name, TEXT_SIZE, sifname);
    copy_text(file3_name, TEXT_SIZE, sfname);
}

// 0 go on, 2 end the program.
int parameter_step() {
    for (;;) {
        if (tavo_on == 1) saction = 2;
        const int r = set_para();
        if (r == 0) {
            g_status = 0;
            return 0;
        }
        if (r == 2) return 2;
        copy_field_names();
    }
}

void show_caution() {
    const int16_t saved = w4select(-1);
    w4activate(warnx_win);
    w4centre(0, "Caution : Don't turn power off or you will damage the modem!!");
    w4select(saved);
}

void run_script() {
    // The script looks at its files itself, before the first command that
    // changes the card's flash.
    g_flashing = true;
    for (int16_t step = 0;; ++step) {
        g_status = static_cast<int16_t>(modem_acmdd(step));
        if (g_status == -1 || g_status == -2 || g_status == -4) break;
    }
    g_flashing = false;
}

int outcome_dialog() {
    if (isdn_on == 2) return ANSWER_AGAIN;
    const char* line2 = "UPGRADE ERROR !!";
    int color = 0;
    if (g_status == PASS_CURRENT) {
        line2 = "ALREADY CURRENT !!";
        color = 1;
    } else if (g_status == -1) {
        line2 = "UPGRADE SUCCESSFUL!!";
        color = 1;
    } else if (g_status == -4) {
        line2 = "Wrong IC TYPE !!";
    }
    return display_message("Upgrade another card?!", 2, " ", line2, color, " NO. ", " YES ",
                           "AGAIN");
}

void blank_identification() {
    char blanks[51];
    std::memset(blanks, ' ', 50);
    blanks[50] = '\0';
    display(3, blanks, blanks, 0);
    display(4, blanks, blanks, 0);
}

} // namespace

uint16_t com_address(int port) {
    static constexpr uint16_t BASES[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    return port >= 1 && port <= 4 ? BASES[port - 1] : 0;
}

int upgrade_pass() {
    // Only the pass right after an unverified one looks at its file.
    char unverified_file[TEXT_SIZE];
    copy_text(unverified_file, TEXT_SIZE, g_unverified_file);
    g_unverified_file[0] = '\0';
    if (set_on == 1 && parameter_step() == 2) return 1;
    if (g_before_modem_work) g_before_modem_work();

    // A failed attach may have left the slot open. Close it before the slot
    // is given this pass's address and line: closing then still reaches the
    // UART, vector and mask bit it opened, and the vector and masks it saved
    // go back to the machine before this opening saves them again.
    if (Modem < 0) close_modem(SLOT);
    if (pnp_on == 1) pnp(com_port, com_irq, SET_ID[0], SET_ID[1]);
    report_pass_start();

    // A COM number outside 1 to 4 leaves the slot's address as it was.
    if (const uint16_t base = com_address(com_port)) set_ADDRESS(SLOT, base);
    set_IRQ(SLOT, com_irq);

    isdn_on = 0;
    g_host_reason[0] = '\0';
    g_current_reason[0] = '\0';
    reason_line("");
    // The files are read and checked before the port is opened: a file the
    // card cannot take never gets as far as the card.
    g_files_refused = files_check() != 0;
    if (g_files_refused) {
        g_status = -2;
        note_pass_reason(files_refusal_brief());
        show_reason(false);
    } else {
        Modem = static_cast<int16_t>(open_modem(SLOT));
        report_open(Modem);
    }
    if (g_files_refused) {
        // Nothing was opened or sent.
    } else if (Modem != 0) {
        show_reason(false);
        Low_Message("Modem error !!", STATUS_ATTR, STATUS_LINE);
    } else {
        if (isdn_on == 0) check_modem(3);
        if (isdn_on == 0) report_attach();
        if (isdn_on == 0 && unverified_file[0]) check_identification_against(unverified_file);
        // A card of another family than TYPE's would be walked through a
        // script that is not its own: it is left as it is.
        if (isdn_on == 0 && attach_family_differs() != 0) {
            g_status = -4;
        } else if (isdn_on == 0 && card_current()) {
            g_status = PASS_CURRENT; // nothing is sent that changes the card
        } else {
            setflwctl(2);
            show_caution();
            run_script();
        }
        if (g_status == -1 && isdn_on < 2 && action < 4) {
            check_modem(4);
            report_identify();
        }
        close_modem(SLOT);
        w4deactivate(warnx_win);
        show_reason(true);
        if (isdn_on == 2) {
            // One button: the box draws " OK. " itself and shows no key texts.
            display_message("Please Turn Power Off .. On", 0, " ", "Test ATI0..", 0, " ", " ", " ");
            delay(3000);
        }
    }

    if (g_after_pass) show_hint(g_after_pass(g_status), Modem == 0);
    const bool not_verified = unverified(Modem == 0);
    const int answer = outcome_dialog();
    g_status = static_cast<int16_t>(answer);
    if (answer == ANSWER_NO) return 1;
    if (answer == ANSWER_AGAIN && not_verified) copy_text(g_unverified_file, TEXT_SIZE, file3_name);
    if (answer == ANSWER_YES) {
        set_on = 1;
        copy_field_names();
    } else {
        set_on = 0;
        delay(3000);
    }
    reason_line("");
    blank_identification();
    return 0;
}

void before_modem_work(void (*hook)()) {
    g_before_modem_work = hook;
}

void after_pass(const pass_outcome& (*hook)(int16_t status)) {
    g_after_pass = hook;
}

bool flash_under_way() {
    return g_flashing;
}

void note_pass_reason(const char* text) {
    copy_text(g_host_reason, FILE_REFUSAL_SIZE, text ? text : "");
}

bool pass_files_refused() {
    return g_files_refused;
}

const char* pass_host_reason() {
    return g_host_reason;
}

void upgrade_end() {
    upgrade_end_status(0);
}

void upgrade_end_status(int status) {
    if (Modem < 0) close_modem(SLOT);
    w4deactivate(low_win);
    w4deactivate(main_win);
    w4close(low_win);
    w4close(main_win);
    status = report_final_status(status);
    report_end(status);
    w4exit(status);
}

void upgrade_loop() {
    set_on = 1;
    while (upgrade_pass() == 0) {
    }
    upgrade_end();
}

void skip_current_cards(bool on) {
    g_skip_current = on;
}

const char* pass_current_reason() {
    return g_current_reason;
}

void upgrade_loop_reset_for_tests() {
    g_status = 0;
    g_skip_current = false;
    g_current_reason[0] = '\0';
    g_flashing = false;
    g_host_reason[0] = '\0';
    g_files_refused = false;
    g_unverified_file[0] = '\0';
}
