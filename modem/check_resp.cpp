#include <cstring>

#include "modem/attach.h"
#include "modem/status.h"
#include "settings/settings.h"

namespace {

bool starts(const char* text, const char* prefix, size_t n) {
    return std::strncmp(text, prefix, n) == 0;
}

bool holds(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

// An identification answer must hold "OK"; the operator's expected text is
// only reported.
int check_id(const char* rsp, const char* expected, const char* box) {
    const int err = holds(rsp, "OK") ? RESP_PASS : RESP_NO_OK;
    if (err != RESP_PASS && !holds(rsp, expected)) modem_error(box);
    return err;
}

} // namespace

const char* check_expects(const char* cmd) {
    if (starts(cmd, "ATGBOOT5", 8)) return "Boot";
    if (starts(cmd, "AT{A}", 5) || starts(cmd, "AT&&FFL", 7) || starts(cmd, "Y", 1) ||
        starts(cmd, "*DEFAULT", 8) || starts(cmd, "ATI5", 4))
        return nullptr;
    if (starts(cmd, "*ERASE", 6)) return "transmission";
    if (starts(cmd, "ATUPG", 5)) return "<Y/N>";
    if (starts(cmd, "ATGM", 4)) return "Code";
    if (starts(cmd, "AT!0000EM", 9)) return ":";
    if (starts(cmd, "00", 2)) return "0";
    return "OK";
}

int check_resp(const char* cmd, const char* rsp) {
    if (starts(cmd, "ATGBOOT5", 8)) {
        if (holds(rsp, "Boot")) return RESP_PASS;
        modem_error("ATGBOOT error!!");
        return RESP_NO_BOOT;
    }
    if (starts(cmd, "AT{A}", 5)) return RESP_PASS;
    if (starts(cmd, "AT&&FFL", 7)) return RESP_PASS;
    if (starts(cmd, "Y", 1)) return RESP_PASS;
    if (starts(cmd, "*ERASE", 6)) return holds(rsp, "transmission") ? RESP_PASS : RESP_MISSING;
    if (starts(cmd, "ATUPG", 5)) return holds(rsp, "<Y/N>") ? RESP_PASS : RESP_MISSING;
    if (starts(cmd, "*DEFAULT", 8)) return RESP_PASS;
    // After ATGM the card must report that it found its code: without it the
    // flash just written did not start.
    if (starts(cmd, "ATGM", 4)) return holds(rsp, "Code") ? RESP_PASS : RESP_MISSING;
    if (starts(cmd, "ATH3", 4)) return check_id(rsp, ath3, "ATH3 error!!");
    if (starts(cmd, "ATI3", 4)) return check_id(rsp, ati3, "ATI3 error!!");
    if (starts(cmd, "ATI5", 4)) {
        if (holds(rsp, "s")) l_type = 2; // the card's loader is the ROM variant
        return RESP_PASS;
    }
    if (starts(cmd, "AT!0000EM", 9)) return holds(rsp, ":") ? RESP_PASS : RESP_MISSING;
    if (starts(cmd, "00", 2)) return holds(rsp, "0") ? RESP_PASS : RESP_MISSING;
    return holds(rsp, "OK") ? RESP_PASS : RESP_MISSING;
}
