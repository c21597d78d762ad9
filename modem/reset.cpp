#include "modem/modem.h"
#include "modem/progress.h"
#include "modem/script_steps.h"
#include "modem/status.h"
#include "modem/words.h"

void modem_reset_for_tests() {
    step_failed = 0;
    upload_reset_for_tests();
    words_reset_for_tests();
    modem_status_reset_for_tests();
    progress_reset_for_tests();
}
