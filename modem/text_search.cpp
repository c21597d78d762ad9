#include "modem/text_search.h"

#include <cstring>

bool holds(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

bool starts(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
