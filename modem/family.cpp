#include "modem/family.h"

#include <cstdio>
#include <cstring>

#include "modem/attach.h"
#include "modem/status.h"
#include "platform/card_families.h"
#include "settings/settings.h"

int family_of_text(const char* text) {
    // At most what an identification buffer holds.
    return card_families::of_text(text, static_cast<int>(strnlen(text, TEXT_SIZE - 1)));
}

const char* family_name(int family) {
    return card_families::name(family);
}

int attach_family_differs() {
    int family = family_of_text(n_ath3);
    if (family == 0) family = family_of_text(n_ati3);
    if (family == 0 || family == saction) return 0;
    char text[MESSAGE_SIZE];
    std::snprintf(text, sizeof text, "the card answers as %s (TYPE %d); TYPE %d was given",
                  family_name(family), family, saction);
    modem_show(text);
    return family;
}
