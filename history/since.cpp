// The date --since takes, checked without the store: the Windows build,
// which keeps no history yet, refuses the same texts.
#include <cctype>
#include <string>

#include "history/query.h"

namespace {

bool digits(const std::string& s, size_t at, size_t n) {
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

} // namespace

int history_since_ok(const std::string& t) {
    // YYYY-MM-DD
    if (t.size() < 10 || !digits(t, 0, 4) || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' ||
        !digits(t, 8, 2))
        return -1;
    if (t.size() == 10) return 0;
    // THH:MM[:SS]
    if (t[10] != 'T' || !digits(t, 11, 2) || t.size() < 16 || t[13] != ':' || !digits(t, 14, 2))
        return -1;
    if (t.size() == 16) return 0;
    return t.size() == 19 && t[16] == ':' && digits(t, 17, 2) ? 0 : -1;
}
