#include "modem/status.h"

#include "settings/settings.h"

namespace {

const status_view* view = nullptr;

char kept[SHOWN_KEPT][SHOWN_TEXT_SIZE];
int first = 0; // oldest kept text
int count = 0;

} // namespace

void modem_status_view(const status_view* v) {
    view = v;
}

void modem_error(const char* text) {
    if (view && view->error) view->error(text);
}

void modem_show_id(int line, const char* ati, const char* ath) {
    if (view && view->identification) view->identification(line, ati, ath);
}

void modem_show(const char* text) {
    if (view && view->text) view->text(text);
    const int slot = (first + count) % SHOWN_KEPT;
    copy_text(kept[slot], SHOWN_TEXT_SIZE, text);
    if (count < SHOWN_KEPT) {
        ++count;
    } else {
        first = (first + 1) % SHOWN_KEPT;
    }
}

int modem_shown_count() {
    return count;
}

const char* modem_shown(int i) {
    if (i < 0 || i >= count) return "";
    return kept[(first + i) % SHOWN_KEPT];
}

const char* modem_shown_last() {
    return count == 0 ? "" : modem_shown(count - 1);
}

void modem_status_reset_for_tests() {
    first = 0;
    count = 0;
}
