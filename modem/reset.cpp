#include <cstring>

#include "modem/modem.h"
#include "modem/progress.h"
#include "modem/script_steps.h"
#include "modem/status.h"
#include "modem/words.h"

void modem_reset_for_tests() {
    Modem = 0;
    isdn_on = 0;
    std::memset(n_ati3, 0, sizeof n_ati3);
    std::memset(n_ath3, 0, sizeof n_ath3);
    std::memset(at_cmd, 0, sizeof at_cmd);
    std::memset(modem_say, 0, sizeof modem_say);
    step_failed = 0;
    file_refused = 0;
    upload_reset_for_tests();
    words_reset_for_tests();
    modem_status_reset_for_tests();
    progress_reset_for_tests();
}
