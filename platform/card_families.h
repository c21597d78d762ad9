// The chipset families of the modem cards and the texts a card's
// identification names each by: the model texts of the families' firmware
// and their makers' names. One table for the upgrade's attach (modem/family)
// and the host's port probe (host/port_probe), which sits below the
// system's own code.
#pragma once

namespace card_families {

// 1 TI, 2 ROCKWELL, 3 ISDN, 4 LUCENT (the chipset TYPE); 0 for none.
constexpr int FAMILY_COUNT = 4;

struct mark {
    const char* text; // upper case
    int family;
};

// Most telling first: the ISDN adapters' texts may name a modem maker too.
inline constexpr mark MARKS[] = {
    {"ISDN", 3},   {"RC56", 2},  {"ROCKWELL", 2}, {"CONEXANT", 2},          {"LT56", 4},
    {"LUCENT", 4}, {"AGERE", 4}, {"TI56", 1},     {"TEXAS INSTRUMENTS", 1},
};
inline constexpr const char* NAMES[] = {"", "TI", "ROCKWELL", "ISDN", "LUCENT"};

// "TI", "ROCKWELL", "ISDN", "LUCENT"; "" outside 1 to FAMILY_COUNT.
constexpr const char* name(int family) {
    return family >= 1 && family <= FAMILY_COUNT ? NAMES[family] : "";
}

// Whether text (n bytes) holds part, ASCII letters of text taken as upper
// case.
constexpr bool holds_upper(const char* text, int n, const char* part) {
    for (int at = 0; at < n; ++at) {
        int i = 0;
        for (; part[i] && at + i < n; ++i) {
            char c = text[at + i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != part[i]) break;
        }
        if (!part[i]) return true;
    }
    return false;
}

// The family the first of MARKS that text (n bytes) holds names, case
// ignored; 0 when it holds none.
constexpr int of_text(const char* text, int n) {
    for (const mark& m : MARKS)
        if (holds_upper(text, n, m.text)) return m.family;
    return 0;
}

} // namespace card_families
