/*
 * Puts the interrupt warning in the report and on the reason line, and notes that in a flag, so
 * that the later call clears the line only after a warning.
 */
#include "app/flash_warning.h"

#include "app/report.h"
#include "screens/main_screen.h"

namespace {

constexpr char FLASH_WARNING[] =
    "The card is being written: Ctrl-C again within 5 s ends and can leave it blank";
bool g_warning_shown = false;

} // namespace

void warn_flash_interrupt() {
    report_say("The modem is being written: ending now can leave it without firmware. "
               "Ctrl-C again within 5 s ends.");
    reason_line(FLASH_WARNING);
    g_warning_shown = true;
}

void flash_warning_over() {
    if (!g_warning_shown) return;
    g_warning_shown = false;
    reason_line("");
}
