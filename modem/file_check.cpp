// The files a script will send, looked at before the first command that
// changes the card's flash: a file refused in the middle of the script
// would come after the card was told to erase its flash, and leave it with
// nothing to run. Each file is checked against what the script will do
// with it, which on TYPE 4 depends on the card's answer to ATI5.
#include <cstdio>
#include <cstring>

#include "modem/attach.h"
#include "modem/file_image.h"
#include "modem/records.h"
#include "modem/script.h"
#include "modem/status.h"
#include "modem/upload.h"
#include "modem/words.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

// The limits of the words of a file as its protocol sends them.
struct Limits {
    int first, rest;
};

// Called by script_files_ok for each file it sends: whether the file opens,
// is text, holds at least one word and no word longer than its protocol
// takes; otherwise its error and why are shown.
bool usable(const char* name, Limits limits, const char* file_error, const char* what) {
    const int words = words_open_limits(name, limits.first, limits.rest);
    words_close();
    if (words > 0) return true;
    modem_show(file_error);
    char text[MESSAGE_SIZE];
    std::snprintf(text, sizeof text, "%s refused: %.60s", what,
                  words == 0 ? "holds no records" : words_error());
    modem_show(text);
    return false;
}

char refusal[FILE_REFUSAL_SIZE];
char brief[SHOWN_TEXT_SIZE]; // the same with the file's own name, for a screen row

// Called by refuse: the name without its directories: after the last '/',
// or '\' as DOS and Windows write them (C:\FW\RCFW.S37).
const char* base_name(const char* name) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// Called by refuse and records_ok: the whole refusal "NAME<what>", the file
// named as the file system has it (bounded copies: cut where the buffer
// ends).
void whole_refusal(const char* name, const char* what) {
    name_to_host(name, refusal, sizeof refusal);
    const size_t n = std::strlen(refusal);
    copy_text(refusal + n, static_cast<int>(sizeof refusal - n), what);
}

// Called by records_ok for a record at fault: the refusal in full, and in
// brief with the file's own name for the screen, shown after the file's
// error.
void refuse(const char* file_error, const char* name, const char* what) {
    whole_refusal(name, what);
    copy_text(brief, sizeof brief, base_name(name));
    const size_t n = std::strlen(brief);
    copy_text(brief + n, static_cast<int>(sizeof brief - n), what);
    modem_show(file_error);
    modem_show(brief);
}

// Called by files_check for each file: the file's records, in the format of
// this pass's TYPE, true when they pass (or the check is off); otherwise
// the file's error is shown and refusal says "NAME:LINE: what is wrong".
bool records_ok(const char* name, const char* file_error, const char* what) {
    const unsigned char* data = nullptr;
    long size = 0;
    char text[200];
    if (image_take(name, &data, &size) != IMAGE_OK) {
        // The status line says it as a refused file always has.
        modem_show(file_error);
        std::snprintf(brief, sizeof brief, "%s refused: %s", what, image_error());
        modem_show(brief);
        std::snprintf(text, sizeof text, ": %s", image_error());
        whole_refusal(name, text);
        return false;
    }
    const int format = format_of_type(saction);
    if (format == 0) return true;
    if (file_check_on != 1) {
        std::snprintf(text, sizeof text, "Warning: %.50s records sent unchecked", what);
        modem_show(text);
        return true;
    }
    char why[128];
    const int line = records_check(data, size, format, why, sizeof why);
    if (line == 0) return true;
    std::snprintf(text, sizeof text, ":%d: %s", line, why);
    refuse(file_error, name, text);
    return false;
}

} // namespace

int files_check() {
    refusal[0] = '\0';
    brief[0] = '\0';
    images_forget();
    // TYPE 1 sends no init file; the others send the one given.
    const bool init_given = loadini_on == 1 && action != 0 && std::strcmp(file2_name, "NONE") != 0;
    if (init_given && !records_ok(file2_name, "Initiate file error!!", "Initiate file")) return -1;
    if (!records_ok(file3_name, "Upgrade file error!!", "Upgrade file")) return -1;
    return 0;
}

const char* files_refusal() {
    return refusal;
}

const char* files_refusal_brief() {
    return brief;
}

int script_check_step() {
    // TYPE 4 reads its loader variant with ATI5 (step 1) and sets its flash
    // loader going with AT&&FFL (step 2); every other script changes the
    // card from its first command on.
    return action == 4 ? 2 : 0;
}

int script_files_ok() {
    if (isdn_on == 2) return 1; // the default driver takes *DEFAULT, no file
    const Limits streamed{WORD_LIMIT, WORD_LIMIT};
    // TYPE 2 loads its init file as the loader, TYPE 3 after *ERASE, TYPE 4
    // with the plain loader before the firmware; TYPE 1 never sends one.
    // The plain loader takes every init line and the first firmware line
    // after "AT&&F"; other lines go without it and may be longer.
    const bool plain = l_type == 0;
    const bool init_used =
        loadini_on == 1 && (action == 1 || action == 3 || (action == 4 && plain));
    const Limits init_limits = action == 4 ? Limits{ACK_WORD_LIMIT, ACK_WORD_LIMIT} : streamed;
    const Limits fw_limits =
        action == 4 ? Limits{plain ? ACK_WORD_LIMIT : ACK_BARE_WORD_LIMIT, ACK_BARE_WORD_LIMIT}
                    : streamed;
    if (init_used && !usable(file2_name, init_limits, "Initiate file error!!", "Initiate file"))
        return 0;
    if (!usable(file3_name, fw_limits, "Upgrade file error!!", "Upgrade file")) return 0;
    return 1;
}
