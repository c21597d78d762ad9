/*
 * Connects the modem engine's status, error and identification texts to the screen through a table
 * of callbacks, which has static lifetime because its address is handed over.
 */
#include "app/engine_view.h"

#include "modem/status.h"
#include "screens/main_screen.h"

namespace {

void status_text(const char* text) {
    Low_Message(text, STATUS_ATTR, STATUS_LINE);
}

void error_box(const char* text) {
    display_message(text, 0, " ", " ", 0, " ", " ", " ");
}

void identification_rows(int line, const char* ati, const char* ath) {
    display(line, ati, ath, 0);
}

constexpr status_view SCREEN = {status_text, error_box, identification_rows};

} // namespace

void engine_view_on_screen() {
    modem_status_view(&SCREEN);
}
