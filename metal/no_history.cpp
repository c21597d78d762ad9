// The bare PC keeps no history of passes: it has no store to write to, and
// no card is ever found current by one.
#include "app/pass_history.h"

void pass_history_begin(const pass_history_config&) {}
void pass_history_card(int) {}
void pass_history_start() {}
void pass_history_attach() {}
void pass_history_identify() {}
void pass_history_end(const pass_outcome&) {}
void pass_history_cut(int) {}
int pass_history_current(std::string*) {
    return 0;
}
void pass_history_reset_for_tests() {}
