#include "modem/family.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "modem/status.h"
#include "settings/settings.h"

namespace {

struct family_mark {
    const char* text;
    int family;
};

// Most telling first: the ISDN adapters' texts may name a modem maker too.
constexpr family_mark FAMILY_MARKS[] = {
    {"ISDN", 3},   {"RC56", 2},  {"ROCKWELL", 2}, {"CONEXANT", 2},          {"LT56", 4},
    {"LUCENT", 4}, {"AGERE", 4}, {"TI56", 1},     {"TEXAS INSTRUMENTS", 1},
};
constexpr const char* FAMILY_NAMES[] = {"", "TI", "ROCKWELL", "ISDN", "LUCENT"};

} // namespace

int family_of_text(const char* text) {
    char upper[TEXT_SIZE];
    int n = 0;
    for (; text[n] && n < TEXT_SIZE - 1; ++n)
        upper[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[n])));
    upper[n] = '\0';
    for (const family_mark& m : FAMILY_MARKS)
        if (std::strstr(upper, m.text)) return m.family;
    return 0;
}

const char* family_name(int family) {
    return family >= 1 && family <= 4 ? FAMILY_NAMES[family] : "";
}

int attach_family_differs() {
    int family = family_of_text(n_ath3);
    if (family == 0) family = family_of_text(n_ati3);
    if (family == 0 || family == saction) return 0;
    std::snprintf(message, MESSAGE_SIZE, "the card answers as %s (TYPE %d); TYPE %d was given",
                  family_name(family), family, saction);
    modem_show(message);
    return family;
}
