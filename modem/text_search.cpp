#include "modem/text_search.h"

#include <cstring>

bool holds(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}
