#include "platform/wildcard.h"

#include <cctype>
#include <cstring>

bool wild_match(const char* p, const char* s) {
    if (std::strcmp(p, "*.*") == 0) return true;
    for (; *p; ++p) {
        if (*p == '*') {
            while (p[1] == '*')
                ++p;
            if (!p[1]) return true;
            for (const char* t = s; *t; ++t)
                if (wild_match(p + 1, t)) return true;
            return wild_match(p + 1, s + std::strlen(s));
        }
        if (!*s) return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) !=
                             std::tolower(static_cast<unsigned char>(*s)))
            return false;
        ++s;
    }
    return *s == '\0';
}
