#include "modem/attach.h"
#include "modem/status.h"
#include "modem/steps_table.h"
#include "modem/text_search.h"
#include "settings/settings.h"

namespace {

// Called by check_resp for ATH3 and ATI3: an identification answer must hold "OK"; the operator's
// expected text is only reported.
int check_id(const char* rsp, const char* expected, const char* box) {
    const int err = holds(rsp, "OK") ? RESP_PASS : RESP_NO_OK;
    if (err != RESP_PASS && !holds(rsp, expected)) modem_error(box);
    return err;
}

} // namespace

const char* check_expects(const char* cmd) {
    return script_step(cmd).wants;
}

int check_resp(const char* cmd, const char* rsp) {
    const ScriptStep& step = script_step(cmd);
    switch (step.check) {
    case CHECK_BOOT:
        if (holds(rsp, step.wants)) return RESP_PASS;
        modem_error("ATGBOOT error!!");
        return RESP_NO_BOOT;
    case CHECK_ATH3:
        return check_id(rsp, ath3, "ATH3 error!!");
    case CHECK_ATI3:
        return check_id(rsp, ati3, "ATI3 error!!");
    case CHECK_ATI5:
        if (holds(rsp, "s")) l_type = 2; // the card's loader is the ROM variant
        return RESP_PASS;
    default:
        if (step.wants == nullptr) return RESP_PASS;
        return holds(rsp, step.wants) ? RESP_PASS : RESP_MISSING;
    }
}
